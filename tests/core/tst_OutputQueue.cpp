#include "core/OutputQueue.h"

#include <QtTest>

namespace {

// One event, compactly: "input/account/qualifier code/zone", with an id (0:
// answered already, nobody waits) and optionally another receiver or line.
struct Spec
{
    int input;
    QByteArray account;
    QByteArray event = "1130";
    quint64 id = 0;
    QByteArray receiver = "01";
    char line = '1';
    QByteArray zone = "015";
};

GeneralData make(const Spec &s)
{
    GeneralData e;
    e.input = s.input;
    e.account = s.account;
    e.qualifier = s.event.at(0);
    e.setEventCode(s.event.mid(1));
    e.setReceiver(s.receiver);
    e.line = s.line;
    e.setGroup("01");
    e.setZone(s.zone);
    e.eventId = s.id;
    return e;
}

OutputQueue queueOf(const QList<Spec> &specs)
{
    OutputQueue q;
    for (const Spec &s : specs) {
        OutputQueue::Entry entry;
        q.add(make(s), entry);
    }
    return q;
}

// The queue's order as "account/event" texts.
QStringList order(const OutputQueue &q)
{
    QStringList out;
    for (int i = 0; i < q.size(); ++i)
        out << QString::fromLatin1(q.at(i).event.account + '/' + q.at(i).event.qualifier +
                                   q.at(i).event.eventCodeText());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Spec>)
Q_DECLARE_METATYPE(Spec)

class tst_OutputQueue : public QObject
{
    Q_OBJECT
private slots:
    void repetitionTakesOverOnlyTheSendersLastRefusedEvent_data()
    {
        QTest::addColumn<QList<Spec>>("queued");
        QTest::addColumn<Spec>("incoming");
        QTest::addColumn<int>("target");
        const Spec refused{1, "1234", "1130", 0};
        QTest::newRow("repetition of the last event")
            << QList<Spec>{refused} << Spec{1, "1234", "1130", 9} << 0;
        QTest::newRow("refused again") << QList<Spec>{refused} << Spec{1, "1234", "1130", 0} << 0;
        QTest::newRow("behind another sender's event")
            << QList<Spec>{refused, {2, "1234", "1130", 6}} << Spec{1, "1234", "1130", 9} << 0;
        // Every ACK must stand for a copy the station got.
        QTest::newRow("copy still waited for")
            << QList<Spec>{{1, "1234", "1130", 5}} << Spec{1, "1234", "1130", 9} << -1;
        // Alarm, restore, alarm again: the second alarm is news, not a repetition.
        QTest::newRow("behind the sender's restore")
            << QList<Spec>{refused, {1, "1234", "3130", 0}} << Spec{1, "1234", "1130", 9} << -1;
        QTest::newRow("same account, other input")
            << QList<Spec>{refused} << Spec{2, "1234", "1130", 9} << -1;
        QTest::newRow("same account, other receiver")
            << QList<Spec>{refused} << Spec{1, "1234", "1130", 9, "02"} << -1;
        QTest::newRow("same account, other line")
            << QList<Spec>{refused} << Spec{1, "1234", "1130", 9, "01", '2'} << -1;
        QTest::newRow("other zone") << QList<Spec>{refused} << Spec{1, "1234", "1130", 9, "01", '1', "016"}
                                    << -1;
        QTest::newRow("other code") << QList<Spec>{refused} << Spec{1, "1234", "1131", 9} << -1;
    }
    void repetitionTakesOverOnlyTheSendersLastRefusedEvent()
    {
        QFETCH(QList<Spec>, queued);
        QFETCH(Spec, incoming);
        QFETCH(int, target);
        OutputQueue q = queueOf(queued);
        QCOMPARE(q.mergeTarget(make(incoming)), target);
        const bool merged = q.add(make(incoming), OutputQueue::Entry());
        QCOMPARE(merged, target >= 0);
        QCOMPARE(q.size(), queued.size() + (merged ? 0 : 1));
        if (merged)
            QCOMPARE(q.at(target).event.eventId, incoming.id);
    }

    // Results reported early leave the events queued, without ids.
    void forgettingIdsGivesEachOnce()
    {
        OutputQueue q = queueOf({{1, "1234", "1130", 0}, {2, "5678", "1130", 7}, {3, "9999", "1130", 8}});
        QCOMPARE(q.unwaitedCount(), 1);
        QCOMPARE(q.forgetIds(), (QList<quint64>{7, 8}));
        QCOMPARE(q.unwaitedCount(), 3);
        QVERIFY(q.forgetIds().isEmpty());
        QCOMPARE(q.size(), 3);
    }

