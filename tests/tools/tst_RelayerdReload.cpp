#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QTcpServer>
#include <sys/stat.h>

using namespace RelayerdKit;

// What SIGHUP does to relayers that are running: a file that cannot be loaded
// changes nothing, and a relayer whose settings did not change keeps its
// connections.
class tst_RelayerdReload : public QObject
{
    Q_OBJECT

private slots:
    // An editor that saves in two steps leaves a zero-byte file for a moment;
    // a FIFO or a huge file is no configuration either. None of them stops
    // the relayers that run.
    void unloadableFileKeepsTheRelayers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("zero bytes") << "empty" << QByteArray("the file is empty (zero bytes).");
        QTest::newRow("fifo") << "fifo" << QByteArray("it is not a regular file.");
        QTest::newRow("over 16 MiB") << "huge" << QByteArray("it is larger than 16 MiB (16777217 bytes).");
    }
    void unloadableFileKeepsTheRelayers()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, reason);
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());

        const QString config = d.file("config.json");
        if (kind == "empty") {
            QVERIFY(d.writeFile("config.json", QByteArray()));
        } else if (kind == "fifo") {
            QVERIFY(QFile::remove(config));
            QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
        } else {
            QFile file(config);
            QVERIFY(file.resize(16 * 1024 * 1024 + 1));
        }
        d.signal(SIGHUP);
        DAEMON_WAIT_ERR(d, "Cannot load " + QFileInfo(config).absoluteFilePath().toUtf8() + ": " + reason +
                               " The running relayers are kept.");

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard()));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QVERIFY(!d.out.contains("Relayer 1 removed"));
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
    }

    // Relayer 1 stays as it is (only the rows of its table change), relayer 2
    // moves to another port: relayer 1's device and station connections stay
    // open and carry the next event with the new rows, relayer 2 is rebuilt.
    void unchangedRelayerKeepsItsConnections()
    {
        LoopbackStation first(LoopbackStation::Tcp);
        LoopbackStation second(LoopbackStation::Tcp);
        for (LoopbackStation *station : {&first, &second}) {
            QVERIFY(station->isListening());
            station->setTerminator(DC4);
            station->setPolicy(LoopbackStation::surgardAck());
        }
        const quint16 kept = freeTcpPort();
        const quint16 before = freeTcpPort();
        const quint16 after = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeTable("T", {{1130, 1401, true}}));
        const QJsonObject unchanged =
            relayer(1, tcpOutput(first.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(kept, 1)}, true, "T");
        QVERIFY(d.writeConfig(
            {unchanged, relayer(2, tcpOutput(second.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(before, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(kept).toLatin1());
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(before).toLatin1());
        // What the service does by itself is in the audit trail too.
        DAEMON_WAIT_OUT(d, "Relayer 1 \"Station\" started by the service");

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(kept));
        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QCOMPARE(first.payloads(), QList<QByteArray>{surgard("001234", "140101015")});
        QCOMPARE(first.connectionCount(), 1);

        QVERIFY(d.writeTable("T", {{1130, 1500, true}}));
        QVERIFY(d.writeConfig(
            {unchanged, relayer(2, tcpOutput(second.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(after, 1)})}));
        d.signal(SIGHUP);
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(after).toLatin1());
        DAEMON_WAIT_OUT(d, "relayerd: 1 relayers kept unchanged, 1 rebuilt, 0 added, 0 removed");
        QVERIFY(!d.out.contains("Relayer 1 removed"));
        QVERIFY(d.out.contains("reloaded by the service"));
        QVERIFY(d.out.contains("Relayer 2 \"Station\" removed by the service"));
        QCOMPARE(d.out.count("Relayer 2 \"Station\" started by the service"), 2);
        QCOMPARE(d.out.count("Relayer 1 \"Station\" started by the service"), 1);
        QTcpServer old;
        QVERIFY(old.listen(QHostAddress::LocalHost, before));

        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, ACK), longWait);
        QVERIFY(!device.wasDisconnected());
        QCOMPARE(first.payloads().last(), surgard("001234", "150001015"));
        QCOMPARE(first.connectionCount(), 1);
        QCOMPARE(first.openConnections(), 1);

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdReload)
#include "tst_RelayerdReload.moc"
