#include "core/AccountRegistry.h"
#include "core/OutputQueue.h"
#include "core/RelayTimeStats.h"

#include <QtTest>

namespace {
const QDateTime t0 = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

GeneralData makeEvent(const QByteArray &account, char qualifier = '1', const QByteArray &code = "130")
{
    GeneralData e;
    e.account = account;
    e.qualifier = qualifier;
    e.setEventCode(code);
    e.setGroup("01");
    e.setZone("005");
    return e;
}

QString text(const GeneralData &e)
{
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QString::fromLatin1(e.account), QString(QLatin1Char(e.qualifier)),
             QString::fromLatin1(e.eventCodeText()), QString::fromLatin1(e.groupText()),
             QString::fromLatin1(e.zoneText()));
}
} // namespace

class tst_AccountRegistry : public QObject
{
    Q_OBJECT

private slots:
    void init() { AccountRegistry::setSupervisionUnit(1000); }

    void relayFigures_data();
    void relayFigures();
    void lastHourForgetsOldSlots();
    void countsEventsLinkTestsAndResults();
    void silenceAndRestore();
    void linkTestKeepsAccountAlive();
    void refusedGeneratedEventIsSentAgainAndRestoreStaysAhead();
    void onlyConfirmationsCallTheHandler();
    void unsupervisedInputNeverFallsSilent();
    void oldestHeardForgottenFirstWithOneWarning();
    void restartKeepsSupervisedAccounts_data();
    void restartKeepsSupervisedAccounts();
    void generatedEventsNeverMergeWithDeviceEvents();
};

void tst_AccountRegistry::relayFigures_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<double>("mean");
    QTest::addColumn<qint64>("p95");
    QTest::addColumn<qint64>("max");

    QTest::newRow("none") << QList<qint64>{} << 0.0 << qint64(0) << qint64(0);
    QTest::newRow("one") << QList<qint64>{7} << 7.0 << qint64(7) << qint64(7);
    QTest::newRow("all zero") << QList<qint64>{0, 0, 0} << 0.0 << qint64(0) << qint64(0);
    // 19 fast and one slow: the slow one is above the 95th percentile.
    QList<qint64> mostlyFast;
    for (int i = 0; i < 19; ++i)
        mostlyFast << 3;
    mostlyFast << 4000;
    QTest::newRow("one slow in twenty") << mostlyFast << (19 * 3 + 4000) / 20.0 << qint64(5) << qint64(4000);
    // Two slow in twenty: the percentile lands in the slow bin, capped at the maximum.
    QList<qint64> twoSlow;
    for (int i = 0; i < 18; ++i)
        twoSlow << 3;
    twoSlow << 4000 << 4100;
    QTest::newRow("two slow in twenty") << twoSlow << (18 * 3 + 8100) / 20.0 << qint64(4100) << qint64(4100);
    QTest::newRow("negative reads as zero") << QList<qint64>{-5} << 0.0 << qint64(0) << qint64(0);
    QTest::newRow("beyond the last bound")
        << QList<qint64>{3'600'000} << 3'600'000.0 << qint64(3'600'000) << qint64(3'600'000);
}

void tst_AccountRegistry::relayFigures()
{
    QFETCH(QList<qint64>, times);
    RelayTimeStats stats;
    for (qint64 t : times)
        stats.add(t, 1'000'000);
    for (const RelayTimeStats::Figures &f : {stats.sinceStart(), stats.lastHour(1'000'000)}) {
        QCOMPARE(f.count, quint64(times.size()));
        QTEST(f.meanMs, "mean");
        QTEST(f.p95Ms, "p95");
        QTEST(f.maxMs, "max");
    }
}

void tst_AccountRegistry::lastHourForgetsOldSlots()
{
    RelayTimeStats stats;
    const qint64 start = 100 * RelayTimeStats::slotMs;
    stats.add(5000, start);
    stats.add(10, start + 30 * 60 * 1000);
    QCOMPARE(stats.lastHour(start + 30 * 60 * 1000).count, quint64(2));
    // 61 minutes after the first: only the second is within the hour.
    const RelayTimeStats::Figures hour = stats.lastHour(start + 61 * 60 * 1000);
    QCOMPARE(hour.count, quint64(1));
    QCOMPARE(hour.maxMs, qint64(10));
    // A slot reused after an hour starts empty.
    stats.add(20, start + 60 * 60 * 1000);
    QCOMPARE(stats.lastHour(start + 60 * 60 * 1000).maxMs, qint64(20));
    QCOMPARE(stats.sinceStart().count, quint64(3));
    QCOMPARE(stats.sinceStart().maxMs, qint64(5000));
}

