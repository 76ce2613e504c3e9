#include "support/FreePort.h"

#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <cstdio>

namespace {

// Set in the copy of this program that holds ports for the parent test.
const char holdVariable[] = "RELAYER_FREEPORT_HOLD";

// Takes `count` TCP ports, prints them one a line and keeps them until its
// standard input closes.
int holdPorts(int count)
{
    for (int i = 0; i < count; ++i)
        std::printf("%u\n", unsigned(freeTcpPort()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

// ctest -j runs test processes side by side: a port handed to one of them
// must not be handed to another while it runs.
class tst_FreePort : public QObject
{
    Q_OBJECT
private slots:
    void portsAreFreeAndNeverRepeated()
    {
        QSet<quint16> seen;
        for (int i = 0; i < 200; ++i) {
            const quint16 tcp = freeTcpPort();
            const quint16 udp = freeUdpPort();
            QVERIFY(tcp >= 20000 && tcp < 32768);
            QVERIFY(udp >= 20000 && udp < 32768);
            QVERIFY2(!seen.contains(tcp) && !seen.contains(udp), qPrintable(QString::number(tcp)));
            seen << tcp << udp;
            QVERIFY(QTcpServer().listen(QHostAddress::LocalHost, tcp));
            QVERIFY(QUdpSocket().bind(QHostAddress::LocalHost, udp));
        }
    }

    // With 300 ports on each side out of 12000, ports kept apart only within
    // each process would collide in all but about 1 run in 1800.
    void portsAreNotSharedWithAnotherProcess()
    {
        const int count = 300;
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(holdVariable, QString::number(count));
        holder.setProcessEnvironment(env);
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(holder.waitForStarted(10000));
        QSet<quint16> theirs;
        while (theirs.size() < count) {
            if (!holder.canReadLine())
                QVERIFY2(holder.waitForReadyRead(10000), "the holding process printed too few ports");
            while (holder.canReadLine()) {
                const quint16 port = quint16(holder.readLine().trimmed().toUInt());
                QVERIFY(port != 0);
                theirs << port;
            }
        }
        QCOMPARE(theirs.size(), count);

        for (int i = 0; i < count; ++i) {
            const quint16 port = freeTcpPort();
            QVERIFY2(!theirs.contains(port), qPrintable(QString::number(port)));
        }
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(holdVariable))
        return holdPorts(qEnvironmentVariableIntValue(holdVariable));
    tst_FreePort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FreePort.moc"
