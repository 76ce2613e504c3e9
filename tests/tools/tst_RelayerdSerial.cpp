#include "RelayerdKit.h"
#include "support/PtyPair.h"

using namespace RelayerdKit;

// relayerd as a black box over COM ports: a device and a station on pseudo-terminals.
class tst_RelayerdSerial : public QObject
{
    Q_OBJECT

private slots:
    void comInputToComOutput()
    {
        PtyPair device;
        PtyPair station;
        QVERIFY(device.isValid());
        QVERIFY(station.isValid());
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, comOutput(station.slavePath(), 1), "1,2,1,0,0,1,4,0",
                                       {comInput(device.slavePath(), 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, "Relayer 1 started");

        // Both ports are open once the relayer has set their line speed (a
        // pseudo-terminal starts at 38400).
        QTRY_COMPARE_WITH_TIMEOUT(device.lineSettings().baudRate, 9600, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(station.lineSettings().baudRate, 9600, longWait);

        // Opening a port discards what was waiting in it; a line written in
        // that instant is written again.
        const QByteArray line = QByteArray("5011 18123456E13001015") + DC4;
        const QByteArray expected = QByteArray("5011 183456E13001015") + DC4;
        bool arrived = false;
        for (int attempt = 0; attempt < 5 && !arrived; ++attempt) {
            QVERIFY(device.write(line));
            arrived = QTest::qWaitFor([&] { return station.received().contains(expected); }, 3000);
        }
        QVERIFY2(arrived, station.received().toHex().constData());
        QCOMPARE(station.received(), expected);
        QVERIFY(station.write(QByteArray(1, ACK)));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdSerial)
#include "tst_RelayerdSerial.moc"
