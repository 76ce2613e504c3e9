#include "RelayerdKit.h"

#include <QDirIterator>

using namespace RelayerdKit;

namespace {
// Copies every file below `from` into `to`, keeping the folders.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}
} // namespace

// The example data directory of the documentation stays one that relayerd
// accepts, on a machine that has never run the program.
class tst_RelayerdExample : public QObject
{
    Q_OBJECT

private slots:
    void exampleIsUsable()
    {
        const QString example = QFINDTESTDATA("../../examples/data/config.json");
        QVERIFY2(!example.isEmpty(), "examples/data/config.json not found");
        const QString source = QFileInfo(example).absolutePath();

        QTemporaryDir data;
        QVERIFY(copyTree(source, data.path()));
        const QStringList files = filesBelow(data.path());
        QVERIFY(files.contains("config.json"));

        // A fresh user: no settings, no session key, nothing in the environment.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.remove("RELAYER_SESSION_KEY");
        Daemon d;
        d.process.setProcessEnvironment(env);
        QVERIFY(d.run({"--check", "--data-dir", data.path()}));
        QCOMPARE(d.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(d.process.exitCode() == 0, (d.out + d.err).constData());
        // The two relayers the documentation describes, with nothing to warn about.
        QVERIFY2(d.out.contains("DC-09 encrypted, launch yes\n"), d.out.constData());
        QVERIFY2(d.out.contains("usable, 2 relayers, 2 inputs\n"), d.out.constData());
        QVERIFY2(!d.out.contains("warning:"), d.out.constData());
        QCOMPARE(d.err, QByteArray());
        QCOMPARE(filesBelow(data.path()), files);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdExample)
#include "tst_RelayerdExample.moc"
