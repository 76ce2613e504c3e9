#include "RelayerdKit.h"
#include "protocol/Protocol_DC_09.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"
#include "support/PtyPair.h"

#include <QTcpServer>

using namespace RelayerdKit;

// Stopping relayerd: nobody who waits for a receipt is left without one.
class tst_RelayerdShutdown : public QObject
{
    Q_OBJECT

private slots:
    // The station never answers; SIGTERM must still give every waiting device
    // (the one whose event is on the wire and those queued behind it, over TCP,
    // UDP, a COM port and DC-09) its negative receipt before the process ends.
    void sigtermAnswersEveryWaitingDevice()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4); // DC-09 frames end in CR, so they arrive as they come
        const quint16 tcpPort = freeTcpPort();
        const quint16 udpPort = freeUdpPort();
        const quint16 dc09Port = freeUdpPort();
        PtyPair pty;
        QVERIFY(pty.isValid());
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,30,0,0,0,6,0",
                     {tcpInput(tcpPort, 1, "Tcp panel"), udpInput(udpPort, 1, QString(), "Udp panel")}),
             relayer(2, tcpOutput(station.port(), 1), "1,3,30,0,0,0,6,0",
                     {udpInput(dc09Port, 2), comInput(pty.slavePath(), 1)})}));
        d.start({"--log-level", "trace"});
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(tcpPort).toLatin1());
        QTRY_VERIFY_WITH_TIMEOUT(
            d.programLog().contains(QStringLiteral("UDP bound to 127.0.0.1:%1").arg(udpPort).toLatin1()) &&
                d.programLog().contains(QStringLiteral("UDP bound to 127.0.0.1:%1").arg(dc09Port).toLatin1()),
            longWait);
        QTRY_COMPARE_WITH_TIMEOUT(pty.lineSettings().baudRate, 9600, longWait);

        Device tcpDevice(Device::Tcp);
        QVERIFY(tcpDevice.connectTo(tcpPort));
        Device udpDevice(Device::Udp);
        QVERIFY(udpDevice.connectTo(udpPort));
        Device dc09Device(Device::Udp);
        QVERIFY(dc09Device.connectTo(dc09Port));
        QVERIFY(tcpDevice.send("5011 181111E13001015\x14"));
        QVERIFY(udpDevice.send("5011 182222E13001015\x14"));
        QVERIFY(dc09Device.send(Protocol_DC_09::frame("\"ADM-CID\"0005L0#3333[#3333|1130 01 015]")));
        // Each relayer has one event on the wire and one in its queue.
        QTRY_COMPARE_WITH_TIMEOUT(station.messages().size(), 2, longWait);
        QVERIFY(pty.write("5011 184444E13001015\x14"));
        DAEMON_WAIT_OUT(d, "data=\"5011 181111");
        DAEMON_WAIT_OUT(d, "data=\"5011 182222");
        DAEMON_WAIT_OUT(d, "data=\"5011 184444");
        QVERIFY(tcpDevice.received().isEmpty());
        QVERIFY(udpDevice.received().isEmpty());
        QVERIFY(dc09Device.received().isEmpty());

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
        // Receipts that were sent before the exit are in the socket buffers now.
        QTRY_COMPARE_WITH_TIMEOUT(tcpDevice.received(), QByteArray(1, NAK), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(udpDevice.datagrams(), QList<QByteArray>{QByteArray(1, NAK)}, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(dc09Device.datagrams().size(), 1, longWait);
        QVERIFY2(dc09Device.datagrams().first().contains("\"NAK\""),
                 dc09Device.datagrams().first().constData());
        QTRY_VERIFY_WITH_TIMEOUT(tcpDevice.wasDisconnected(), longWait);
        QVERIFY(d.programLog().contains("Program closed"));
    }

    // SIGINT is a stop like SIGTERM; a relayer without a station still ends at once.
    void sigintStopsCleanly()
    {
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(
            d.writeConfig({relayer(1, tcpOutput(freeTcpPort(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());
        d.signal(SIGINT);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
        QVERIFY(d.out.contains("relayerd: stopping on signal 2"));
        QVERIFY(d.programLog().contains("Program closed"));
        // The port is free again.
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdShutdown)
#include "tst_RelayerdShutdown.moc"
