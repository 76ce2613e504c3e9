/*
 * Tests InstanceGuard, which claims a data directory for one running program through a lock file
 * and reports which program holds it. The same binary also acts as the holder: main() sees
 * "--hold" and calls holdGuard() instead of running the tests, so startHolder() can keep the guard
 * alive in a separate process and then kill it. Within one process, two InstanceGuard objects show
 * that a second acquire is refused while the first holds the lock. They also show that holder()
 * returns the name given by whichever acquire last succeeded.
 */
#include "storage/InstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

// Run as "tst_InstanceGuard --hold <dir> <program>": takes the guard, says
// "held" and keeps it until standard input closes or the process is killed.
static int holdGuard(const char *directory, const char *program)
{
    // Exits with 3 when the guard cannot be taken; "held" is then never printed, and startHolder()
    // times out.
    InstanceGuard guard;
    if (guard.acquire(QString::fromLocal8Bit(directory), QString::fromLocal8Bit(program)) !=
        InstanceGuard::Acquired)
        return 3;
    // Output to a pipe is fully buffered, so without the flush the parent would not see "held"
    // until exit.
    std::puts("held");
    std::fflush(stdout);
    // Reading until end of input keeps the guard held; in these tests the parent never closes the
    // child's input, so only the signal ends the process.
    while (std::getchar() != EOF) {
    }
    return 0;
}

class tst_InstanceGuard : public QObject
{
    Q_OBJECT

private:
    // A child process holding the guard on `directory` as `program`.
    static bool startHolder(QProcess &child, const QString &directory, const QString &program)
    {
        // A sanitizer build would catch the SIGSEGV and exit normally: the
        // holder must really crash.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Disabling the sanitizer's SIGSEGV handler leaves the default action in place, so the
        // child dies from the signal and exitStatus() reports CrashExit.
        environment.insert("ASAN_OPTIONS", "handle_segv=0");
        child.setProcessEnvironment(environment);
        // Starts this same executable; main() sends it to holdGuard() because there are four
        // arguments and the first is "--hold".
        child.start(QCoreApplication::applicationFilePath(), {"--hold", directory, program});
        // waitForReadyRead(50) returns as soon as output arrives; each round reads the new output,
        // and the whole wait gives up after 10000 ms.
        return child.waitForStarted() && QTest::qWaitFor(
                                             [&] {
                                                 child.waitForReadyRead(50);
                                                 return child.readAllStandardOutput().contains("held");
                                             },
                                             10000);
    }

private slots:
    void secondGuardIsRefusedAndNamesTheFirst()
    {
        QTemporaryDir dir;
        InstanceGuard first;
        QCOMPARE(first.acquire(dir.path(), "relayer"), InstanceGuard::Acquired);
        QVERIFY(first.isHeld());

        InstanceGuard second;
        // A refused acquire still reads and reports the name recorded by the current holder.
        QCOMPARE(second.acquire(dir.path(), "relayerd"), InstanceGuard::HeldByOther);
        QCOMPARE(second.holder(), QStringLiteral("relayer"));
        QVERIFY(!second.isHeld());

        // After release() the second object can take the lock, and the first one now sees the
        // second's name: the recorded name follows the current holder.
        first.release();
        QCOMPARE(second.acquire(dir.path(), "relayerd"), InstanceGuard::Acquired);
        QCOMPARE(first.acquire(dir.path(), "relayer"), InstanceGuard::HeldByOther);
        QCOMPARE(first.holder(), QStringLiteral("relayerd"));
    }

    void directoriesAreGuardedSeparately()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        InstanceGuard first;
        InstanceGuard second;
        QCOMPARE(first.acquire(a.path(), "relayer"), InstanceGuard::Acquired);
        // Each directory has its own lock file, so one program name can hold both at once.
        QCOMPARE(second.acquire(b.path(), "relayer"), InstanceGuard::Acquired);
    }

    void missingDirectoryIsCreated()
    {
        QTemporaryDir dir;
        const QString nested = dir.filePath("not/there/yet");
        InstanceGuard guard;
        // acquire() creates all three missing directory levels before placing the lock file in the
        // last one.
        QCOMPARE(guard.acquire(nested, "relayer"), InstanceGuard::Acquired);
        QVERIFY(QFile::exists(nested + "/" + InstanceGuard::lockFileName));
    }

    // Faults that stop root as well as anyone else: the programs refuse to
    // start on them, so the guard must say Failed, never Acquired.
    void unusableLockFails_data()
    {
        // Each row is a plain file to create, a directory to create at the lock file's place, the
        // data directory to guard, and the text the error must contain.
        QTest::addColumn<QString>("plainFile"); // created inside the temporary directory
        QTest::addColumn<QString>("lockDirectory");
        QTest::addColumn<QString>("dataDirectory");
        QTest::addColumn<QString>("named"); // what the error names
        // The data directory is itself a plain file, so no lock file can go inside it.
        QTest::newRow("data directory is a file") << "plain-file"
                                                  << ""
                                                  << "plain-file"
                                                  << "plain-file";
        // A plain file stands where a parent directory is needed, so the data directory cannot be
        // created.
        QTest::newRow("parent is a file") << "plain-file"
                                          << ""
                                          << "plain-file/data"
                                          << "plain-file/data";
        // A directory already occupies the lock file's name.
        QTest::newRow("lock is a directory")
            << "" << QString("data/") + InstanceGuard::lockFileName << "data" << InstanceGuard::lockFileName;
    }
    void unusableLockFails()
    {
        QFETCH(QString, plainFile);
        QFETCH(QString, lockDirectory);
        QFETCH(QString, dataDirectory);
        QFETCH(QString, named);
        QTemporaryDir dir;
        if (!plainFile.isEmpty()) {
            // The file closes when f leaves the block, leaving an empty plain file behind.
            QFile f(dir.filePath(plainFile));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (!lockDirectory.isEmpty())
            QVERIFY(QDir().mkpath(dir.filePath(lockDirectory)));
        InstanceGuard guard;
        // These faults must give Failed rather than HeldByOther, and error() must name the part of
        // the path that is wrong.
        QCOMPARE(guard.acquire(dir.filePath(dataDirectory), "relayer"), InstanceGuard::Failed);
        // On failure, QVERIFY2 prints the actual error text.
        QVERIFY2(guard.error().contains(named), qPrintable(guard.error()));
        QVERIFY(!guard.isHeld());
    }

    // Another process holds the guard; once that process is killed without
    // any chance to clean up, the next start is not blocked.
    void killedHolderDoesNotBlock_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
    }
    void killedHolderDoesNotBlock()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QProcess child;
        QVERIFY(startHolder(child, dir.path(), "relayerd"));

        InstanceGuard guard;
        // While the child lives, the lock is seen across processes, and the child's program name
        // is reported.
        QCOMPARE(guard.acquire(dir.path(), "relayer"), InstanceGuard::HeldByOther);
        QCOMPARE(guard.holder(), QStringLiteral("relayerd"));

        ::kill(pid_t(child.processId()), signal);
        QVERIFY(child.waitForFinished(10000));
        // CrashExit shows the child died from the signal, so no release ran in it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // As soon as the holder is gone, acquire succeeds; the lock does not outlive its process.
        QCOMPARE(guard.acquire(dir.path(), "relayer"), InstanceGuard::Acquired);
    }
};

int main(int argc, char *argv[])
{
    // This check comes before QCoreApplication and qExec, so a holder child never runs the test
    // functions.
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdGuard(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    tst_InstanceGuard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InstanceGuard.moc"
