/*
 * Runs relayerd under system limits and checks how it degrades. One test caps open files at 1024
 * with prlimit and expects both --check and the running service to name exactly which relayers are
 * left out while the rest keep serving. The other puts a FIFO or a link to /dev/zero where a
 * replacement table is expected and expects a warning, unchanged codes and a normal exit. Each
 * test builds a LoopbackStation that acknowledges Surgard messages, writes a config through
 * Daemon, sends one event from a Device and stops the service with SIGTERM, expecting exit code 0.
 */
#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QSet>
#include <sys/stat.h>

using namespace RelayerdKit;

// relayerd where the system sets limits: the open-file limit, and files that
// are no regular files.
class tst_RelayerdResources : public QObject
{
    Q_OBJECT

private slots:
    // 300 single-input relayers need more than 1024 open files: the service
    // starts those that fit, names the others, and does not crash; --check
    // says the same and fails.
    void openFileLimitLeavesOutWhatDoesNotFit()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        QSet<quint16> used;
        QVector<quint16> ports;
        // freeTcpPort can hand out the same port twice because nothing listens on it yet, so the
        // set drops repeats and each of the 300 relayers gets its own input port.
        while (ports.size() < 300) {
            const quint16 port = freeTcpPort();
            if (!used.contains(port)) {
                used.insert(port);
                ports.append(port);
            }
        }
        QJsonArray relayers;
        for (int i = 0; i < ports.size(); ++i)
            relayers.append(
                relayer(i + 1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(ports.at(i), 1)}));
        // 64 kept for the service, 6 for each started single-input relayer.
        QStringList leftOut;
        // (1024 - 64) / 6 = 160 relayers fit, so ids 161 to 300 are the ones left out.
        for (int id = 161; id <= 300; ++id)
            leftOut << QString::number(id);
        // The required limit in the sentence is 64 + 300 × 6 = 1864.
        const QByteArray sentence =
            "The open-file limit of 1024 leaves room for 160 of the 300 relayers; "
            "relayers " +
            leftOut.join(", ").toLatin1() +
            " are left out. Each started relayer needs 3 open files and 3 more per "
            "input, one that is not started 2, and relayerd keeps 64; raise the limit "
            "(LimitNOFILE= in the systemd unit, ulimit -n) to at least 1864.";

        Daemon check;
        QVERIFY(check.writeConfig(relayers));
        // prlimit sets the soft and the hard limit to 1024, so relayerd cannot raise its own
        // limit. With --check it must then report the shortfall as an error and exit with 1.
        check.process.setProgram("prlimit");
        QVERIFY(check.run({"--nofile=1024:1024", RELAYERD_PATH, "--data-dir", check.dataPath(), "--check"}));
        QCOMPARE(check.process.exitCode(), 1);
        QVERIFY2(check.out.contains("error: " + sentence + "\n"), check.out.constData());

        Daemon d;
        QVERIFY(d.writeConfig(relayers));
        d.process.setProgram("prlimit");
        d.process.setArguments({"--nofile=1024:1024", RELAYERD_PATH, "--data-dir", d.dataPath()});
        d.process.start();
        DAEMON_WAIT_ERR(d, sentence);
        DAEMON_WAIT_OUT(d, "relayerd: 160 relayers loaded from");
        QVERIFY(d.out.contains(", 160 started"));
        // ports.at(159) is the input of relayer 160, the last one that fits under the limit.
        DAEMON_WAIT_OUT(d,
                        QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(ports.at(159)).toLatin1());

        // Every started relayer has its output connected, and a device is served.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 160, longWait);
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(ports.at(159)));
        QVERIFY(device.send(surgard()));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        Device refused(Device::Tcp);
        // Relayer 161 was not started, so nothing listens on its port and the connect fails within
        // 1000 ms.
        QVERIFY(!refused.connectTo(ports.at(160), QHostAddress::LocalHost, 1000));
        QVERIFY(d.running());
        // The shortfall must be planned for ahead of time, not met later as a failed accept or
        // open.
        QVERIFY(!d.err.contains("Too many open files"));

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
    }

    // A FIFO or a device as a replacement table is not opened: the service
    // (and --check) go on, codes are sent unchanged, and SIGTERM ends it.
    void specialFileAsTable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }
    void specialFileAsTable()
    {
        QFETCH(QString, kind);
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0",
                                       {tcpInput(port, 1)}, true, "Pipe")}));
        // The config names the table "Pipe", so relayerd looks for replacing/Pipe.json under the
        // data directory.
        const QString table = d.file("replacing/Pipe.json");
        QVERIFY(QDir().mkpath(d.file("replacing")));
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(table).constData(), 0600), 0);
        else
            QVERIFY(QFile::link("/dev/zero", table));
        const QByteArray warning = "relayer 1 (Station): the replacement table " +
                                   QFileInfo(table).absoluteFilePath().toUtf8() +
                                   " cannot be read: it is not a regular file; codes are sent unchanged.";

        Daemon check;
        // --check reads d's data directory before d starts. A warning alone still gives exit code
        // 0.
        QVERIFY(check.run({"--data-dir", d.dataPath(), "--check"}));
        QVERIFY2(check.out.contains("warning: " + warning), check.out.constData());
        QCOMPARE(check.process.exitCode(), 0);

        d.start();
        DAEMON_WAIT_ERR(d, warning);
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard()));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        // No table was loaded, so the forwarded payload carries the code as the device sent it.
        QCOMPARE(station.payloads(), QList<QByteArray>{surgard("001234", "113001015")});

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(d.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdResources)
#include "tst_RelayerdResources.moc"
