#include "storage/AppIdentity.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// `--version` of both programs, as a package's users and scripts call them:
// the project's one version, printed without a display and without touching
// the user's files.
class tst_ProgramVersion : public QObject
{
    Q_OBJECT

private slots:
    void printsTheProjectVersion_data();
    void printsTheProjectVersion();
};

void tst_ProgramVersion::printsTheProjectVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("relayer") << QStringLiteral(RELAYER_PATH);
    QTest::newRow("relayerd") << QStringLiteral(RELAYERD_PATH);
}

void tst_ProgramVersion::printsTheProjectVersion()
{
    QFETCH(QString, program);
    QTemporaryDir home;
    QVERIFY(home.isValid());

    // No display at all: a desktop program that built its window system
    // connection first would abort here instead of answering.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", home.path());

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {"--version"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()),
             QStringLiteral("Relayer %1\n").arg(QLatin1String(AppIdentity::version)));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    // No data directory, settings store or log was made for it.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(tst_ProgramVersion)
#include "tst_ProgramVersion.moc"
