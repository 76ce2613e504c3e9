/*
 * Tests OutputQueue, the ordering of events that wait to go to one output. Compact Spec records
 * are turned into GeneralData by make and queued by queueOf, and order reads the queue back as
 * "account/qualifier+code" texts. The cases cover merging a repeated refused event into its queued
 * copy, handing ids back early, choosing the head so inputs take turns, admitting events while one
 * is unconfirmed, and dropping events when the head is given up. Events the relayer generates
 * follow their own rules throughout, and the send slots alternate them with devices' events.
 */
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
    bool generated = false;
};

// A supervision event the relayer made for an account (1350 trouble, 3350
// restore), with the receiver and line of the account's own events.
Spec generated(int input, const QByteArray &account, quint64 id, const QByteArray &event = "1350")
{
    return Spec{input, account, event, id, "01", '1', "000", true};
}

// The first character of the event text becomes the qualifier and the rest the code: "1130" gives
// qualifier '1' and code "130". Every event gets group "01".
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
    e.generated = s.generated;
    return e;
}

// Each event is added with a fresh default Entry. add's result is ignored, so a spec that merges
// into an earlier one leaves the queue shorter than the list.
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
    // For example account 1234 with qualifier '1' and code "130" reads "1234/1130".
    QStringList out;
    for (int i = 0; i < q.size(); ++i)
        out << QString::fromLatin1(q.at(i).event.account + '/' + q.at(i).event.qualifier +
                                   q.at(i).event.eventCodeText());
    return out;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types in data rows.
Q_DECLARE_METATYPE(QList<Spec>)
Q_DECLARE_METATYPE(Spec)

class tst_OutputQueue : public QObject
{
    Q_OBJECT
private slots:
    // target is the index of the queued entry the incoming event should merge into, or -1 when it
    // must be queued on its own.
    void repetitionTakesOverOnlyTheSendersLastRefusedEvent_data()
    {
        QTest::addColumn<QList<Spec>>("queued");
        QTest::addColumn<Spec>("incoming");
        QTest::addColumn<int>("target");
        // The device's event, answered already (id 0), that the station refused.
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
        // Every field listed must match for a merge: input, account, receiver, line, zone and
        // code.
        QTest::newRow("other code") << QList<Spec>{refused} << Spec{1, "1234", "1131", 9} << -1;
        // A restore made for the account while the device was refused is no
        // news from the device: its repetition still takes over its copy.
        QTest::newRow("behind a generated restore of the sender")
            << QList<Spec>{generated(1, "1234", 4, "3350"), refused, generated(1, "1234", 5, "3350")}
            << Spec{1, "1234", "1130", 9} << 1;
        QTest::newRow("generated events are never merged")
            << QList<Spec>{generated(1, "1234", 0)} << generated(1, "1234", 9) << -1;
    }
    void repetitionTakesOverOnlyTheSendersLastRefusedEvent()
    {
        QFETCH(QList<Spec>, queued);
        QFETCH(Spec, incoming);
        QFETCH(int, target);
        OutputQueue q = queueOf(queued);
        // mergeTarget and add must agree: a merge leaves the size unchanged and gives the target
        // entry the incoming event's id.
        QCOMPARE(q.mergeTarget(make(incoming)), target);
        const bool merged = q.add(make(incoming), OutputQueue::Entry());
        QCOMPARE(merged, target >= 0);
        QCOMPARE(q.size(), queued.size() + (merged ? 0 : 1));
        if (merged)
            QCOMPARE(q.at(target).event.eventId, incoming.id);
    }

    // Results reported early leave the events queued, without ids. A
    // generated event keeps its id: only its real fate tells the relayer
    // whether to send it again.
    void forgettingIdsGivesEachOnce()
    {
        // Only the first entry starts without an id, hence an unwaited count of 1.
        OutputQueue q = queueOf({{1, "1234", "1130", 0},
                                 {2, "5678", "1130", 7},
                                 generated(2, "4444", 6),
                                 {3, "9999", "1130", 8}});
        QCOMPARE(q.unwaitedCount(), 1);
        // The ids of the two device events are handed back, but not id 6 of the generated event.
        // That leaves three entries unwaited.
        QCOMPARE(q.forgetIds(), (QList<quint64>{7, 8}));
        QCOMPARE(q.unwaitedCount(), 3);
        // Each id is handed back once: a second call finds none.
        QVERIFY(q.forgetIds().isEmpty());
        QCOMPARE(q.size(), 4);
        // The generated entry still holds id 6, yet it does not report itself as waited.
        QCOMPARE(q.at(2).ids(), QList<quint64>{6});
        QVERIFY(!q.at(2).waited());
    }

