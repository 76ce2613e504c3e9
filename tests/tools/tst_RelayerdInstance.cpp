/*
 * Checks that a data directory is held by one program at a time. An InstanceGuard acquired under
 * the name relayer stands for the desktop program, and a Daemon runs relayerd on the same
 * directory. Each test writes an empty configuration first. It then holds the guard before
 * relayerd starts, or starts relayerd and then tries both the guard and a second relayerd against
 * it.
 */
#include "RelayerdKit.h"
#include "storage/InstanceGuard.h"

using namespace RelayerdKit;

// relayerd and the desktop program never serve the same data directory at once.
class tst_RelayerdInstance : public QObject
{
    Q_OBJECT

private slots:
    void refusedWhileTheDesktopProgramRuns()
    {
        Daemon d;
        QVERIFY(d.writeConfig({}));
        InstanceGuard desktop;
        QCOMPARE(desktop.acquire(d.dataPath(), "relayer"), InstanceGuard::Acquired);

        d.start();
        QVERIFY(d.finish());
        // Exit code 1 marks a refused start, and the error text names the holder, relayer.
        QCOMPARE(d.process.exitCode(), 1);
        QVERIFY2(d.err.contains("The desktop program relayer is already running on the data directory"),
                 d.err.constData());
        // Refused before anything is written to the directory.
        QVERIFY(d.programLog().isEmpty());
    }

    void runningServiceKeepsOthersOutUntilItStops()
    {
        Daemon d;
        QVERIFY(d.writeConfig({}));
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(d.programLog().contains("Start program"), longWait);

        InstanceGuard desktop;
        QCOMPARE(desktop.acquire(d.dataPath(), "relayer"), InstanceGuard::HeldByOther);
        QCOMPARE(desktop.holder(), QStringLiteral("relayerd"));

        Daemon second;
        QVERIFY(second.run({"--data-dir", d.dataPath()}));
        QCOMPARE(second.process.exitCode(), 1);
        QVERIFY2(second.err.contains("Another relayerd is already running"), second.err.constData());

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        // The hold ends with the process: once the stopped relayerd has finished, the guard gets
        // the directory.
        QCOMPARE(desktop.acquire(d.dataPath(), "relayer"), InstanceGuard::Acquired);
    }

    // A check only reads, so it runs beside a serving program.
    void checkRunsBesideTheDesktopProgram()
    {
        Daemon d;
        QVERIFY(d.writeConfig({}));
        InstanceGuard desktop;
        QCOMPARE(desktop.acquire(d.dataPath(), "relayer"), InstanceGuard::Acquired);
        QVERIFY(d.run({"--check", "--data-dir", d.dataPath()}));
        // Exit code 0 here, where a serving start on a held directory ends with 1.
        QCOMPARE(d.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdInstance)
#include "tst_RelayerdInstance.moc"
