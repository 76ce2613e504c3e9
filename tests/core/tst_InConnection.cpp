/*
 * Exercises InConnection end to end. Devices from InputTestKit send over TCP, UDP or a serial
 * pseudo-terminal; the input frames Surgard or DC-09 messages and turns them into GeneralData
 * events with rising ids. It sends ACK or NAK only once answer() hands it the delivery result for
 * an id. The usual order is setUp, start, wait for the log line showing the port is open, connect
 * the device, send, wait for events, answer, then read what the device received. Lines captured by
 * LogCapture on the logger and journal sinks give most of the evidence, and barrier() comes before
 * checks that must see all the input has done so far.
 */
#include "InputTestKit.h"
#include "protocol/Protocol_DC_09.h"
#include "support/EncryptedDc09Event.h"
#include "transport/SerialConnection.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

using namespace InputTestKit;

// Lets the data tables below use a list of byte arrays as a column type.
Q_DECLARE_METATYPE(QList<QByteArray>)

namespace {

// A Surgard receiver heartbeat: it is answered with ACK or NAK like an event but is never turned
// into one.
const QByteArray heartbeat = "1011" + QByteArray(11, ' ') + "@" + QByteArray(4, ' ') + char(0x14);

QByteArray encryptedLinkTest(const QByteArray &key)
{
    // Built by the codec of a transmitter: an encrypted event's frame with
    // its header and data swapped for those of a link test. Stamped now: an
    // encrypted message outside the time window is refused.
    const QByteArray text = "]" + Protocol_DC_09::timestampText(Clock::nowUtc());
    // The header carries sequence 0003 and account 1234, which the encrypted acknowledgement
    // echoes.
    return dc09Frame("\"*NULL\"0003L0#1234[" + Protocol_DC_09::encrypt(text, key));
}

// A TCP input with one connected device.
struct TcpRig
{
    // Each rig picks a free TCP port of its own, so rows need no fixed port.
    explicit TcpRig(int protocol) : settings(tcpSettings(freeTcpPort(), protocol)) {}
    // Returns false at the first step that fails, so a QVERIFY on it stops the test. Each step
    // waits for the log line showing the previous one finished: the server is listening before the
    // device connects, and the client is accepted before anything is sent.
    bool start(LogCapture &log)
    {
        if (!input.setUp(settings) || !input.start())
            return false;
        if (!QTest::qWaitFor([&] { return log.contains("TCP server listening on"); }, longWait))
            return false;
        if (!device.connectTo(settings.connection.tcpLocalPort))
            return false;
        if (!QTest::qWaitFor([&] { return log.contains(prefix() + " TCP client connected"); }, longWait))
            return false;
        return true;
    }
    // Sends each chunk on its own: the next goes out only after the input
    // has dumped the previous one as received.
    bool sendChunks(LogCapture &log, const QList<QByteArray> &chunks)
    {
        for (const QByteArray &chunk : chunks) {
            // The count is taken before sending, so the wait looks for one more Received line
            // rather than any at all; an earlier chunk's line cannot satisfy it.
            const int before = log.count(prefix() + " Received", "logger");
            device.send(chunk);
            if (!QTest::qWaitFor([&] { return log.count(prefix() + " Received", "logger") > before; },
                                 longWait))
                return false;
        }
        return true;
    }

    InputSettings settings;
    Input input;
    Device device{Device::Tcp};
};

} // namespace

class tst_InConnection : public QObject
{
    Q_OBJECT
private slots:
    // Registers the relayer's types once, before any input is made.
    void initTestCase() { registerRelayerMetaTypes(); }

    // The summary of held-back lines comes 5 s after the first, unless a
    // test has shortened the delay.
    void summaryDelayIsFiveSeconds()
    {
        InConnection input(relayerNumber);
        // Only direct children are counted, so the single timer found is the input's own summary
        // timer.
        const auto timers = input.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(timers.size(), 1);
        QVERIFY(timers.at(0)->isSingleShot());
        QCOMPARE(timers.at(0)->interval(), 5000);
    }

    void slotsAreInvokableByName()
    {
        using T = ThreadedObject<InConnection>;
        // Slots are looked up by their normalized signatures, the form a call by name has to
        // match.
        QVERIFY(T::hasSlot("setConnectionAndProtocol(InConnection::InputSettings)"));
        QVERIFY(T::hasSlot("connectToDevice()"));
        QVERIFY(T::hasSlot("disconnectFromDevice()"));
        QVERIFY(T::hasSlot("deliveryResultSlot(qulonglong,bool)"));
        QVERIFY(T::hasSlot("outputReadySlot(bool)"));
        QVERIFY(InConnection::staticMetaObject.indexOfSignal("getGeneralDataSignal(GeneralData)") >= 0);
    }

