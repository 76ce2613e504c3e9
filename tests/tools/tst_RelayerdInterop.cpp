#include "RelayerdKit.h"
#include "protocol/Protocol_DC_09.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace RelayerdKit;

namespace {
// 64 hexadecimal digits select AES-256.
const QByteArray deviceKey = "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
const QByteArray stationKey = "F0E0D0C0B0A09080706050403020100F0E0D0C0B0A09080706050403020100FF";
const QByteArray heartbeat = "1011" + QByteArray(11, ' ') + "@" + QByteArray(4, ' ') + DC4;

// AES-CBC with a zero IV and no padding, by the OpenSSL command-line tool: the
// station side of the end-to-end test does not share the relay's cipher code.
QByteArray openssl(bool decrypt, const QByteArray &data, const QByteArray &keyHex)
{
    const QString cipher = QStringLiteral("aes-%1-cbc").arg(keyHex.size() * 4);
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("enc"), decrypt ? QStringLiteral("-d") : QStringLiteral("-e"),
             QStringLiteral("-") + cipher, QStringLiteral("-K"), QString::fromLatin1(keyHex),
             QStringLiteral("-iv"), QString(32, QLatin1Char('0')), QStringLiteral("-nopad")});
    if (!p.waitForStarted(longWait))
        return QByteArray();
    p.write(data);
    p.closeWriteChannel();
    if (!p.waitForFinished(longWait) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// The text between '[' and the closing CR of an encrypted frame, deciphered.
QByteArray decipheredData(const QByteArray &frame, const QByteArray &keyHex)
{
    const int open = frame.indexOf('[');
    if (open < 0 || !frame.endsWith('\r'))
        return QByteArray();
    return openssl(true, QByteArray::fromHex(frame.mid(open + 1, frame.size() - open - 2)), keyHex);
}

QByteArray stationTime()
{
    return Protocol_DC_09::timestampText(QDateTime::currentDateTimeUtc());
}

// A link test as a dialler sends it; encrypted when `key` is set.
QByteArray linkTest(const QByteArray &key)
{
    if (key.isEmpty())
        return dc09Frame("\"NULL\"0000L0#1234[]");
    return dc09Frame("\"*NULL\"0003L0#1234[" + Protocol_DC_09::encrypt("]" + stationTime(), key));
}

// An ADM-CID event as a device sends it; encrypted when `key` is set.
QByteArray deviceEvent(quint16 sequence, const QByteArray &account, const QByteArray &key)
{
    if (key.isEmpty())
        return dc09Event(QByteArray::number(sequence).rightJustified(4, '0'), account);
    return encryptedDc09Event(sequence, account, key);
}

bool isAck(const QByteArray &frame, quint16 sequence, const QByteArray &account, const QByteArray &key)
{
    Protocol_DC_09 judge;
    if (!key.isEmpty())
        judge.setKey(key);
    QDateTime time;
    return judge.parseReceipt(frame, sequence, account, !key.isEmpty(), time) == Protocol_DC_09::ReceiptAck;
}

bool isNak(const QByteArray &frame)
{
    return frame.size() > 9 && frame.mid(9).startsWith("\"NAK\"0000R0L0A0[]_");
}

// An AES-256 station: deciphers each encrypted event with OpenSSL, keeps the
// plaintext and answers *ACK enciphered the same way (pad, '|', ']', time).
struct CipherStation
{
    CipherStation() : station(LoopbackStation::Udp)
    {
        station.setPolicy([this](const QByteArray &frame) -> LoopbackStation::Reply {
            static const QRegularExpression header(
                R"("\*ADM-CID"(\d{4})((?:R[0-9A-F]+)?L[0-9A-F]+)#([0-9A-F]+)\[)");
            const auto m = header.match(QString::fromLatin1(frame));
            if (!m.hasMatch())
                return {};
            plaintexts << decipheredData(frame, stationKey);
            const QByteArray text = "|]" + stationTime();
            const QByteArray plain = QByteArray(16 - text.size() % 16, 'P') + text;
            const QByteArray cipher = openssl(false, plain, stationKey).toHex().toUpper();
            if (cipher.isEmpty())
                return {};
            return {dc09Frame("\"*ACK\"" + m.captured(1).toLatin1() + m.captured(2).toLatin1() + "#" +
                              m.captured(3).toLatin1() + "[" + cipher),
                    false};
        });
    }
    LoopbackStation station;
    QList<QByteArray> plaintexts;
};
} // namespace

// relayerd as a black box with what other receivers and diallers send: link
// tests, receiver heartbeats, AES-256.
class tst_RelayerdInterop : public QObject
{
    Q_OBJECT

private:
    // Sends `message` and waits for a whole answer (a CR-ended frame, or one byte).
    static QByteArray exchange(Device &device, const QByteArray &message, bool dc09)
    {
        device.takeReceived();
        if (!device.send(message))
            return QByteArray();
        const bool answered = QTest::qWaitFor(
            [&] { return !device.received().isEmpty() && (!dc09 || device.received().endsWith('\r')); },
            longWait);
        return answered ? device.takeReceived() : QByteArray();
    }

