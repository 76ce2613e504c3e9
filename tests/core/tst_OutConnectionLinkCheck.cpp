#include "core/OutConnection.h"
#include "core/RelayerTypes.h"
#include "protocol/Protocol_Surgard.h"
#include "support/DeliveryLedger.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/OutputRunner.h"
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QtTest>
#include <memory>

namespace {

constexpr int wait = 15000;
// The shortest check interval there is, its seconds lasting a fifth each.
constexpr int heartbeat = OutputSettings::minHeartbeat;
constexpr int heartbeatUnitMs = 200;
constexpr int heartbeatMs = heartbeat * heartbeatUnitMs;
const QByteArray line = "1011           @    \x14";
const QByteArray eventLine = QByteArray("5011 181111113001015") + char(0x14);

OutputSettings withHeartbeat(OutputSettings settings)
{
    settings.heartbeat = heartbeat;
    return settings;
}

} // namespace

// The output's station link check as the station and the inputs see it.
class tst_OutConnectionLinkCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { OutConnection::setHeartbeatUnit(heartbeatUnitMs); }

    void heartbeatLineIsTheReceiversOwn()
    {
        QVERIFY(Protocol_Surgard::isHeartbeat(Protocol_Surgard::heartbeatLine()));
    }

    // An event that comes while the check is out waits for the check's
    // answer, so that answer is never taken for the event's receipt; then the
    // event goes once and is answered by its own receipt.
    // (The rule lives above the transports: TCP stands for them here.)
    void eventWaitsForTheCheck()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        constexpr int answerDelayMs = 700;
        QElapsedTimer checkSeen;
        station.setPolicy([&checkSeen](const QByteArray &message) {
            if (message == line) {
                checkSeen.start();
                return LoopbackStation::Reply{"\x06", false, answerDelayMs};
            }
            return LoopbackStation::Reply{"\x06"};
        });
        OutputRunner runner(ledger);
        OutputSettings settings = withHeartbeat(tcpOutput(station.port()));
        settings.repeatTimeout = 2;
        runner.setUp(settings);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, heartbeatMs + wait);
        QCOMPARE(station.payloads().first(), line);
        const quint64 id = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(id), wait);
        QCOMPARE(ledger.result(id), std::optional<bool>(true));
        // Later checks may follow once the output is idle again.
        const QList<QByteArray> payloads = station.payloads();
        QCOMPARE(payloads.mid(0, 2), (QList<QByteArray>{line, eventLine}));
        QCOMPARE(payloads.count(eventLine), 1);
        // The event left only after the station had answered the check.
        QVERIFY2(checkSeen.elapsed() >= answerDelayMs, qPrintable(QString::number(checkSeen.elapsed())));
        QVERIFY(!log.contains("Station link lost"));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A check answered NAK is a lost link: OutputLost, the inputs are told the
    // output cannot deliver, TCP connects anew; the next check answered ACK
    // brings it back. A UDP output keeps its socket.
    void refusedCheckIsALostLink_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("TCP") << true;
        QTest::newRow("UDP") << false;
    }
    void refusedCheckIsALostLink()
    {
        QFETCH(bool, tcp);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(tcp ? LoopbackStation::Tcp : LoopbackStation::Udp);
        station.setTerminator(0x14);
        auto refusing = std::make_shared<bool>(true);
        station.setPolicy(
            [refusing](const QByteArray &) { return LoopbackStation::Reply{*refusing ? "\x15" : "\x06"}; });
        OutputRunner runner(ledger);
        QList<bool> ready;
        QObject context;
        connect(runner.output(), &OutConnection::outputReadySignal, &context,
                [&ready](bool state) { ready << state; });
        runner.setUp(withHeartbeat(tcp ? tcpOutput(station.port()) : udpOutput(station.port(), 0)));
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready, QList<bool>{true}, wait);

        QTRY_VERIFY_WITH_TIMEOUT(ready.size() >= 2, heartbeatMs + wait);
        QCOMPARE(ready.at(1), false);
        QCOMPARE(runner.events(), QList<int>{RelayerEvent::OutputLost});
        QVERIFY(log.contains("Station link lost: the security center answered the link check with NAK"));
        if (tcp)
            QTRY_COMPARE_WITH_TIMEOUT(station.connectionCount(), 2, wait);
        else
            QVERIFY(!log.contains("Connecting anew"));

        *refusing = false;
        QTRY_VERIFY_WITH_TIMEOUT(ready.endsWith(true) && runner.eventCount(RelayerEvent::OutputRestored) == 1,
                                 2 * heartbeatMs + wait);
        QCOMPARE(runner.events(), (QList<int>{RelayerEvent::OutputLost, RelayerEvent::OutputRestored}));
        QVERIFY(log.contains("Station link is back: the security center answers again"));
        for (const QByteArray &payload : station.payloads())
            QCOMPARE(payload, line);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A COM station that leaves the check unanswered: the link is lost (the
    // port stays open, there is nothing to connect anew); any answer to the
    // next check brings it back, as any answer confirms an event there.
    void silentComStationIsALostLink()
    {
        LogCapture log;
        DeliveryLedger ledger;
        PtyPair pty;
        QVERIFY(pty.isValid());
        OutputRunner runner(ledger);
        QList<bool> ready;
        QObject context;
        connect(runner.output(), &OutConnection::outputReadySignal, &context,
                [&ready](bool state) { ready << state; });
        // Long enough for this test to answer the second check in time.
        OutputSettings settings = withHeartbeat(serialOutput(pty.slavePath()));
        settings.repeatTimeout = 3;
        runner.setUp(settings);
        runner.start();
        QTRY_COMPARE_WITH_TIMEOUT(ready, QList<bool>{true}, wait);
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), line, heartbeatMs + wait);
        QTRY_COMPARE_WITH_TIMEOUT(ready, (QList<bool>{true, false}), wait);
        QCOMPARE(runner.events(), QList<int>{RelayerEvent::OutputLost});
        QVERIFY(log.contains("Station link lost: the link check was not answered within 3000 ms"));
        QVERIFY(!log.contains("Connecting anew"));

        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), line + line, heartbeatMs + wait);
        QVERIFY(pty.write("\x06"));
        QTRY_COMPARE_WITH_TIMEOUT(ready, (QList<bool>{true, false, true}), wait);
        QCOMPARE(runner.events(), (QList<int>{RelayerEvent::OutputLost, RelayerEvent::OutputRestored}));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }
};

QTEST_GUILESS_MAIN(tst_OutConnectionLinkCheck)
#include "tst_OutConnectionLinkCheck.moc"