    void setUpTextAndLifeLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("protocol");
        QTest::newRow("tcp surgard") << int(ConnectionType::Tcp) << int(ProtocolType::Surgard);
        QTest::newRow("udp dc09") << int(ConnectionType::Udp) << int(ProtocolType::Dc09);
        QTest::newRow("serial surgard") << int(ConnectionType::Serial) << int(ProtocolType::Surgard);
    }
    void setUpTextAndLifeLines()
    {
        QFETCH(int, type);
        QFETCH(int, protocol);
        LogCapture log;
        PtyPair pty;
        InputSettings s;
        QString transportText;
        if (type == ConnectionType::Tcp) {
            s = tcpSettings(0, protocol);
            s.connection.tcpRemotePort = 4501; // listened on when the local port is 0
            transportText = "Opening TCP server. Setup settings:\n\tAllowed device IP = 127.0.0.1\n"
                            "\tLocal endpoint = 127.0.0.1:4501\n";
        } else if (type == ConnectionType::Udp) {
            s = udpSettings(4502, protocol);
            transportText = "Opening Udp connection. Setup settings:\n\tBind port = 4502\n"
                            "\tLocal address = 127.0.0.1\n\tReplies are sent to each datagram's sender\n";
        } else {
            s = serialSettings(pty.slavePath(), protocol);
            // Parity, stop bits and data bits differ from one another, so each shows up in the
            // setup text with its own value.
            s.connection.parity = 2;
            s.connection.stopBits = 2;
            s.connection.dataBits = 7;
            transportText =
                QStringLiteral("Opening serial connection. Setup settings:\n\tPort name = %1\n"
                               "\tBaud rate = 9600\n\tParity = 2\n\tData bits = 7\n\tStop bits = 2\n")
                    .arg(pty.slavePath());
        }
        const QString protocolText =
            protocol == ProtocolType::Dc09 ? "Protocol: DC 09\n" : "Protocol: Surgard\n";
        {
            // The first input has a blank name and takes number 0; the second, made while the
            // first is alive, takes number 1.
            Input first;
            Input second;
            QVERIFY(first.setUp(tcpSettings(0, ProtocolType::Surgard, "  ")));
            // Waits for each setup to finish, so the log lines exist and the second input is
            // numbered after the first.
            first.barrier();
            QVERIFY(second.setUp(s));
            second.barrier();
            // Numbers come from the count of live inputs: the second is 1,
            // and a blank name leaves the number alone.
            QCOMPARE(
                log.countExact("Relayer 7.\nInput Connection 1 (Panel).\n " + transportText + protocolText,
                               "logger", spdlog::level::info),
                1);
            QVERIFY(log.contains("Relayer 7.\nInput Connection 0.\n Opening TCP server"));
            QVERIFY(log.count("IncomingConnection  id:0, thread: ", "logger", spdlog::level::trace) >= 2);
            second.destroy();
            first.destroy();
        }
        // Each input logs its destruction once, under its own number.
        QCOMPARE(log.count("~IncomingConnection  id:1, thread: ", "logger", spdlog::level::trace), 1);
        QCOMPARE(log.count("~IncomingConnection  id:0, thread: ", "logger", spdlog::level::trace), 1);
        // Both inputs had a codec and a connection, so neither destructor reports an empty one.
        QVERIFY2(!log.contains("is empty"), qPrintable(log.dump()));
        // The count went back to zero: a new input is number 0 again.
        Input third;
        QVERIFY(third.setUp(tcpSettings(0, ProtocolType::Surgard, "Again")));
        third.barrier();
        QVERIFY(log.contains("Input Connection 0 (Again)."));
    }

    void refusesBadTypeOrProtocol_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("missing");
        // Types 0 and 4 lie outside the known connection types, so neither a connection nor a
        // codec exists; for Egida, Ademco 685 and None only the codec is missing.
        QTest::newRow("type 0") << 0 << int(ProtocolType::Surgard)
                                << "Connection type of incoming connection is incorrect"
                                << int(RelayerEvent::InputTypeInvalid) << "both";
        QTest::newRow("type 4") << 4 << int(ProtocolType::Dc09)
                                << "Connection type of incoming connection is incorrect"
                                << int(RelayerEvent::InputTypeInvalid) << "both";
        QTest::newRow("egida") << int(ConnectionType::Tcp) << int(ProtocolType::Egida)
                               << "Unknown/non released protocol" << int(RelayerEvent::ProtocolUnknown)
                               << "codec";
        QTest::newRow("ademco") << int(ConnectionType::Tcp) << int(ProtocolType::Ademco685)
                                << "Unknown/non released protocol" << int(RelayerEvent::ProtocolUnknown)
                                << "codec";
        QTest::newRow("none") << int(ConnectionType::Tcp) << int(ProtocolType::None)
                              << "Unknown/non released protocol" << int(RelayerEvent::ProtocolUnknown)
                              << "codec";
    }
    void refusesBadTypeOrProtocol()
    {
        QFETCH(int, type);
        QFETCH(int, protocol);
        QFETCH(QString, error);
        QFETCH(int, event);
        QFETCH(QString, missing);
        LogCapture log;
        InputSettings s = tcpSettings(freeTcpPort(), protocol);
        s.connection.type = type;
        // The value sits in a shared_ptr copied into the lambda, so the callback never writes to a
        // destroyed local; -1 stands for no event reported.
        auto seen = std::make_shared<std::atomic<int>>(-1);
        s.eventCallback = [seen](int code) { seen->store(code); };
        Input input;
        QVERIFY(input.setUp(s));
        QVERIFY(input.start());
        QVERIFY(input.answer(1, true));
        input.barrier();
        // The reported event code matches the kind of failure in the row.
        QCOMPARE(seen->load(), event);
        QCOMPARE(log.countExact(error, "logger", spdlog::level::err), 1);
        // Without a codec nothing is started, so no port is opened.
        QVERIFY2(!log.contains("listening"), qPrintable(log.dump()));
        QVERIFY(!log.contains("Setup settings"));
        input.destroy();
        // The codec is missing in every row; the connection is missing only in the rows with a bad
        // type.
        QCOMPARE(log.countExact("~IncomingConnection(): mProtocolPtr is empty", "logger", spdlog::level::err),
                 1);
        QCOMPARE(
            log.countExact("~IncomingConnection(): mConnectionPtr is empty", "logger", spdlog::level::err),
            missing == "both" ? 1 : 0);
    }

    // Stream framing over TCP: the chunks go out one by one; the events that
    // come out, the first warning and how many later warnings were held back.
    void framing_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("accounts");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("suppressed");

        // A four-digit account gives the 21-byte message and an eight-digit one the 25-byte
        // message.
        const QByteArray m21 = surgard("1234");
        const QByteArray m25 = surgard("12345678");
        QTest::newRow("surgard 21 and 25 in one chunk")
            << int(ProtocolType::Surgard) << QList<QByteArray>{m21 + m25}
            << QList<QByteArray>{"1234", "12345678"} << QString() << 0;
        // Twenty bytes before DC4 are one too few, so that frame is dropped with a warning and the
        // message after it still comes through.
        QTest::newRow("surgard 20 bytes refused")
            << int(ProtocolType::Surgard)
            << QList<QByteArray>{"5011 18123E13001015" + QByteArray(1, DC4) + m21}
            << QList<QByteArray>{"1234"} << "invalid Surgard message length" << 0;
        QTest::newRow("surgard noise before message")
            << int(ProtocolType::Surgard) << QList<QByteArray>{"noise" + QByteArray(1, DC4), m21}
            << QList<QByteArray>{"1234"} << "invalid Surgard message length" << 0;
        // 26 bytes without DC4: the rest up to the next DC4 is dropped too.
        QTest::newRow("surgard 26 bytes then tail")
            << int(ProtocolType::Surgard)
            << QList<QByteArray>{QByteArray(26, 'x'), "5011 18" + QByteArray(1, DC4) + m25}
            << QList<QByteArray>{"12345678"} << "Surgard message exceeds 25 bytes; discarding until DC4" << 1;
        // A short fragment that is discarded must not eat a whole message after it.
        QTest::newRow("surgard long run then short tail")
            << int(ProtocolType::Surgard) << QList<QByteArray>{QByteArray(30, 'x'), QByteArray(1, DC4) + m21}
            << QList<QByteArray>{"1234"} << "Surgard message exceeds 25 bytes; discarding until DC4" << 1;

        const QByteArray d1 = dc09Event("0001", "1234");
        const QByteArray d2 = dc09Event("0002", "5678");
        QTest::newRow("dc09 two in one chunk") << int(ProtocolType::Dc09) << QList<QByteArray>{d1 + d2}
                                               << QList<QByteArray>{"1234", "5678"} << QString() << 0;
        // Bytes ahead of the LF that opens a DC-09 frame are dropped with one warning.
        QTest::newRow("dc09 noise before LF")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"\x01z" + d1} << QList<QByteArray>{"1234"}
            << "discarding bytes before DC-09 LF header" << 0;
        // Each of these headers is wrong in one way: length 0000, a first length digit other than
        // 0, and a CRC containing the non-hex G. In each, one further warning is held back.
        QTest::newRow("dc09 length 0000")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"\nABCD0000" + d1} << QList<QByteArray>{"1234"}
            << "invalid DC-09 length/CRC header" << 1;
        QTest::newRow("dc09 length not 0LLL")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"\nABCD1027" + d1} << QList<QByteArray>{"1234"}
            << "invalid DC-09 length/CRC header" << 1;
        QTest::newRow("dc09 CRC not hex")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"\nABCG0027" + d1} << QList<QByteArray>{"1234"}
            << "invalid DC-09 length/CRC header" << 1;
        // Each bad LF costs one byte: the LF right after is examined at once.
        QTest::newRow("dc09 bare LFs") << int(ProtocolType::Dc09) << QList<QByteArray>{"\n\n\n" + d1}
                                       << QList<QByteArray>{"1234"} << "invalid DC-09 length/CRC header" << 2;
        // Length 001E (30): byte 40 of the span is not CR.
        QTest::newRow("dc09 length does not end at CR")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"\nABCD001E" + QByteArray(30, 'b') + "X" + d1}
            << QList<QByteArray>{"1234"} << "DC-09 length does not end at CR" << 1;
        // A torn message must not hold the next one back, whatever length
        // its header claims.
        QTest::newRow("dc09 half message then whole")
            << int(ProtocolType::Dc09) << QList<QByteArray>{d1.left(20), d2} << QList<QByteArray>{"5678"}
            << "DC-09 length does not end at CR" << 1;
        // 0FFF claims 4095 bytes, far more than the torn header brings, yet the message in the
        // next chunk must still arrive.
        QTest::newRow("dc09 torn header claiming 4095")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"\nABCD0FFF\"ADM-CID\"00", d1}
            << QList<QByteArray>{"1234"} << "DC-09 length does not end at CR" << 1;
        QTest::newRow("dc09 no LF at all")
            << int(ProtocolType::Dc09) << QList<QByteArray>{"garbage", d1} << QList<QByteArray>{"1234"}
            << "DC-09 message has no LF header" << 0;
        // Waiting for a header or a body keeps the bytes for the next chunk.
        QTest::newRow("dc09 message across three chunks")
            << int(ProtocolType::Dc09) << QList<QByteArray>{d1.left(4), d1.mid(4, 20), d1.mid(24) + d2}
            << QList<QByteArray>{"1234", "5678"} << QString() << 0;
        // A CRC mismatch is the codec's to judge; the framing hands it over.
        QByteArray badCrc = d1;
        // Flips the second byte, the first CRC character after the LF, between 0 and 1 so that it
        // always differs; the framing still passes the frame on, and only the codec rejects it.
        badCrc[1] = badCrc[1] == '0' ? '1' : '0';
        QTest::newRow("dc09 bad CRC goes to the codec")
            << int(ProtocolType::Dc09) << QList<QByteArray>{badCrc + d2} << QList<QByteArray>{"5678"}
            << "Invalid or incomplete DC-09 message" << 0;
    }
    void framing()
    {
        QFETCH(int, protocol);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, accounts);
        QFETCH(QString, warning);
        QFETCH(int, suppressed);
        LogCapture log;
        TcpRig rig(protocol);
        QVERIFY(rig.start(log));
        QVERIFY(rig.sendChunks(log, chunks));
        // Waits for the expected count, then passes the barrier and compares again, so an extra
        // event that arrives late also fails.
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), accounts.size(), longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.size(), accounts.size());
        for (int i = 0; i < accounts.size(); ++i) {
            QCOMPARE(rig.input.events.at(i).account, accounts.at(i));
            // Ids start above zero and rise in arrival order.
            QVERIFY(rig.input.events.at(i).eventId > 0);
            if (i > 0)
                QVERIFY(rig.input.events.at(i).eventId > rig.input.events.at(i - 1).eventId);
        }
        // Counts warning lines with the prefix on every sink. One expected warning appears twice,
        // once on logger and once on the journal, so any other warning breaks the equality.
        const auto warningLines = [&] { return log.count(prefix() + " ", {}, spdlog::level::warn); };
        if (warning.isEmpty()) {
            QCOMPARE(warningLines(), 0);
        } else {
            QCOMPARE(log.countExact(prefix() + " " + warning, "logger", spdlog::level::warn), 1);
            QCOMPARE(log.countExact(prefix() + " " + warning, Log::journalName, spdlog::level::warn), 1);
            QCOMPARE(warningLines(), 2);
        }
        // No receipt before the output has spoken.
        QCOMPARE(rig.device.received(), QByteArray());
        rig.input.destroy();
        // Held-back warnings are counted in the summary written when the input is destroyed.
        if (suppressed == 0)
            QVERIFY(!log.contains("Input protection summary"));
        else
            QCOMPARE(log.countExact(summary(0, 0, 0, suppressed, 0), "logger", spdlog::level::warn), 1);
    }

    // A message split in two anywhere is submitted once, whole.
    void splitAnywhere_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("at");
        // The Surgard message is 21 bytes, so splits at 1 to 20 leave both halves non-empty.
        for (int at = 1; at < 21; ++at)
            QTest::addRow("surgard %d", at) << int(ProtocolType::Surgard) << at;
        const int size = dc09Event("0001", "1234").size();
        // The DC-09 splits fall right after the LF, inside and right after the four CRC
        // characters, inside and right after the length, one byte into the body, deeper in the
        // body, and just before the final CR.
        for (int at : {1, 4, 5, 8, 9, 10, 30, size - 2, size - 1})
            QTest::addRow("dc09 %d", at) << int(ProtocolType::Dc09) << at;
    }
    void splitAnywhere()
    {
        QFETCH(int, protocol);
        QFETCH(int, at);
        LogCapture log;
        TcpRig rig(protocol);
        QVERIFY(rig.start(log));
        const QByteArray m = protocol == ProtocolType::Dc09 ? dc09Event("0001", "1234") : surgard("1234");
        QVERIFY(rig.sendChunks(log, {m.left(at), m.mid(at)}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1, longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.size(), 1);
        QCOMPARE(rig.input.events.at(0).account, QByteArray("1234"));
        // Not a single warning on any sink: a split message must never look like a bad one.
        QVERIFY2(log.count("", {}, spdlog::level::warn) == 0, qPrintable(log.dump()));
    }

    void receiptsWaitForTheResult_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("surgard") << int(ProtocolType::Surgard);
        QTest::newRow("dc09") << int(ProtocolType::Dc09);
    }
    void receiptsWaitForTheResult()
    {
        QFETCH(int, protocol);
        LogCapture log;
        TcpRig rig(protocol);
        QVERIFY(rig.start(log));
        const bool dc09 = protocol == ProtocolType::Dc09;
        // The two DC-09 events carry different receiver and line parts, R12L3 and L0, so each
        // receipt has to echo its own.
        rig.device.send(dc09 ? dc09Event("0001", "1234", "R12L3") + dc09Event("0042", "ABCDEF", "L0")
                             : surgard("1234") + surgard("5678"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 2, longWait);
        const quint64 first = rig.input.events.at(0).eventId;
        const quint64 second = rig.input.events.at(1).eventId;
        // Ids given out by one input are consecutive.
        QCOMPARE(second, first + 1);
        rig.input.barrier();
        // Nothing is sent before a result arrives.
        QCOMPARE(rig.device.received(), QByteArray());
        // An id this input never gave out is some other input's business.
        QVERIFY(rig.input.answer(second + 1000, true));
        // The results come out of order: the second event is acknowledged before the first is
        // refused.
        QVERIFY(rig.input.answer(second, true));
        QVERIFY(rig.input.answer(first, false));
        // A second result for the same event finds nothing.
        QVERIFY(rig.input.answer(second, false));
        QVERIFY(rig.input.answer(first, true));
        // A third message, parsed after a fourth: its receipt is built from
        // what was stored with it, not from the codec's latest message.
        rig.device.send(dc09 ? dc09Event("0007", "4321", "R12L3") : surgard("4321"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 3, longWait);
        rig.device.send(dc09 ? dc09Event("0008", "8765", "L5") : surgard("8765"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 4, longWait);
        // Only the third event is answered; the fourth stays open, so nothing for it may appear.
        QVERIFY(rig.input.answer(rig.input.events.at(2).eventId, true));
        // Results are handled in order, so anything sent for the extra
        // results would sit before this last receipt.
        if (!dc09) {
            // ACK for the second event, NAK for the first, ACK for the third; the duplicate and
            // unknown results added nothing.
            QTRY_COMPARE_WITH_TIMEOUT(rig.device.received(), QByteArray() + ACK + NAK + ACK, longWait);
            return;
        }
        const QByteArray ack42 = dc09Frame("\"ACK\"0042L0#ABCDEF[]");
        const QByteArray ack07 = dc09Frame("\"ACK\"0007R12L3#4321[]");
        const int nakSize = 10 + 17 + 20; // frame + "NAK"0000R0L0A0[] + timestamp
        QTRY_VERIFY_WITH_TIMEOUT(rig.device.received().endsWith(ack07), longWait);
        const QByteArray got = rig.device.received();
        // The exact total size shows that nothing else slipped in around the three receipts.
        QCOMPARE(got.size(), ack42.size() + nakSize + ack07.size());
        QCOMPARE(got.left(ack42.size()), ack42);
        const QByteArray nak = got.mid(ack42.size(), nakSize);
        // Only the parts before the timestamp are fixed: the LF first, the CR last, and after the
        // nine header bytes the NAK body followed by the underscore that starts the timestamp.
        QVERIFY2(nak.startsWith('\n') && nak.endsWith('\r') && nak.mid(9).startsWith("\"NAK\"0000R0L0A0[]_"),
                 nak.constData());
    }

    void udpReceiptsGoToEachSender_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("reverse");
        QTest::newRow("surgard, results in order") << int(ProtocolType::Surgard) << false;
        QTest::newRow("surgard, results reversed") << int(ProtocolType::Surgard) << true;
        QTest::newRow("dc09, results reversed") << int(ProtocolType::Dc09) << true;
    }
    void udpReceiptsGoToEachSender()
    {
        QFETCH(int, protocol);
        QFETCH(bool, reverse);
        LogCapture log;
        const quint16 port = freeUdpPort();
        Input input;
        QVERIFY(input.setUp(udpSettings(port, protocol)));
        QVERIFY(input.start());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("UDP bound to"), longWait);
        const bool dc09 = protocol == ProtocolType::Dc09;
        Device a(Device::Udp);
        Device b(Device::Udp);
        QVERIFY(a.connectTo(port));
        QVERIFY(b.connectTo(port));
        // Each device sends one event from its own port, so the input has two senders to answer.
        QVERIFY(a.send(dc09 ? dc09Event("0011", "AAAA") : surgard("1111")));
        QVERIFY(b.send(dc09 ? dc09Event("0022", "BBBB") : surgard("2222")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 2, longWait);
        quint64 idA = 0;
        quint64 idB = 0;
        // The two devices race, so each event is matched to its sender by account rather than by
        // position.
        for (const GeneralData &e : input.events)
            (e.account == (dc09 ? "AAAA" : "1111") ? idA : idB) = e.eventId;
        // Both ids were found and they differ.
        QVERIFY(idA && idB && idA != idB);
        if (reverse) {
            QVERIFY(input.answer(idB, true));
            QVERIFY(input.answer(idA, false));
        } else {
            QVERIFY(input.answer(idA, false));
            QVERIFY(input.answer(idB, true));
        }
        // Once more from each device: any stray receipt would come before these.
        QVERIFY(input.answer(idA, true));
        QVERIFY(a.send(dc09 ? dc09Event("0012", "AAAA") : surgard("1111")));
        QVERIFY(b.send(dc09 ? dc09Event("0023", "BBBB") : surgard("2222")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 4, longWait);
        QVERIFY(input.answer(input.events.at(2).eventId, true));
        QVERIFY(input.answer(input.events.at(3).eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(a.datagrams().size(), 2, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(b.datagrams().size(), 2, longWait);
        if (dc09) {
            // A's first reply is a NAK frame with a timestamp, checked only up to the timestamp;
            // B's first reply is an exact ACK frame.
            QVERIFY2(a.datagrams().at(0).mid(9).startsWith("\"NAK\"0000R0L0A0[]_"),
                     a.datagrams().at(0).constData());
            QCOMPARE(b.datagrams().at(0), dc09Frame("\"ACK\"0022L0#BBBB[]"));
            const QByteArray lastA = dc09Frame("\"ACK\"0012L0#AAAA[]");
            const QByteArray lastB = dc09Frame("\"ACK\"0023L0#BBBB[]");
            QCOMPARE(a.datagrams().at(1), lastA);
            QCOMPARE(b.datagrams().at(1), lastB);
        } else {
            // Each receipt reaches the device that sent the event, whatever order the results came
            // in.
            QCOMPARE(a.datagrams(), (QList<QByteArray>{QByteArray(1, NAK), QByteArray(1, ACK)}));
            QCOMPARE(b.datagrams(), (QList<QByteArray>{QByteArray(1, ACK), QByteArray(1, ACK)}));
        }
    }

    // Supervision messages get ACK while the output can deliver and NAK while
    // it cannot, on TCP and UDP alike, and never become events.
    void supervisionAnsweredByOutputState_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("transport");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("ack"); // empty: an encrypted acknowledgement
        QTest::addColumn<QString>("line");
        const QString dc09Line = "DC-09 link test answered with ";
        QTest::newRow("Surgard heartbeat, TCP")
            << int(ProtocolType::Surgard) << int(ConnectionType::Tcp) << QByteArray() << heartbeat
            << QByteArray(1, ACK) << "Surgard receiver heartbeat answered with ";
        QTest::newRow("Surgard heartbeat, UDP")
            << int(ProtocolType::Surgard) << int(ConnectionType::Udp) << QByteArray() << heartbeat
            << QByteArray(1, ACK) << "Surgard receiver heartbeat answered with ";
        // The ACK keeps the link test's sequence and its receiver and line parts: R5L2 here, L0 in
        // the UDP row.
        QTest::newRow("DC-09 NULL, TCP")
            << int(ProtocolType::Dc09) << int(ConnectionType::Tcp) << QByteArray()
            << dc09Frame("\"NULL\"0000R5L2#1234[]") << dc09Frame("\"ACK\"0000R5L2#1234[]") << dc09Line;
        QTest::newRow("DC-09 NULL, UDP")
            << int(ProtocolType::Dc09) << int(ConnectionType::Udp) << QByteArray()
            << dc09Frame("\"NULL\"0000L0#1234[]") << dc09Frame("\"ACK\"0000L0#1234[]") << dc09Line;
        // Thirty-two hexadecimal characters.
        const QByteArray key = "0123456789ABCDEF0123456789ABCDEF";
        QTest::newRow("DC-09 *NULL, TCP") << int(ProtocolType::Dc09) << int(ConnectionType::Tcp) << key
                                          << encryptedLinkTest(key) << QByteArray() << dc09Line;
    }
    void supervisionAnsweredByOutputState()
    {
        QFETCH(int, protocol);
        QFETCH(int, transport);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, ack);
        QFETCH(QString, line);
        LogCapture log;
        const bool udp = transport == ConnectionType::Udp;
        InputSettings settings =
            udp ? udpSettings(freeUdpPort(), protocol) : tcpSettings(freeTcpPort(), protocol);
        settings.protocol.key = key;
        // Encryption is switched on exactly when a key is given.
        settings.protocol.encryption = !key.isEmpty();
        Input input;
        QVERIFY(input.setUp(settings));
        QVERIFY(input.start());
        Device device(udp ? Device::Udp : Device::Tcp);
        if (udp) {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("UDP bound to"), longWait);
            QVERIFY(device.connectTo(settings.connection.udpLocalPort));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP server listening on"), longWait);
            QVERIFY(device.connectTo(settings.connection.tcpLocalPort));
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(prefix() + " TCP client connected"), longWait);
        }
        // Clears earlier bytes, sends the message and waits for a reply. A DC-09 reply counts only
        // once it ends with CR, so a frame still arriving is not taken; the result is empty if
        // nothing came in time.
        auto exchange = [&]() {
            device.takeReceived();
            device.send(message);
            return QTest::qWaitFor(
                       [&] {
                           return !device.received().isEmpty() &&
                                  (protocol == ProtocolType::Surgard || device.received().endsWith('\r'));
                       },
                       longWait)
                       ? device.takeReceived()
                       : QByteArray();
        };

        // Nothing has told the input of a working output yet.
        QByteArray answer = exchange();
        if (protocol == ProtocolType::Surgard)
            QCOMPARE(answer, QByteArray(1, NAK));
        else
            QVERIFY2(answer.mid(9).startsWith("\"NAK\"0000R0L0A0[]_"), answer.constData());
        // The journal records the answer at debug level, naming NAK.
        QTRY_COMPARE_WITH_TIMEOUT(
            log.countExact(prefix() + " " + line + "NAK", Log::journalName, spdlog::level::debug), 1,
            longWait);

        // Tells the input that its output can deliver; from now on supervision gets ACK.
        QVERIFY(input.object.invoke("outputReadySlot", Q_ARG(bool, true)));
        answer = exchange();
        if (!ack.isEmpty()) {
            QCOMPARE(answer, ack);
        } else {
            // The encrypted ACK echoes the link test's sequence 0003 and account 1234.
            QVERIFY2(answer.mid(9).startsWith("\"*ACK\"0003L0#1234["), answer.constData());
            // Encrypted with the input's key.
            const int open = answer.indexOf('[');
            // Everything between the opening bracket and the final CR is the encrypted hex text:
            // size - open - 2 bytes from open + 1 leave out only the CR.
            const QByteArray hex = answer.mid(open + 1, answer.size() - open - 2);
            // Once decrypted, the text begins with the closing bracket and the underscore before
            // the timestamp.
            QVERIFY(Protocol_DC_09::decrypt(hex.constData(), hex.size(), key).startsWith("]_"));
        }
        QCOMPARE(log.countExact(prefix() + " " + line + "ACK", Log::journalName, spdlog::level::debug), 1);

        QVERIFY(input.object.invoke("outputReadySlot", Q_ARG(bool, false)));
        answer = exchange();
        // Either form of NAK is accepted, because the row decides which protocol answers.
        QVERIFY(answer == QByteArray(1, NAK) || answer.mid(9).startsWith("\"NAK\"0000R0L0A0[]_"));
        input.barrier();
        // Supervision never becomes an event and never fails to decode.
        QVERIFY(input.events.isEmpty());
        QCOMPARE(log.count("Invalid or incomplete"), 0);
    }

    // Link tests have a budget of their own per sender, apart from the
    // events' frame limit: one device's link tests cannot use that up.
    void linkTestsHaveABudgetOfTheirOwn()
    {
        LogCapture log;
        TcpRig rig(ProtocolType::Dc09);
        QVERIFY(rig.start(log));
        QVERIFY(rig.input.object.invoke("outputReadySlot", Q_ARG(bool, true)));
        const QByteArray linkTest = dc09Frame("\"NULL\"0000L0#1234[]");
        const QByteArray ack = dc09Frame("\"ACK\"0000L0#1234[]");
        // One chunk: every message of it falls into the same one-second window.
        rig.device.send(linkTest.repeated(InConnection::maxWindowMessages + 1));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("link test limit exceeded; discarding link tests without ACK"),
                                 longWait);
        rig.input.barrier();
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.received(), ack.repeated(InConnection::maxSupervisionPerSender),
                                  longWait);
        // The events' frame limit never fired.
        QCOMPARE(log.count("input frame limit exceeded"), 0);
    }

    void surgardBlankAccountIsRefused()
    {
        LogCapture log;
        TcpRig rig(ProtocolType::Surgard);
        QVERIFY(rig.start(log));
        QVERIFY(rig.input.object.invoke("outputReadySlot", Q_ARG(bool, true)));
        // Four spaces stand where the account belongs.
        rig.device.send(QByteArray("5011 18    E13001015") + char(0x14));
        // Refused at once with NAK, without waiting for any result.
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.received(), QByteArray(1, NAK), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(
            log.countExact(prefix() + " Protocol Surgard: blank account field; message refused",
                           Log::journalName, spdlog::level::warn),
            1, longWait);
        // The next good line is an event as usual.
        rig.device.send(surgard("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1, longWait);
        QCOMPARE(rig.input.events.at(0).account, QByteArray("1234"));
        // The good line has no answer yet, so the only byte received is still the NAK.
        QCOMPARE(rig.device.received(), QByteArray(1, NAK));
    }

    // The protocol settings reach the codec: the AES key for encrypted
    // DC-09 and the account conversion from decimal to hexadecimal.
    void protocolSettingsReachTheCodec()
    {
        LogCapture log;
        const QByteArray key = "000102030405060708090A0B0C0D0E0F";
        // An encrypted message as a device would send it.
        Protocol_DC_09 sender;
        QSignalSpy built(&sender, &Protocol::fromProtocolDataSignal);
        GeneralData event;
        event.account = "4321";
        event.qualifier = '1';
        event.setEventCode("130");
        event.setGroup("01");
        event.setZone("015");
        // Sequence 17 appears in the header as 0017.
        QVERIFY(sender.sendGeneralData(event, 17, key, true, false));
        QCOMPARE(built.count(), 1);
        const QByteArray encrypted = built.at(0).at(0).toByteArray();
        // The starred message type marks the message as encrypted.
        QVERIFY(encrypted.contains("\"*ADM-CID\"0017"));

        const quint16 port = freeUdpPort();
        InputSettings s = udpSettings(port, ProtocolType::Dc09);
        s.protocol.key = key;
        // With this setting the decimal account 4321 arrives as hexadecimal 10E1, since 4096 + 14
        // × 16 + 1 = 4321.
        s.protocol.accountDecToHex = true;
        Input input;
        QVERIFY(input.setUp(s));
        QVERIFY(input.start());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("UDP bound to"), longWait);
        Device device(Device::Udp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(encrypted));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 1, longWait);
        QCOMPARE(input.events.at(0).account, QByteArray("10E1")); // 4321 in hexadecimal
        QCOMPARE(input.events.at(0).eventCodeText(), QByteArray("130"));
        QVERIFY(input.answer(input.events.at(0).eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(device.datagrams().size(), 1, longWait);
        // The encrypted acknowledgement answers the header account as received.
        QVERIFY2(device.datagrams().at(0).contains("\"*ACK\"0017L0#4321["),
                 device.datagrams().at(0).constData());
    }

    // A key means encryption: a plain event is answered NAK with a warning
    // naming the sender, and an encrypted message that the input cannot open
    // is answered NAK and reported with the reason.
    void keyMeansEncryption_data()
    {
        QTest::addColumn<QByteArray>("inputKey");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("warning"); // %1: the sender's address and port
        const QByteArray key = "000102030405060708090A0B0C0D0E0F";
        const QByteArray other = "F0E0D0C0B0A090807060504030201000";
        const QByteArray plain = dc09Event("0005", "1234");
        QTest::newRow("plain event, input with a key")
            << key << plain << 0
            << "plain DC-09 event of account 1234 from %1 refused: this input has a key and accepts "
               "encrypted events only";
        QTest::newRow("encrypted with another key")
            << key << encryptedDc09Event(5, "1234", other) << 0
            << "Invalid or incomplete DC-09 message: it cannot be decrypted with this input's key";
        QTest::newRow("encrypted, input without a key")
            << QByteArray() << encryptedDc09Event(5, "1234", key) << 0
            << "Invalid or incomplete DC-09 message: it is encrypted and this input has no key";
        QTest::newRow("encrypted with the input's key")
            << key << encryptedDc09Event(5, "1234", key) << 1 << QString();
        QTest::newRow("plain event, input without a key") << QByteArray() << plain << 1 << QString();
    }
    void keyMeansEncryption()
    {
        QFETCH(QByteArray, inputKey);
        QFETCH(QByteArray, message);
        QFETCH(int, events);
        QFETCH(QString, warning);
        QVERIFY(!message.isEmpty());
        LogCapture log;
        const quint16 port = freeUdpPort();
        InputSettings s = udpSettings(port, ProtocolType::Dc09);
        s.protocol.key = inputKey;
        Input input;
        QVERIFY(input.setUp(s));
        QVERIFY(input.start());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("UDP bound to"), longWait);
        Device device(Device::Udp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(message));
        // Waits until the input has logged the datagram as received, then passes the barrier so
        // that its decision is made before the events are counted.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(prefix() + " Received"), longWait);
        input.barrier();
        QCOMPARE(input.events.size(), events);
        if (warning.isEmpty()) {
            // A successful row has no decoding complaint and no refusal line.
            QCOMPARE(log.count("Invalid or incomplete DC-09 message"), 0);
            QCOMPARE(log.count("refused"), 0);
        } else {
            // The device's local port is known only after it connects, so the address named in the
            // warning is formed here.
            const QString sender = QStringLiteral("127.0.0.1:%1").arg(device.localPort());
            QCOMPARE(
                log.countExact(prefix() + " " + warning.arg(sender), Log::journalName, spdlog::level::warn),
                1);
        }
        // Refused, the device hears so at once (a message it cannot open included).
        if (!warning.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(device.datagrams().size(), 1, longWait);
            QVERIFY2(device.datagrams().at(0).mid(9).startsWith("\"NAK\""),
                     device.datagrams().at(0).constData());
        }
    }

    // What the input's port does, reported as a PortState through the
    // settings' stateCallback: open, held by another program, not there;
    // a stop reports Stopped.
    void portStateIsReported_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("state");
        QTest::newRow("TCP free") << "tcp free" << int(PortState::Open);
        QTest::newRow("TCP held by another program") << "tcp held" << int(PortState::Busy);
        QTest::newRow("TCP on an address this host lacks") << "tcp foreign" << int(PortState::Missing);
        QTest::newRow("UDP free") << "udp free" << int(PortState::Open);
        QTest::newRow("UDP held by another program") << "udp held" << int(PortState::Busy);
        QTest::newRow("COM present") << "com present" << int(PortState::Open);
        QTest::newRow("COM missing") << "com missing" << int(PortState::Missing);
    }

    void portStateIsReported()
    {
        QFETCH(QString, port);
        QFETCH(int, state);
        LogCapture log;
        QTcpServer tcpHolder;
        QUdpSocket udpHolder;
        PtyPair pty;
        QTemporaryDir dir;
        InputSettings s;
        // A free port of the right kind; serial rows do not use it.
        const quint16 number = port.startsWith("udp") ? freeUdpPort() : freeTcpPort();
        if (port.startsWith("tcp")) {
            s = tcpSettings(number, ProtocolType::Surgard);
            if (port == "tcp held")
                QVERIFY(tcpHolder.listen(QHostAddress::LocalHost, number));
            if (port == "tcp foreign")
                s.connection.tcpLocalAddress = "192.0.2.1"; // documentation range: on no host
        } else if (port.startsWith("udp")) {
            s = udpSettings(number, ProtocolType::Surgard);
            // DontShareAddress keeps the input from binding the same port, which it reports as
            // Busy.
            if (port == "udp held")
                QVERIFY(udpHolder.bind(QHostAddress::LocalHost, number, QAbstractSocket::DontShareAddress));
        } else {
            // A path inside an empty temporary directory never exists, which gives Missing.
            s = serialSettings(port == "com present" ? pty.slavePath() : dir.path() + "/ttyNone",
                               ProtocolType::Surgard);
        }
        // The callback runs on the input's side, so the list is guarded by a mutex and kept in a
        // shared_ptr that the callback holds.
        struct States
        {
            QMutex lock;
            QList<int> list;
        };
        auto states = std::make_shared<States>();
        const auto seen = [states] {
            QMutexLocker locker(&states->lock);
            return states->list;
        };
        s.stateCallback = [states](int reported) {
            QMutexLocker locker(&states->lock);
            states->list << reported;
        };
        Input input;
        QVERIFY(input.setUp(s));
        input.barrier();
        // setUp alone reports no state.
        QVERIFY(seen().isEmpty()); // set up, not started
        QVERIFY(input.start());
        QTRY_COMPARE_WITH_TIMEOUT(seen(), QList<int>{state}, longWait);
        QVERIFY(input.stopDevice());
        input.barrier();
        // A stop adds Stopped after the state reported at start.
        QCOMPARE(seen(), (QList<int>{state, PortState::Stopped}));
    }

    // A COM input reports its port gone or back to the relayer manager once
    // each: missing at start, plugged in, unplugged; a stop reports nothing.
    void serialPortStateIsReported()
    {
        // A 100 ms reopen interval lets the input notice the port appear and vanish quickly; the
        // scope guard restores the default however the test ends.
        SerialConnection::setReopenInterval(100);
        const auto restore =
            qScopeGuard([] { SerialConnection::setReopenInterval(SerialConnection::reopenIntervalMs); });
        LogCapture log;
        QTemporaryDir dir;
        const QString path = dir.path() + "/ttyPanel";
        struct Codes
        {
            QMutex lock;
            QList<int> list;
        };
        auto codes = std::make_shared<Codes>();
        const auto seen = [codes] {
            QMutexLocker locker(&codes->lock);
            return codes->list;
        };
        InputSettings s = serialSettings(path, ProtocolType::Surgard);
        s.eventCallback = [codes](int code) {
            QMutexLocker locker(&codes->lock);
            codes->list << code;
        };
        // The port's state goes along: the page shows it on the input's row.
        auto states = std::make_shared<Codes>();
        s.stateCallback = [states](int state) {
            QMutexLocker locker(&states->lock);
            states->list << state;
        };
        const auto statesSeen = [states] {
            QMutexLocker locker(&states->lock);
            return states->list;
        };
        Input input;
        QVERIFY(input.setUp(s));
        QVERIFY(input.start());
        QTRY_COMPARE_WITH_TIMEOUT(seen(), QList<int>{RelayerEvent::InputLost}, longWait);
        auto pty = std::make_unique<PtyPair>();
        // A link with the missing port's name, pointing at a fresh pseudo-terminal, makes the port
        // appear.
        QVERIFY(QFile::link(pty->slavePath(), path));
        QTRY_COMPARE_WITH_TIMEOUT(seen(), (QList<int>{RelayerEvent::InputLost, RelayerEvent::InputRestored}),
                                  longWait);
        // The device's lines are events again.
        QTRY_COMPARE_WITH_TIMEOUT(pty->lineSettings().baudRate, 9600, longWait);
        QVERIFY(pty->write(surgard("1234")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 1, longWait);
        // Destroying the pseudo-terminal unplugs the port, which brings a third event, InputLost.
        pty.reset();
        QTRY_COMPARE_WITH_TIMEOUT(seen().size(), 3, longWait);
        QCOMPARE(seen().last(), int(RelayerEvent::InputLost));
        QVERIFY(input.stopDevice());
        input.barrier();
        input.destroy();
        // Stopping and destroying add no event code, while the state list does get Stopped.
        QCOMPARE(seen().size(), 3);
        QCOMPARE(statesSeen(),
                 (QList<int>{PortState::Missing, PortState::Open, PortState::Missing, PortState::Stopped}));
    }

    void resultAfterTcpReconnectSendsNothing()
    {
        LogCapture log;
        TcpRig rig(ProtocolType::Surgard);
        QVERIFY(rig.start(log));
        rig.device.send(surgard("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1, longWait);
        const quint64 stale = rig.input.events.at(0).eventId;
        // The first device goes away with its event unanswered.
        rig.device.close();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(prefix() + " TCP client disconnected; waiting for a client",
                                              Log::journalName, spdlog::level::info),
                                 longWait);
        Device again(Device::Tcp);
        QVERIFY(again.connectTo(rig.settings.connection.tcpLocalPort));
        QTRY_COMPARE_WITH_TIMEOUT(
            log.count(prefix() + " TCP client connected", "logger", spdlog::level::info), 2, longWait);
        // The stale result arrives after the reconnect; it belongs to the old client and must not
        // reach the new one.
        QVERIFY(rig.input.answer(stale, false));
        again.send(surgard("5678"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 2, longWait);
        QVERIFY(rig.input.answer(rig.input.events.at(1).eventId, true));
        // Results are handled in order: had the stale one sent a NAK, it
        // would have come first.
        QTRY_COMPARE_WITH_TIMEOUT(again.received(), QByteArray(1, ACK), longWait);
    }

    // A stop answers what the device still waits for; the late result of
    // that event finds nothing to answer after the restart.
    void stoppingAnswersPendingReceipts()
    {
        LogCapture log;
        const quint16 port = freeUdpPort();
        Input input;
        QVERIFY(input.setUp(udpSettings(port, ProtocolType::Surgard)));
        QVERIFY(input.start());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("UDP bound to"), longWait);
        Device device(Device::Udp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 1, longWait);
        // Stopping answers the open event with NAK straight away.
        QVERIFY(input.stopDevice());
        QTRY_COMPARE_WITH_TIMEOUT(device.datagrams().size(), 1, longWait);
        QCOMPARE(device.datagrams().at(0), QByteArray(1, NAK));
        // Restarted, the input binds the same port again.
        QVERIFY(input.start());
        input.barrier(); // bound again before the device sends
        // The event's result arrives late, after the restart.
        QVERIFY(input.answer(input.events.at(0).eventId, false));
        QVERIFY(device.send(surgard("5678")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 2, longWait);
        QVERIFY(input.answer(input.events.at(1).eventId, true));
        // Had the stale result been answered, its NAK would have come second.
        QTRY_COMPARE_WITH_TIMEOUT(device.datagrams().size(), 2, longWait);
        QCOMPARE(device.datagrams(), (QList<QByteArray>{QByteArray(1, NAK), QByteArray(1, ACK)}));
    }

    void serialInputAnswersOverThePort()
    {
        LogCapture log;
        PtyPair pty;
        QVERIFY(!pty.slavePath().isEmpty());
        Input input;
        QVERIFY(input.setUp(serialSettings(pty.slavePath(), ProtocolType::Surgard)));
        QVERIFY(input.start());
        input.barrier();
        const QByteArray m = surgard("123456");
        // Split over two writes, noise first.
        QVERIFY(pty.write("junk" + QByteArray(1, DC4) + m.left(9)));
        QVERIFY(pty.write(m.mid(9)));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 1, longWait);
        QCOMPARE(input.events.at(0).account, QByteArray("123456"));
        QVERIFY(input.answer(input.events.at(0).eventId, true));
        // Only the answer puts the ACK on the port.
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), QByteArray(1, ACK), longWait);
        // Closing the port drops what was pending.
        QVERIFY(pty.write(surgard("654321")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 2, longWait);
        // Stop and start while the second event is still unanswered.
        QVERIFY(input.stopDevice());
        QVERIFY(input.start());
        input.barrier(); // opening the port discards what waits in it
        // This result belongs to an event from before the restart, so nothing is written for it.
        QVERIFY(input.answer(input.events.at(1).eventId, true));
        QVERIFY(pty.write(surgard("777777")));
        QTRY_COMPARE_WITH_TIMEOUT(input.events.size(), 3, longWait);
        QVERIFY(input.answer(input.events.at(2).eventId, false));
        // ACK from the first event and NAK from the third; the second left no byte.
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), QByteArray() + ACK + NAK, longWait);
    }

    void transportErrorsAreWarnings()
    {
        LogCapture log;
        Input input;
        // A path in a directory that does not exist.
        QVERIFY(input.setUp(serialSettings("/nonexistent/ttyRelayer", ProtocolType::Surgard)));
        QVERIFY(input.start());
        // The failure to open comes out as a warning on the journal.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(prefix() + " Transport error: ", Log::journalName, spdlog::level::warn), longWait);
    }

    // A device can send anything: the input keeps running and answers the
    // next good message.
    void survivesGarbage_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("udp");
        QTest::newRow("surgard tcp") << int(ProtocolType::Surgard) << false;
        QTest::newRow("dc09 tcp") << int(ProtocolType::Dc09) << false;
        QTest::newRow("surgard udp") << int(ProtocolType::Surgard) << true;
        QTest::newRow("dc09 udp") << int(ProtocolType::Dc09) << true;
    }
    void survivesGarbage()
    {
        QFETCH(int, protocol);
        QFETCH(bool, udp);
        LogCapture log;
        // A fixed seed gives the same noise on every run.
        QRandomGenerator random(20261214);
        auto noise = [&random](int n) {
            QByteArray out(n, Qt::Uninitialized);
            for (char &c : out)
                c = char(random.bounded(256));
            return out;
        };
        const bool dc09 = protocol == ProtocolType::Dc09;
        // Half messages, headers that promise more, huge and empty chunks.
        const QByteArray good = dc09 ? dc09Event("0099", "9999") : surgard("9999");
        // Each item tries another way to mislead the framing: half a message, random bytes, 5000
        // LFs, a DC-09 header claiming 0FFF bytes, 300 DC4 bytes, a large random block, the first
        // 7 bytes of a message, an empty chunk and a short random tail.
        const QList<QByteArray> garbage = {good.left(good.size() / 2),
                                           noise(3000),
                                           QByteArray(5000, '\n'),
                                           "\nFFFF0FFF" + noise(100),
                                           QByteArray(300, DC4),
                                           noise(60000),
                                           good.left(7),
                                           QByteArray(),
                                           noise(20)};

        Input input;
        QList<GeneralData> &events = input.events;
        std::unique_ptr<Device> tcp;
        std::unique_ptr<Device> dgram;
        quint16 port = 0;
        if (udp) {
            port = freeUdpPort();
            QVERIFY(input.setUp(udpSettings(port, protocol)));
            QVERIFY(input.start());
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("UDP bound to"), longWait);
            dgram = std::make_unique<Device>(Device::Udp);
            QVERIFY(dgram->connectTo(port));
            for (const QByteArray &g : garbage)
                dgram->send(g);
            // More than a window can take, then a message.
            dgram->send(noise(65000));
            dgram->send(good);
        } else {
            port = freeTcpPort();
            QVERIFY(input.setUp(tcpSettings(port, protocol)));
            QVERIFY(input.start());
            QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP server listening on"), longWait);
            tcp = std::make_unique<Device>(Device::Tcp);
            QVERIFY(tcp->connectTo(port));
            for (const QByteArray &g : garbage)
                tcp->send(g);
            // One mebibyte of noise on TCP.
            tcp->send(noise(1 << 20));
        }
        input.barrier();
        const int before = events.size();
        // The device repeats an unanswered message, as real ones do, each
        // time in a new window: on a stream the first copy may be taken for
        // the tail of the garbage, and garbage still on its way may fill the
        // window again. The device repeats when half a second brings no event.
        const auto answered = [&] { return events.size() > before && events.last().account == "9999"; };
        // At most 20 repeats, each waiting up to half a second.
        for (int attempt = 0; attempt < 20 && !answered(); ++attempt) {
            passWindow();
            if (udp)
                QVERIFY(dgram->send(good));
            else
                tcp->send(good);
            (void)QTest::qWaitFor(answered, 500);
        }
        QVERIFY(answered());
        // The recovered event is answered, and its receipt must get through.
        QVERIFY(input.answer(events.last().eventId, true));
        const QByteArray receipt = dc09 ? dc09Frame("\"ACK\"0099L0#9999[]") : QByteArray(1, ACK);
        // On UDP the receipt has to be one of the datagrams received; on TCP it has to end the
        // received stream.
        if (udp)
            QTRY_VERIFY_WITH_TIMEOUT(dgram->datagrams().contains(receipt), longWait);
        else
            QTRY_VERIFY_WITH_TIMEOUT(tcp->received().endsWith(receipt), longWait);
        input.destroy();
        // Destroying the input writes the summary of what the protection discarded.
        QVERIFY(log.contains(prefix() + " Input protection summary: discarded ", {}, spdlog::level::warn));
    }
};

QTEST_GUILESS_MAIN(tst_InConnection)
#include "tst_InConnection.moc"
