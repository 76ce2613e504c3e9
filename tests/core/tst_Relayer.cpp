#include "RelayerTestKit.h"

#include "core/Clock.h"
#include "core/MetaTypes.h"
#include "core/Relayer.h"
#include "core/RelayerManager.h"
#include "support/EncryptedDc09Event.h"
#include "support/LogCapture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace RelayerTestKit;

namespace {
// A UDP input binds when its relayer's queued start has run; a datagram sent
// before that is lost, as it would be for a real device.
bool waitUntilBound(const LogCapture &log, quint16 port)
{
    QDeadlineTimer deadline(longWait);
    while (!log.contains(QStringLiteral("UDP bound to 127.0.0.1:%1").arg(port))) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
} // namespace

class tst_Relayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerRelayerMetaTypes(); }

    void slotsInvokedByNameExist()
    {
        const QMetaObject &relayer = Relayer::staticMetaObject;
        for (const char *sig :
             {"addIncomingConnection(int,InConnection::InputSettings)",
              "addOutgoingConnection(int,OutConnection::OutputSettings)",
              "editOutgoingConnection(int,OutConnection::OutputSettings)",
              "loadReplacingEvents(QJsonArray,int)", "clearReplacingEvents(int)", "containsInId(int)",
              "containsOutId(int)", "delIncomingConnection(int)", "delOutgoingConnection(int)",
              "connectIncomingConnection(int)", "connectConncetions()", "disconnectConnections()"})
            QVERIFY2(relayer.indexOfSlot(sig) >= 0, sig);
    }

    void managerResultCodesAndLines()
    {
        LogCapture log;
        RelayerManager manager;
        QCOMPARE(manager.addNewRelayer(3), 0);
        QCOMPARE(manager.addNewRelayer(3), 1);
        QCOMPARE(log.countExact("addNewRelayer: id = 3 is  occupied", "logger", spdlog::level::err), 1);
        QCOMPARE(log.countExact("New relayer 3 created", Log::journalName, spdlog::level::info), 1);
        QVERIFY(manager.containsRelayer(3));
        QCOMPARE(manager.startRelayer(9), 1);
        QCOMPARE(log.countExact("startRelayer: id = 9 is absent", "logger", spdlog::level::err), 1);
        QCOMPARE(manager.stopRelayer(9), 1);
        QCOMPARE(log.countExact("stopRelayer: id = 9 is absent", "logger", spdlog::level::err), 1);
        QCOMPARE(manager.addIncomingConnection(0, 9, tcpInput(1, ProtocolType::Surgard)), true);
        QCOMPARE(manager.addOutgoingConnection(0, 9, tcpOutput(1, ProtocolType::Surgard)), true);
        QCOMPARE(log.countExact("Relayer num not found", "logger", spdlog::level::err), 2);
        QCOMPARE(manager.startRelayer(3), 0);
        QCOMPARE(manager.stopRelayer(3), 0);
        QCOMPARE(log.countExact("Relayer 3 started", Log::journalName), 1);
        QCOMPARE(log.countExact("Relayer 3 stopped", Log::journalName), 1);
        QVERIFY(manager.delRelayer(3));
        QVERIFY(!manager.containsRelayer(3));
        QVERIFY(!manager.delRelayer(3));
        QCOMPARE(log.countExact("delRelayer: id = 3 is absent", "logger", spdlog::level::err), 1);
    }

    void replacementForMissingOutputRaisesCode4()
    {
        RelayerManager manager;
        QSignalSpy events(&manager, &RelayerManager::occurredEvent);
        QCOMPARE(manager.addNewRelayer(1), 0);
        manager.addOutgoingConnection(0, 1, tcpOutput(freeTcpPort(), ProtocolType::Surgard));
        // Asked right after the output was requested: the answer must include it.
        manager.loadReplacingEvents(1, replacementTable(1130, 1131), 0);
        QCOMPARE(events.count(), 0);
        manager.loadReplacingEvents(1, replacementTable(1130, 1131), 1);
        QCOMPARE(events.count(), 1);
        QCOMPARE(events.at(0).at(0).toInt(), 1);
        QCOMPARE(events.at(0).at(1).toInt(), int(RelayerEvent::ReplacementNotLoaded));
    }

    void relayerWithoutOutputAnswersAtOnce()
    {
        RelayerManager manager;
        manager.addNewRelayer(0);
        const quint16 port = freeTcpPort();
        manager.addIncomingConnection(0, 0, tcpInput(port, ProtocolType::Surgard));
        manager.startRelayer(0);
        Device device(Device::Tcp);
        QVERIFY(connectWhenListening(device, port));
        device.send(surgard("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, NAK), longWait);
    }

    // A TCP and a UDP device on one relayer, inputs added before and after the
    // output; the station acknowledges one account and refuses the other.
    void eventsFromTwoInputsGetTheirOwnReceipts()
    {
        LogCapture log;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy([](const QByteArray &m) {
            return LoopbackStation::Reply{QByteArray(1, m.contains("001244") ? ACK : NAK), false};
        });
        RelayerManager manager;
        QSignalSpy events(&manager, &RelayerManager::occurredEvent);
        manager.addNewRelayer(0);
        const quint16 tcpPort = freeTcpPort();
        const quint16 udpPort = freeUdpPort();
        manager.addIncomingConnection(0, 0, tcpInput(tcpPort, ProtocolType::Surgard));
        OutputSettings out = tcpOutput(station.port(), ProtocolType::Surgard);
        out.objectNumberShift = 10;
        out.accountNumberLength = 6;
        out.eventQualifiers = true;
        manager.addOutgoingConnection(0, 0, out);
        manager.addIncomingConnection(1, 0, udpInput(udpPort, ProtocolType::Surgard));
        manager.startRelayer(0);
        // An event that arrives before the output reaches the station is refused at once.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);
        manager.loadReplacingEvents(0, replacementTable(1130, 1131), 0);

        Device panel(Device::Tcp);
        QVERIFY(connectWhenListening(panel, tcpPort));
        Device radio(Device::Udp);
        QVERIFY(waitUntilBound(log, udpPort));
        QVERIFY(radio.connectTo(udpPort));
        panel.send(surgard("1234", "E13001015"));
        radio.send(surgard("5678", "R40202003"));

        QTRY_COMPARE_WITH_TIMEOUT(panel.received(), QByteArray(1, ACK), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(radio.received(), QByteArray(1, NAK), longWait);
        // Converted: shift 10, six digits, table 1130 -> 1131, qualifier letters.
        QVERIFY(station.payloads().contains(surgard("001244", "E13101015")));
        // No table row for 3402: code kept, restore written as R.
        QVERIFY(station.payloads().contains(surgard("005688", "R40202003")));
        QCOMPARE(station.payloads().count(surgard("001244", "E13101015")), 1);
        QCOMPARE(station.payloads().count(surgard("005688", "R40202003")), 2); // repeat limit 2
        // Nothing more arrives for either device: each sends one more event
        // and gets exactly that event's receipt after the first one.
        panel.send(surgard("1234", "E13001016"));
        radio.send(surgard("5678", "R40202004"));
        QTRY_VERIFY_WITH_TIMEOUT(panel.received().size() >= 2 && radio.received().size() >= 2, longWait);
        QCOMPARE(panel.received(), QByteArray(2, ACK));
        QCOMPARE(radio.received(), QByteArray(2, NAK));
        for (const auto &e : events)
            QVERIFY(e.at(1).toInt() != RelayerEvent::ProtocolUnknown);
        // The account figures count each result once, under the input that heard it.
        const auto figures = [&manager](int input, const QByteArray &account) {
            for (const AccountRegistry::Account &a : manager.accounts(0)->snapshot(Clock::steadyMs()))
                if (a.input == input && a.account == account)
                    return qMakePair(a.acknowledged, a.refused);
            return qMakePair(quint64(99), quint64(99));
        };
        QTRY_COMPARE_WITH_TIMEOUT(figures(0, "1234"), qMakePair(quint64(2), quint64(0)), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(figures(1, "5678"), qMakePair(quint64(0), quint64(2)), longWait);
    }

    // One event through each pair of protocols, plain and encrypted, over
    // TCP and UDP: the device gets its receipt in its own protocol (under its
    // own key), and the station gets one message in the output's protocol
    // (under the output's key) that reads back as the event. A 64-digit key
    // means AES-256 on both sides.
    void eventCrossesProtocols_data()
    {
        QTest::addColumn<int>("inProtocol");
        QTest::addColumn<bool>("inUdp");
        QTest::addColumn<QByteArray>("inKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("outProtocol");
        QTest::addColumn<QByteArray>("outKey");
        QTest::addColumn<QByteArray>("account");
        // A Surgard station's exact line; empty where the station speaks DC-09.
        QTest::addColumn<QByteArray>("surgardLine");

        const QByteArray key256 = "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
        const int surgardProtocol = ProtocolType::Surgard;
        const int dc09Protocol = ProtocolType::Dc09;
        QTest::newRow("Surgard TCP in, DC-09 AES-128 TCP out")
            << surgardProtocol << false << QByteArray() << surgard("1234") << dc09Protocol << aesKey
            << QByteArray("1234") << QByteArray();
        QTest::newRow("DC-09 AES-256 TCP in, DC-09 AES-256 TCP out")
            << dc09Protocol << false << key256 << encryptedDc09Event(17, "1234", key256) << dc09Protocol
            << key256 << QByteArray("1234") << QByteArray();
        // Receiver and line keep their defaults; the qualifier stays a digit.
        QTest::newRow("DC-09 plain UDP in, Surgard TCP out")
            << dc09Protocol << true << QByteArray() << dc09Event("0042", "4321") << surgardProtocol
            << QByteArray() << QByteArray("4321") << surgard("004321", "113001015").replace(1, 3, "000");
    }
    void eventCrossesProtocols()
    {
        QFETCH(int, inProtocol);
        QFETCH(bool, inUdp);
        QFETCH(QByteArray, inKey);
        QFETCH(QByteArray, message);
        QFETCH(int, outProtocol);
        QFETCH(QByteArray, outKey);
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, surgardLine);
        const bool dc09Out = outProtocol == ProtocolType::Dc09;

        LogCapture log;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(dc09Out ? '\r' : DC4);
        station.setPolicy(dc09Out ? dc09Ack(outKey) : LoopbackStation::surgardAck());
        RelayerManager manager;
        manager.addNewRelayer(0);
        const quint16 port = inUdp ? freeUdpPort() : freeTcpPort();
        InputSettings in = inUdp ? udpInput(port, inProtocol) : tcpInput(port, inProtocol);
        in.protocol.encryption = !inKey.isEmpty();
        in.protocol.key = inKey;
        manager.addIncomingConnection(0, 0, in);
        OutputSettings out = tcpOutput(station.port(), outProtocol);
        out.protocol.encryption = !outKey.isEmpty();
        out.protocol.key = outKey;
        if (dc09Out)
            out.accountNumberLength = 4; // a Surgard station keeps the default length
        manager.addOutgoingConnection(0, 0, out);
        manager.startRelayer(0);
        // An event that arrives before the output reaches the station is refused at once.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);

        Device device(inUdp ? Device::Udp : Device::Tcp);
        if (inUdp) {
            QVERIFY(waitUntilBound(log, port));
            QVERIFY(device.connectTo(port));
        } else {
            QVERIFY(connectWhenListening(device, port));
        }
        device.send(message);

        // The device's receipt, in its own protocol.
        if (inProtocol == ProtocolType::Surgard) {
            QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(device.received().endsWith('\r'), longWait);
            const QByteArray receipt = device.received();
            const int quote = message.indexOf('"', message.indexOf('"') + 1);
            const QByteArray sequenceText = message.mid(quote + 1, 4);
            const quint16 sequence = sequenceText.toUShort();
            if (inKey.isEmpty())
                QCOMPARE(receipt, Protocol_DC_09::frame("\"ACK\"" + sequenceText + "L0#" + account + "[]"));
            Protocol_DC_09 judge;
            judge.setKey(inKey);
            QDateTime stationTime;
            QCOMPARE(judge.parseReceipt(receipt, sequence, account, !inKey.isEmpty(), stationTime),
                     int(Protocol_DC_09::ReceiptAck));
            if (inKey.size() == 64) {
                // Not readable with the AES-128 key that shares its first 32 digits.
                judge.setKey(inKey.left(32));
                QCOMPARE(judge.parseReceipt(receipt, sequence, account, true, stationTime),
                         int(Protocol_DC_09::ReceiptInvalid));
            }
        }

        // The station's one message, in the output's protocol.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, longWait);
        if (!dc09Out) {
            QCOMPARE(station.payloads(), QList<QByteArray>{surgardLine});
            return;
        }
        QVERIFY2(station.payloads().at(0).contains("\"*ADM-CID\"0001L0#" + account + "["),
                 station.payloads().at(0).constData());
        Protocol_DC_09 reader;
        reader.setKey(outKey);
        QSignalSpy parsed(&reader, &Protocol::getGeneralDataSignal);
        reader.toProtocolData(station.payloads().at(0));
        QCOMPARE(parsed.count(), 1);
        const auto g = parsed.at(0).at(0).value<GeneralData>();
        QCOMPARE(g.account, account);
        QCOMPARE(g.qualifier, '1');
        QCOMPARE(g.eventCodeText(), QByteArray("130"));
        QCOMPARE(g.groupText(), QByteArray("01"));
        QCOMPARE(g.zoneText(), QByteArray("015"));
    }

    // The relayer tells its inputs whether the output can deliver: a link
    // test is acknowledged while the station is connected and refused once it
    // has gone.
    void linkTestFollowsTheOutput()
    {
        auto station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
        station->setTerminator('\r');
        station->setPolicy(dc09Ack(QByteArray()));
        RelayerManager manager;
        manager.addNewRelayer(0);
        const quint16 port = freeTcpPort();
        manager.addIncomingConnection(0, 0, tcpInput(port, ProtocolType::Dc09));
        OutputSettings out = tcpOutput(station->port(), ProtocolType::Dc09);
        manager.addOutgoingConnection(0, 0, out);
        manager.startRelayer(0);
        QTRY_COMPARE_WITH_TIMEOUT(station->openConnections(), 1, longWait);

        Device panel(Device::Tcp);
        QVERIFY(connectWhenListening(panel, port));
        const QByteArray linkTest = dc09Frame("\"NULL\"0000L0#1234[]");
        const QByteArray ack = dc09Frame("\"ACK\"0000L0#1234[]");
        // Each answer shows the state the input knew when the link test came;
        // the output's report travels on its own, so ask until it has arrived.
        auto answerBecomes = [&](auto wanted) {
            for (int i = 0; i < 200; ++i) {
                panel.takeReceived();
                panel.send(linkTest);
                if (!QTest::qWaitFor([&] { return panel.received().endsWith('\r'); }, longWait))
                    return false;
                if (wanted(panel.received()))
                    return true;
                QTest::qWait(20);
            }
            return false;
        };
        QVERIFY(answerBecomes([&](const QByteArray &answer) { return answer == ack; }));
        QCOMPARE(station->payloads().size(), 0); // never forwarded

        station.reset();
        QVERIFY(answerBecomes(
            [](const QByteArray &answer) { return answer.mid(9).startsWith("\"NAK\"0000R0L0A0[]_"); }));
    }

    void silentStationGivesNakAfterRepeats()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        RelayerManager manager;
        manager.addNewRelayer(0);
        const quint16 port = freeTcpPort();
        manager.addIncomingConnection(0, 0, tcpInput(port, ProtocolType::Surgard));
        manager.addOutgoingConnection(0, 0, tcpOutput(station.port(), ProtocolType::Surgard));
        manager.startRelayer(0);
        // An event that arrives before the output reaches the station is refused at once.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);
        Device panel(Device::Tcp);
        QVERIFY(connectWhenListening(panel, port));
        panel.send(surgard("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.received(), QByteArray(1, NAK), longWait);
        QCOMPARE(station.payloads().size(), 2);
    }

    void stopAndStartKeepInputsAndOutput()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        RelayerManager manager;
        manager.addNewRelayer(0);
        const quint16 port = freeTcpPort();
        manager.addIncomingConnection(0, 0, tcpInput(port, ProtocolType::Surgard));
        manager.addOutgoingConnection(0, 0, tcpOutput(station.port(), ProtocolType::Surgard));
        for (int round = 0; round < 3; ++round) {
            manager.startRelayer(0);
            // An event that arrives before the output reaches the station is refused at once.
            QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);
            Device panel(Device::Tcp);
            QVERIFY(connectWhenListening(panel, port));
            panel.send(surgard("1234"));
            QTRY_COMPARE_WITH_TIMEOUT(panel.received(), QByteArray(1, ACK), longWait);
            manager.stopRelayer(0);
            // Stopping closes the device's link and the station's.
            QTRY_VERIFY_WITH_TIMEOUT(panel.wasDisconnected(), longWait);
            QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, longWait);
        }
        QCOMPARE(station.payloads().size(), 3);
    }

    // Devices whose events are still queued get their negative receipt when
    // the output goes away, before their links close.
    void shutdownAnswersWaitingDevices_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("manager destroyed") << "destroy";
        QTest::newRow("relayer deleted") << "delete";
        QTest::newRow("relayer stopped") << "stop";
        QTest::newRow("output replaced") << "edit";
    }
    void shutdownAnswersWaitingDevices()
    {
        QFETCH(QString, how);
        LogCapture log;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        auto manager = std::make_unique<RelayerManager>();
        manager->addNewRelayer(0);
        const quint16 tcpPort = freeTcpPort();
        const quint16 udpPort = freeUdpPort();
        manager->addIncomingConnection(0, 0, tcpInput(tcpPort, ProtocolType::Surgard));
        manager->addIncomingConnection(1, 0, udpInput(udpPort, ProtocolType::Surgard));
        OutputSettings out = tcpOutput(station.port(), ProtocolType::Surgard);
        out.repeatLimit = 3;
        out.repeatTimeout = 60; // the station stays silent for the whole test
        manager->addOutgoingConnection(0, 0, out);
        manager->startRelayer(0);
        // An event that arrives before the output reaches the station is refused at once.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, longWait);

        Device panel(Device::Tcp);
        QVERIFY(connectWhenListening(panel, tcpPort));
        Device radio(Device::Udp);
        QVERIFY(waitUntilBound(log, udpPort));
        QVERIFY(radio.connectTo(udpPort));
        panel.send(surgard("1111"));
        radio.send(surgard("2222"));
        // Both in the output's queue: the head is at the station, the other waits.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, longWait);
        // Negative check: the unanswered head gives no receipt yet; a short
        // quiet period, well under the 1 s repeat time-out, shows that.
        QTest::qWait(200);
        QCOMPARE(panel.received(), QByteArray());

        if (how == "destroy")
            manager.reset();
        else if (how == "delete")
            QVERIFY(manager->delRelayer(0));
        else if (how == "stop")
            manager->stopRelayer(0);
        else
            manager->editOutgoingConnection(0, 0, out);

        QTRY_COMPARE_WITH_TIMEOUT(panel.received(), QByteArray(1, NAK), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(radio.received(), QByteArray(1, NAK), longWait);
    }
};

QTEST_GUILESS_MAIN(tst_Relayer)
#include "tst_Relayer.moc"
