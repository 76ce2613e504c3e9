#include "core/Clock.h"
#include "core/OutConnection.h"
#include "support/DeliveryLedger.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/OutputRunner.h"
#include "support/ScopedTcpTiming.h"

#include <QtTest>

namespace {

constexpr int wait = 10000;
// One second of repeatTimeout in these tests.
constexpr int unitMs = 200;

QByteArray surgard(const char *text)
{
    return QByteArray(text) + char(0x14);
}

const QByteArray x = surgard("5011 181111113001015");
const QByteArray y = surgard("5011 182222113001015");

const char *absorbedLine =
    "Relayer 0. Outgoing connection 0 (Station). Receipt taken as the late answer to an "
    "earlier attempt, not for the event awaiting one";

// Silent for the first message and for the first copy of Y; ACK otherwise.
LoopbackStation::Policy lateStation(int &seen)
{
    return [&seen](const QByteArray &message) {
        LoopbackStation::Reply reply;
        ++seen;
        if (seen != 1 && !(message == y && seen == 3))
            reply.bytes = "\x06";
        return reply;
    };
}

OutputSettings outputFor(LoopbackStation &station, bool tcp)
{
    return tcp ? tcpOutput(station.port()) : udpOutput(station.port(), 0);
}

} // namespace

// Receipts that answer nothing the output waits for: Surgard receipts owed to
// earlier attempts, and a station that sends garbage.
class tst_OutConnectionReceipts : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        OutConnection::setRepeatTimeoutUnit(unitMs);
        // The window for owed receipts follows the monotonic clock; held, it
        // only moves when a test moves it.
        Clock::holdSteady();
    }
    void cleanup()
    {
        Clock::reset();
        OutConnection::setRepeatTimeoutUnit(OutConnection::repeatTimeoutUnitMs);
        OutConnection::setSummaryDelay(OutConnection::summaryDelayMs);
    }

    void lateReceiptIsNotCreditedToTheNextEvent_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("TCP") << true;
        QTest::newRow("UDP") << false;
    }
    // X goes unanswered once and is acknowledged on its repeat; the station's
    // late answer to X's first attempt arrives while Y waits. It must not be
    // Y's receipt: Y is repeated, and only the station's answer to that
    // repeat delivers it.
    void lateReceiptIsNotCreditedToTheNextEvent()
    {
        QFETCH(bool, tcp);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(tcp ? LoopbackStation::Tcp : LoopbackStation::Udp);
        station.setTerminator(0x14);
        int seen = 0;
        station.setPolicy(lateStation(seen));
        OutputRunner runner(ledger);
        runner.setUp(outputFor(station, tcp));
        runner.start();
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        QCOMPARE(station.payloads(), (QList<QByteArray>{x, x}));

        const quint64 b = runner.send("2222");
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 3, wait);
        QVERIFY(station.send("\x06"));
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(absorbedLine, Log::journalName, spdlog::level::info), 1,
                                  wait);
        QVERIFY(!ledger.has(b));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        QCOMPARE(station.payloads(), (QList<QByteArray>{x, x, y, y}));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void owedReceiptIsForgottenInTime_data()
    {
        // Repeat limit 3, so the longest wait for one event is 3 units.
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("absorbed");
        QTest::newRow("one wait later: still owed") << unitMs << true;
        QTest::newRow("just before three longest waits") << 9 * unitMs - 1 << true;
        QTest::newRow("three longest waits later: forgotten") << 9 * unitMs << false;
    }
    // A debt lasts three times the longest wait for one event after the
    // attempt that owes it: a station that answers late is waited for, one
    // that never answered the first attempt does not cost every later event
    // a repeat.
    void owedReceiptIsForgottenInTime()
    {
        QFETCH(int, laterMs);
        QFETCH(bool, absorbed);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        station.setPolicy(LoopbackStation::silentFirst("\x06"));
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port()));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        Clock::advanceSteady(laterMs);
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        QCOMPARE(station.payloads(),
                 absorbed ? (QList<QByteArray>{x, x, y, y}) : (QList<QByteArray>{x, x, y}));
        QCOMPARE(log.count("Receipt taken as the late answer", Log::journalName), absorbed ? 1 : 0);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void lateAnswerAfterAFailureAnswersNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("fixedPort");
        QTest::newRow("TCP: connected anew") << int(LoopbackStation::Tcp) << false;
        QTest::newRow("UDP: new local port") << int(LoopbackStation::Udp) << false;
        QTest::newRow("UDP, fixed local port: debt absorbed") << int(LoopbackStation::Udp) << true;
    }
    // One attempt per event. X goes unanswered until after it has failed;
    // the station's late ACK for it comes while Y waits, and Y is never
    // answered: Y must fail, not be delivered by X's receipt.
    void lateAnswerAfterAFailureAnswersNothing()
    {
        QFETCH(int, kind);
        QFETCH(bool, fixedPort);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station{LoopbackStation::Kind(kind)};
        station.setTerminator(0x14);
        station.setPolicy([](const QByteArray &message) {
            LoopbackStation::Reply reply;
            if (message == x)
                reply = {"\x06", false, 3 * unitMs};
            return reply;
        });
        OutputRunner runner(ledger);
        const bool tcp = kind == LoopbackStation::Tcp;
        OutputSettings s =
            tcp ? tcpOutput(station.port()) : udpOutput(station.port(), fixedPort ? freeUdpPort() : 0);
        s.repeatLimit = 1;
        runner.setUp(s);
        runner.start();
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(ledger.result(b), std::optional<bool>(false));
        const QList<LoopbackStation::Received> got = station.messages();
        QVERIFY(got.size() >= 2);
        if (tcp) {
            QCOMPARE(got.at(0).connection, 1);
            QCOMPARE(got.at(1).connection, 2);
        } else {
            QCOMPARE(got.at(1).senderPort == got.at(0).senderPort, fixedPort);
        }
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A receipt owed on a TCP connection that has closed is never coming.
    void reconnectForgetsOwedReceipts()
    {
        const ScopedTcpTiming shortRetry({unitMs, TcpConnection::connectTimeoutMs});
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        station.setPolicy(LoopbackStation::silentFirst("\x06"));
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port()));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        station.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP disconnected"), wait);
        QTRY_COMPARE_WITH_TIMEOUT(station.connectionCount(), 2, wait);
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, wait);
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        QCOMPARE(station.payloads(), (QList<QByteArray>{x, x, y}));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void garbageFromTheStationIsLoggedWithinBounds_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("TCP") << true;
        QTest::newRow("UDP") << false;
    }
    // While an event waits for its receipt the station sends nothing but
    // garbage: a few warnings per window, then one summary with the count.
    void garbageFromTheStationIsLoggedWithinBounds()
    {
        QFETCH(bool, tcp);
        // Long enough for the whole burst to be counted in one summary.
        OutConnection::setSummaryDelay(500);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(tcp ? LoopbackStation::Tcp : LoopbackStation::Udp);
        station.setTerminator(0x14);
        OutputRunner runner(ledger);
        OutputSettings s = outputFor(station, tcp);
        s.repeatTimeout = 100; // the event keeps waiting through the whole attack
        runner.setUp(s);
        runner.start();
        if (tcp)
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        const int chunks = 50;
        const QByteArray junk("\xff\x00junk", 6);
        for (int i = 0; i < chunks; ++i)
            QVERIFY(station.send(junk));
        // Over TCP every byte is one ignored receipt byte; over UDP every datagram.
        const int warnings = tcp ? chunks * junk.size() : chunks;
        const QString summary =
            QStringLiteral("Relayer 0. Outgoing connection 0 (Station). Receipt warnings "
                           "summary: suppressed %1 warnings about unexpected data from the "
                           "security center")
                .arg(warnings - OutConnection::receiptWarnsPerWindow);
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(summary, Log::journalName, spdlog::level::warn), 1, wait);
        QCOMPARE(
            log.count(tcp ? "Ignored unexpected TCP receipt byte" : "Ignored UDP response", Log::journalName),
            OutConnection::receiptWarnsPerWindow);

        // A new window allows new warnings; the station's ACK still counts.
        Clock::advanceSteady(OutConnection::receiptWarnWindowMs);
        QVERIFY(station.send(tcp ? QByteArray("?\x06") : QByteArray("\x06")));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        if (tcp)
            QCOMPARE(log.count("Ignored unexpected TCP receipt byte", Log::journalName),
                     OutConnection::receiptWarnsPerWindow + 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }
};

QTEST_GUILESS_MAIN(tst_OutConnectionReceipts)
#include "tst_OutConnectionReceipts.moc"
