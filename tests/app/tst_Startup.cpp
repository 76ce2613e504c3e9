#include "storage/AccountsFile.h"
#include "storage/InstanceGuard.h"
#include "support/AlarmMessages.h"
#include "support/ConfigJson.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LoopbackStation.h"
#include "support/StorageSandbox.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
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
    void unusableLockStopsBothPrograms_data();
    void unusableLockStopsBothPrograms();
    void sigtermClosesAsTheTrayQuitDoes();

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

// Without the lock a second copy could serve the same relayers, so a lock
// that cannot be taken stops the start. Both faults stop root too: a
// directory where the lock file belongs, and a read-only data directory (a
// read-only tmpfs mounted in a private user and mount namespace).
void tst_Startup::unusableLockStopsBothPrograms_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<bool>("readOnly"); // else instance.lock is a directory
    QTest::addColumn<QString>("said");  // on standard error
    QTest::newRow("relayer, lock is a directory") << true << false << "instance.lock cannot be opened";
    QTest::newRow("relayer, read-only") << true << true << "Read-only file system";
    QTest::newRow("relayerd, lock is a directory") << false << false << "instance.lock cannot be opened";
    QTest::newRow("relayerd, read-only") << false << true << "must be readable and writable";
}

void tst_Startup::unusableLockStopsBothPrograms()
{
    QFETCH(bool, desktop);
    QFETCH(bool, readOnly);
    QFETCH(QString, said);
    Home home;
    QVERIFY(home.dir.isValid());
    QVERIFY(QDir().mkpath(home.dataPath()));
    QString program = desktop ? QStringLiteral(RELAYER_PATH) : QStringLiteral(RELAYERD_PATH);
    QStringList arguments;
    if (!desktop)
        arguments << "--data-dir" << home.dataPath();
    if (readOnly) {
        QProcess probe;
        probe.start("unshare", {"-rm", "true"});
        if (!probe.waitForFinished(15000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            QSKIP("no private mount namespace here (unshare -rm)");
        arguments =
            QStringList{"-rm",           "sh",   "-c", "mount -t tmpfs -o ro none \"$0\" && exec \"$@\"",
                        home.dataPath(), program} +
            arguments;
        program = "unshare";
    } else {
        QVERIFY(QDir().mkpath(home.dataPath() + "/" + InstanceGuard::lockFileName));
    }

    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.start(program, arguments);
    QVERIFY(process.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY2_WITH_TIMEOUT((errors += process.readAllStandardError()).contains(said.toUtf8()),
                              errors.constData(), 15000);
    if (desktop) {
        QVERIFY2(errors.contains("does not start"), errors.constData());
        // Its box waits for the operator; nothing of the program has started.
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(home.dataPath() + "/10Mlogs.txt"));
        process.kill();
        QVERIFY(process.waitForFinished(15000));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 15000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(!QFileInfo::exists(home.dataPath() + "/10Mlogs.txt"));
}

// Stopped by the system (a shutdown, systemctl, kill): the program ends as
// through the tray's Quit, with the audit line, "Program closed" and the
// supervised accounts saved for the next start.
void tst_Startup::sigtermClosesAsTheTrayQuitDoes()
{
    using namespace AlarmMessages;
    Home home;
    QVERIFY(home.dir.isValid());
    QVERIFY(QDir().mkpath(home.dataPath()));
    LoopbackStation station(LoopbackStation::Tcp);
    QVERIFY(station.isListening());
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardAck());
    const quint16 inputPort = freeTcpPort();
    QJsonObject input = ConfigJson::tcpInput(inputPort, 1);
    input.insert("supervision", 600);
    const QJsonObject config{
        {"config", QJsonArray{ConfigJson::relayer(0, ConfigJson::tcpOutput(station.port(), 1),
                                                  "1,3,1,0,0,0,4,0", {input}, true)}}};
    QVERIFY(StorageSandbox::write(home.dataPath() + "/config.json", QJsonDocument(config).toJson()));

    QProcess desktop;
    startProgram(desktop, home);
    QTRY_VERIFY_WITH_TIMEOUT(home.programLog().contains("Start program"), 15000);
    Device device(Device::Tcp);
    QVERIFY(
        QTest::qWaitFor([&] { return device.connectTo(inputPort, QHostAddress::LocalHost, 500); }, 15000));
    QVERIFY(device.send(surgard("1234", "E13001001")));
    QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), 15000);

    ::kill(pid_t(desktop.processId()), SIGTERM);
    QVERIFY(desktop.waitForFinished(15000));
    QCOMPARE(desktop.exitStatus(), QProcess::NormalExit);
    QCOMPARE(desktop.exitCode(), 0);
    const QByteArray log = home.programLog();
    QVERIFY2(log.contains("Program closed on SIGTERM"), log.right(2000).constData());
    QVERIFY2(log.contains("Program closed\n"), log.right(2000).constData());
    const AccountsFile::Result accounts = AccountsFile::read(AccountsFile::path(home.dataPath()));
    QVERIFY2(accounts.read, qPrintable(accounts.problem));
    QCOMPARE(accounts.content.relayers.value(0).size(), 1);
    QCOMPARE(accounts.content.relayers.value(0).at(0).account, QByteArray("1234"));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_Startup.moc"
