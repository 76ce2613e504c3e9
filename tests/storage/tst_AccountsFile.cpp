/*
 * Tests AccountsFile, which writes per-relayer account records to accounts.json and reads them
 * back. A round trip checks that the account fields survive, including millisecond times, the last
 * event and relay-time figures. The spoiled-file rows check that each failure gives an unread
 * result with no relayers and a problem text. fromJson is then fed hand-built JSON to show that
 * bad rows are skipped and out-of-range numbers held. Each test keeps its file in its own
 * temporary directory.
 */
#include "storage/AccountsFile.h"
#include "storage/JsonFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// accounts.json: what a relayer restart takes over, and what can go wrong
// with a file nobody but the service should touch.
class tst_AccountsFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The 250 ms in the start time checks that timestamps keep their milliseconds through the
        // file.
        const QDateTime t0 = QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0, 250), Qt::UTC);
        AccountRegistry::Account a;
        a.input = 2;
        a.account = "12AB";
        a.firstHeard = t0;
        a.lastHeard = t0.addSecs(90);
        a.hasEvent = true;
        a.lastEvent.account = a.account;
        a.lastEvent.qualifier = '3';
        a.lastEvent.setEventCode("401");
        a.lastEvent.setGroup("02");
        a.lastEvent.setZone("017");
        a.lastEvent.setReceiver("12");
        a.lastEvent.line = '4';
        a.events = 7;
        a.linkTests = 3;
        a.acknowledged = 6;
        a.refused = 1;
        // Brace order starts count, mean, p95, as the reads below confirm for meanMs, p95Ms and
        // count.
        a.sinceStart = {6, 12.5, 20, 31};
        a.lastHour = {2, 15.0, 20, 20};
        a.supervision = 600;
        a.silent = true;
        a.silentSince = t0.addSecs(90);
        a.pending = AccountRegistry::Generated::Trouble;
        // An account with only a name and a last-heard time: its event, pending and silent fields
        // must come back as defaults.
        AccountRegistry::Account linkOnly;
        linkOnly.account = "5678";
        linkOnly.lastHeard = t0;

        AccountsFile::Content content;
        content.written = t0.addSecs(100);
        content.relayers[4] = {a, linkOnly};
        // An empty relayer list must still be written, so relayer 9 appears among the keys read
        // back.
        content.relayers[9] = {};
        const QString path = AccountsFile::path(dir.path());
        QVERIFY(AccountsFile::write(path, content));

        const AccountsFile::Result result = AccountsFile::read(path);
        // On failure the problem text becomes the test message.
        QVERIFY2(result.read, qPrintable(result.problem));
        QCOMPARE(result.content.written, content.written);
        QCOMPARE(result.content.relayers.keys(), (QList<int>{4, 9}));
        const AccountRegistry::Account &b = result.content.relayers.value(4).at(0);
        QCOMPARE(b.input, 2);
        QCOMPARE(b.account, QByteArray("12AB"));
        QCOMPARE(b.firstHeard, a.firstHeard);
        QCOMPARE(b.lastHeard, a.lastHeard);
        QVERIFY(b.hasEvent);
        // Events are compared by their text form, which covers every event field set above in one
        // check.
        QCOMPARE(b.lastEvent.toString(), a.lastEvent.toString());
        QCOMPARE(b.events, a.events);
        QCOMPARE(b.linkTests, a.linkTests);
        QCOMPARE(b.acknowledged, a.acknowledged);
        QCOMPARE(b.refused, a.refused);
        QCOMPARE(b.sinceStart.meanMs, 12.5);
        QCOMPARE(b.sinceStart.p95Ms, qint64(20));
        QCOMPARE(b.lastHour.count, quint64(2));
        QCOMPARE(b.supervision, 600);
        QVERIFY(b.silent);
        QCOMPARE(b.silentSince, a.silentSince);
        QCOMPARE(b.pending, AccountRegistry::Generated::Trouble);
        // Order within a relayer is kept: linkOnly, written second, comes back second.
        const AccountRegistry::Account &c = result.content.relayers.value(4).at(1);
        QVERIFY(!c.hasEvent);
        QCOMPARE(c.pending, AccountRegistry::Generated::None);
        QVERIFY(!c.silent);
    }

    // Every way the file can be spoiled is reported and read as nothing,
    // at once: the relayers then start afresh.
    void spoiledFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "missing"
                                 << "does not exist";
        QTest::newRow("empty") << "empty"
                               << "empty";
        QTest::newRow("truncated") << "truncated"
                                   << "not valid JSON";
        QTest::newRow("not JSON") << "garbage"
                                  << "not valid JSON";
        QTest::newRow("array") << "array"
                               << "not a JSON object";
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("huge") << "huge"
                              << "larger than";
        QTest::newRow("directory") << "directory"
                                   << "not a regular file";
    }
    void spoiledFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = AccountsFile::path(dir.path());
        QFile file(path);
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading blocks until a writer appears, so the test only finishes
            // if read refuses it as not a regular file.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            // A directory takes the file's name, so the path exists but cannot be read as a file.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("accounts.json")));
        } else if (kind != QLatin1String("missing")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The truncated text is cut off mid-key, so the parser fails instead of yielding a
            // partial object.
            if (kind == QLatin1String("truncated"))
                file.write("{\"written\":\"2026-12-14T12:00:00Z\",\"relayers\":[{\"id\":1,\"accou");
            else if (kind == QLatin1String("garbage"))
                file.write("\x01\x02 not json");
            else if (kind == QLatin1String("array"))
                file.write("[]");
            else if (kind == QLatin1String("huge"))
                QVERIFY(file.resize(JsonFile::maxFileSize + 1)); // sparse: no disk used
            file.close();
        }
        const AccountsFile::Result result = AccountsFile::read(path);
        QVERIFY(!result.read);
        // Every failure leaves relayers empty, so a caller never acts on half-read content.
        QVERIFY(result.content.relayers.isEmpty());
        // missing is set only for an absent file, letting a caller tell a first start from a
        // spoiled file.
        QCOMPARE(result.missing, kind == QLatin1String("missing"));
        QFETCH(QString, problem);
        // Only a substring of the problem text is compared.
        QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
    }

    // Rows a hand edit spoiled are skipped; the rest are kept.
    void oddRowsAreSkipped()
    {
        // Relayer "x" has a string id and is dropped whole; relayer 3 lists a bare number, a row
        // with no account, a 17-character account and a good account whose last_event is a string.
        QJsonObject root{
            {"relayers",
             QJsonArray{QJsonObject{{"id", "x"}, {"accounts", QJsonArray{}}},
                        QJsonObject{{"id", 3},
                                    {"accounts",
                                     QJsonArray{5, QJsonObject{{"input", 0}},
                                                QJsonObject{{"account", "12345678901234567"}},
                                                QJsonObject{{"account", "1234"}, {"last_event", "bad"}}}}}}}};
        const AccountsFile::Content content = AccountsFile::fromJson(root);
        QCOMPARE(content.relayers.keys(), QList<int>{3});
        QCOMPARE(content.relayers.value(3).size(), 1);
        // Only the 1234 row survives, and its malformed last_event is ignored instead of spoiling
        // the row.
        QCOMPARE(content.relayers.value(3).at(0).account, QByteArray("1234"));
        QVERIFY(!content.relayers.value(3).at(0).hasEvent);
    }

    // Counters and relay times beyond what a JSON number holds exactly, or
    // below zero, are held to 0 .. 2^53 (the fuzzer found 1e300).
    void figuresOutOfRangeAreHeld()
    {
        // Each figure is out of range one way: 1e300 must be held to 2^53, negatives to 0.
        const QJsonObject relay{{"count", 1e300}, {"mean_ms", -5}, {"p95_ms", 1e300}, {"max_ms", -1e300}};
        const QJsonObject row{{"account", "1234"}, {"events", 1e300}, {"refused", -1}, {"relay", relay}};
        const AccountsFile::Content content = AccountsFile::fromJson(
            QJsonObject{{"relayers", QJsonArray{QJsonObject{{"id", 1}, {"accounts", QJsonArray{row}}}}}});
        const AccountRegistry::Account a = content.relayers.value(1).value(0);
        // 2^53 = 9007199254740992, the largest integer below which a double holds every integer
        // exactly.
        const quint64 largest = quint64(1) << 53;
        QCOMPARE(a.events, largest);
        QCOMPARE(a.refused, quint64(0));
        QCOMPARE(a.sinceStart.count, largest);
        QCOMPARE(a.sinceStart.meanMs, 0.0);
        QCOMPARE(a.sinceStart.p95Ms, qint64(largest));
        QCOMPARE(a.sinceStart.maxMs, qint64(0));
    }
};

QTEST_GUILESS_MAIN(tst_AccountsFile)
#include "tst_AccountsFile.moc"
