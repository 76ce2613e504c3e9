#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"
#include "support/PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace RelayerdKit;

namespace {

QByteArray bound(quint16 port)
{
    return QStringLiteral("UDP bound to 127.0.0.1:%1").arg(port).toLatin1();
}

// A plain DC-09 station: "ACK" to every ADM-CID event, with its sequence and route.
LoopbackStation::Reply dc09StationAck(const QByteArray &frame)
{
    static const QRegularExpression header(R"("ADM-CID"(\d{4})((?:R[0-9A-F]+)?L[0-9A-F]+)#([0-9A-F]+)\[)");
    const auto m = header.match(QString::fromLatin1(frame));
    if (!m.hasMatch())
        return {};
    return {dc09Frame("\"ACK\"" + m.captured(1).toLatin1() + m.captured(2).toLatin1() + "#" +
                      m.captured(3).toLatin1() + "[]"),
            false};
}

} // namespace

// relayerd as a black box on the input side and in what it writes about it.
class tst_RelayerdInputs : public QObject
{
    Q_OBJECT

private slots:
    // At --log-level debug the journal is busy, but standard error stays for
    // the operator's problems: relaying, reloading and stopping write nothing there.
    void standardErrorStaysQuietAtDebugLevel()
    {
        LoopbackStation station(LoopbackStation::Udp);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 tcpPort = freeTcpPort();
        const quint16 udpPort = freeUdpPort();
        Daemon d;
        const QJsonArray inputs{tcpInput(tcpPort, 1, "Tcp"), udpInput(udpPort, 1, QString(), "Udp")};
        QVERIFY(d.writeConfig({relayer(1, udpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", inputs)}));
        d.start({"--log-level", "debug"});
        DAEMON_WAIT_OUT(d, listening(tcpPort));
        QTRY_VERIFY_WITH_TIMEOUT(d.programLog().contains(bound(udpPort)), longWait);

        Device tcp(Device::Tcp);
        Device udp(Device::Udp);
        QVERIFY(tcp.connectTo(tcpPort));
        QVERIFY(udp.connectTo(udpPort));
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(tcp.send(surgard("1111")));
            QTRY_COMPARE_WITH_TIMEOUT(tcp.received(), QByteArray(i, ACK), longWait);
            QVERIFY(udp.send(surgard("2222")));
            QTRY_COMPARE_WITH_TIMEOUT(udp.received(), QByteArray(i, ACK), longWait);
        }

        // A receiver heartbeat, answered with a line at level debug.
        QVERIFY(tcp.send(surgardHeartbeat));
        QTRY_COMPARE_WITH_TIMEOUT(tcp.received(), QByteArray(4, ACK), longWait);

        // A reload that replaces the output.
        QVERIFY(d.writeConfig({relayer(1, udpOutput(station.port(), 1), "1,2,1,0,0,0,6,0", inputs)}));
        d.signal(SIGHUP);
        DAEMON_WAIT_OUT(d, "relayerd: reloading");
        // The relayer is built anew: a datagram before its input is bound again is lost.
        QTRY_COMPARE_WITH_TIMEOUT(d.programLog().count(bound(udpPort)), 2, longWait);
        QVERIFY(udp.send(surgard("3333")));
        QTRY_COMPARE_WITH_TIMEOUT(udp.received().size(), 4, longWait);
        stop(d);
        QVERIFY2(d.out.contains("[debug]"), "the journal was not at level debug");
        QVERIFY2(d.err.isEmpty(), d.err.constData());
    }

    // The station answers only after a repeat, long after the idle time of a
    // TCP input: the device waiting for that receipt is not idle, so a
    // newcomer is refused and the device gets its ACK. Once answered, its
    // silence counts again and a newcomer takes its place.
    void deviceWaitingForItsReceiptKeepsItsConnection()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        const quint16 port = freeTcpPort();
        Daemon d;
        const int idleMs = 1000;
        d.setIdleTakeover(idleMs);
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,2,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        DAEMON_WAIT_OUT(d, "TCP connected");

        Device waiting(Device::Tcp);
        QVERIFY(waiting.connectTo(port));
        DAEMON_WAIT_OUT(d, "TCP client connected");
        QVERIFY(waiting.send(surgard("1111")));
        // The repeat comes 2 s after the first copy: by then the device has
        // been silent for twice the idle time.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 2, longWait);
        Device newcomer(Device::Tcp);
        QVERIFY(newcomer.connectTo(port));
        QTRY_VERIFY_WITH_TIMEOUT(newcomer.wasDisconnected(), longWait);
        QVERIFY(station.send(QByteArray(1, ACK)));
        QTRY_COMPARE_WITH_TIMEOUT(waiting.received(), QByteArray(1, ACK), longWait);
        QVERIFY(!waiting.wasDisconnected());
        QCOMPARE(d.out.count("replaced by"), 0);

        // Answered, the device is idle again; the silence has to last, and
        // nothing else can tell the test it has.
        QTest::qWait(idleMs + 200);
        Device real(Device::Tcp);
        QVERIFY(real.connectTo(port));
        QTRY_VERIFY_WITH_TIMEOUT(waiting.wasDisconnected(), longWait);
        stop(d);
        QCOMPARE(d.out.count("sent nothing for 1 s; replaced by 127.0.0.1:"), 1);
    }

    // One device floods a shared UDP input with link tests (about 200 a
    // second) while another sends 20 alarms: every alarm is answered.
    void linkTestFloodLeavesOtherSendersTheirBudget_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QByteArray>("linkTest");
        QTest::newRow("Surgard heartbeats")
            << 1 << QByteArray("1011" + QByteArray(11, ' ') + "@" + QByteArray(4, ' ') + DC4);
        QTest::newRow("DC-09 link tests") << 2 << dc09Frame("\"NULL\"0000L0#1234[]");
    }
    void linkTestFloodLeavesOtherSendersTheirBudget()
    {
        QFETCH(int, protocol);
        QFETCH(QByteArray, linkTest);
        LoopbackStation station(LoopbackStation::Udp);
        station.setPolicy(protocol == 1 ? LoopbackStation::surgardAck() : dc09StationAck);
        const quint16 port = freeUdpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, udpOutput(station.port(), protocol), "1,3,1,0,0,0,6,0",
                                       {udpInput(port, protocol)})}));
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(d.programLog().contains(bound(port)), longWait);

        Device flooder(Device::Udp, QHostAddress("127.0.0.2"));
        Device panel(Device::Udp, QHostAddress("127.0.0.3"));
        QVERIFY(flooder.connectTo(port));
        QVERIFY(panel.connectTo(port));
        const auto answered = [&] {
            int n = 0;
            for (const QByteArray &receipt : panel.datagrams())
                n += protocol == 1 ? receipt.count(ACK) : receipt.contains("\"ACK\"") ? 1 : 0;
            return n;
        };
        int linkTests = 0;
        QElapsedTimer flood;
        flood.start();
        for (int round = 0; round < 60 && answered() < 20; ++round) {
            for (int i = 0; i < 20; ++i, ++linkTests)
                QVERIFY(flooder.send(linkTest));
            if (round < 20) {
                const QByteArray account = QByteArray::number(2001 + round);
                QVERIFY(panel.send(
                    protocol == 1
                        ? surgard(account)
                        : dc09Event(QByteArray::number(round + 1).rightJustified(4, '0'), account)));
            }
            QTest::qWait(100);
        }
        const double rate = linkTests * 1000.0 / qMax<qint64>(1, flood.elapsed());
        QTRY_COMPARE_WITH_TIMEOUT(answered(), 20, longWait);
        QCOMPARE(panel.datagrams().size(), 20);
        // The flooder still gets answers, at its own limited rate.
        QVERIFY(!flooder.datagrams().isEmpty());
        stop(d);
        QVERIFY2(rate >= 150, qPrintable(QStringLiteral("%1 link tests a second").arg(rate)));
        QVERIFY(d.programLog().contains("link test limit exceeded from 127.0.0.2:"));
        qInfo("%d link tests at %.0f a second; %d of 20 alarms answered", linkTests, rate, answered());
    }

    // An input with a key takes encrypted events only: a plain event is
    // answered NAK and not forwarded, a plain link test is still answered,
    // and an event under another key is reported as undecryptable.
    void keyMeansEncryption()
    {
        const QByteArray key = "000102030405060708090A0B0C0D0E0F";
        const QByteArray otherKey = "F0E0D0C0B0A090807060504030201000";
        LoopbackStation station(LoopbackStation::Udp);
        station.setPolicy(dc09StationAck);
        const quint16 first = freeUdpPort();
        const quint16 second = freeUdpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, udpOutput(station.port(), 2), "1,3,1,0,0,0,6,0",
                                       {udpInput(first, 2, QString::fromLatin1(key), "First"),
                                        udpInput(second, 2, QString::fromLatin1(key), "Second")})}));
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            d.programLog().contains(bound(first)) && d.programLog().contains(bound(second)), longWait);

        Device intruder(Device::Udp, QHostAddress("127.0.0.4"));
        QVERIFY(intruder.connectTo(first));
        QVERIFY(intruder.send(dc09Event("0001", "1234")));
        QTRY_COMPARE_WITH_TIMEOUT(intruder.datagrams().size(), 1, longWait);
        QVERIFY2(intruder.datagrams().at(0).mid(9).startsWith("\"NAK\""),
                 intruder.datagrams().at(0).constData());
        QVERIFY(intruder.send(dc09Frame("\"NULL\"0002L0#1234[]")));
        QTRY_COMPARE_WITH_TIMEOUT(intruder.datagrams().size(), 2, longWait);
        QVERIFY2(intruder.datagrams().at(1).mid(9).startsWith("\"ACK\"0002"),
                 intruder.datagrams().at(1).constData());

        Device panel(Device::Udp, QHostAddress("127.0.0.5"));
        QVERIFY(panel.connectTo(second));
        QVERIFY(panel.send(encryptedDc09Event(3, "5678", otherKey)));
        QVERIFY(panel.send(encryptedDc09Event(4, "5678", key)));
        QTRY_COMPARE_WITH_TIMEOUT(panel.datagrams().size(), 2, longWait);
        // The message it cannot open is answered NAK, so the panel need not wait out its time-out.
        QVERIFY2(panel.datagrams().at(0).mid(9).startsWith("\"NAK\""), panel.datagrams().at(0).constData());
        QVERIFY2(panel.datagrams().at(1).mid(9).startsWith("\"*ACK\"0004"),
                 panel.datagrams().at(1).constData());
        QCOMPARE(station.payloads().size(), 1);
        QVERIFY2(station.payloads().at(0).contains("5678["), station.payloads().at(0).constData());
        stop(d);
        QCOMPARE(d.out.count(QStringLiteral("(First). plain DC-09 event of account 1234 from "
                                            "127.0.0.4:%1 refused")
                                 .arg(intruder.localPort())
                                 .toLatin1()),
                 1);
        QCOMPARE(d.out.count("(Second). Invalid or incomplete DC-09 message: it cannot be "
                             "decrypted with this input's key"),
                 1);
    }

    // A COM input whose port is missing at start, appears, is unplugged and
    // plugged in again: relayerd opens it each time it is there, says so in
    // the journal, and the device's lines get their receipts again.
    void serialPortThatComesBackIsUsedAgain()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        QTemporaryDir dir;
        const QString path = dir.path() + "/ttyPanel"; // a link to whichever pty stands for the port
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {comInput(path, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, "Relayer 1 started");
        DAEMON_WAIT_OUT(d, "Serial port " + path.toLatin1() + " cannot be opened; trying again every 3 s");

        // Opening a port discards what was waiting in it; a line written in
        // that instant is written again.
        const auto exchange = [](PtyPair &device) {
            const int before = device.received().size();
            for (int attempt = 0; attempt < 5; ++attempt) {
                if (!device.write(surgard("1111")))
                    return false;
                if (QTest::qWaitFor([&] { return device.received().size() > before; }, 3000))
                    return device.received().mid(before) == QByteArray(1, ACK);
            }
            return false;
        };
        auto device = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(device->slavePath(), path));
        DAEMON_WAIT_OUT(d, "Serial port " + path.toLatin1() + " is open again");
        QTRY_COMPARE_WITH_TIMEOUT(device->lineSettings().baudRate, 9600, longWait);
        QVERIFY(exchange(*device));

        device.reset(); // unplugged
        DAEMON_WAIT_OUT(d, "Serial port " + path.toLatin1() + " is gone; trying again every 3 s");
        QVERIFY(QFile::remove(path));
        auto replugged = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(replugged->slavePath(), path));
        QTRY_COMPARE_WITH_TIMEOUT(d.out.count("Serial port " + path.toLatin1() + " is open again"), 2,
                                  longWait);
        QTRY_COMPARE_WITH_TIMEOUT(replugged->lineSettings().baudRate, 9600, longWait);
        QVERIFY(exchange(*replugged));
        stop(d);
        // One error for the missing port and one for the unplugged one, none per retry.
        QCOMPARE(d.programLog().count("QSerial port error"), 2);
    }

    // A station that sends garbage for seconds on end: the program log
    // (always at level trace) gets a few dumps a second and one summary with
    // the count of the others, not one dump per chunk.
    void stationGarbageKeepsTheProgramLogSmall()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,30,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        DAEMON_WAIT_OUT(d, "TCP connected");
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);
        const qint64 sizeBefore = d.programLog().size();

        const QByteArray garbage = QByteArray(200, '\xff') + " garbage";
        QElapsedTimer attack;
        attack.start();
        int chunks = 0;
        while (attack.elapsed() < 4000) {
            for (int i = 0; i < 20; ++i, ++chunks)
                QVERIFY(station.send(garbage));
            QTest::qWait(5);
        }
        const qint64 seconds = attack.elapsed() / 1000 + 1;
        // The station's connection still works: an event and its receipt.
        station.setPolicy(LoopbackStation::surgardAck());
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1111")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        stop(d);

        const QByteArray log = d.programLog();
        const qint64 added = log.size() - sizeBefore;
        const int dumps = log.count("Outgoing connection 0 (Station). Received");
        QVERIFY2(
            dumps <= 10 * (seconds + 2),
            qPrintable(QStringLiteral("%1 dumps of %2 chunks in %3 s").arg(dumps).arg(chunks).arg(seconds)));
        QVERIFY2(added < 200 * 1024, qPrintable(QStringLiteral("%1 bytes added").arg(added)));
        const QRegularExpression summary(
            R"(Outgoing connection 0 \(Station\)\. Traffic dump summary: suppressed (\d+) data dumps)");
        auto matches = summary.globalMatch(QString::fromLatin1(log));
        qint64 suppressed = 0;
        while (matches.hasNext())
            suppressed += matches.next().captured(1).toLongLong();
        QVERIFY2(suppressed > 0, log.right(2000).constData());
        qInfo("%d chunks sent; %d dumps and %lld suppressed; program log grew by %lld bytes", chunks, dumps,
              suppressed, added);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdInputs)
#include "tst_RelayerdInputs.moc"