    void nextEvent_data()
    {
        QTest::addColumn<QList<Spec>>("queued");
        QTest::addColumn<int>("lastServed");
        QTest::addColumn<QString>("next");
        QTest::newRow("a waited event before answered ones")
            << QList<Spec>{{1, "1001", "1130", 0}, {1, "1002", "1130", 0}, {1, "7777", "1120", 3}} << 1
            << "7777/1120";
        QTest::newRow("a sender's answered event before its waited one")
            << QList<Spec>{{2, "2001", "1130", 0}, {1, "1001", "1130", 0}, {1, "1001", "3130", 4}} << 0
            << "1001/1130";
        QTest::newRow("the input after the last one served")
            << QList<Spec>{{1, "1001", "1130", 1}, {3, "3001", "1130", 2}, {2, "2001", "1130", 3}} << 1
            << "2001/1130";
        QTest::newRow("round again after the highest input")
            << QList<Spec>{{2, "2001", "1130", 1}, {3, "3001", "1130", 2}, {1, "1001", "1130", 3}} << 3
            << "1001/1130";
        QTest::newRow("the oldest of that input")
            << QList<Spec>{{1, "1001", "1130", 1}, {2, "2002", "1130", 2}, {2, "2001", "1130", 3}} << 1
            << "2002/1130";
        QTest::newRow("only answered events: in turn as well")
            << QList<Spec>{{1, "1001", "1130", 0}, {2, "2001", "1130", 0}} << 1 << "2001/1130";
    }
    void nextEvent()
    {
        QFETCH(QList<Spec>, queued);
        QFETCH(int, lastServed);
        QFETCH(QString, next);
        OutputQueue q = queueOf(queued);
        q.chooseHead(lastServed);
        QCOMPARE(order(q).first(), next);
        QCOMPARE(q.size(), queued.size());
    }

    // The queue remembers whose event went last, so the inputs take turns
    // whether the head was delivered or given up.
    void inputsTakeTurnsAfterTheOneServedLast()
    {
        OutputQueue q = queueOf(
            {{1, "1001", "1130", 1}, {1, "1002", "1130", 2}, {2, "2001", "1130", 3}, {3, "3001", "1130", 4}});
        QCOMPARE(q.lastServed(), -1);
        QStringList sent;
        for (int i = 0; i < 3; ++i) {
            q.chooseHead();
            sent << order(q).first();
            if (i < 2)
                q.takeFirst();
            else
                q.giveUpHead();
        }
        QCOMPARE(sent, (QStringList{"1001/1130", "2001/1130", "3001/1130"}));
        QCOMPARE(q.lastServed(), 3);
        QCOMPARE(order(q), QStringList{"1002/1130"});
    }

    void admissionWhileUnconfirmed_data()
    {
        QTest::addColumn<QList<Spec>>("queued");
        QTest::addColumn<Spec>("event");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("input with a waited event")
            << QList<Spec>{{1, "1001", "1130", 1}} << Spec{1, "1003", "1130", 5} << false;
        QTest::newRow("input whose events are all answered")
            << QList<Spec>{{2, "2001", "1130", 0}} << Spec{2, "2002", "1130", 6} << true;
        QTest::newRow("input with nothing queued")
            << QList<Spec>{{1, "1001", "1130", 1}} << Spec{3, "3001", "1130", 7} << true;
        QTest::newRow("repetition of a refused event beside a waited one")
            << QList<Spec>{{1, "1001", "1130", 0}, {1, "1002", "1130", 1}} << Spec{1, "1001", "1130", 8}
            << true;
        QTest::newRow("another event of a refused sender")
            << QList<Spec>{{1, "1001", "1130", 0}, {1, "1002", "1130", 1}} << Spec{1, "1001", "3130", 8}
            << false;
    }
    void admissionWhileUnconfirmed()
    {
        QFETCH(QList<Spec>, queued);
        QFETCH(Spec, event);
        QTEST(queueOf(queued).admitsWhileUnconfirmed(make(event)), "admitted");
    }

    // The failed head goes, with the rest of its input's events and every
    // answered event; each other input keeps its oldest waited event.
    void givingUpTheHeadKeepsOneWaitedEventPerOtherInput()
    {
        OutputQueue q = queueOf({{1, "1111", "1130", 1},
                                 {1, "1112", "1130", 2},
                                 {2, "2001", "1130", 0},
                                 {2, "2002", "1130", 3},
                                 {2, "2003", "1130", 4},
                                 {3, "3001", "1130", 5}});
        const QList<OutputQueue::Entry> removed = q.giveUpHead();
        QCOMPARE(order(q), (QStringList{"2002/1130", "3001/1130"}));
        QList<quint64> ids;
        for (const auto &e : removed)
            ids += e.ids();
        QCOMPARE(ids, (QList<quint64>{1, 2, 4}));
        QCOMPARE(removed.size(), 4);
        QVERIFY(q.hasWaitedFrom(2));
        QVERIFY(!q.hasWaitedFrom(1));
    }
};

QTEST_GUILESS_MAIN(tst_OutputQueue)
#include "tst_OutputQueue.moc"
