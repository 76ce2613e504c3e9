/*
 * Runs one OutConnection at a time through an OutputRunner against a LoopbackStation that listens
 * on a local TCP or UDP port and answers each message by a chosen policy. Delivery results are
 * read back from a DeliveryLedger keyed by event id, and LogCapture keeps the log lines, so each
 * test checks both what the station received and what the output reported. Most tests follow one
 * order: setUp with settings, optionally load a replacing table, start, send, wait on the ledger,
 * then tearDown and LEDGER_VERIFY. The payloads here are Surgard text ending in 0x14, except in
 * the set-up and destruction tests.
 */
#include "core/OutConnection.h"
#include "core/RelayerTypes.h"
#include "support/DeliveryLedger.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/OutputRunner.h"
#include "support/ScopedTcpTiming.h"

#include <QJsonObject>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

namespace {

// Upper bound in milliseconds for every QTRY_* wait in this file; those macros return as soon as
// their condition holds, so the bound only matters when a check fails.
constexpr int wait = 10000;

// Expected station payload for one message: the text followed by the 0x14 byte that the tests also
// set as the station's terminator, so payloads are compared with the terminator included.
QByteArray surgard(const char *text)
{
    return QByteArray(text) + char(0x14);
}

// One replacing-table row in the JSON shape loadTable takes; the Surgard test shows inCode matched
// against the qualifier digit plus the three-digit code, and outCode sent instead while the row is
// active.
QJsonObject row(bool active, int in, int out)
{
    return QJsonObject{{"name", "r"}, {"isActive", active}, {"inCode", in}, {"outCode", out}};
}

// Station policy that answers with a single NAK byte (0x15) when the message holds the account
// right after " 18", as in "5011 181111...", and with a single ACK byte (0x06) otherwise.
LoopbackStation::Policy nakForAccount(const QByteArray &account)
{
    // The lambda captures account by value, so the policy stays usable after the caller's argument
    // is gone.
    return [account](const QByteArray &message) {
        LoopbackStation::Reply reply;
        reply.bytes = QByteArray(1, message.contains(" 18" + account) ? '\x15' : '\x06');
        return reply;
    };
}

} // namespace

// Fast paths of one output in its own thread against a loopback station.
class tst_OutConnection : public QObject
{
    Q_OBJECT
private slots:
    // indexOfSlot takes the normalized signature, so a renamed slot or a changed parameter type
    // returns -1 and fails with the slot string as the message.
    void slotsInvokedByNameExist()
    {
        const QMetaObject &mo = OutConnection::staticMetaObject;
        for (const char *slot :
             {"setConnectionAndProtocol(OutConnection::OutputSettings)", "setGeneralDataSignal(GeneralData)",
              "connectToDevice()", "disconnectFromDevice()", "loadReplacingEvents(QJsonArray)",
              "clearReplacingEvents()"})
            QVERIFY2(mo.indexOfSlot(slot) >= 0, slot);
        // The two signals are checked the same way, parameter types included.
        QVERIFY(mo.indexOfSignal("deliveryResultSignal(qulonglong,bool)") >= 0);
        QVERIFY(mo.indexOfSignal("outputReadySignal(bool)") >= 0);
    }

