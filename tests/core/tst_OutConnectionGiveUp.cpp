#include "core/AnswerChecker.h"
#include "core/OutConnection.h"
#include "core/RelayerTypes.h"
#include "support/DeliveryLedger.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/OutputRunner.h"
#include "transport/TcpConnection.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

QByteArray surgard(const char *text)
{
    return QByteArray(text) + char(0x14);
}

// One second of repeatTimeout, and the TCP retry interval, in these tests.
constexpr int unitMs = 200;
// A timer may fire this early (coarse timers, 5 %).
constexpr qint64 earliest(int ms)
{
    return ms * 9 / 10;
}

const char *giveUpLine =
    "Relayer 0. Outgoing connection 0 (Station). No response after all send attempts. Clearing "
    "%1 queued events; waiting for new incoming data before sending";

} // namespace

// Time-outs through the real event loop: a silent station costs each event
// repeatLimit attempts, one repeatTimeout apart, then the whole queue. A
// second of repeatTimeout lasts unitMs here.
class tst_OutConnectionGiveUp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TcpConnection::setTiming({unitMs, TcpConnection::connectTimeoutMs}); }
    void init() { OutConnection::setRepeatTimeoutUnit(unitMs); }
    void cleanupTestCase()
    {
        TcpConnection::setTiming({});
        OutConnection::setRepeatTimeoutUnit(OutConnection::repeatTimeoutUnitMs);
    }

    // What production gets when nobody shortens the unit: whole seconds, at
    // least one.
    void repeatTimeoutIsInSeconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("7 s") << 7 << 7000;
        QTest::newRow("0 is 1 s") << 0 << 1000;
        QTest::newRow("negative is 1 s") << -5 << 1000;
    }
    void repeatTimeoutIsInSeconds()
    {
        QFETCH(int, seconds);
        QFETCH(int, intervalMs);
        OutConnection::setRepeatTimeoutUnit(OutConnection::repeatTimeoutUnitMs);
        OutConnection out(0, 0);
        OutputSettings s = udpOutput(freeUdpPort(), 0);
        s.repeatTimeout = seconds;
        out.setConnectionAndProtocol(s);
        const auto *checker = out.findChild<AnswerChecker *>();
        QVERIFY(checker);
        QCOMPARE(checker->interval(), intervalMs);
    }

    void silentStationGivesUpTheQueue()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port())); // limit 3, 1 s (one unit)
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), 10000);
        QElapsedTimer clock;
        clock.start();
        const quint64 a = runner.send("1111");
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), 20000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(ledger.result(b), std::optional<bool>(false));
        // Three attempts of the head only, at 0, 1 and 2 units; the give-up at 3.
        QCOMPARE(station.payloads(),
                 QList<QByteArray>({surgard("5011 181111113001015"), surgard("5011 181111113001015"),
                                    surgard("5011 181111113001015")}));
        QVERIFY2(elapsed >= earliest(3 * unitMs), qPrintable(QString::number(elapsed)));
        QCOMPARE(log.countExact(QString(giveUpLine).arg(2), "logger", spdlog::level::warn), 1);
        QCOMPARE(log.countExact(QString(giveUpLine).arg(2), Log::journalName, spdlog::level::warn), 1);
        QCOMPARE(runner.events(), QList<int>({RelayerEvent::OutputLost, RelayerEvent::OutputGaveUp}));

        // Halted: nothing goes out until a new event arrives; that one is sent
        // while the transport is connected, and its receipt restores the output.
        station.setPolicy(LoopbackStation::surgardAck());
        const quint64 c = runner.send("3333");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(c), 10000);
        QCOMPARE(ledger.result(c), std::optional<bool>(true));
        QCOMPARE(station.payloads().size(), 4);
        QCOMPARE(station.payloads().last(), surgard("5011 183333113001015"));
        QCOMPARE(runner.events(), QList<int>({RelayerEvent::OutputLost, RelayerEvent::OutputGaveUp,
                                              RelayerEvent::OutputRestored}));
        QCOMPARE(log.count("No response after all send attempts"), 2);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A TCP station that drops the connection: the events' devices are answered
    // at once, the output reports the loss, reconnects and sends what stayed queued.
    void lostTcpConnectionReportsAndResumes()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(0x14);
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port());
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), 10000);
        const quint64 a = runner.send("1111");
        const quint64 b = runner.send("2222");
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, 10000);
        station.setPolicy(LoopbackStation::surgardAck());
        station.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), 10000);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(ledger.result(b), std::optional<bool>(false));
        QTRY_COMPARE_WITH_TIMEOUT(runner.eventCount(RelayerEvent::OutputLost), 1, 10000);
        QVERIFY(log.contains("Relayer 0. Outgoing connection 0 (Station). TCP disconnected", Log::journalName,
                             spdlog::level::warn));
        // The head in flight was dropped with the connection; B goes out after the reconnection.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 2, 15000);
        QCOMPARE(station.payloads().last(), surgard("5011 182222113001015"));
        QTRY_COMPARE_WITH_TIMEOUT(runner.eventCount(RelayerEvent::OutputRestored), 1, 10000);
        const quint64 c = runner.send("3333");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(c), 10000);
        QCOMPARE(ledger.result(c), std::optional<bool>(true));
        QCOMPARE(runner.events(), QList<int>({RelayerEvent::OutputLost, RelayerEvent::OutputRestored}));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void limitZeroOrOneMeansOneAttempt_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("kind");
        QTest::newRow("0, TCP") << 0 << int(LoopbackStation::Tcp);
        QTest::newRow("1, UDP") << 1 << int(LoopbackStation::Udp);
        QTest::newRow("-1, UDP") << -1 << int(LoopbackStation::Udp);
    }
    void limitZeroOrOneMeansOneAttempt()
    {
        QFETCH(int, limit);
        QFETCH(int, kind);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station{LoopbackStation::Kind(kind)};
        station.setTerminator(0x14);
        OutputRunner runner(ledger);
        OutputSettings s =
            kind == LoopbackStation::Tcp ? tcpOutput(station.port()) : udpOutput(station.port(), 0);
        s.repeatLimit = limit;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(kind != LoopbackStation::Tcp || log.contains("TCP connected"), 10000);
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), 10000);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(station.payloads().size(), 1);
        QCOMPARE(log.countExact(QString(giveUpLine).arg(1), "logger", spdlog::level::warn), 1);
        QCOMPARE(runner.eventCount(RelayerEvent::OutputGaveUp), 1);
        // While waiting for new data, an event is taken only when it can go out now.
        runner.stop();
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), 10000);
        QCOMPARE(ledger.result(b), std::optional<bool>(false));
        runner.tearDown();
        QCOMPARE(station.payloads().size(), 1);
        LEDGER_VERIFY(ledger);
    }
};

QTEST_GUILESS_MAIN(tst_OutConnectionGiveUp)
#include "tst_OutConnectionGiveUp.moc"
