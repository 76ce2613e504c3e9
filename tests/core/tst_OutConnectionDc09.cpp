/*
 * Runs DC-09 outputs through an OutputRunner against a LoopbackStation that frames on carriage
 * return and answers by policies built from the helpers here. header() reads the encryption mark,
 * sequence and account of a received frame with a regular expression, decode() feeds a frame to a
 * fresh Protocol_DC_09 and catches the event it emits, and timestampOf() reads the trailing
 * timestamp. ack, starAck, nak and duh build station answers with Protocol_DC_09::frame, so tests
 * can script receipts or inject them with station.send. cleanup resets Clock after each test
 * function.
 */
#include "core/Clock.h"
#include "core/OutConnection.h"
#include "core/RelayerTypes.h"
#include "protocol/Protocol_DC_09.h"
#include "support/DeliveryLedger.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/OutputRunner.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Upper bound in milliseconds for the QTRY_* waits; they return as soon as their condition holds.
constexpr int wait = 10000;
// Protocol key set on the encrypted output and used by starAck and decode, so both sides share it.
const QByteArray key = "000102030405060708090A0B0C0D0E0F";
// Start of the output log lines checked here: relayer 0, output 0, named Station.
const char *prefix = "Relayer 0. Outgoing connection 0 (Station).";

// Header fields of a frame; header() returns a default one, with empty sequence and account, when
// the frame does not match.
struct Header
{
    // True when the quoted message type starts with an asterisk.
    bool encrypted = false;
    QByteArray sequence;
    QByteArray account;
};

// Sequence and account of an ADM-CID frame as the station sees it.
Header header(const QByteArray &frame)
{
    // Matches a newline, eight hex digits, the quoted type with an optional leading asterisk
    // (group 1), a four-digit sequence (group 2), then L0# and the hex account (group 3) up to the
    // opening bracket.
    static const QRegularExpression re(R"(^\n[0-9A-F]{8}"(\*?)ADM-CID"([0-9]{4})L0#([0-9A-F]+)\[)");
    const auto m = re.match(QString::fromLatin1(frame));
    if (!m.hasMatch())
        return {};
    // Group 1 has length 1 only when the asterisk was there.
    return {m.capturedLength(1) == 1, m.captured(2).toLatin1(), m.captured(3).toLatin1()};
}

// Plain ACK echoing the sequence and account, with an empty bracket.
QByteArray ack(const QByteArray &sequence, const QByteArray &account)
{
    return Protocol_DC_09::frame("\"ACK\"" + sequence + "L0#" + account + "[]");
}

// Encrypted ACK: the bracket holds "]" plus the timestamp, encrypted with key; the output judges
// the timestamp's age.
QByteArray starAck(const QByteArray &sequence, const QByteArray &account, const QDateTime &time)
{
    return Protocol_DC_09::frame("\"*ACK\"" + sequence + "L0#" + account + "[" +
                                 Protocol_DC_09::encrypt("]" + Protocol_DC_09::timestampText(time), key));
}

// NAK with fixed sequence and account fields whose trailing timestamp carries the station's clock.
QByteArray nak(const QDateTime &stationTime)
{
    return Protocol_DC_09::frame("\"NAK\"0000R0L0A0[]" + Protocol_DC_09::timestampText(stationTime));
}

// DUH answer echoing the sequence and account.
QByteArray duh(const QByteArray &sequence, const QByteArray &account)
{
    return Protocol_DC_09::frame("\"DUH\"" + sequence + "L0#" + account + "[]");
}

LoopbackStation::Policy acknowledge()
{
    return [](const QByteArray &message) {
        // Echoes each message's own sequence and account, so every attempt is answered with a
        // matching ACK.
        const Header h = header(message);
        return LoopbackStation::Reply{ack(h.sequence, h.account), false};
    };
}

// The event inside a station-side frame, decrypted with `withKey` when needed.
GeneralData decode(const QByteArray &frame, const QByteArray &withKey = {})
{
    // A fresh codec per call, so no state carries over between frames.
    Protocol_DC_09 codec;
    codec.setKey(withKey);
    // toProtocolData reports the decoded event through getGeneralDataSignal, caught here; an empty
    // spy gives a default GeneralData.
    QSignalSpy spy(&codec, &Protocol::getGeneralDataSignal);
    codec.toProtocolData(frame);
    return spy.isEmpty() ? GeneralData() : spy.first().first().value<GeneralData>();
}

QDateTime timestampOf(const QByteArray &frame)
{
    // The timestamp sits after "]_" at the end of the frame, just before the carriage return, as
    // HH:mm:ss,MM-dd-yyyy.
    static const QRegularExpression re(R"(\]_(\d\d:\d\d:\d\d,\d\d-\d\d-\d{4})\r$)");
    const auto m = re.match(QString::fromLatin1(frame));
    if (!m.hasMatch())
        return {};
    QDateTime t = QDateTime::fromString(m.captured(1), "HH:mm:ss,MM-dd-yyyy");
    // The text carries no zone; marking it UTC lets secsTo against Clock::nowUtc compare like with
    // like.
    t.setTimeSpec(Qt::UTC);
    return t;
}

} // namespace

