#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QTcpSocket>

using namespace RelayerdKit;

namespace {

const QByteArray key = "000102030405060708090A0B0C0D0E0F";
const QByteArray otherKey = "F0E0D0C0B0A090807060504030201000";

// Bytes that move a terminal's cursor, start a line or end a string.
bool holdsControlBytes(const QByteArray &text)
{
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\n' && b != '\r' && b != '\t')
            return true;
    }
    return false;
}

// An encrypted ADM-CID event built by hand: the header may name another
// account than the encrypted data, and the time stamp is the caller's.
QByteArray encryptedEvent(const QByteArray &sequence, const QByteArray &headerAccount,
                          const QByteArray &dataAccount, const QByteArray &stamp,
                          const QByteArray &withKey = key)
{
    const QByteArray data = "#" + dataAccount + "|1130 01 015]" + stamp;
    return dc09Frame("\"*ADM-CID\"" + sequence + "L0#" + headerAccount + "[" +
                     Protocol_DC_09::encrypt(data, withKey));
}

QByteArray stampIn(qint64 seconds)
{
    return Protocol_DC_09::timestampText(QDateTime::currentDateTimeUtc().addSecs(seconds));
}

// What a DC-09 receipt says: "*ACK", "ACK" or "NAK".
QByteArray kind(const QByteArray &receipt)
{
    const QByteArray body = receipt.mid(9);
    return body.startsWith("\"*ACK\"")  ? "*ACK"
           : body.startsWith("\"ACK\"") ? "ACK"
           : body.startsWith("\"NAK\"") ? "NAK"
                                        : body;
}

// A relayerd with one DC-09 UDP input (key `inputKey`) and a Surgard TCP station.
struct Dc09Relay
{
    explicit Dc09Relay(const QByteArray &inputKey = key, const QJsonValue &timeWindow = QJsonValue::Undefined,
                       const QString &extra = "1,3,1,0,0,0,4,0")
    {
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        QJsonObject input = udpInput(port, 2, QString::fromLatin1(inputKey));
        if (!timeWindow.isUndefined())
            input.insert("time_window", timeWindow);
        configured = d.writeConfig({relayer(1, tcpOutput(station.port(), 1), extra, {input})});
    }
    bool start()
    {
        if (!configured || !device.connectTo(port))
            return false;
        d.start();
        return true;
    }

    LoopbackStation station{LoopbackStation::Tcp};
    quint16 port = freeUdpPort();
    Daemon d;
    Device device{Device::Udp};
    bool configured = false;
};

struct HttpAnswer
{
    int status = 0;
    QByteArray body;
};

HttpAnswer get(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpAnswer answer;
    if (!socket.waitForConnected(longWait))
        return answer;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.waitForReadyRead(longWait))
        all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    answer.status = all.mid(9, 3).toInt();
    answer.body = all.mid(end + 4);
    return answer;
}

} // namespace

