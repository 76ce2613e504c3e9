#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <sys/stat.h>

using namespace RelayerdKit;

namespace {
// The permission bits of the entry itself, -1 when missing.
int modeOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return S_ISREG(status.st_mode) ? int(status.st_mode & 07777) : -2;
}
} // namespace

// relayerd as a black box: what it writes into its data directory is the
// owner's alone under a lax umask, and links planted there are replaced,
// never written through.
class tst_RelayerdFiles : public QObject
{
    Q_OBJECT

private slots:
    void linksAreReplacedAndFilesPrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    void linksAreReplacedAndFilesPrivate()
    {
        QFETCH(int, mask);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString victim = outside.filePath("victim.txt");
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep me\n") == 8);
        }
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        // accounts.json points at a file outside; the program log at a file
        // that does not exist yet.
        QVERIFY(QFile::link(victim, d.file("accounts.json")));
        QVERIFY(QFile::link(outside.filePath("made-elsewhere.txt"), d.file("10Mlogs.txt")));

        const mode_t previous = ::umask(mode_t(mask));
        d.start();
        ::umask(previous);
        DAEMON_WAIT_OUT(d, listening(port));
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        stop(d); // saves accounts.json

        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::System), QStringList{"victim.txt"});
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
        QCOMPARE(modeOf(d.file("accounts.json")), 0600);
        QVERIFY(d.readFile("accounts.json").contains("\"1234\""));
        QCOMPARE(modeOf(d.file("10Mlogs.txt")), 0600);
        const QByteArray log = d.programLog();
        QVERIFY2(log.contains("Start program") && log.contains("was a symbolic link to"), log.constData());
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdFiles)
#include "tst_RelayerdFiles.moc"
