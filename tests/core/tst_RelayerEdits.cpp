#include "RelayerTestKit.h"

#include "core/EventId.h"
#include "core/MetaTypes.h"
#include "core/Relayer.h"
#include "support/OutputRunner.h"
#include "support/ThreadedObject.h"

#include <QtTest>

using namespace RelayerTestKit;

namespace {
constexpr int messages = 100;
// At most about 80 messages a second: inside the input's flood limit
// (InConnection::maxWindowMessages a second), so every message the input
// reads becomes an event.
constexpr int pacingMs = 12;
static_assert(1000 / pacingMs + 1 < InConnection::maxWindowMessages,
              "pacing must stay below the flood limit");

int receiptCount(const Device &device)
{
    int count = 0;
    for (char byte : device.received())
        count += (byte == ACK || byte == NAK) ? 1 : 0;
    return count;
}
} // namespace

// An operator works on a relayer while a device keeps sending: every event
// that entered the relayer gets exactly one receipt, whatever was done to the
// relayer meanwhile.
class tst_RelayerEdits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerRelayerMetaTypes(); }

    void everyEventGetsOneReceipt_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("closesLink");
        QTest::newRow("edit output") << "edit" << false;
        QTest::newRow("delete output") << "delete output" << false;
        QTest::newRow("stop") << "stop" << true;
        QTest::newRow("start") << "start" << false;
        QTest::newRow("delete relayer") << "delete relayer" << true;
    }
    void everyEventGetsOneReceipt()
    {
        QFETCH(QString, operation);
        QFETCH(bool, closesLink);

        LoopbackStation station(LoopbackStation::Udp);
        OutputSettings out = udpOutput(station.port(), 0, ProtocolType::Surgard);
        out.confirmation = false;
        const quint16 port = freeTcpPort();

        ThreadedObject<Relayer> relayer;
        QVERIFY(relayer.invoke("addIncomingConnection", Q_ARG(int, 0),
                               Q_ARG(InConnection::InputSettings, tcpInput(port, ProtocolType::Surgard))));
        relayer.invoke("addOutgoingConnection", Q_ARG(int, 0), Q_ARG(OutConnection::OutputSettings, out));
        relayer.invoke("connectConncetions");
        Device device(Device::Tcp);
        QVERIFY(connectWhenListening(device, port));

        const quint64 idsBefore = issuedEventIds();
        auto entered = [idsBefore] { return int(issuedEventIds() - idsBefore); };

        for (int k = 1; k <= messages && !device.wasDisconnected(); ++k) {
            device.send(surgard("1234"));
            QTest::qWait(pacingMs);
            if (operation == "edit") {
                if (k % 2 == 0)
                    relayer.invoke("editOutgoingConnection", Q_ARG(int, 0),
                                   Q_ARG(OutConnection::OutputSettings, out));
                // An edited output waits for the next start.
                if (k % 10 == 0)
                    relayer.invoke("connectConncetions");
            } else if (operation == "delete output") {
                if (k % 4 == 0)
                    relayer.invoke("delOutgoingConnection", Q_ARG(int, 0));
                if (k % 4 == 2) {
                    relayer.invoke("addOutgoingConnection", Q_ARG(int, 0),
                                   Q_ARG(OutConnection::OutputSettings, out));
                    relayer.invoke("connectConncetions");
                }
            } else if (operation == "start") {
                if (k % 3 == 0)
                    relayer.invoke("connectConncetions");
            } else if (k == messages / 2) {
                if (operation == "stop")
                    relayer.invoke("disconnectConnections");
                else
                    relayer.stop();
            }
        }

        if (closesLink) {
            // The link closes only after the device has been answered for
            // everything the input took.
            QTRY_VERIFY_WITH_TIMEOUT(device.wasDisconnected(), longWait);
            QVERIFY(entered() > 0);
            QVERIFY2(entered() < messages, "the operation came too late to matter");
            QCOMPARE(receiptCount(device), entered());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(entered(), messages, longWait);
            // Answered while the relayer still runs: a lost event would only
            // be refused when its input stops.
            QTRY_COMPARE_WITH_TIMEOUT(receiptCount(device), messages, longWait);
            relayer.stop();
            QTRY_VERIFY_WITH_TIMEOUT(device.wasDisconnected(), longWait);
            QCOMPARE(receiptCount(device), messages);
            // Acceptance by the transport counts as delivery: every positive
            // receipt stands for a datagram the station got.
            QVERIFY(device.received().count(ACK) <= station.payloads().size());
        }
        QCOMPARE(receiptCount(device), device.received().size());
    }
};

QTEST_GUILESS_MAIN(tst_RelayerEdits)
#include "tst_RelayerEdits.moc"
