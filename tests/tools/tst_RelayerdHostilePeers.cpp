#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <memory>

using namespace RelayerdKit;

namespace {

// The station's copy of a Surgard alarm from the device (qualifier E becomes 1).
QByteArray atStation(const QByteArray &account)
{
    return "5011 1800" + account + "113001015" + DC4;
}

} // namespace

// relayerd as a black box against devices and stations that misbehave or are unlucky.
class tst_RelayerdHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    // The station ignores X's first attempt and acknowledges its repeat; its
    // late answer to the first attempt comes while Y waits. Y's device may get
    // its ACK only once the station has answered a copy of Y sent after that.
    void lateSurgardReceiptIsNoAckForTheNextEvent()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::silentFirst(QByteArray(1, ACK)));
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        DAEMON_WAIT_OUT(d, "TCP connected");

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1111")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QCOMPARE(station.payloads(), (QList<QByteArray>{atStation("1111"), atStation("1111")}));

        QVERIFY(device.send(surgard("2222")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, ACK), longWait);
        QCOMPARE(station.payloads(), (QList<QByteArray>{atStation("1111"), atStation("1111"),
                                                        atStation("2222"), atStation("2222")}));
        stop(d);
        QCOMPARE(d.out.count("Receipt taken as the late answer to an earlier attempt"), 1);
    }

    // While an event waits for its receipt the station sends 10 kB of garbage
    // in a thousand pieces: the journal gets a handful of lines, not one per byte.
    void garbageFromTheStationKeepsTheJournalSmall()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,30,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        DAEMON_WAIT_OUT(d, "TCP connected");
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1111")));
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, longWait);

        const int linesBefore = d.out.count('\n');
        for (int i = 0; i < 1000; ++i)
            QVERIFY(station.send(QByteArrayLiteral("\xff garbage")));
        // The station's ACK still counts after the attack.
        QVERIFY(station.send(QByteArray(1, ACK)));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        stop(d);
        QCOMPARE(d.out.count("Ignored unexpected TCP receipt byte"), 5);
        const int added = d.out.count('\n') - linesBefore;
        QVERIFY2(added < 30, qPrintable(QStringLiteral("%1 journal lines").arg(added)));
    }

    // One device has queued 40 alarms when another input's device sends one:
    // it goes out right after the event on the wire, not after the 40.
    void quietInputIsNotHeldBackByAFloodingOne()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 busyPort = freeTcpPort();
        const quint16 quietPort = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0",
                                       {tcpInput(busyPort, 1, "Busy"), tcpInput(quietPort, 1, "Quiet")})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(busyPort));
        DAEMON_WAIT_OUT(d, listening(quietPort));
        DAEMON_WAIT_OUT(d, "TCP connected");
        Device busy(Device::Tcp);
        Device quiet(Device::Tcp);
        QVERIFY(busy.connectTo(busyPort));
        QVERIFY(quiet.connectTo(quietPort));
        QByteArray flood;
        for (int account = 2001; account <= 2040; ++account)
            flood += surgard(QByteArray::number(account));
        QVERIFY(busy.send(flood));
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, longWait);
        QVERIFY(quiet.send(surgard("1111")));
        QTRY_COMPARE_WITH_TIMEOUT(quiet.received(), QByteArray(1, ACK), longWait);
        const int position = station.payloads().indexOf(atStation("1111"));
        QVERIFY2(position >= 1 && position <= 3, qPrintable(QString::number(position)));
        stop(d);
    }

    // A dialler that opens one connection per message and connects again as
    // soon as it has its receipt is served every time.
    void deviceReconnectingAtOnceIsServedEveryTime()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        DAEMON_WAIT_OUT(d, "TCP connected");

        int receipts = 0;
        for (int round = 0; round < 50; ++round) {
            Device device(Device::Tcp);
            QVERIFY(device.connectTo(port));
            // Every tenth message an alarm that goes through the station, the
            // others link tests that the input answers itself.
            QVERIFY(device.send(round % 10 == 0 ? surgard("1111") : surgardHeartbeat));
            QTRY_VERIFY2_WITH_TIMEOUT(!device.received().isEmpty() || device.wasDisconnected(),
                                      qPrintable(QStringLiteral("round %1").arg(round)), longWait);
            if (device.received() == QByteArray(1, ACK))
                ++receipts;
            device.close();
        }
        QCOMPARE(receipts, 50);
        QCOMPARE(station.payloads().size(), 5);
        stop(d);
        QCOMPARE(d.out.count("TCP client rejected"), 0);
    }

    // A connection that stays open without a word gives way to the real
    // device once it has been silent long enough; until then the newcomer is
    // refused.
    void silentConnectionGivesWayToTheDevice()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        const int idleMs = 1000;
        d.setIdleTakeover(idleMs);
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        DAEMON_WAIT_OUT(d, "TCP connected");

        Device silent(Device::Tcp);
        QVERIFY(silent.connectTo(port));
        QElapsedTimer silence;
        silence.start();
        DAEMON_WAIT_OUT(d, "TCP client connected");
        auto early = std::make_unique<Device>(Device::Tcp);
        QVERIFY(early->connectTo(port));
        QTRY_VERIFY_WITH_TIMEOUT(early->wasDisconnected(), longWait);
        QVERIFY(!silent.wasDisconnected());

        // The silence has to last; nothing else can tell the test it has.
        QTest::qWait(int(qMax<qint64>(0, idleMs + 100 - silence.elapsed())));
        Device real(Device::Tcp);
        QVERIFY(real.connectTo(port));
        QTRY_VERIFY_WITH_TIMEOUT(silent.wasDisconnected(), longWait);
        QVERIFY(real.send(surgard("1111")));
        QTRY_COMPARE_WITH_TIMEOUT(real.received(), QByteArray(1, ACK), longWait);
        QVERIFY(!real.wasDisconnected());
        stop(d);
        QCOMPARE(d.out.count("TCP client rejected"), 1);
        QCOMPARE(d.out.count("sent nothing for 1 s; replaced by 127.0.0.1:"), 1);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdHostilePeers)
#include "tst_RelayerdHostilePeers.moc"