    static void waitForInput(const Daemon &d, quint16 port, bool udp)
    {
        const QByteArray line = (udp ? QStringLiteral("UDP bound to 127.0.0.1:%1")
                                     : QStringLiteral("TCP server listening on 127.0.0.1:%1"))
                                    .arg(port)
                                    .toLatin1();
        QTRY_VERIFY_WITH_TIMEOUT(d.programLog().contains(line) || d.out.contains(line), longWait);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(),
                 "the openssl command-line tool plays the AES station here; install it");
    }

    // A dialler's link test is answered ACK while the relayer's output is
    // connected to its station and NAK while it is not, and never reaches the
    // station as an event.
    void linkTestsFollowTheStation_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("NULL, TCP") << false << QByteArray();
        QTest::newRow("*NULL with a 64-digit key, UDP") << true << deviceKey;
    }
    void linkTestsFollowTheStation()
    {
        QFETCH(bool, udp);
        QFETCH(QByteArray, key);
        const quint16 stationPort = freeTcpPort();
        const quint16 port = udp ? freeUdpPort() : freeTcpPort();
        QJsonObject input = udp ? udpInput(port, 2, QString::fromLatin1(key)) : tcpInput(port, 2);
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(stationPort, 2), "1,3,5,0,0,0,6,0", {input})}));
        d.start();
        waitForInput(d, port, udp);
        Device device(udp ? Device::Udp : Device::Tcp);
        QVERIFY(device.connectTo(port));
        const quint16 sequence = key.isEmpty() ? 0 : 3;
        const auto acked = [&](const QByteArray &answer) { return isAck(answer, sequence, "1234", key); };

        // No station listens yet.
        QByteArray answer = exchange(device, linkTest(key), true);
        QVERIFY2(isNak(answer), answer.constData());

        // The output connects within its reconnect interval; until the input
        // hears of it the answer is still NAK.
        auto station =
            std::make_unique<LoopbackStation>(LoopbackStation::Tcp, QHostAddress::LocalHost, stationPort);
        QVERIFY(station->isListening());
        station->setTerminator('\r');
        // Asked only once the output is connected: a sender's link tests have
        // a budget of ten a second, and an unanswered one proves nothing.
        DAEMON_WAIT_OUT(d, "(Station). TCP connected");
        QTRY_VERIFY_WITH_TIMEOUT(acked(answer = exchange(device, linkTest(key), true)), longWait);
        if (!key.isEmpty()) {
            // Enciphered with the input's key, pad first, then the empty data and a time.
            const QByteArray plain = decipheredData(answer, key);
            QVERIFY2(plain.contains("]_"), plain.toHex().constData());
            QVERIFY(!isAck(answer, sequence, "1234", stationKey));
        }

        // A real event afterwards is the first thing the station sees.
        QVERIFY(device.send(deviceEvent(7, "5678", key)));
        QTRY_VERIFY_WITH_TIMEOUT(!station->messages().isEmpty(), longWait);
        for (const QByteArray &frame : station->payloads())
            QVERIFY2(frame.contains("ADM-CID\"") && frame.contains("#005678["), frame.constData());

        // The station goes away: NAK again.
        station.reset();
        DAEMON_WAIT_OUT(d, "TCP disconnected");
        QTRY_VERIFY_WITH_TIMEOUT(isNak(answer = exchange(device, linkTest(key), true)), longWait);

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }

    // Receiver heartbeats on a Surgard input: NAK while the station is
    // unreachable, ACK once it is, and the station only ever gets the events.
    void surgardHeartbeatsAreAnsweredNotForwarded()
    {
        const quint16 stationPort = freeTcpPort();
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(
            d.writeConfig({relayer(1, tcpOutput(stationPort, 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        waitForInput(d, port, false);
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));

        QCOMPARE(exchange(device, heartbeat, false), QByteArray(1, NAK));

        LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, stationPort);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        // Asked only once the output is connected: a sender's heartbeats have
        // a budget of ten a second.
        DAEMON_WAIT_OUT(d, "(Station). TCP connected");
        QTRY_COMPARE_WITH_TIMEOUT(exchange(device, heartbeat, false), QByteArray(1, ACK), longWait);
        QCOMPARE(exchange(device, heartbeat, false), QByteArray(1, ACK));

        // The event behind the heartbeats is the only line the station gets.
        QCOMPARE(exchange(device, surgard("1234"), false), QByteArray(1, ACK));
        QCOMPARE(station.payloads(), QList<QByteArray>{"5011 18001234113001015" + QByteArray(1, DC4)});
        QCOMPARE(exchange(device, heartbeat, false), QByteArray(1, ACK));
        QCOMPARE(station.payloads().size(), 1);

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }

    // AES-256 both ways: a device's event under its 64-digit key reaches an
    // AES-256 station under the station's key, the station's *ACK is accepted,
    // and the device gets an *ACK under its own key.
    void aes256EndToEnd()
    {
        CipherStation cipherStation;
        QVERIFY(cipherStation.station.isListening());
        const quint16 port = freeUdpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, udpOutput(cipherStation.station.port(), 2, QString::fromLatin1(stationKey)),
                     "1,3,5,0,0,0,6,0", {udpInput(port, 2, QString::fromLatin1(deviceKey))})}));
        d.start();
        waitForInput(d, port, true);

        Device device(Device::Udp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(deviceEvent(11, "1111", deviceKey)));
        QTRY_COMPARE_WITH_TIMEOUT(cipherStation.plaintexts.size(), 1, longWait);
        const QByteArray plain = cipherStation.plaintexts.first();
        QVERIFY2(plain.contains("|#001111|1130 01 015]_"), plain.toHex().constData());

        QTRY_COMPARE_WITH_TIMEOUT(device.datagrams().size(), 1, longWait);
        const QByteArray receipt = device.datagrams().first();
        QVERIFY2(isAck(receipt, 11, "1111", deviceKey), receipt.constData());
        QVERIFY(!isAck(receipt, 11, "1111", stationKey));
        QVERIFY2(decipheredData(receipt, deviceKey).contains("]_"), receipt.constData());
        // One attempt: the station's *ACK was taken at once.
        QCOMPARE(cipherStation.station.messages().size(), 1);

        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
        QCOMPARE(device.datagrams().size(), 1);
        QCOMPARE(cipherStation.station.messages().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdInterop)
#include "tst_RelayerdInterop.moc"
