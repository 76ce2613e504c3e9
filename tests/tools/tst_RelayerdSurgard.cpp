#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

using namespace RelayerdKit;

namespace {
QByteArray dc4Line(const QByteArray &line)
{
    return line + DC4;
}
} // namespace

// relayerd as a black box: a Surgard device on TCP, the station on TCP.
class tst_RelayerdSurgard : public QObject
{
    Q_OBJECT

private slots:
    // The station gets the converted line (table, shift, padding, letters) and
    // its ACK reaches the device; the relayer not marked to launch stays closed.
    void convertsAndPassesTheAckBack()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        const quint16 idlePort = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeTable("Kestra", {{1130, 1401, true}, {3130, 3999, false}}));
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,1,6,5", {tcpInput(port, 1)}, true, "Kestra"),
             relayer(2, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(idlePort, 1)}, false)}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());
        DAEMON_WAIT_OUT(d, "Replacing events loaded to relayer 1");

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(dc4Line("5011 181234E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        // 1130 -> 1401, 1234 + 5 padded to six digits, qualifier as a letter.
        QCOMPARE(station.payloads(), QList<QByteArray>{dc4Line("5011 18001239E40101015")});

        // An inactive row changes nothing: the restore goes out as it came.
        QVERIFY(device.send(dc4Line("5011 181234R13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, ACK), longWait);
        QCOMPARE(station.payloads().last(), dc4Line("5011 18001239R13001015"));

        Device idle(Device::Tcp);
        QVERIFY(!idle.connectTo(idlePort, QHostAddress::LocalHost, 1000));
        QVERIFY(d.running());
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
    }

    // A hand-edited table whose active row would send qualifier 9 is not
    // taken: the warning names the row, and the event goes out as it came.
    void refusesATableWithACodeNoStationReads()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeTable("Fire", {{1130, 1401, true}, {1110, 9999, true}}));
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0",
                                       {tcpInput(port, 1)}, true, "Fire")}));
        d.start();
        DAEMON_WAIT_ERR(d, "Row 2 (input code 1110): Output code 9999 starts with 9");
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(dc4Line("5011 182222111001001")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QCOMPARE(station.payloads(), QList<QByteArray>{dc4Line("5011 18002222111001001")});
        d.signal(SIGTERM);
        QVERIFY(d.finish());
    }

    // A station that refuses every attempt: after repeatLimit attempts the device gets NAK.
    void stationNakAfterRepeatLimit()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardNak());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,2,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(dc4Line("5011 181234E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, NAK), longWait);
        QCOMPARE(station.payloads(),
                 (QList<QByteArray>{dc4Line("5011 18001234113001015"), dc4Line("5011 18001234113001015")}));
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdSurgard)
#include "tst_RelayerdSurgard.moc"
