#include "storage/InstanceGuard.h"
#include "support/StorageSandbox.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

// The desktop program as a process: its start in a private home, the guard
// it shares with relayerd, a killed copy that blocks nothing, and no tray.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void guardIsSharedWithTheServiceAndDiesWithTheProgram();
    void startMinimizedWithoutTrayStillAsksForLogin();

private:
    struct Home
    {
        QTemporaryDir dir;
        QProcessEnvironment environment() const
        {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", dir.path());
            env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
            env.insert("XDG_DATA_HOME", dir.path() + "/data");
            env.insert("XDG_RUNTIME_DIR", dir.path());
            env.insert("QT_QPA_PLATFORM", "offscreen");
            return env;
        }
        // The desktop program's default data directory in this home.
        QString dataPath() const { return dir.path() + "/data/Relayer"; }
        QByteArray programLog() const { return StorageSandbox::read(dataPath() + "/10Mlogs.txt"); }
    };

    static void startProgram(QProcess &program, const Home &home)
    {
        program.setProcessEnvironment(home.environment());
        program.start(QStringLiteral(RELAYER_PATH), {});
    }
};

void tst_Startup::guardIsSharedWithTheServiceAndDiesWithTheProgram()
{
    Home home;
    QVERIFY(home.dir.isValid());
    QProcess desktop;
    startProgram(desktop, home);
    QVERIFY(desktop.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(home.programLog().contains("Start program"), 15000);

    // relayerd on the same directory names the desktop program and stops.
    QProcess service;
    service.setProcessEnvironment(home.environment());
    service.start(QStringLiteral(RELAYERD_PATH), {"--data-dir", home.dataPath()});
    QVERIFY(service.waitForFinished(15000));
    QCOMPARE(service.exitCode(), 1);
    const QByteArray refusal = service.readAllStandardError();
    QVERIFY2(refusal.contains("The desktop program relayer is already running"), refusal.constData());
    QVERIFY(desktop.state() == QProcess::Running);

    // Killed without any chance to clean up: the next start is not blocked.
    ::kill(pid_t(desktop.processId()), SIGKILL);
    QVERIFY(desktop.waitForFinished(15000));
    InstanceGuard guard;
    QCOMPARE(guard.acquire(home.dataPath(), "relayerd"), InstanceGuard::Acquired);
    guard.release();

    QProcess again;
    startProgram(again, home);
    QTRY_COMPARE_WITH_TIMEOUT(home.programLog().count("Start program"), 2, 15000);
    QCOMPARE(again.state(), QProcess::Running);
    again.kill();
    QVERIFY(again.waitForFinished(15000));
}

void tst_Startup::startMinimizedWithoutTrayStillAsksForLogin()
{
    Home home;
    QVERIFY(home.dir.isValid());
    QVERIFY(StorageSandbox::write(home.dir.path() + "/config/Vantor/Relayer.conf",
                                  "[startup]\nstartMinimized=true\n"));
    QProcess desktop;
    startProgram(desktop, home);
    QTRY_VERIFY_WITH_TIMEOUT(home.programLog().contains("Start program"), 15000);
    // The offscreen platform has no tray: the login is shown instead.
    QByteArray errors;
    QTRY_VERIFY2_WITH_TIMEOUT((errors += desktop.readAllStandardError()).contains("No system tray"),
                              errors.constData(), 15000);
    desktop.kill();
    QVERIFY(desktop.waitForFinished(15000));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_Startup.moc"