void tst_AccountRegistry::countsEventsLinkTestsAndResults()
{
    AccountRegistry r;
    r.heardEvent(1, makeEvent("1234"), 1000, t0);
    r.heardLinkTest(1, "1234", 2000, t0.addSecs(1));
    r.heardEvent(1, makeEvent("1234", '3', "401"), 3000, t0.addSecs(2));
    r.heardEvent(2, makeEvent("1234"), 3000, t0.addSecs(2)); // same account, other input: apart
    r.deviceResult(1, "1234", true, 1000, 1040);
    r.deviceResult(1, "1234", false, 3000, 3500);
    r.deviceResult(1, "9999", true, 1000, 1040); // never heard: ignored

    const QVector<AccountRegistry::Account> all = r.snapshot(4000);
    QCOMPARE(all.size(), 2);
    const AccountRegistry::Account &a = all.at(0);
    QCOMPARE(a.input, 1);
    QCOMPARE(a.account, QByteArray("1234"));
    QCOMPARE(a.firstHeard, t0);
    QCOMPARE(a.lastHeard, t0.addSecs(2));
    QCOMPARE(text(a.lastEvent), QStringLiteral("1234 3 401 01 005"));
    QCOMPARE(a.events, quint64(2));
    QCOMPARE(a.linkTests, quint64(1));
    QCOMPARE(a.acknowledged, quint64(1));
    QCOMPARE(a.refused, quint64(1));
    QCOMPARE(a.sinceStart.count, quint64(1));
    QCOMPARE(a.sinceStart.maxMs, qint64(40));
    QCOMPARE(a.supervision, 0);
    QCOMPARE(all.at(1).input, 2);
}