    void nextEvent_data()
    {
        QTest::addColumn<QList<Spec>>("queued");
        QTest::addColumn<int>("lastServed");
        QTest::addColumn<QString>("next");
        // Within one input a waited event goes before answered ones. Inputs take turns after
        // lastServed: with last 1 and inputs 1, 3, 2 queued, input 2 comes next rather than 3 by
        // position. After the highest input (3) the turn wraps round to input 1.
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
        QTest::newRow("a device's event before generated ones")
            << QList<Spec>{generated(1, "1001", 1), generated(2, "2001", 2), {1, "7777", "1130", 3}} << 0
            << "7777/1130";
        QTest::newRow("an answered device event before generated ones")
            << QList<Spec>{generated(2, "2001", 1), {1, "7777", "1130", 0}} << 1 << "7777/1130";
        QTest::newRow("the restore ahead of the event it belongs to")
            << QList<Spec>{generated(1, "1001", 1), generated(1, "2001", 2, "3350"), {1, "2001", "1130", 3}}
            << 0 << "2001/3350";
        // No event heard before the silence: the restore names no receiver or line.
        QTest::newRow("the restore ahead of its account's event from another receiver")
            << QList<Spec>{generated(1, "1001", 1),
                           {1, "2001", "3350", 2, "00", '0', "000", true},
                           {1, "2001", "1130", 3}}
            << 0 << "2001/3350";
        QTest::newRow("generated alone: inputs in turn")
            << QList<Spec>{generated(1, "1001", 1), generated(1, "1002", 2), generated(2, "2001", 3)} << 1
            << "2001/1350";
    }
    void nextEvent()
    {
        QFETCH(QList<Spec>, queued);
        QFETCH(int, lastServed);
        QFETCH(QString, next);
        OutputQueue q = queueOf(queued);
        // chooseHead only reorders: it takes lastServed from the row, and no event leaves the
        // queue.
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
        // Nothing has been served yet.
        QCOMPARE(q.lastServed(), -1);
        QStringList sent;
        for (int i = 0; i < 3; ++i) {
            // Turns go inputs 1, 2, 3, whether the head was taken or given up.
            q.chooseHead();
            sent << order(q).first();
            if (i < 2)
                q.takeFirst();
            else
                q.giveUpHead();
        }
        QCOMPARE(sent, (QStringList{"1001/1130", "2001/1130", "3001/1130"}));
        // Giving up the head still records its input (3) as served last.
        QCOMPARE(q.lastServed(), 3);
        // 1002 survives because giving up input 3's event does not touch input 1's waited event.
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
        // Generated events have a place of their own, so they never cost a device its try.
        QTest::newRow("generated event beside a waited one")
            << QList<Spec>{{1, "1001", "1130", 1}} << generated(1, "1002", 9) << true;
        QTest::newRow("second generated event of an input")
            << QList<Spec>{generated(1, "1001", 1)} << generated(1, "1002", 9) << false;
        QTest::newRow("device event beside a generated one")
            << QList<Spec>{generated(1, "1001", 1)} << Spec{1, "1002", "1130", 9} << true;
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
        // The head is 1111 on input 1. Removed are 1111 and 1112 (ids 1 and 2), the answered 2001
        // (no id) and 2003 (id 4): four entries but three ids. 2002 stays as input 2's oldest
        // waited event, and 3001 as input 3's.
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

    // A kept event keeps the restore queued before it, so the station never
    // gets the event before the return it announces; other generated events go.
    void givingUpTheHeadKeepsTheRestoreBeforeAKeptEvent()
    {
        // Input 2 keeps 2001/1130 together with the restore queued before it (id 3, not among the
        // removed). Generated 2002 (id 2) and 3001 (id 5) go with the head (id 1).
        OutputQueue q = queueOf({{1, "1111", "1130", 1},
                                 generated(2, "2002", 2),
                                 generated(2, "2001", 3, "3350"),
                                 {2, "2001", "1130", 4},
                                 generated(3, "3001", 5)});
        const QList<OutputQueue::Entry> removed = q.giveUpHead();
        QCOMPARE(order(q), (QStringList{"2001/3350", "2001/1130"}));
        QList<quint64> ids;
        for (const auto &e : removed)
            ids += e.ids();
        QCOMPARE(ids, (QList<quint64>{1, 2, 5}));
    }

    // Send slots in turn: "+g<account>" queues a generated event, "+d<account>"
    // a device's event, "s" is one send slot: the account that went, or "-"
    // for a slot left empty.
    void sendSlots_data()
    {
        // In the first row, three generated events and five slots give 1001, empty, 1002, empty,
        // 1003. A slot after a generated send stays empty unless a device's event is waiting to
        // take it.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("went");
        QTest::newRow("generated alone take every other slot")
            << QStringList{"+g1001", "+g1002", "+g1003", "s", "s", "s", "s", "s"}
            << QStringList{"1001", "-", "1002", "-", "1003"};
        QTest::newRow("a device's event takes the slot after a generated one")
            << QStringList{"+g1001", "+g1002", "s", "+d7777", "s", "s"}
            << QStringList{"1001", "7777", "1002"};
        QTest::newRow("a device's event in the slot after an empty one")
            << QStringList{"+g1001", "+g1002", "s", "s", "+d7777", "s", "s"}
            << QStringList{"1001", "-", "7777", "1002"};
        QTest::newRow("devices' events back to back")
            << QStringList{"+d7001", "+d7002", "+g1001", "+d7003", "s", "s", "s", "s"}
            << QStringList{"7001", "7002", "7003", "1001"};
        QTest::newRow("generated after devices' events at once")
            << QStringList{"+d7001", "+g1001", "+g1002", "s", "s", "s", "s"}
            << QStringList{"7001", "1001", "-", "1002"};
    }
    void sendSlots()
    {
        QFETCH(QStringList, steps);
        OutputQueue q;
        QStringList went;
        // Each added event gets a new non-zero id, so none counts as answered, and all of them
        // come from input 1.
        quint64 id = 0;
        for (const QString &step : qAsConst(steps)) {
            if (step == QLatin1String("s")) {
                // False means the slot is left empty, recorded as "-".
                if (!q.chooseHead()) {
                    went << QStringLiteral("-");
                    continue;
                }
                went << QString::fromLatin1(q.takeFirst().event.account);
                continue;
            }
            const QByteArray account = step.mid(2).toLatin1();
            const Spec spec =
                step.at(1) == QLatin1Char('g') ? generated(1, account, ++id) : Spec{1, account, "1130", ++id};
            q.add(make(spec), OutputQueue::Entry());
        }
        QTEST(went, "went");
        // By the last slot every queued event has gone.
        QVERIFY(q.isEmpty());
    }

    // Beside a full registry's troubles a device's event is the next to go.
    void deviceEventGoesNextBesideThousandsOfGenerated()
    {
        OutputQueue q;
        // Ten thousand generated events over inputs 0, 1 and 2, with ids 1 to 10000.
        for (int i = 0; i < 10000; ++i)
            q.add(make(generated(i % 3, QByteArray::number(100000 + i), i + 1)), OutputQueue::Entry());
        QVERIFY(q.chooseHead());
        q.takeFirst();
        q.add(make({2, "7777", "1130", 20000}), OutputQueue::Entry());
        QVERIFY(q.chooseHead());
        QCOMPARE(order(q).first(), QStringLiteral("7777/1130"));
        // One generated event left and one device event came in, so the size is still 10000.
        QCOMPARE(q.size(), 10000);
    }
};

QTEST_GUILESS_MAIN(tst_OutputQueue)
#include "tst_OutputQueue.moc"
