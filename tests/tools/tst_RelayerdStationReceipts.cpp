#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace RelayerdKit;

// relayerd as a black box between devices and stations whose receipts come
// late, twice or while the station link check is out: a receipt a station
// gave for one message must never answer a device for another, and every
// event is answered. Each case runs beside the others, one relayer each, in
// one relayerd.
namespace {

constexpr int heartbeatUnitMs = 400; // heartbeat 5: a link check after 2 s idle
const QByteArray surgardCheck = surgardHeartbeat;

enum Link
{
    Tcp,
    UdpAnyPort,
    UdpFixedPort,
};

struct Case
{
    QString name; // also the output's name, so the journal tells the cases apart
    Link link = Tcp;
    int protocol = 1; // 1 Surgard, 2 DC-09
    std::unique_ptr<LoopbackStation> station;
    std::unique_ptr<Device> device;
    quint16 inputPort = 0;
};

Case makeCase(const QString &name, Link link, int protocol)
{
    Case c;
    c.name = name;
    c.link = link;
    c.protocol = protocol;
    c.station = std::make_unique<LoopbackStation>(link == Tcp ? LoopbackStation::Tcp : LoopbackStation::Udp);
    c.station->setTerminator(protocol == 1 ? DC4 : '\r');
    c.inputPort = freeTcpPort();
    return c;
}

QJsonObject outputOf(const Case &c, int heartbeat)
{
    QJsonObject output = c.link == Tcp ? tcpOutput(c.station->port(), c.protocol, c.name)
                                       : udpOutput(c.station->port(), c.protocol, QString(), c.name);
    if (c.link == UdpFixedPort)
        output.insert("local_port", freeUdpPort());
    if (heartbeat > 0)
        output.insert("heartbeat", heartbeat);
    return output;
}

// Starts relayerd with one relayer per case (3 attempts, 1 s apart) and
// connects each case's device.
void startAll(Daemon &d, std::vector<Case> &cases, int heartbeat)
{
    QJsonArray relayers;
    for (const Case &c : cases) {
        QVERIFY(c.station->isListening());
        relayers.append(relayer(relayers.size() + 1, outputOf(c, heartbeat), "1,3,1,0,0,0,4,0",
                                {tcpInput(c.inputPort, c.protocol)}));
    }
    d.setEnvironment(QStringLiteral("RELAYERD_HEARTBEAT_UNIT_MS"), heartbeatUnitMs);
    QVERIFY(d.writeConfig(relayers));
    d.start();
    for (Case &c : cases) {
        DAEMON_WAIT_OUT(d, listening(c.inputPort));
        c.device = std::make_unique<Device>(Device::Tcp);
        QVERIFY(c.device->connectTo(c.inputPort));
    }
}

// The station's receipt for a DC-09 message: its sequence, route and account.
QByteArray dc09Receipt(const QByteArray &message, const char *kind = "ACK")
{
    const int quote = message.indexOf('"', message.indexOf('"') + 1);
    const int hash = message.indexOf('#');
    const QByteArray route = message.mid(quote + 1, hash - quote - 1);
    const QByteArray account = message.mid(hash + 1, message.indexOf('[') - hash - 1);
    return dc09Frame('"' + QByteArray(kind) + '"' + route + "#" + account + "[]");
}

bool isCheck(const QByteArray &message)
{
    return message == surgardCheck || message.contains("\"NULL\"");
}

// The first answer a device got: ACK, NAK or 0.
char answerOf(const Case &c)
{
    const QByteArray bytes = c.device->received();
    if (c.protocol == 1)
        return bytes.isEmpty() ? 0 : bytes.at(0);
    if (bytes.contains("\"ACK\""))
        return ACK;
    return bytes.contains("\"NAK\"") ? NAK : 0;
}

QByteArray eventOf(const Case &c, const QByteArray &account)
{
    return c.protocol == 1 ? surgard(account) : dc09Event("0001", account);
}

} // namespace