void tst_AccountRegistry::silenceAndRestore()
{
    AccountRegistry r;
    r.setSupervision(1, 60);
    r.heardEvent(1, makeEvent("1234"), 10'000, t0);
    QVERIFY(r.due(69'999).isEmpty());

    QVector<AccountRegistry::Due> due = r.due(70'000);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.at(0).kind, AccountRegistry::Generated::Trouble);
    QCOMPARE(text(due.at(0).event), QStringLiteral("1234 1 350 00 000"));
    QVERIFY(due.at(0).event.generated);
    QCOMPARE(due.at(0).event.input, 1);
    QCOMPARE(due.at(0).silentSince, t0);
    r.generatedResult(1, "1234", AccountRegistry::Generated::Trouble, true, 70'010);
    // Reported once, however long the silence lasts.
    QVERIFY(r.due(500'000).isEmpty());
    QVERIFY(r.snapshot(500'000).at(0).silent);
    QCOMPARE(r.snapshot(500'000).at(0).silentSince, t0);

    const AccountRegistry::Heard heard =
        r.heardEvent(1, makeEvent("1234", '1', "130"), 600'000, t0.addSecs(590));
    QVERIFY(heard.restore);
    QCOMPARE(text(heard.restore->event), QStringLiteral("1234 3 350 00 000"));
    QVERIFY(!r.snapshot(600'000).at(0).silent);
    r.generatedResult(1, "1234", AccountRegistry::Generated::Restore, true, 600'010);
    // The next event brings no second restore, and silence starts anew.
    QVERIFY(!r.heardEvent(1, makeEvent("1234"), 610'000, t0.addSecs(600)).restore);
    QVERIFY(r.due(669'999).isEmpty());
    QCOMPARE(r.due(670'000).size(), 1);
}

void tst_AccountRegistry::linkTestKeepsAccountAlive()
{
    AccountRegistry r;
    r.setSupervision(1, 60);
    r.heardEvent(1, makeEvent("1234"), 0, t0);
    r.heardLinkTest(1, "1234", 50'000, t0.addSecs(50));
    QVERIFY(r.due(100'000).isEmpty());
    QCOMPARE(r.due(110'000).size(), 1);
    // A link test ends the silence too.
    const AccountRegistry::Heard heard = r.heardLinkTest(1, "1234", 120'000, t0.addSecs(120));
    QVERIFY(heard.restore);
    QCOMPARE(heard.restore->event.qualifier, '3');
}

void tst_AccountRegistry::refusedGeneratedEventIsSentAgainAndRestoreStaysAhead()
{
    AccountRegistry::setSupervisionUnit(100); // a retry after 3 s
    AccountRegistry r;
    r.setSupervision(1, 60);
    r.heardEvent(1, makeEvent("1234"), 0, t0);
    QCOMPARE(r.due(6000).size(), 1);
    // In flight: nothing more until its result.
    QVERIFY(r.due(20'000).isEmpty());
    r.generatedResult(1, "1234", AccountRegistry::Generated::Trouble, false, 20'000);
    QVERIFY(r.due(22'999).isEmpty());
    QVector<AccountRegistry::Due> again = r.due(23'000);
    QCOMPARE(again.size(), 1);
    QVERIFY(again.at(0).retry);
    QCOMPARE(again.at(0).event.qualifier, '1');

    // Heard while the trouble event is still on its way: the restore follows it.
    AccountRegistry::Heard heard = r.heardEvent(1, makeEvent("1234"), 24'000, t0.addSecs(24));
    QVERIFY(heard.restore);
    // The late trouble result no longer matters; the restore is refused.
    r.generatedResult(1, "1234", AccountRegistry::Generated::Trouble, true, 24'100);
    r.generatedResult(1, "1234", AccountRegistry::Generated::Restore, false, 24'200);
    // The account's next event brings the refused restore again, ahead of it.
    heard = r.heardEvent(1, makeEvent("1234"), 25'000, t0.addSecs(25));
    QVERIFY(heard.restore);
    QVERIFY(heard.restore->retry);
    QCOMPARE(heard.restore->event.qualifier, '3');
    r.generatedResult(1, "1234", AccountRegistry::Generated::Restore, true, 25'100);
    QVERIFY(!r.heardEvent(1, makeEvent("1234"), 26'000, t0.addSecs(26)).restore);
    QVERIFY(r.due(28'000).isEmpty());
}

// The programs save the accounts when the handler is called: once per
// trouble or restore the station confirmed, never for a refusal or a result
// that was overtaken.
void tst_AccountRegistry::onlyConfirmationsCallTheHandler()
{
    AccountRegistry r;
    int calls = 0;
    r.setConfirmationHandler([&calls] { ++calls; });
    r.setSupervision(1, 60);
    r.heardEvent(1, makeEvent("1234"), 0, t0);
    QCOMPARE(r.due(60'000).size(), 1);
    r.generatedResult(1, "1234", AccountRegistry::Generated::Trouble, false, 60'100);
    QCOMPARE(calls, 0);
    QCOMPARE(r.due(90'100).size(), 1);
    r.generatedResult(1, "1234", AccountRegistry::Generated::Trouble, true, 90'200);
    QCOMPARE(calls, 1);
    QVERIFY(r.snapshot(90'200).at(0).silent);
    QCOMPARE(r.snapshot(90'200).at(0).pending, AccountRegistry::Generated::None);
    // A second answer to the same trouble changes nothing.
    r.generatedResult(1, "1234", AccountRegistry::Generated::Trouble, true, 90'300);
    QCOMPARE(calls, 1);
    QVERIFY(r.heardEvent(1, makeEvent("1234"), 91'000, t0.addSecs(91)).restore);
    r.generatedResult(1, "1234", AccountRegistry::Generated::Restore, true, 91'100);
    QCOMPARE(calls, 2);
}

void tst_AccountRegistry::unsupervisedInputNeverFallsSilent()
{
    AccountRegistry r;
    r.setSupervision(1, 60);
    r.heardEvent(2, makeEvent("1234"), 0, t0);
    QVERIFY(r.due(100'000'000).isEmpty());
    // Supervision switched off: nothing more is generated.
    r.heardEvent(1, makeEvent("5678"), 0, t0);
    r.setSupervision(1, 0);
    QVERIFY(r.due(100'000'000).isEmpty());
}

void tst_AccountRegistry::oldestHeardForgottenFirstWithOneWarning()
{
    AccountRegistry r;
    int warnings = 0;
    for (int i = 0; i < AccountRegistry::maxAccounts; ++i)
        warnings += r.heardEvent(1, makeEvent(QByteArray::number(100000 + i)), i, t0).firstEviction ? 1 : 0;
    QCOMPARE(warnings, 0);
    // The first account is heard again: the second is now the least recently heard.
    r.heardEvent(1, makeEvent("100000"), 20'000, t0);
    for (int i = 0; i < 3; ++i)
        warnings +=
            r.heardEvent(1, makeEvent(QByteArray::number(900000 + i)), 30'000 + i, t0).firstEviction ? 1 : 0;
    QCOMPARE(warnings, 1);
    QCOMPARE(r.size(), AccountRegistry::maxAccounts);
    QSet<QByteArray> accounts;
    for (const AccountRegistry::Account &a : r.snapshot(40'000))
        accounts.insert(a.account);
    QVERIFY(accounts.contains("100000"));
    QVERIFY(!accounts.contains("100001"));
    QVERIFY(!accounts.contains("100003"));
    QVERIFY(accounts.contains("100004"));
    QVERIFY(accounts.contains("900002"));
}

void tst_AccountRegistry::restartKeepsSupervisedAccounts_data()
{
    QTest::addColumn<qint64>("downSecs"); // wall time between last heard and the restart
    QTest::addColumn<qint64>("dueAfterMs");

    QTest::newRow("died while down") << qint64(100) << qint64(0);
    QTest::newRow("part of the time passed") << qint64(20) << qint64(40'000);
    // The wall clock was set back: as if just heard, never a burst.
    QTest::newRow("clock set back") << qint64(-3600) << qint64(60'000);
}

void tst_AccountRegistry::restartKeepsSupervisedAccounts()
{
    QFETCH(qint64, downSecs);
    QFETCH(qint64, dueAfterMs);
    AccountRegistry before;
    before.setSupervision(1, 60);
    before.heardEvent(1, makeEvent("1234"), 0, t0);
    before.heardEvent(2, makeEvent("5678"), 0, t0); // not supervised: never silent
    const QVector<AccountRegistry::Account> saved = before.snapshot(0);
    QCOMPARE(saved.size(), 2);

    AccountRegistry after;
    after.setSupervision(1, 60);
    const qint64 start = 5'000'000;
    after.restore(saved, start, t0.addSecs(downSecs));
    if (dueAfterMs > 0)
        QVERIFY(after.due(start + dueAfterMs - 1).isEmpty());
    const QVector<AccountRegistry::Due> due = after.due(start + dueAfterMs);
    QCOMPARE(due.size(), 1);
    QCOMPARE(text(due.at(0).event), QStringLiteral("1234 1 350 00 000"));
    QCOMPARE(due.at(0).silentSince, t0);
}

void tst_AccountRegistry::generatedEventsNeverMergeWithDeviceEvents()
{
    // A device repeating "1 350" must not take over the relayer's own
    // trouble event queued and refused before, nor the other way round.
    GeneralData device = makeEvent("1234", '1', "350");
    device.setGroup("00");
    device.setZone("000");
    GeneralData generated = device;
    generated.generated = true;
    QVERIFY(OutputQueue::sameSender(device, generated));
    QVERIFY(!OutputQueue::sameEvent(device, generated));

    OutputQueue queue;
    queue.add(generated, OutputQueue::Entry{});
    device.eventId = 7;
    QVERIFY(!queue.add(device, OutputQueue::Entry{}));
    QCOMPARE(queue.size(), 2);
    QVERIFY(queue.at(0).event.generated);
    QVERIFY(!queue.at(1).event.generated);
    // Nor one generated event another: each keeps its own id until the
    // station has it, so the relayer never has to send one again meanwhile.
    generated.eventId = 8;
    QVERIFY(!queue.add(generated, OutputQueue::Entry{}));
    QCOMPARE(queue.size(), 3);
    QCOMPARE(queue.at(0).event.eventId, quint64(0));
}

QTEST_GUILESS_MAIN(tst_AccountRegistry)
#include "tst_AccountRegistry.moc"