    // The inputs answer link tests by this state: it turns true only once the
    // output is started and its transport is up, and false when either ends.
    void readyStateFollowsStartAndLink()
    {
        LogCapture log;
        DeliveryLedger ledger;
        auto station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
        OutputRunner runner(ledger);
        // Collects every outputReadySignal value in order, so a repeated or missing transition
        // shows up in the list comparisons.
        QList<bool> states;
        // Receiver for both connections; it lives on the test thread, so the lambdas run there,
        // and it outlives both runners in this test.
        QObject context;
        connect(runner.output(), &OutConnection::outputReadySignal, &context,
                [&states](bool ready) { states << ready; });
        runner.setUp(tcpOutput(station->port()));
        // Waiting for the set-up log line makes the empty check below run after set-up has been
        // done on the output's thread.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Output Connection"), wait); // set up, not started
        QVERIFY(states.isEmpty());
        // With the station listening, start brings exactly one true.
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(states, QList<bool>{true}, wait);
        // Destroying the station closes its end of the link, which must bring false.
        station.reset();
        QTRY_COMPARE_WITH_TIMEOUT(states, (QList<bool>{true, false}), wait);
        // Stop and tearDown with the link already down must add nothing: the list stays true,
        // false.
        runner.stop();
        runner.tearDown();
        QCOMPARE(states, (QList<bool>{true, false}));

        // A UDP output is ready once its socket is open, and no longer once stopped.
        states.clear();
        // Second runner on the same ledger and context, recorded by the same kind of lambda.
        OutputRunner udp(ledger);
        connect(udp.output(), &OutConnection::outputReadySignal, &context,
                [&states](bool ready) { states << ready; });
        // Both ports are free ones, so nothing listens at the remote end; readiness here depends
        // on the local socket alone.
        udp.setUp(udpOutput(freeUdpPort(), freeUdpPort()));
        udp.start();
        QTRY_COMPARE_WITH_TIMEOUT(states, QList<bool>{true}, wait);
        udp.stop();
        QTRY_COMPARE_WITH_TIMEOUT(states, (QList<bool>{true, false}), wait);
    }

    // Counts up by one and wraps from 9999 to 1; both 0 and 9999 give 1, so 0 is never produced
    // from these inputs.
    void sequenceNumbersWrapToOne()
    {
        QCOMPARE(OutConnection::nextSequence(0), quint16(1));
        QCOMPARE(OutConnection::nextSequence(1), quint16(2));
        QCOMPARE(OutConnection::nextSequence(9998), quint16(9999));
        QCOMPARE(OutConnection::nextSequence(9999), quint16(1));
    }

    void surgardTcpConvertsAndDelivers()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        station.setPolicy(LoopbackStation::surgardAck());
        // The second argument is the relayer number, which appears as "Relayer 2." in the journal
        // line checked below.
        OutputRunner runner(ledger, 2);
        OutputSettings s = tcpOutput(station.port());
        // Added to the account: 1234 goes out as 1244 and 5678 as 5688.
        s.objectNumberShift = 10;
        // With this on, the qualifier goes out as a letter: E and R stay E and R, and '1' is sent
        // as E; tests that leave it off carry a 1 after the account.
        s.eventQualifiers = true;
        runner.setUp(s);
        // The inactive 3401 row is skipped and the two active rows share inCode 1130; the log
        // counts one code loaded and the payload carries 132, so the later row is the one kept.
        runner.loadTable({row(true, 1130, 1131), row(false, 3401, 3999), row(true, 1130, 1132)});
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        // E 130 is looked up as 1130 and replaced by 132, giving "1244E132" in the payload.
        const quint64 a = runner.send("1234", "130", 'E');
        // R 401 is looked up as 3401, which no active row holds, so 401 goes out unchanged and a
        // miss is logged.
        const quint64 b = runner.send("5678", "401", 'R');
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        QCOMPARE(station.payloads(),
                 QList<QByteArray>({surgard("5011 181244E13201015"), surgard("5011 185688R40101015")}));
        // countExact matches the whole line on the given logger and level, so extra text around it
        // would fail.
        QCOMPARE(log.countExact("1 replacing codes loaded", "logger", spdlog::level::info), 1);
        QCOMPARE(log.count("Replacing_events is not contained value of event 3401"), 2);
        QCOMPARE(log.count("Replacing_events is not contained value of event 1130"), 0);
        QCOMPARE(log.countExact("Relayer 2. Outgoing connection 0 (Station). TCP connected", Log::journalName,
                                spdlog::level::info),
                 1);