// DC-09 outputs: sequence numbers, receipt judgment, stream collection, encryption.
class tst_OutConnectionDc09 : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls cleanup after each test function, so Clock starts from its reset state in the
    // next one.
    void cleanup() { Clock::reset(); }

    void acknowledgedOverTcpWithRisingSequences()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        station.setPolicy(acknowledge());
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port(), ProtocolType::Dc09);
        // Shift 1 turns account 1111 into 1112, as decode shows below.
        s.objectNumberShift = 1;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        // E and R are checked below to go out as qualifiers 1 and 3.
        const quint64 a = runner.send("1111", "130", 'E');
        const quint64 b = runner.send("2222", "401", 'R');
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        const auto sent = station.payloads();
        QCOMPARE(sent.size(), 2);
        // Sequences rise from 0001 on the same link.
        QCOMPARE(header(sent.at(0)).sequence, QByteArray("0001"));
        QCOMPARE(header(sent.at(1)).sequence, QByteArray("0002"));
        const GeneralData first = decode(sent.at(0));
        QCOMPARE(first.account, QByteArray("1112"));
        QCOMPARE(first.qualifier, '1');
        QCOMPARE(first.eventCodeText(), QByteArray("130"));
        QCOMPARE(decode(sent.at(1)).qualifier, '3');
        QCOMPARE(log.count("Ignored"), 0);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A receipt for another sequence is not ours: the attempt keeps waiting for the right one.
    void staleSequenceIsIgnored()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        // Every answer names sequence 0007, which the event sent as 0001 does not match.
        station.setPolicy([](const QByteArray &message) {
            return LoopbackStation::Reply{ack("0007", header(message).account), false};
        });
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port(), ProtocolType::Dc09);
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        const QString ignored = QString(prefix) + " Ignored invalid, stale or unexpected DC-09 receipt";
        // One ignored receipt, and the event stays undecided.
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(ignored, "logger", spdlog::level::warn), 1, wait);
        QVERIFY(!ledger.has(a));
        // The right receipt, cut in two and after some noise, still counts.
        const QByteArray good = ack("0001", "1111");
        QVERIFY(station.send("noise" + good.left(12)));
        QVERIFY(station.send(good.mid(12)));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        QCOMPARE(station.payloads().size(), 1);
        // Neither the noise nor the split produced another ignored-receipt line.
        QCOMPARE(log.countExact(ignored, "logger"), 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void invalidReceiptHeaderIsDiscarded()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port(), ProtocolType::Dc09);
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads().size(), 1, wait);
        // Length 0 and a non-hexadecimal header: both thrown away, then a good receipt.
        QVERIFY(station.send("\n12340000xx\nZZZZ0010yy" + ack("0001", "1111")));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        // Each bad header is logged once in the journal, two in all, and the good ACK in the same
        // write still decides a.
        QCOMPARE(
            log.countExact(QString(prefix) + " DC-09: discarded invalid receipt header", Log::journalName),
            2);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // An encrypted output accepts "*ACK" only with a fresh timestamp.
    void encryptedStationAnswersStarAckWithTimestamp()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        station.setPolicy([](const QByteArray &message) {
            const Header h = header(message);
            // 41 s old: outside the window.
            return LoopbackStation::Reply{starAck(h.sequence, h.account, Clock::nowUtc().addSecs(-41)),
                                          false};
        });
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port(), ProtocolType::Dc09);
        s.protocol.encryption = true;
        s.protocol.key = key;
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111", "130");
        const QString ignored = QString(prefix) + " Ignored invalid, stale or unexpected DC-09 receipt";
        // The stale *ACK is ignored and a stays undecided.
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(ignored, "logger"), 1, wait);
        QVERIFY(!ledger.has(a));
        const QByteArray sent = station.payloads().first();
        // The event went out encrypted, and decodes with key to the same account and code.
        QVERIFY(header(sent).encrypted);
        const GeneralData event = decode(sent, key);
        QCOMPARE(event.account, QByteArray("1111"));
        QCOMPARE(event.eventCodeText(), QByteArray("130"));
        // A plain ACK to an encrypted event does not count either.
        QVERIFY(station.send(ack("0001", "1111")));
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(ignored, "logger"), 2, wait);
        // A *ACK stamped with the current time is accepted.
        QVERIFY(station.send(starAck("0001", "1111", Clock::nowUtc())));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // A NAK carries the station's clock; the repeat at once is stamped with it.
    void nakCorrectsTheClockAndRepeats()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        int seen = 0;
        station.setPolicy([&seen](const QByteArray &message) {
            const Header h = header(message);
            if (++seen == 1)
                return LoopbackStation::Reply{nak(Clock::nowUtc().addSecs(3600)), false};
            return LoopbackStation::Reply{ack(h.sequence, h.account), false};
        });
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port(), ProtocolType::Dc09);
        // Timestamps on, so each frame carries one that timestampOf can read.
        s.protocol.timestamp = true;
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        const auto sent = station.payloads();
        QCOMPARE(sent.size(), 2);
        // The repeat keeps sequence 0001.
        QCOMPARE(header(sent.at(1)).sequence, QByteArray("0001"));
        // The first frame is within a minute of now, the repeat about 3600 s ahead: the clock from
        // the NAK was taken over before repeating.
        const qint64 first = Clock::nowUtc().secsTo(timestampOf(sent.at(0)));
        const qint64 second = Clock::nowUtc().secsTo(timestampOf(sent.at(1)));
        QVERIFY2(qAbs(first) < 60, qPrintable(QString::number(first)));
        QVERIFY2(qAbs(second - 3600) < 60, qPrintable(QString::number(second)));
        QCOMPARE(log.countExact(QString(prefix) + " Security center returned DC-09 NAK for sequence 1",
                                Log::journalName, spdlog::level::warn),
                 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // "DUH": the station cannot take the message; no repeat, the next event goes on.
    void duhDropsTheHeadWithoutRepeat()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        station.setPolicy([](const QByteArray &message) {
            const Header h = header(message);
            // DUH for account 1111, ACK for any other.
            return LoopbackStation::Reply{
                h.account == "1111" ? duh(h.sequence, h.account) : ack(h.sequence, h.account), false};
        });
        OutputRunner runner(ledger);
        runner.setUp(tcpOutput(station.port(), ProtocolType::Dc09));
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111");
        const quint64 b = runner.send("2222");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        // Two payloads only: the DUH brought no repeat of 1111.
        QCOMPARE(station.payloads().size(), 2);
        QCOMPARE(
            log.countExact(QString(prefix) + " Security center returned DC-09 DUH for sequence 1", "logger"),
            1);
        // A DUH drop is not reported as a no-response give-up.
        QCOMPARE(log.count("No response after all send attempts"), 0);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void acknowledgedOverUdp()
    {
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Udp);
        station.setPolicy(acknowledge());
        OutputRunner runner(ledger);
        // Local port 0 for the output's UDP socket.
        runner.setUp(udpOutput(station.port(), 0, ProtocolType::Dc09));
        runner.start();
        const quint64 a = runner.send("1111");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        QCOMPARE(station.payloads().size(), 1);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    // Events the output cannot send are given up at once, and the next one goes on.
    void unsendableEventsAreGivenUp_data()
    {
        QTest::addColumn<QByteArray>("badKey");
        QTest::addColumn<QString>("line");
        // 130 is looked up as 1130 and replaced by 602, which has three digits and cannot be sent;
        // b (1140) is not in the table and goes out.
        QTest::newRow("three-digit replacement")
            << QByteArray() << QString(prefix) + " DC-09: replacement event code must contain four digits";
        // A four-character key cannot be used, so neither event is sent; the line names a's id.
        QTest::newRow("bad AES key") << QByteArray("1234")
                                     << QString(prefix) + " Invalid DC-09 event %1; event was not sent";
    }
    void unsendableEventsAreGivenUp()
    {
        QFETCH(QByteArray, badKey);
        QFETCH(QString, line);
        LogCapture log;
        DeliveryLedger ledger;
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator('\r');
        station.setPolicy(acknowledge());
        OutputRunner runner(ledger);
        OutputSettings s = tcpOutput(station.port(), ProtocolType::Dc09);
        if (!badKey.isEmpty()) {
            s.protocol.encryption = true;
            s.protocol.key = badKey;
        }
        runner.setUp(s);
        if (badKey.isEmpty())
            runner.loadTable({QJsonObject{{"isActive", true}, {"inCode", 1130}, {"outCode", 602}}});
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("TCP connected"), wait);
        const quint64 a = runner.send("1111", "130");
        const quint64 b = runner.send("2222", "140");
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a) && ledger.has(b), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(false));
        // b is delivered only in the replacement row.
        QCOMPARE(ledger.result(b), std::optional<bool>(badKey.isEmpty()));
        if (line.contains("%1"))
            line = line.arg(a);
        QCOMPARE(log.countExact(line, Log::journalName, spdlog::level::warn), 1);
        // One payload (b) in the replacement row, none with the bad key.
        QCOMPARE(station.payloads().size(), badKey.isEmpty() ? 1 : 0);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }
};

// QtTest's macro supplies main and runs without a GUI application object.
QTEST_GUILESS_MAIN(tst_OutConnectionDc09)
#include "tst_OutConnectionDc09.moc"
