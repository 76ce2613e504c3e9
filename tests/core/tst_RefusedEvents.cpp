/*
 * Runs a real RelayerManager with a Surgard TCP input and, depending on the case, no output, an
 * output to a port where nobody listens, or a loopback station that answers NAK. A device sends
 * Surgard events and must get NAK back. The tests then read the warning lines that LogCapture
 * collects from the "logger" and "qtlog" loggers. They cover the wording for each reason, the
 * relayer id in the line prefix after a delete, and the summary line that covers part of a burst.
 */
#include "RelayerTestKit.h"

#include "core/MetaTypes.h"
#include "core/RefusalLog.h"
#include "core/RelayerManager.h"
#include "support/LogCapture.h"

#include <QtTest>
#include <optional>

using namespace RelayerTestKit;

// An event answered NAK because it could not be delivered says so in both
// logs, naming the relayer by its id, the input, the account and the reason;
// a burst is summarised. Real relayers, loopback devices and stations.
class tst_RefusedEvents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerRelayerMetaTypes(); }
    void refusalSaysWhyInBothLogs_data();
    void refusalSaysWhyInBothLogs();
    void linesNameTheRelayerByItsId();
    void aBurstIsSummarised();
};

namespace {
// Which output the relayer gets in a data row. It travels through the int column "output".
enum class Output
{
    None,
    Unreachable,
    Refusing
};

// Both logs hold `line`, at level warning: the device was answered NAK and someone should look.
bool inBothLogs(const LogCapture &log, const QString &line)
{
    return log.count(line, QStringLiteral("logger"), spdlog::level::warn) > 0 &&
           log.count(line, QStringLiteral("qtlog"), spdlog::level::warn) > 0;
}
} // namespace

void tst_RefusedEvents::refusalSaysWhyInBothLogs_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("line");

    QTest::newRow("no output")
        << int(Output::None)
        << "Relayer 5. Event of account 1234 from input 2 answered NAK: the relayer has "
           "no output";
    QTest::newRow("station unreachable")
        << int(Output::Unreachable)
        << "Relayer 5. Outgoing connection 0 (Station). Event of account 1234 from input 2 answered NAK: the "
           "security center cannot be reached";
    QTest::newRow("station refuses")
        << int(Output::Refusing)
        << "Relayer 5. Outgoing connection 0 (Station). Event of account 1234 from input 2 answered NAK: the "
           "security center refused the event after all send attempts";
}

void tst_RefusedEvents::refusalSaysWhyInBothLogs()
{
    QFETCH(int, output);
    QFETCH(QString, line);

    LogCapture log;
    LoopbackStation station(LoopbackStation::Tcp);
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardNak());
    RelayerManager manager;
    // The test expects 0 from adding a relayer.
    QCOMPARE(manager.addNewRelayer(5), 0);
    const quint16 port = freeTcpPort();
    manager.addIncomingConnection(2, 5, tcpInput(port, ProtocolType::Surgard));
    if (output == int(Output::Refusing)) {
        manager.addOutgoingConnection(0, 5, tcpOutput(station.port(), ProtocolType::Surgard));
    } else if (output == int(Output::Unreachable)) {
        const quint16 nobody = freeTcpPort(); // reserved, nobody listens
        manager.addOutgoingConnection(0, 5, tcpOutput(nobody, ProtocolType::Surgard));
    }
    manager.startRelayer(5);
    // Waiting for the relayer's connection makes the refusal come from the station itself rather
    // than from an output that is not yet connected.
    if (output == int(Output::Refusing))
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);

    Device device(Device::Tcp);
    QVERIFY(connectWhenListening(device, port));
    QVERIFY(device.send(surgard("1234")));
    // One event gives exactly one NAK byte.
    QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, NAK), longWait);
    QTRY_VERIFY2_WITH_TIMEOUT(inBothLogs(log, line), qPrintable(log.dump()), longWait);
    // Exactly two matches mean the line is written once to each logger and never twice.
    QCOMPARE(log.count(QStringLiteral("answered NAK")), 2); // one line in each log
}

// A count of live relayers gave a relayer created after a delete the
// number of one still running.
void tst_RefusedEvents::linesNameTheRelayerByItsId()
{
    LogCapture log;
    RelayerManager manager;
    // Relayers 0 and 1 exist. After 0 is deleted, 2 is created while 1 still runs, so the lines
    // must name 2 and none may name 1.
    QCOMPARE(manager.addNewRelayer(0), 0);
    QCOMPARE(manager.addNewRelayer(1), 0);
    QVERIFY(manager.delRelayer(0));
    QCOMPARE(manager.addNewRelayer(2), 0);
    const quint16 port = freeTcpPort();
    manager.addIncomingConnection(0, 2, tcpInput(port, ProtocolType::Surgard));
    manager.startRelayer(2);

    Device device(Device::Tcp);
    QVERIFY(connectWhenListening(device, port));
    QVERIFY(device.send(surgard("4321")));
    QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, NAK), longWait);
    QTRY_VERIFY2_WITH_TIMEOUT(inBothLogs(log, "Relayer 2. Event of account 4321 from input 0 answered NAK"),
                              qPrintable(log.dump()), longWait);
    QVERIFY2(log.contains("Relayer 2. Incoming connection"), qPrintable(log.dump()));
    QVERIFY2(!log.contains("Relayer 1. Incoming connection"), qPrintable(log.dump()));
}

void tst_RefusedEvents::aBurstIsSummarised()
{
    LogCapture log;
    RelayerManager manager;
    QCOMPARE(manager.addNewRelayer(3), 0);
    const quint16 port = freeTcpPort();
    manager.addIncomingConnection(0, 3, tcpInput(port, ProtocolType::Surgard));
    manager.startRelayer(3);

    Device device(Device::Tcp);
    QVERIFY(connectWhenListening(device, port));
    const int events = 10;
    QByteArray burst;
    // Ten events with accounts 1000 to 1009 go out in one write, and ten NAK bytes must come back.
    for (int i = 0; i < events; ++i)
        burst += surgard(QByteArray::number(1000 + i));
    QVERIFY(device.send(burst));
    QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(events, NAK), longWait);

    // Every refusal is told: a few in lines of their own, the rest in a
    // summary at the end of the window.
    const auto told = [&] {
        // Own lines count one each. Each qtlog summary line adds the number it states, and the
        // total must reach all ten events.
        int total = log.count(QStringLiteral("from input 0 answered NAK"), QStringLiteral("qtlog"));
        const QRegularExpression summary(QStringLiteral(
            "^Relayer 3\\. (\\d+) more events answered NAK within 1 s: the relayer has no output$"));
        for (const LogCapture::Line &line : log.lines())
            if (const auto match = summary.match(line.text); match.hasMatch() && line.logger == "qtlog")
                total += match.captured(1).toInt();
        return total;
    };
    QTRY_COMPARE_WITH_TIMEOUT(told(), events, longWait);
    QVERIFY2(log.count(QStringLiteral("more events answered NAK within 1 s"), QStringLiteral("logger")) > 0,
             qPrintable(log.dump()));
    // Fewer than ten own lines shows that some refusals were told only through the summary.
    QVERIFY(log.count(QStringLiteral("from input 0 answered NAK"), QStringLiteral("qtlog")) < events);
}

QTEST_MAIN(tst_RefusedEvents)
#include "tst_RefusedEvents.moc"
