/*
 * Starts and stops twenty relayers over six rounds. Each relayer has three Surgard TCP inputs on
 * their own free ports and one Surgard TCP output to a shared LoopbackStation. In every round, one
 * device per input connects and sends a frame. The first five rounds stop the relayers once the
 * first device hears anything, which cuts most exchanges short; the sixth waits for an ACK on
 * every device. Each round checks that every device's link closes with at most one receipt byte,
 * and destroying the manager must leave no live Relayer and the thread count where it began.
 */
#include "RelayerTestKit.h"

#include "core/MetaTypes.h"
#include "core/Relayer.h"
#include "core/RelayerManager.h"
#include "support/Device.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>
#include <memory>
#include <vector>

using namespace RelayerTestKit;

namespace {
// Reads the Threads line of the Linux /proc/self/status file; mid(8) skips the eight-character
// label, so "Threads:\t12" gives 12. Returns -1 when the file cannot be opened or has no such
// line, and then the before and after counts are both -1 and compare equal.
int osThreadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// 20 relayers times 3 inputs gives 60 ports and 60 devices per round, with accounts 1000 to 1059.
constexpr int relayers = 20;
constexpr int inputsPerRelayer = 3;
} // namespace

// Many relayers started and stopped while their devices send: nothing
// crashes, no device is answered twice, and every thread ends.
class tst_RelayerStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerRelayerMetaTypes(); }

    void startStopWhileDevicesSend()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const int threadsBefore = osThreadCount();

        auto manager = std::make_unique<RelayerManager>();
        QList<quint16> ports;
        for (int r = 0; r < relayers; ++r) {
            QCOMPARE(manager->addNewRelayer(r), 0);
            for (int i = 0; i < inputsPerRelayer; ++i) {
                const quint16 port = freeTcpPort();
                ports << port;
                manager->addIncomingConnection(i, r, tcpInput(port, ProtocolType::Surgard));
            }
            // Output 0 of every relayer targets the same station port, so all twenty outputs share
            // one station.
            manager->addOutgoingConnection(0, r, tcpOutput(station.port(), ProtocolType::Surgard));
        }

        auto runRound = [&](bool lastRound) {
            for (int r = 0; r < relayers; ++r)
                manager->startRelayer(r);
            std::vector<std::unique_ptr<Device>> devices;
            for (int k = 0; k < ports.size(); ++k) {
                auto device = std::make_unique<Device>(Device::Tcp);
                bool connected = false;
                for (int attempt = 0; attempt < 200 && !connected; ++attempt) {
                    connected = device->connectTo(ports.at(k), QHostAddress::LocalHost, 2000);
                    if (!connected)
                        QTest::qWait(20);
                }
                // QVERIFY2 returns only from this lambda, which is why each runRound call below is
                // followed by a QTest::currentTestFailed check.
                QVERIFY2(connected, qPrintable(QString("port %1").arg(ports.at(k))));
                // Distinct accounts, so the output queue keeps every event.
                device->send(surgard(QByteArray::number(1000 + k)));
                devices.push_back(std::move(device));
            }
            if (lastRound) {
                // An output still reconnecting to the station refuses at
                // once; the panel repeats, as real ones do, until it is taken.
                QDeadlineTimer deadline(longWait);
                for (int k = 0; k < int(devices.size()); ++k) {
                    Device &device = *devices[size_t(k)];
                    // Waits until the received bytes are exactly one ACK; a lone NAK is cleared
                    // and the same frame is sent again, until the deadline shared by all devices
                    // runs out.
                    while (device.received() != QByteArray(1, ACK) && !deadline.hasExpired()) {
                        if (device.received() == QByteArray(1, NAK)) {
                            device.takeReceived();
                            device.send(surgard(QByteArray::number(1000 + k)));
                        }
                        QTest::qWait(10);
                    }
                    QVERIFY2(device.received() == QByteArray(1, ACK),
                             qPrintable(QString("port %1 got %2")
                                            .arg(ports.at(k))
                                            .arg(QString::fromLatin1(device.received().toHex()))));
                }
            } else {
                // Only the first device must hear something before the stop, so the other
                // fifty-nine may still be mid-exchange when their relayers stop.
                QTRY_VERIFY_WITH_TIMEOUT(!devices.front()->received().isEmpty(), longWait);
            }
            for (int r = 0; r < relayers; ++r)
                manager->stopRelayer(r);
            // Every device ends with its link closed and at most one receipt.
            for (const auto &device : devices) {
                QTRY_VERIFY_WITH_TIMEOUT(device->wasDisconnected(), longWait);
                const QByteArray got = device->received();
                // Two or more bytes here would mean the device was answered more than once.
                QVERIFY2(got.isEmpty() || got == QByteArray(1, ACK) || got == QByteArray(1, NAK),
                         got.toHex().constData());
            }
        };
        for (int round = 0; round < 5; ++round) {
            runRound(false);
            if (QTest::currentTestFailed())
                return;
        }
        runRound(true);
        if (QTest::currentTestFailed())
            return;

        manager.reset();
        QCOMPARE(Relayer::liveCount(), 0);
        // Polled with QTRY so the thread count may settle up to longWait after the manager is
        // destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(osThreadCount(), threadsBefore, longWait);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerStress)
#include "tst_RelayerStress.moc"