class tst_RelayerdStationReceipts : public QObject
{
    Q_OBJECT

private slots:
    // A Surgard station answers a link check 2.5 s after it, past the 1 s
    // wait; an event that goes out after the check was given up and that
    // the station never answers is in flight then. The late answer must not
    // reach the event's device: over UDP the output sends from a new port
    // after an unanswered check, or with a fixed local port owes the answer;
    // over TCP it connects anew.
    void lateLinkCheckAnswerIsNoReceipt()
    {
        std::vector<Case> cases;
        cases.push_back(makeCase("UDP", UdpAnyPort, 1));
        cases.push_back(makeCase("UDP fixed port", UdpFixedPort, 1));
        cases.push_back(makeCase("TCP", Tcp, 1));
        for (Case &c : cases)
            c.station->setPolicy([](const QByteArray &message) {
                if (message == surgardCheck)
                    return LoopbackStation::Reply{QByteArray(1, ACK), false, 2500};
                return LoopbackStation::Reply{}; // events: never
            });
        Daemon d;
        startAll(d, cases, 5);

        for (Case &c : cases) {
            DAEMON_WAIT_OUT(d, QStringLiteral("(%1). Station link lost: the link check was not answered")
                                   .arg(c.name)
                                   .toLatin1());
            QVERIFY(c.device->send(surgard("1111")));
        }
        for (const Case &c : cases) {
            QTRY_VERIFY2_WITH_TIMEOUT(!c.device->received().isEmpty(), qPrintable(c.name), longWait);
            QVERIFY2(answerOf(c) == NAK,
                     qPrintable(c.name + ": the late answer to the check was taken for the event"));
            QVERIFY(c.station->payloads().contains("5011 181111113001015" + QByteArray(1, DC4)));
        }
        stop(d);
    }

    // A station that never answers link checks but answers events at once,
    // and an event that comes while a check is out: once the check is given
    // up the event goes out and its device gets the ACK, within the check's
    // wait and the event's own attempts. Surgard and DC-09, UDP and TCP.
    void eventDuringLinkCheckIsAnswered()
    {
        std::vector<Case> cases;
        cases.push_back(makeCase("Surgard UDP", UdpAnyPort, 1));
        cases.push_back(makeCase("DC-09 UDP", UdpAnyPort, 2));
        cases.push_back(makeCase("Surgard TCP", Tcp, 1));
        cases.push_back(makeCase("DC-09 TCP", Tcp, 2));
        for (Case &c : cases) {
            const bool dc09 = c.protocol == 2;
            c.station->setPolicy([dc09](const QByteArray &message) {
                if (isCheck(message))
                    return LoopbackStation::Reply{};
                return LoopbackStation::Reply{dc09 ? dc09Receipt(message) : QByteArray(1, ACK)};
            });
        }
        Daemon d;
        startAll(d, cases, 5);
        // Each device sends its event the moment the station sees the first check.
        for (Case &c : cases) {
            Device *device = c.device.get();
            const QByteArray event = eventOf(c, "1234");
            connect(c.station.get(), &LoopbackStation::messageReceived, device,
                    [device, event](const QByteArray &message) {
                        if (isCheck(message) && device->property("sent").isNull()) {
                            device->setProperty("sent", true);
                            device->send(event);
                        }
                    });
        }
        for (const Case &c : cases) {
            // Check given up after 1 s, the event's attempts take at most 3 s more.
            QTRY_VERIFY2_WITH_TIMEOUT(answerOf(c) != 0,
                                      qPrintable(c.name + ": the event was left unanswered"),
                                      4000 + longWait / 4);
            QVERIFY2(answerOf(c) == ACK, qPrintable(c.name));
        }
        // Checks go on once the output is idle again.
        const auto checks = [](const Case &c) {
            const QList<QByteArray> payloads = c.station->payloads();
            return std::count_if(payloads.cbegin(), payloads.cend(), isCheck);
        };
        for (const Case &c : cases)
            QTRY_VERIFY2_WITH_TIMEOUT(checks(c) >= 2, qPrintable(c.name), longWait);
        stop(d);
    }