        // After clearing the table the code goes out unchanged.
        runner.clearTable();
        // With the table cleared, qualifier '1' shown as E and code 130 go out unchanged.
        const quint64 c = runner.send("1234", "130", '1');
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(c), wait);
        QCOMPARE(station.payloads().last(), surgard("5011 181244E13001015"));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Only the first ACK or NAK of a chunk counts; other bytes are logged and
    // skipped. A receipt byte after it answered nothing the output awaited:
    // the station answered twice, and the link is replaced.
    void tcpChunkWithUnexpectedByteThenAckThenNak()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        // The whole answer to the one message is a single chunk of three bytes: 0x41, then ACK,
        // then NAK.
        station.setPolicy(LoopbackStation::answer(QByteArray("\x41\x06\x15", 3)));
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port()));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1234");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        // The stray 0x41 is logged by its hex value and skipped; the ACK after it decides the
        // event true.
        QCOMPARE(log.countExact(
                     "Relayer 0. Outgoing connection 0 (Station). Ignored unexpected TCP receipt byte: 41",
                     "logger", spdlog::level::warn),
                 1);
        // The NAK after that ACK is not taken as a NAK for the event.
        QCOMPARE(log.count("NAK"), 0);
        // That NAK answered nothing awaited, which is logged as a doubled answer followed by a new
        // connection.
        const QString spare = "Relayer 0. Outgoing connection 0 (Station). Security center answered an event "
                              "twice or after it was decided; connecting anew before the next event";
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(spare, Log::journalName, spdlog::level::warn), 1, wait);
        // A second accepted connection shows the link was replaced.
        QTRY_COMPARE_WITH_TIMEOUT(station.connectionCount(), 2, wait);
        // Bytes with nothing outstanding are no receipt.
        QVERIFY(station.send(QByteArray(1, '\x06')));
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(spare, Log::journalName, spdlog::level::warn), 2, wait);
        // No event was sent again: the station still holds the one payload.
        QCOMPARE(station.payloads().size(), 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // repeatLimit 3 and three NAKs: three attempts, the head is dropped, the next event goes on.
    void threeNaksDropTheHeadWithoutGivingUp()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        // NAK for account 1111, ACK for anything else.
        station.setPolicy(nakForAccount("1111"));
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port());
        s.repeatTimeout = 30; // only the NAKs drive the repeats
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        // 1111 is queued ahead of 2222, so 2222 goes out only once 1111 is dropped.
        const quint64 a = runner.send("1111");
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        const QList<QByteArray> sent = station.payloads();
        // Three attempts for 1111 plus one for 2222.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent.count(surgard("5011 181111113001015")), 3);
        QCOMPARE(sent.last(), surgard("5011 182222113001015"));
        // One journal warning per NAK, each naming the event id.
        QCOMPARE(
            log.countExact(QString("Relayer 0. Outgoing connection 0 (Station). Security center returned TCP "
                                   "NAK for event %1")
                               .arg(a),
                           Log::journalName, spdlog::level::warn),
            3);
        // Dropping after NAKs is not a give-up: neither the no-response line nor an OutputGaveUp
        // event appears.
        QCOMPARE(log.count("No response after all send attempts"), 0);
        QCOMPARE(runner.eventCount(RelayerEvent::OutputGaveUp), 0);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A refused while the output was stopped is in flight when its device
    // sends it again: the repetition takes over the copy in flight and gets
    // the station's ACK for it. Sent once more while that copy is waited
    // for, it is queued as an event of its own; so is a newer event of the
    // account, and all go out in the order they came.
    void repetitionTakesOverARefusedCopyInFlight()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        // The first payload gets no answer from the policy; the test sends that ACK itself further
        // down.
        station.setPolicy(LoopbackStation::silentFirst("\x06"));
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port());
        s.repeatTimeout = 30;
        runner.setUp(s);
        // Sent before start: answered false at once but kept queued.
        const quint64 refused = runner.send("1111", "130");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(refused), wait);
        runner.start();
        // After start the refused event is the copy in flight.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        // Same account and code while that copy waits: logged at debug as repeating a refused
        // event and attached to it, so no extra payload goes out.
        const quint64 again = runner.send("1111", "130");
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Event %1 repeats a refused event").arg(again),
                                              Log::journalName, spdlog::level::debug),
                                 wait);
        // Sent after the repetition took over, this one, the newer code 131 and account 2222 each
        // become a queued event of their own.
        const quint64 third = runner.send("1111", "130");
        const quint64 newer = runner.send("1111", "131");
        const quint64 b = runner.send("2222", "130");
        // The hand-sent ACK decides the copy in flight: refused keeps its earlier false, again
        // gets true.
        QVERIFY(station.send("\x06"));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(refused), std::optional<bool>(false));
        for (quint64 id : {again, third, newer, b})
            QCOMPARE(ledger.result(id), std::optional<bool>(true));
        const QByteArray a = surgard("5011 181111113001015");
        // Two copies of the 130 payload: the first served refused and again, the second is third;
        // then 131, then 2222.
        QCOMPARE(station.payloads(),
                 QList<QByteArray>({a, a, surgard("5011 181111113101015"), surgard("5011 182222113001015")}));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Events queued by three inputs while the output was stopped go out one
    // input at a time, each input's own events in their order; the same
    // account on another input is another sender and replaces nothing.
    void inputsAreServedInTurn()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        station.setPolicy(LoopbackStation::surgardAck());
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port()));
        // Input 1 queues four events, inputs 3 and 2 two each, and input 2's last account is also
        // one of input 1's.
        const QList<QPair<int, QByteArray>> arrivals{{1, "1001"}, {1, "1002"}, {1, "1003"}, {1, "1004"},
                                                     {3, "3001"}, {2, "2001"}, {3, "3002"}, {2, "1003"}};
        for (const auto &[input, account] : arrivals) {
            // The last one, a restore, is input 2's own, not input 1's 1003.
            GeneralData event = makeEvent(account, "130", input == 2 && account == "1003" ? '3' : '1');
            event.input = input;
            runner.send(event);
        }
        // Started only after all eight are queued, so the order below comes from the queue alone.
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 8, wait);
        QList<QByteArray> accounts;
        for (const QByteArray &payload : station.payloads())
            accounts << payload.mid(7, 4);
        // Served by input number, not by first arrival (1, 3, 2): round one 1001, 2001, 3001;
        // round two 1002, input 2's 1003, 3002; then input 1's 1003 and 1004, as inputs 2 and 3
        // are empty.
        QCOMPARE(accounts,
                 (QList<QByteArray>{"1001", "2001", "3001", "1002", "1003", "3002", "1003", "1004"}));
        // Index 4 carries qualifier 3 (input 2's event), index 6 qualifier 1 (input 1's), so the
        // shared account replaced nothing.
        QCOMPARE(station.payloads().at(4), surgard("5011 181003313001015"));
        QCOMPARE(station.payloads().at(6), surgard("5011 181003113001015"));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // The device is answered negatively at once; the event is still sent, without a second result.
    void eventWhileStoppedIsAnsweredAtOnceAndSentLater()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        station.setPolicy(LoopbackStation::surgardAck());
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port()));
        // Set up but not started: the device gets false at once and nothing reaches the station.
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QVERIFY(station.payloads().isEmpty());
        // Starting sends the queued event; its ACK must not add a second result for a.
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        // A later event's result proves the ACK for the first one was handled before it.
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        // a still has exactly one result, the false given while stopped.
        QCOMPARE(ledger.count(a), 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Stopping reports every queued event; starting again sends what is left without new results.
    void stopReportsQueuedEventsOnce()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        // No answering policy yet; surgardAck is set only for the restart.
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port());
        // Long repeat timeout, so no repeat happens before stop.
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        const quint64 b = runner.send("2222");
        // One payload: b waits behind a.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        // Stopping answers both a and b false while neither is decided.
        runner.stop();
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(ledger.result(b), std::optional<bool>(false));
        // The TCP head in flight was dropped; B stayed and goes out after the restart.
        station.setPolicy(LoopbackStation::surgardAck());
        // Only b goes out after restart; a added no second result.
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 2, wait);
        QCOMPARE(station.payloads().last(), surgard("5011 182222113001015"));
        const quint64 c = runner.send("3333");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(c), wait);
        QCOMPARE(ledger.result(c), std::optional<bool>(true));
        QCOMPARE(station.payloads().size(), 3);
        // Stop and restart are not counted as a lost output.
        QCOMPARE(runner.eventCount(RelayerEvent::OutputLost), 0);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Without confirmation an unreachable station keeps the head queued until the transport connects.
    void confirmationOffWaitsForUnreachableStation()
    {
        const int retryMs = 200;
        // Reconnect retries every 200 ms here, as the later comment relies on, with the connect
        // timeout left at TcpConnection::connectTimeoutMs.
        const ScopedTcpTiming shortRetry({retryMs, TcpConnection::connectTimeoutMs});
        LogCapture log;
        DeliveryLedger ledger;
        // A free port with no listener yet, so connecting fails until the station is made on it.
        const quint16 port = freeTcpPort();
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(port);
        s.confirmation = false;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1111");
        // With the transport down the device is answered false, but the event stays queued.
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        // One OutputLost for the failed link.
        QTRY_COMPARE_WITH_TIMEOUT(runner.eventCount(RelayerEvent::OutputLost), 1, wait);

        // Station bound to that same port, so the next retry reaches it.
        LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, port);
        QVERIFY(station.isListening());
        station.setTerminator(0x14);
        // The client retries every retryMs.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        QCOMPARE(station.payloads().first(), surgard("5011 181111113001015"));
        // Connecting again counts one OutputRestored.
        QTRY_COMPARE_WITH_TIMEOUT(runner.eventCount(RelayerEvent::OutputRestored), 1, wait);
        // Accepted by the transport counts as delivered.
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        // With confirmation off and the link up, b is true before its payload is checked, and the
        // station sends no answer.
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 2, wait);
        // a keeps its single false even though it was sent later.
        QCOMPARE(ledger.count(a), 1);
        QCOMPARE(runner.eventCount(RelayerEvent::OutputLost), 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A station that stays down refuses every reconnection alike: said once,
    // then as a count at the 10th attempt; once it is back, a new failure is
    // said at once again.
    void refusedConnectionIsSaidOnceThenCounted()
    {
        // 50 ms retries make the 10th failed attempt come quickly.
        const ScopedTcpTiming shortRetry({50, TcpConnection::connectTimeoutMs});
        LogCapture log;
        DeliveryLedger ledger;
        const quint16 port = freeTcpPort();
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(port));
        runner.start();
        const QString refused = "Connection refused";
        // Waits for the first summary line, which ends in "attempts)".
        QTRY_COMPARE_WITH_TIMEOUT(log.count("attempts)", Log::journalName), 1, wait);
        // By then the refused text appears twice: the first failure said in full, and the summary
        // at attempt 10 that repeats it.
        QCOMPARE(log.count(refused, Log::journalName, spdlog::level::warn), 2);
        QCOMPARE(log.count("(still failing since ", Log::journalName, spdlog::level::warn), 1);
        QVERIFY2(log.contains(refused + " (still failing since ", Log::journalName) &&
                     log.contains(" UTC, 10 attempts)", Log::journalName),
                 qPrintable(log.dump()));
        {
            // Listening lets the output connect; leaving the block destroys the station, so the
            // next failure follows a success.
            LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, port);
            QVERIFY(station.isListening());
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected", Log::journalName), wait);
        }
        // That new refusal is said at once, bringing the count to 3.
        QTRY_COMPARE_WITH_TIMEOUT(log.count(refused, Log::journalName, spdlog::level::warn), 3, wait);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Only one datagram of exactly one byte from the configured station counts.
    void udpReceiptsAreCheckedBySenderAndSize()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Udp);
        // Fixed local port, so the stranger below knows where to send.
        const quint16 local = freeUdpPort();
        OutputRunner runner(ledger);
        // Remote port first, local port second.
        OutputSettings s = udpOutput(station.port(), local);
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1111");
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        QCOMPARE(station.payloads().first(), surgard("5011 181111113001015"));

        const QString prefix =
            "Relayer 0. Outgoing connection 0 (Station). Ignored UDP response from 127.0.0.1:%1: %2";
        // Bound to an ephemeral port, so its sender port differs from the station's.
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
        // A single ACK from the wrong sender must not decide a.
        stranger.writeDatagram(QByteArray(1, '\x06'), QHostAddress::LocalHost, local);
        QTRY_COMPARE_WITH_TIMEOUT(
            log.countExact(prefix.arg(stranger.localPort())
                               .arg("sender does not match the configured security center; 1 bytes; first 32 "
                                    "bytes hex=06"),
                           "logger", spdlog::level::warn),
            1, wait);
        // Right sender, but two bytes: rejected by size, logged with both bytes in hex.
        QVERIFY(station.send(QByteArray(2, '\x06')));
        QTRY_COMPARE_WITH_TIMEOUT(
            log.countExact(prefix.arg(station.port())
                               .arg("expected exactly one ACK (06) or NAK (15) byte; 2 bytes; first 32 bytes "
                                    "hex=06 06"),
                           Log::journalName, spdlog::level::warn),
            1, wait);
        // Neither datagram decided the event.
        QVERIFY(!ledger.has(a));
        // One ACK byte from the station is the receipt that counts.
        QVERIFY(station.send(QByteArray(1, '\x06')));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        // A second ACK with nothing outstanding is no receipt; as the local
        // port is fixed, the next receipt counts as another such answer.
        QVERIFY(station.send(QByteArray(1, '\x06')));
        QTRY_COMPARE_WITH_TIMEOUT(
            log.count(
                "Relayer 0. Outgoing connection 0 (Station). Security center answered an event twice or "
                "after it was decided; the local port is fixed, so the next receipt counts as another "
                "such answer",
                "logger"),
            1, wait);
        // No event was sent again.
        QCOMPARE(station.payloads().size(), 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void udpNakRepeatsAtOnce()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Udp);
        int seen = 0;
        station.setPolicy([&seen](const QByteArray &) {
            LoopbackStation::Reply reply;
            // NAK for the first message, ACK after that.
            reply.bytes = QByteArray(1, ++seen == 1 ? '\x15' : '\x06');
            return reply;
        });
        OutputRunner runner(ledger);
        OutputSettings s = udpOutput(station.port(), 0);
        // Long repeat timeout, so the second payload can only come from the NAK.
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        QCOMPARE(station.payloads().size(), 2);
        // The NAK line is counted on any logger, matching two lines.
        QCOMPARE(log.count(QString("Security center returned NAK for event %1").arg(a)), 2); // both logs
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Whatever is still queued when the output's thread ends is answered negatively.
    void destructionReportsQueuedEvents()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Udp);
        QList<quint64> ids;
        {
            // Relayer 1 and output id 3, as the log lines below show.
            OutputRunner runner(ledger, 1, 3);
            OutputSettings s = udpOutput(station.port(), 0);
            s.repeatTimeout = 30;
            runner.setUp(s);
            runner.start();
            ids << runner.send("1111") << runner.send("2222") << runner.send("3333");
            // Only the first is sent; the station answers nothing, so nothing is decided yet.
            QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
            QVERIFY(ledger.history().isEmpty());
        }
        // Leaving the block destroyed the runner and its thread, which answered all three queued
        // events false.
        QCOMPARE(ledger.total(), 3);
        for (quint64 id : ids)
            QCOMPARE(ledger.result(id), std::optional<bool>(false));
        QVERIFY(log.contains("OutgoingConnection  id:3, thread: ", "logger", spdlog::level::debug));
        QVERIFY(log.contains("~OutgoingConnection  id:3, thread: ", "logger", spdlog::level::trace));
        // The set-up info line lists bind port 0, the local address and the station endpoint on
        // separate lines.
        QVERIFY(log.contains(
            "Relayer 1.\nOutput Connection 3 (Station).\nOpening Udp connection. Setup settings:\n"
            "\tBind port = 0\n\tLocal address = 127.0.0.1\n\tRemote endpoint = 127.0.0.1:" +
                QString::number(station.port()) + "\nProtocol: Contact id\n",
            "logger", spdlog::level::info));
        LEDGER_VERIFY(ledger);
    }

    // Out-of-range lengths and shifts are made valid at set-up: 5 digits are 6, the shift is clamped.
    void settingsAreMadeValid()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Udp);
        station.setPolicy(LoopbackStation::surgardAck());
        OutputRunner runner(ledger);
        OutputSettings s = udpOutput(station.port(), 0);
        // Five is not kept: the payload carries a six-digit account.
        s.accountNumberLength = 5;
        // Clamped to -99999999; 1234 + -99999999 = -99998765 is below zero, which is logged, and
        // the account goes out as six zeros.
        s.objectNumberShift = -123456789;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1234");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(station.payloads(), QList<QByteArray>({surgard("5011 18000000113001015")}));
        QVERIFY(log.contains("1234 + -99999999 = -99998765 is below zero", "logger", spdlog::level::warn));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void setUpFailuresRefuseEvents_data()
    {
        QTest::addColumn<int>("connectionType");
        QTest::addColumn<int>("protocolType");
        QTest::addColumn<int>("setUpEvent");
        QTest::addColumn<QString>("setUpLine");
        QTest::addColumn<QString>("missing");
        // Type 7 is no known connection type; the nullptr line then names both pointers as
        // missing.
        QTest::newRow("connection type 7")
            << 7 << int(ProtocolType::Surgard) << int(RelayerEvent::OutputTypeInvalid)
            << "Connection type of outgoing connection is incorrect"
            << " ProtocolPtr mConnectionPtr";
        // Egida over UDP: the protocol is not released, so only the protocol pointer is missing.
        QTest::newRow("Egida") << int(ConnectionType::Udp) << int(ProtocolType::Egida)
                               << int(RelayerEvent::ProtocolUnknown) << "Unknown/non released protocol"
                               << " ProtocolPtr";
    }
    void setUpFailuresRefuseEvents()
    {
        QFETCH(int, connectionType);
        QFETCH(int, protocolType);
        QFETCH(int, setUpEvent);
        QFETCH(QString, setUpLine);
        QFETCH(QString, missing);
        LogCapture log;
        DeliveryLedger ledger;
        // Relayer 4, which appears as "Relayer: 4." in the nullptr line.
        OutputRunner runner(ledger, 4);
        OutputSettings s = udpOutput(freeUdpPort(), 0);
        s.connection.type = connectionType;
        s.protocol.type = protocolType;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        // With set-up failed, the event is answered false and never sent.
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        // The first event is the set-up failure, the last is ProtocolUnknown in both rows.
        QCOMPARE(runner.events().first(), setUpEvent);
        QCOMPARE(runner.events().last(), int(RelayerEvent::ProtocolUnknown));
        QCOMPARE(log.countExact(setUpLine, "logger", spdlog::level::err), 1);
        QCOMPARE(log.countExact("Relayer: 4. Error nullptr connect or protocol: error in:" + missing,
                                "logger", spdlog::level::err),
                 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }
};

// QtTest's macro supplies main and runs without a GUI application object.
QTEST_GUILESS_MAIN(tst_OutConnection)
#include "tst_OutConnection.moc"