// relayerd against devices that send what no device should: control bytes in
// Surgard fields, replayed or stale encrypted DC-09 messages.
class tst_RelayerdForgery : public QObject
{
    Q_OBJECT

private slots:
    // A Surgard line whose fields carry a terminal escape or a line feed is
    // answered NAK and never reaches the station; the journal and the program
    // log name it escaped, and no line of theirs starts with the forged text.
    void surgardControlBytesAreRefused()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send("5011 18\x1b]0;X\x07"
                            "113001015" +
                            QByteArray(1, DC4)));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, NAK), longWait);
        QVERIFY(device.send("5011 18"
                            "1\nFORGE"
                            "113001015" +
                            QByteArray(1, DC4)));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, NAK), longWait);
        // A good line after them: the station gets it, and only it.
        QVERIFY(device.send(surgard("1234")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, NAK) + ACK, longWait);
        QCOMPARE(station.payloads(), QList<QByteArray>{"5011 18001234113001015" + QByteArray(1, DC4)});
        stop(d);

        QVERIFY2(d.out.contains("(Panel). Protocol Surgard: account field \"\\x1b]0;X\\x07\" holds "
                                "characters outside 0-9, A-F and blank; message refused"),
                 d.out.constData());
        const QByteArray programLog = d.programLog();
        QVERIFY2(programLog.contains("Protocol Surgard: account field \"\\x1b]0;X\\x07\""),
                 programLog.constData());
        for (const QByteArray &text : {d.out, d.err, programLog}) {
            QVERIFY2(!holdsControlBytes(text), text.toHex(' ').constData());
            for (const QByteArray &line : text.split('\n'))
                QVERIFY2(!line.startsWith("FORGE"), line.constData());
        }

        // Only the good account was heard.
        Daemon status;
        QVERIFY(status.run({"--status", "--data-dir", d.dataPath()}));
        QCOMPARE(status.process.exitCode(), 0);
        QVERIFY2(status.out.contains("relayer 1: 1 accounts"), status.out.constData());
        QVERIFY2(!holdsControlBytes(status.out), status.out.toHex(' ').constData());
    }

    // Text from a file (accounts.json written by hand or by an older program)
    // reaches --status rows and metric labels escaped.
    void accountsFromTheFileAreEscaped()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        const quint16 metrics = freeTcpPort();
        Daemon d;
        QJsonObject input = tcpInput(port, 1);
        input.insert("supervision", 3600);
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {input})}));
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        const QJsonObject account{{"input", 0},        {"account", "12\u001b[2J"},      {"first_heard", now},
                                  {"last_heard", now}, {"last_event", "1 1\n0 01 015"}, {"supervision", 3600},
                                  {"silent", false}};
        QVERIFY(d.writeFile(
            "accounts.json",
            QJsonDocument(QJsonObject{{"written", now},
                                      {"relayers", QJsonArray{QJsonObject{
                                                       {"id", 1}, {"accounts", QJsonArray{account}}}}}})
                .toJson()));

        Daemon status;
        QVERIFY(status.run({"--status", "--data-dir", d.dataPath()}));
        QCOMPARE(status.process.exitCode(), 0);
        QVERIFY2(status.out.contains("12\\x1b[2J"), status.out.constData());
        QVERIFY2(status.out.contains("1 1\\x0a0 01 015"), status.out.constData());
        QVERIFY2(!holdsControlBytes(status.out), status.out.toHex(' ').constData());

        d.start({"--metrics", QStringLiteral("127.0.0.1:%1").arg(metrics)});
        DAEMON_WAIT_OUT(d, listening(port));
        HttpAnswer scrape;
        QTRY_VERIFY_WITH_TIMEOUT((scrape = get(metrics, "/metrics")).status == 200, longWait);
        // The label reads 12\x1b[2J: the rule's backslash, doubled by the exposition format.
        QVERIFY2(scrape.body.contains("account=\"12\\\\x1b[2J\""), scrape.body.constData());
        QVERIFY2(!holdsControlBytes(scrape.body), scrape.body.toHex(' ').constData());
        stop(d);
    }

    // Encrypted events that a replay or a forgery would be: answered NAK with
    // our time, nothing reaches the station. The window can be widened per input.
    void encryptedMessagesOutsideTheRulesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("inputKey");
        QTest::addColumn<QJsonValue>("timeWindow");
        QTest::addColumn<QByteArray>("answer");
        const QJsonValue none = QJsonValue::Undefined;
        QTest::newRow("10 minutes old")
            << encryptedEvent("0002", "1234", "1234", stampIn(-600)) << key << none << QByteArray("NAK");
        QTest::newRow("10 minutes ahead")
            << encryptedEvent("0002", "1234", "1234", stampIn(600)) << key << none << QByteArray("NAK");
        QTest::newRow("a day old") << encryptedEvent("0002", "1234", "1234", stampIn(-86400)) << key << none
                                   << QByteArray("NAK");
        QTest::newRow("no time stamp")
            << encryptedEvent("0002", "1234", "1234", QByteArray()) << key << none << QByteArray("NAK");
        QTest::newRow("header account differs")
            << encryptedEvent("0002", "9999", "1234", stampIn(0)) << key << none << QByteArray("NAK");
        QTest::newRow("another key") << encryptedEvent("0002", "1234", "1234", stampIn(0), otherKey) << key
                                     << none << QByteArray("NAK");
        QTest::newRow("input without a key") << encryptedEvent("0002", "1234", "1234", stampIn(0))
                                             << QByteArray() << none << QByteArray("NAK");
        QTest::newRow("10 minutes old, window widened to 700 s before")
            << encryptedEvent("0002", "1234", "1234", stampIn(-600)) << key
            << QJsonValue(QJsonObject{{"before", 700}}) << QByteArray("*ACK");
    }
    void encryptedMessagesOutsideTheRulesAreRefused()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, inputKey);
        QFETCH(QJsonValue, timeWindow);
        QFETCH(QByteArray, answer);
        Dc09Relay relay(inputKey, timeWindow);
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        QTRY_VERIFY_WITH_TIMEOUT(relay.d.programLog().contains(
                                     QStringLiteral("UDP bound to 127.0.0.1:%1").arg(relay.port).toLatin1()),
                                 longWait);

        QVERIFY(relay.device.send(frame));
        QTRY_COMPARE_WITH_TIMEOUT(relay.device.datagrams().size(), 1, longWait);
        const QByteArray receipt = relay.device.datagrams().at(0);
        QCOMPARE(kind(receipt), answer);
        if (answer == "NAK") {
            // Our time, so that the device can correct its clock.
            const QDateTime ours =
                Protocol_DC_09::parseTimestamp(receipt.constData() + receipt.size() - 21, 20);
            QVERIFY2(qAbs(ours.secsTo(QDateTime::currentDateTimeUtc())) <= 5, receipt.constData());
            QCOMPARE(relay.station.payloads().size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(relay.station.payloads().size(), 1, longWait);
        }
        stop(relay.d);
        QVERIFY2(!holdsControlBytes(relay.d.out), relay.d.out.toHex(' ').constData());
    }

    // An exact repeat of a delivered frame is answered ACK again and not
    // forwarded; a repeat that comes while the first copy waits for the
    // station gets that copy's result and is not forwarded either.
    void exactRepeatIsNotForwardedTwice()
    {
        // The station answers only when told to, and the output waits 30 s for it.
        Dc09Relay relay(key, QJsonValue::Undefined, "1,3,30,0,0,0,4,0");
        relay.station.setPolicy(LoopbackStation::silence());
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");

        const QByteArray first = encryptedEvent("0005", "1234", "1234", stampIn(0));
        QVERIFY(relay.device.send(first));
        QTRY_COMPARE_WITH_TIMEOUT(relay.station.payloads().size(), 1, longWait);
        QVERIFY(relay.device.send(first)); // while the station has not answered
        DAEMON_WAIT_OUT(relay.d, "whose first copy waits for the station");
        QCOMPARE(relay.device.datagrams().size(), 0);
        relay.station.setPolicy(LoopbackStation::surgardAck());
        QVERIFY(relay.station.send(QByteArray(1, ACK)));
        QTRY_COMPARE_WITH_TIMEOUT(relay.device.datagrams().size(), 2, longWait);
        QCOMPARE(relay.station.payloads().size(), 1);
        QCOMPARE(kind(relay.device.datagrams().at(0)), QByteArray("*ACK"));
        QCOMPARE(kind(relay.device.datagrams().at(1)), QByteArray("*ACK"));

        QVERIFY(relay.device.send(first)); // after the result
        QTRY_COMPARE_WITH_TIMEOUT(relay.device.datagrams().size(), 3, longWait);
        QCOMPARE(kind(relay.device.datagrams().at(2)), QByteArray("*ACK"));
        QVERIFY2(relay.device.datagrams().at(2).mid(9).startsWith("\"*ACK\"0005L0#1234["),
                 relay.device.datagrams().at(2).constData());

        // A new message behind them is the only other one the station gets.
        QVERIFY(relay.device.send(encryptedEvent("0006", "1234", "1234", stampIn(0))));
        QTRY_COMPARE_WITH_TIMEOUT(relay.device.datagrams().size(), 4, longWait);
        QCOMPARE(relay.station.payloads().size(), 2);
        stop(relay.d);
    }

    // A copy that did not reach the station is no replay when the device
    // sends it again: the retry goes out, and its ACK is true.
    void repeatOfARefusedCopyIsForwarded()
    {
        Dc09Relay relay(key, QJsonValue::Undefined, "1,1,1,0,0,0,4,0");
        int answered = 0;
        relay.station.setPolicy([&answered](const QByteArray &) {
            return LoopbackStation::Reply{QByteArray(1, answered++ == 0 ? NAK : ACK)};
        });
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");

        const QByteArray frame = encryptedEvent("0007", "1234", "1234", stampIn(0));
        QVERIFY(relay.device.send(frame));
        QTRY_COMPARE_WITH_TIMEOUT(relay.device.datagrams().size(), 1, longWait);
        QCOMPARE(kind(relay.device.datagrams().at(0)), QByteArray("NAK"));
        QVERIFY(relay.device.send(frame));
        QTRY_COMPARE_WITH_TIMEOUT(relay.device.datagrams().size(), 2, longWait);
        QCOMPARE(kind(relay.device.datagrams().at(1)), QByteArray("*ACK"));
        QCOMPARE(relay.station.payloads().size(), 2);
        stop(relay.d);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdForgery)
#include "tst_RelayerdForgery.moc"