    // A station that answers one event three times: at once, 0.3 s and 1.5 s
    // later. The device sends its next event 0.6 s after its ACK, and the
    // station never answers that one. The spare answer seen while nothing was
    // outstanding makes the output leave that link before the next event
    // (new TCP connection, new UDP port; with a fixed local port the next
    // receipt is owed), so the third answer cannot acknowledge the next
    // event. DC-09 receipts name their message: there the rule holds anyway.
    void spareAnswerMarksTheLink()
    {
        std::vector<Case> cases;
        cases.push_back(makeCase("Surgard TCP", Tcp, 1));
        cases.push_back(makeCase("Surgard UDP", UdpAnyPort, 1));
        cases.push_back(makeCase("Surgard UDP fixed port", UdpFixedPort, 1));
        cases.push_back(makeCase("DC-09 TCP", Tcp, 2));
        cases.push_back(makeCase("DC-09 UDP", UdpAnyPort, 2));
        for (Case &c : cases) {
            const bool dc09 = c.protocol == 2;
            c.station->setPolicy([dc09](const QByteArray &message) {
                if (!message.contains("1111"))
                    return LoopbackStation::Reply{}; // the next event: never
                LoopbackStation::Reply reply{dc09 ? dc09Receipt(message) : QByteArray(1, ACK)};
                reply.againAfterMs = {300, 1500};
                return reply;
            });
        }
        Daemon d;
        startAll(d, cases, 0);
        for (Case &c : cases) {
            Device *device = c.device.get();
            const QByteArray next = eventOf(c, "2222");
            connect(device, &Device::dataReceived, device, [device, next] {
                if (device->property("next").isNull()) {
                    device->setProperty("next", true);
                    QTimer::singleShot(600, device, [device, next] { device->send(next); });
                }
            });
            QVERIFY(device->send(eventOf(c, "1111")));
        }
        // The answers of both events, in order: ACK then NAK is right.
        const auto answers = [](const Case &c) {
            const QByteArray bytes = c.device->received();
            if (c.protocol == 1)
                return bytes;
            QByteArray found;
            for (const QByteArray &frame : bytes.split('\r'))
                if (frame.contains("\"ACK\"") || frame.contains("\"NAK\""))
                    found += frame.contains("\"ACK\"") ? ACK : NAK;
            return found;
        };
        for (const Case &c : cases)
            QTRY_VERIFY2_WITH_TIMEOUT(answers(c).size() >= 2, qPrintable(c.name), longWait);
        QStringList falseAcks;
        for (const Case &c : cases) {
            QVERIFY2(answers(c).at(0) == ACK, qPrintable(c.name));
            if (answers(c).at(1) != NAK)
                falseAcks << c.name;
        }
        QVERIFY2(falseAcks.isEmpty(), qPrintable("ACK the station never sent: " + falseAcks.join("; ")));
        for (const char *name : {"Surgard TCP", "Surgard UDP", "Surgard UDP fixed port"})
            QVERIFY2(
                d.out.contains(
                    QStringLiteral("(%1). Security center answered an event twice or after it was decided")
                        .arg(name)
                        .toLatin1()),
                name);
        stop(d);
    }

    // A TCP station that was down comes back between two of the output's
    // retries (5 s apart here): an event that comes then does not wait out
    // the retry with NAK, it makes the output connect now and is answered by
    // the station's ACK. Surgard and DC-09.
    void eventDoesNotWaitOutAReconnect()
    {
        std::vector<Case> cases;
        cases.push_back(makeCase("Surgard TCP", Tcp, 1));
        cases.push_back(makeCase("DC-09 TCP", Tcp, 2));
        // The stations are down at first: their ports are taken from a closed listener.
        QList<quint16> ports;
        for (Case &c : cases) {
            c.station.reset();
            ports << freeTcpPort();
        }
        QJsonArray relayers;
        for (int i = 0; i < int(cases.size()); ++i) {
            const Case &c = cases[size_t(i)];
            relayers.append(relayer(i + 1, tcpOutput(ports[i], c.protocol, c.name), "1,3,1,0,0,0,4,0",
                                    {tcpInput(c.inputPort, c.protocol)}));
        }
        Daemon d;
        d.setEnvironment(QStringLiteral("RELAYERD_RECONNECT_MS"), 5000);
        QVERIFY(d.writeConfig(relayers));
        d.start();
        for (int i = 0; i < int(cases.size()); ++i) {
            Case &c = cases[size_t(i)];
            DAEMON_WAIT_OUT(d, listening(c.inputPort));
            DAEMON_WAIT_OUT(d, QStringLiteral("(%1). Transport error").arg(c.name).toLatin1());
            c.station =
                std::make_unique<LoopbackStation>(LoopbackStation::Tcp, QHostAddress::LocalHost, ports[i]);
            QVERIFY(c.station->isListening());
            c.station->setTerminator(c.protocol == 1 ? DC4 : '\r');
            const bool dc09 = c.protocol == 2;
            c.station->setPolicy([dc09](const QByteArray &message) {
                return LoopbackStation::Reply{dc09 ? dc09Receipt(message) : QByteArray(1, ACK)};
            });
            c.device = std::make_unique<Device>(Device::Tcp);
            QVERIFY(c.device->connectTo(c.inputPort));
            QVERIFY(c.device->send(eventOf(c, "1234")));
        }
        for (const Case &c : cases) {
            QTRY_VERIFY2_WITH_TIMEOUT(answerOf(c) != 0, qPrintable(c.name), longWait);
            QVERIFY2(answerOf(c) == ACK, qPrintable(c.name + ": answered NAK while the station was back"));
            QCOMPARE(c.station->payloads().size(), 1);
        }
        stop(d);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdStationReceipts)
#include "tst_RelayerdStationReceipts.moc"
