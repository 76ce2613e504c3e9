#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <memory>
#include <vector>

using namespace RelayerdKit;

// relayerd as a black box against a Surgard station that answers too late: a
// receipt names no event, so an answer that comes after its event was given
// up must never reach the device of a later event.
class tst_RelayerdLateStation : public QObject
{
    Q_OBJECT

private slots:
    // Three attempts one second apart, so the first event is given up 3 s
    // after its first copy. The station answers each copy of that event
    // `delay` after it; the device sends its next event as soon as it hears
    // its receipt, and the station never answers that one. Its device must get NAK,
    // not the late ACK of the first event; an event the station answers at
    // once afterwards gets its ACK. All cases run side by side, one relayer
    // each, in one relayerd.
    void lateAnswerIsNoReceiptForTheNextEvent()
    {
        enum Link
        {
            Tcp,
            UdpAnyPort,
            UdpFixedPort,
        };
        struct Case
        {
            const char *name;
            Link link;
            int delayMs;
            std::unique_ptr<LoopbackStation> station;
            std::unique_ptr<Device> device;
            quint16 inputPort = 0;
        };
        std::vector<Case> cases;
        for (const auto &[name, link, delay] : {std::tuple{"TCP, 3.2 s", Tcp, 3200},
                                                {"TCP, 3.5 s", Tcp, 3500},
                                                {"TCP, 4.5 s", Tcp, 4500},
                                                {"TCP, 5.5 s", Tcp, 5500},
                                                {"UDP, 3.5 s", UdpAnyPort, 3500},
                                                {"UDP, 5.5 s", UdpAnyPort, 5500},
                                                {"UDP fixed local port, 3.5 s", UdpFixedPort, 3500},
                                                {"UDP fixed local port, 5.5 s", UdpFixedPort, 5500}})
            cases.push_back(Case{name, link, delay, nullptr, nullptr});

        QJsonArray relayers;
        int tcpOutputs = 0;
        for (Case &c : cases) {
            c.station = std::make_unique<LoopbackStation>(c.link == Tcp ? LoopbackStation::Tcp
                                                                        : LoopbackStation::Udp);
            QVERIFY(c.station->isListening());
            c.station->setTerminator(DC4);
            const int delay = c.delayMs;
            c.station->setPolicy([delay](const QByteArray &message) {
                LoopbackStation::Reply reply;
                if (message.contains(" 181111"))
                    reply = {QByteArray(1, ACK), false, delay};
                else if (message.contains(" 183333"))
                    reply.bytes = QByteArray(1, ACK);
                return reply; // 2222: never answered
            });
            c.inputPort = freeTcpPort();
            QJsonObject output =
                c.link == Tcp ? tcpOutput(c.station->port(), 1) : udpOutput(c.station->port(), 1);
            if (c.link == UdpFixedPort)
                output.insert("local_port", freeUdpPort());
            tcpOutputs += c.link == Tcp ? 1 : 0;
            relayers.append(
                relayer(relayers.size() + 1, output, "1,3,1,0,0,0,4,0", {tcpInput(c.inputPort, 1)}));
        }
        Daemon d;
        QVERIFY(d.writeConfig(relayers));
        d.start();
        for (const Case &c : cases)
            DAEMON_WAIT_OUT(
                d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(c.inputPort).toLatin1());
        QTRY_COMPARE_WITH_TIMEOUT(d.out.count("(Station). TCP connected"), tcpOutputs, longWait);

        const QByteArray first = surgard("1111");
        const QByteArray next = surgard("2222");
        for (Case &c : cases) {
            c.device = std::make_unique<Device>(Device::Tcp);
            QVERIFY(c.device->connectTo(c.inputPort));
            Device *device = c.device.get();
            // The next event goes out the moment the first one's receipt is in.
            connect(device, &Device::dataReceived, device, [device, next] {
                if (device->received().size() == 1)
                    device->send(next);
            });
            QVERIFY(device->send(first));
        }
        for (const Case &c : cases)
            QTRY_VERIFY2_WITH_TIMEOUT(c.device->received().size() >= 2, c.name, 3 * longWait);

        QStringList falseAcks;
        for (const Case &c : cases) {
            // The first copy's answer at 3.2 s races the give-up at 3 s on a
            // loaded machine; either receipt is true for the first event, as
            // the station did take it. The next event's is what must hold.
            QVERIFY2(c.device->received().at(0) == NAK || c.device->received().at(0) == ACK, c.name);
            if (c.device->received().at(1) == ACK)
                falseAcks << c.name;
        }
        QVERIFY2(falseAcks.isEmpty(), qPrintable("ACK the station never sent: " + falseAcks.join("; ")));

        // The link still delivers: an event the station answers at once is acknowledged.
        for (Case &c : cases)
            QVERIFY(c.device->send(surgard("3333")));
        for (const Case &c : cases) {
            QTRY_VERIFY2_WITH_TIMEOUT(c.device->received().size() >= 3, c.name, 3 * longWait);
            QVERIFY2(c.device->received().at(2) == ACK, c.name);
            QCOMPARE(c.station->payloads().last(), QByteArray("5011 183333113001015") + DC4);
        }
        d.signal(SIGTERM);
        QVERIFY(d.finish());
        QCOMPARE(d.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdLateStation)
#include "tst_RelayerdLateStation.moc"
