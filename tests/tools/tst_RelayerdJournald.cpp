#include "RelayerdKit.h"

#include <QRegularExpression>
#include <sys/stat.h>

using namespace RelayerdKit;

namespace {
// "device:inode" of a file, as systemd writes JOURNAL_STREAM.
QString streamId(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of `text` that contain `part`.
QList<QByteArray> linesWith(const QByteArray &text, const QByteArray &part)
{
    QList<QByteArray> found;
    for (const QByteArray &line : text.split('\n'))
        if (line.contains(part))
            found << line;
    return found;
}
} // namespace

// relayerd under systemd: when standard output and standard error are the
// journal (JOURNAL_STREAM names their device and inode), every line carries
// its "<N>" priority for journalctl -p and no timestamp of its own; a
// JOURNAL_STREAM left over from a parent, naming another file, changes nothing.
class tst_RelayerdJournald : public QObject
{
    Q_OBJECT

private slots:
    void priorities_data()
    {
        QTest::addColumn<bool>("namesStdout");
        QTest::newRow("JOURNAL_STREAM names standard output") << true;
        QTest::newRow("JOURNAL_STREAM names another file") << false;
    }
    void priorities()
    {
        QFETCH(bool, namesStdout);
        QTemporaryDir files;
        const QString journal = files.filePath("journal");
        const QString other = files.filePath("other");
        for (const QString &path : {journal, other}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const quint16 input = freeTcpPort();
        // No station listens there: the output's connection is refused.
        const quint16 station = freeTcpPort();
        Daemon d;
        QJsonObject r = relayer(1, tcpOutput(station, 1), "1,3,1,0,0,0,6,0", {tcpInput(input, 1)});
        r.insert("lauch", true); // a typo: a warning on standard error
        QVERIFY(d.writeConfig({r}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("JOURNAL_STREAM", streamId(namesStdout ? journal : other));
        d.process.setProcessEnvironment(env);
        // As systemd connects them: both streams to the one journal socket.
        d.process.setStandardOutputFile(journal, QIODevice::Append);
        d.process.setStandardErrorFile(journal, QIODevice::Append);
        d.start();
        QTRY_VERIFY2_WITH_TIMEOUT(readAll(journal).contains("Transport error"), readAll(journal).constData(),
                                  longWait);
        stop(d);
        const QByteArray text = readAll(journal);

        const QList<QByteArray> listening = linesWith(text, "TCP server listening on 127.0.0.1:");
        const QList<QByteArray> refused = linesWith(text, "Transport error");
        const QList<QByteArray> typo = linesWith(text, "unknown key \"lauch\"");
        QCOMPARE(listening.size(), 1);
        QVERIFY(!refused.isEmpty());
        QCOMPARE(typo.size(), 1);
        const QRegularExpression timestamp(QStringLiteral("\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"));
        if (namesStdout) {
            QVERIFY2(listening.first().startsWith("<6>TCP server listening on"), text.constData());
            QVERIFY2(refused.first().startsWith("<4>Relayer 1. Outgoing connection"), text.constData());
            QVERIFY2(typo.first().startsWith("<4>unknown key"), text.constData());
            // Every line has its priority and none a timestamp: journald stamps them.
            for (const QByteArray &line : text.split('\n')) {
                if (line.isEmpty())
                    continue;
                QVERIFY2(
                    QRegularExpression(QStringLiteral("^<[0-7]>")).match(QString::fromUtf8(line)).hasMatch(),
                    line.constData());
                QVERIFY2(!timestamp.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            }
        } else {
            QVERIFY2(timestamp.match(QString::fromUtf8(listening.first())).hasMatch(), text.constData());
            QVERIFY2(!text.contains("<6>") && !text.contains("<4>"), text.constData());
        }
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdJournald)
#include "tst_RelayerdJournald.moc"
