/*
 * Tests the DC-09 codec end to end: framing and CRC, parsing of events and link tests with or
 * without AES encryption, the receipts it builds, and the receipts it judges for its own sent
 * events. Each slot drives a Protocol_DC_09 through its public calls and watches its signals with
 * QSignalSpy; the helper parse() collects what one toProtocolData call emits and logs. init pins
 * Clock to fixedNow so every time stamp and time window is deterministic, and cleanup restores it.
 * A second parser, byExpressions, restates the accepted grammar with regular expressions so that
 * randomized edits can be judged independently. JSON fixtures supply frames and receipts built by
 * other implementations.
 */
#include "core/Clock.h"
#include "protocol/Protocol_DC_09.h"
#include "protocol/aes/CAES128.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {
// key1 is the key the codec holds in most rows; key2 serves as a well-formed but wrong key, so a
// message or receipt made under one must fail to open under the other.
const QByteArray key1 = "0123456789ABCDEF0123456789ABCDEF";
const QByteArray key2 = "2B7E151628AED2A6ABF7158809CF4F3C";
// Every slot runs with Clock set to this instant by init, so ts(fixedNow) sits exactly at the
// codec's "now", and offsets such as addSecs(-41) land just outside the default window.
const QDateTime fixedNow(QDate(2026, 12, 14), QTime(4, 34, 18), Qt::UTC);
// The single diagnostic the codec logs for a frame it drops without an answer; several slots
// compare the whole diagnostics list to just this line.
const QString invalidMessage = "Invalid or incomplete DC-09 message";

QByteArray framed(const QByteArray &body)
{
    // The result is LF, four hex CRC digits, four hex length digits, the body and CR;
    // crcAndFraming shows that an empty body, or one over 4095 bytes, yields an empty array.
    return Protocol_DC_09::frame(body);
}

QByteArray ts(const QDateTime &t)
{
    // Produces the 20-character stamp with the month before the day, always in UTC whatever the
    // zone of `t`, so it matches what the codec writes from its UTC clock.
    return t.toUTC().toString("_HH:mm:ss,MM-dd-yyyy").toLatin1();
}

// AES-128 CBC with a zero vector and a chosen pad, as another implementation would build it.
QByteArray encryptWithPad(const QByteArray &pad, const QByteArray &text, const QByteArray &hexKey)
{
    // Pad, bar and text are encrypted together; callers choose pads with padFor, or whole-block
    // variants of it, so the plain text is a multiple of 16 bytes, as the quirk test asserts
    // before its own encryption.
    QByteArray plain = pad + '|' + text;
    const QByteArray keyBytes = QByteArray::fromHex(hexKey);
    AES::CAES128 aes;
    // The hex key gives 16 bytes only for 32 hex digits; key1 and key2 both have that length, so
    // every call here uses 128-bit AES.
    aes.SetKey(reinterpret_cast<const unsigned char *>(keyBytes.constData()), 16);
    auto *p = reinterpret_cast<unsigned char *>(plain.data());
    // Encrypts in place; the result is returned as upper-case hex, the form the codec expects
    // after '['.
    aes.EncryptCBC(p, p, size_t(plain.size()));
    return plain.toHex().toUpper();
}

QByteArray decryptHex(const QByteArray &hex, const QByteArray &hexKey)
{
    // The inverse of encryptWithPad: hex to bytes, decrypted in place, with pad and bar left in so
    // callers can inspect them.
    QByteArray plain = QByteArray::fromHex(hex);
    const QByteArray keyBytes = QByteArray::fromHex(hexKey);
    AES::CAES128 aes;
    aes.SetKey(reinterpret_cast<const unsigned char *>(keyBytes.constData()), 16);
    auto *p = reinterpret_cast<unsigned char *>(plain.data());
    aes.DecryptCBC(p, p, size_t(plain.size()));
    return plain;
}

// Pad length for `data` as the sender must choose it: 1 to 16 bytes, whole blocks in all.
QByteArray padFor(const QByteArray &data, char fill = 'x')
{
    // Example: data of 18 bytes plus the bar makes 19; 19 % 16 is 3, so the pad is 13 and pad, bar
    // and data fill 32 bytes. Data of 15 bytes gives 16 % 16 = 0 and a full 16-byte pad, never an
    // empty one.
    return QByteArray(16 - (data.size() + 1) % 16, fill);
}

// Builds an outgoing event. The defaults give the data block "130 01 015" of the example frames,
// and the qualifier is passed raw so the send side's mapping (E to 1, R to 3) can be checked.
GeneralData alarm(const QByteArray &account, char qualifier, const char *code = "130",
                  const char *group = "01", const char *zone = "015")
{
    GeneralData g;
    g.account = account;
    g.qualifier = qualifier;
    g.setEventCode(code);
    g.setGroup(group);
    g.setZone(zone);
    return g;
}

// Record of one toProtocolData call: how many times each signal fired, the first event and the
// first receipt when present, and every diagnostic text the codec logged.
struct Parsed
{
    int events = 0;
    int receipts = 0;
    int linkTests = 0;
    GeneralData data;
    QByteArray receipt;
    QStringList diagnostics;
};

Parsed parse(Protocol_DC_09 &codec, const QByteArray &frame)
{
    Parsed r;
    // The handler captures `r` by reference, so it must be cleared before returning; otherwise a
    // later call on the same codec would write into a destroyed local.
    codec.setLogHandler([&r](const char *text) { r.diagnostics << QString::fromUtf8(text); });
    QSignalSpy events(&codec, &Protocol::getGeneralDataSignal);
    QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
    QSignalSpy linkTests(&codec, &Protocol::linkTestSignal);
    // The spies are attached before the call because the codec emits during toProtocolData; only
    // the first emission of each signal is kept, and the counts show whether more came.
    codec.toProtocolData(frame);
    r.events = events.count();
    r.receipts = receipts.count();
    r.linkTests = linkTests.count();
    if (r.events)
        r.data = events.at(0).at(0).value<GeneralData>();
    if (r.receipts)
        r.receipt = receipts.at(0).at(0).toByteArray();
    codec.setLogHandler({});
    return r;
}

QByteArray bodyOf(const QByteArray &frame)
{
    // Strips the first nine bytes (LF, CRC, length) and the final CR. For the example frame
    // "\nBEB90027...\r" this leaves the 39-byte body.
    return frame.mid(9, frame.size() - 10);
}
// Frames and receipts made by independent DC-09 implementations.
QJsonObject loadFixtures(QString *error)
{
    // RELAYER_FIXTURES_DIR is a compile-time string literal pasted in front of the file name.
    const QString path = QStringLiteral(RELAYER_FIXTURES_DIR "/dc09_vectors.json");
    QFile file(path);
    // On a missing file the error is set and an empty object is returned; callers start with an
    // empty `error` and treat any text in it as failure.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "DC-09 interoperability data not found at " + path;
        return QJsonObject();
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A file that is not a JSON object, invalid JSON included, sets the parser's message but still
    // returns doc.object(), which is then empty.
    if (!doc.isObject())
        *error = path + ": " + parseError.errorString();
    return doc.object();
}

QByteArray jsonBytes(const QJsonValue &v)
{
    // A missing or non-string value becomes an empty array.
    return v.toString().toLatin1();
}

// What the parser must accept, written with the expressions that define the
// message, as an independent reference for the hand-written scanner.
struct ByExpressions
{
    // Verdict of the reference parser. Invalid means dropped without an answer; the other three
    // mirror the signal or receipt the codec gives.
    enum Kind
    {
        Invalid,
        Event,
        LinkTest,
        Refused, // encrypted, but not to be taken: answered NAK
    };
    Kind kind = Invalid;
    DC09Data data;
};

ByExpressions byExpressions(const QByteArray &frame, const QByteArray &key)
{
    // One pattern serves both kinds, with %1 filled by the id: an optional '*' for encryption, a
    // four-digit sequence, an optional R of 1 to 6 hex digits, a required L of 1 to 6, an account
    // of 3 to 16 hex digits, then '['. \A anchors it at the start of the body.
    static const QString idle =
        "\\A\"(\\*?%1)\"([0-9]{4})(?:R([0-9A-Fa-f]{1,6}))?L([0-9A-Fa-f]{1,6})#([0-9A-Fa-f]{3,16})\\[";
    static const QRegularExpression eventHeader(idle.arg("ADM-CID")), linkHeader(idle.arg("NULL"));
    // The ADM-CID data block: the account again, qualifier 1, 3 or 6, a three-digit event, a
    // two-digit group and a three-digit zone, separated by single spaces, then the closing
    // bracket.
    static const QRegularExpression eventData(
        "\\A#([0-9A-Fa-f]{3,16})\\|([136])([0-9]{3}) ([0-9]{2}) ([0-9]{3})\\]");
    static const QRegularExpression eventTime(
        "\\[H_([0-9]{2}):([0-9]{2}):([0-9]{2}),([0-9]{2})-([0-9]{2})-([0-9]{4})\\]");
    ByExpressions r;
    int start = 0, length = 0;
    // Framing (CRC, length, LF and CR) is checked by the codec's own checkFrame, so only the
    // body's grammar is restated here; start and length locate the body inside the frame.
    if (!Protocol_DC_09::checkFrame(frame, start, length))
        return r;
    const QString body = QString::fromLatin1(frame.mid(start, length));
    auto copy = [](auto &field, const QString &text) {
        const QByteArray bytes = text.toLatin1();
        // Copies at most sizeof field bytes into the fixed char arrays of DC09Data and writes no
        // terminator, so a longer capture is cut to the field's size and the rest of the field
        // stays as constructed.
        std::memcpy(field, bytes.constData(), size_t(qMin(int(sizeof field), bytes.size())));
    };
    auto rest = [&key](const QString &text, bool encrypted) {
        const QByteArray bytes = text.toLatin1();
        // Encrypted text is the hex after '[', decrypted with the same key the codec gets; plain
        // text is used as it stands.
        return encrypted ? QString::fromLatin1(Protocol_DC_09::decrypt(bytes.constData(), bytes.size(), key))
                         : text;
    };
    auto header = [&](const QRegularExpressionMatch &m, const char *id) {
        // CRC and length come straight from the frame: four CRC digits at offset 1, and the
        // length's last three digits at offset 6, skipping its leading zero, so the example's
        // "0027" is stored as "027".
        copy(r.data.crc, QString::fromLatin1(frame.mid(1, 4)));
        copy(r.data.length, QString::fromLatin1(frame.mid(6, 3)));
        r.data.encrypted = m.captured(1).startsWith('*');
        copy(r.data.id, QString::fromLatin1(id));
        copy(r.data.sequence, m.captured(2));
        copy(r.data.receiver, m.captured(3));
        copy(r.data.linePrefix, m.captured(4));
        copy(r.data.account, m.captured(5));
    };
    // The stamp may sit anywhere after the data, so the search is unanchored and each hit is
    // validated with the codec's own parseTimestamp.
    static const QRegularExpression stamp("_[0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{2}-[0-9]{2}-[0-9]{4}");
    // An encrypted message's time stamp: the first valid one after `from`, within 40 s before to 20 s after.
    auto timely = [](const QString &text, int from) {
        // Only the first stamp that parses as a valid time decides; a well-formed but impossible
        // one, such as hour 24, is skipped and the search goes on. With no valid stamp the result
        // is false.
        for (QRegularExpressionMatchIterator it = stamp.globalMatch(text, from); it.hasNext();) {
            const QByteArray found = it.next().captured(0).toLatin1();
            const QDateTime t = Protocol_DC_09::parseTimestamp(found.constData(), found.size());
            if (t.isValid()) {
                // ahead is positive when the stamp is later than the clock. The bounds are the
                // codec's default window of 40 s behind and 20 s ahead, since byExpressions never
                // changes the window.
                const qint64 ahead = Clock::nowUtc().secsTo(t);
                return ahead >= -40 && ahead <= 20;
            }
        }
        return false;
    };
    const QRegularExpressionMatch e = eventHeader.match(body);
    if (e.hasMatch()) {
        const bool encrypted = e.captured(1).startsWith('*');
        const QString text = rest(body.mid(e.capturedEnd(0)), encrypted);
        const QRegularExpressionMatch d = eventData.match(text);
        // An encrypted event is refused, and so answered NAK, when its decrypted data does not
        // fit, when the inner account differs from the header's ignoring case, or when no timely
        // stamp follows the data block.
        if (encrypted && (!d.hasMatch() || d.captured(1).compare(e.captured(5), Qt::CaseInsensitive) != 0 ||
                          !timely(text, d.capturedEnd(0)))) {
            r.kind = ByExpressions::Refused;
            return r;
        }
        // A plain event whose data block fails falls through to the link-test check, which cannot
        // match an ADM-CID header, so it ends Invalid.
        if (d.hasMatch()) {
            r.kind = ByExpressions::Event;
            header(e, "ADM-CID");
            copy(r.data.dataAccount, d.captured(1));
            r.data.qualifier = d.captured(2).toInt();
            copy(r.data.eventCode, d.captured(3));
            copy(r.data.group, d.captured(4));
            copy(r.data.zone, d.captured(5));
            // The [H_...] element is searched for only after the data block and unanchored, so
            // bytes between them are allowed, as in the seed with "xx"; when it is absent the time
            // fields stay empty.
            const QRegularExpressionMatch t = eventTime.match(text, d.capturedEnd(0));
            if (t.hasMatch()) {
                copy(r.data.hour, t.captured(1));
                copy(r.data.minute, t.captured(2));
                copy(r.data.second, t.captured(3));
                copy(r.data.month, t.captured(4));
                copy(r.data.day, t.captured(5));
                copy(r.data.year, t.captured(6));
            }
            return r;
        }
    }
    const QRegularExpressionMatch l = linkHeader.match(body);
    if (!l.hasMatch())
        return r;
    const bool encrypted = l.captured(1).startsWith('*');
    const QString text = rest(body.mid(l.capturedEnd(0)), encrypted);
    // An encrypted link test needs ']' first in its decrypted text and a timely stamp after it; a
    // plain one needs only ']' first, so a plain stamp after it is accepted without being checked.
    if (encrypted && (!text.startsWith(']') || !timely(text, 1))) {
        r.kind = ByExpressions::Refused;
    } else if (text.startsWith(']')) {
        r.kind = ByExpressions::LinkTest;
        header(l, "NULL");
    }
    return r;
}
} // namespace

class tst_Protocol_DC_09 : public QObject
{
    Q_OBJECT
private slots:
    // The codec reads its time through Clock, so pinning it here makes the codec's now equal
    // fixedNow, from which the expected stamps and receipts are built.
    void init() { Clock::setCurrentUtc(fixedNow); }
    void cleanup() { Clock::reset(); }

    void crcAndFraming()
    {
        // A fixed check value for the nine ASCII digits, then an exhaustive comparison against a
        // reference loop.
        QCOMPARE(Protocol_DC_09::crc16("123456789", 9), quint16(0xBB3D));
        // Every length, against the bit-by-bit definition (reflected 0x8005, initial 0, no final XOR).
        QByteArray data;
        for (int n = 0; n < 70; ++n) {
            // Reference CRC bit by bit: XOR the byte into the low bits, then eight right shifts,
            // XORing 0xA001 whenever the dropped bit was 1. Lengths 0 through 69 are covered,
            // because data grows by one byte after each check.
            quint16 expected = 0;
            for (char byte : data) {
                expected ^= quint8(byte);
                for (int bit = 0; bit < 8; ++bit)
                    expected = (expected & 1) ? quint16((expected >> 1) ^ 0xA001) : quint16(expected >> 1);
            }
            QCOMPARE(Protocol_DC_09::crc16(data.constData(), data.size()), expected);
            // n * 37 + 11 only makes the bytes vary; the char cast wraps them over the whole byte
            // range, values above 127 included.
            data.append(char(n * 37 + 11));
        }
        const QByteArray body = "\"ADM-CID\"0001L0#1234[#1234|1130 01 015]";
        // Hex 27 is 39, the body's length; the CRC digits are upper case.
        QCOMPARE(framed(body), "\nBEB90027" + body + "\r");
        QCOMPARE(framed(QByteArray()), QByteArray());
        const QByteArray longest = framed(QByteArray(4095, 'a'));
        // 4095 body bytes plus LF, eight header digits and CR make 4105; the length field reads
        // "0FFF", and one byte more is refused.
        QCOMPARE(longest.size(), 4105);
        QCOMPARE(longest.mid(5, 4), QByteArray("0FFF"));
        QCOMPARE(framed(QByteArray(4096, 'a')), QByteArray());
    }

    void parsesExampleAndAcknowledges()
    {
        Protocol_DC_09 codec;
        const Parsed r = parse(codec, framed("\"ADM-CID\"0001L0#1234[#1234|1130 01 015]"));
        QCOMPARE(r.events, 1);
        QCOMPARE(r.receipts, 0); // acknowledging is the owner's decision
        QVERIFY(r.diagnostics.isEmpty());
        QCOMPARE(r.data.account, QByteArray("1234"));
        QCOMPARE(r.data.qualifier, '1');
        QCOMPARE(r.data.eventCodeText(), QByteArray("130"));
        QCOMPARE(r.data.groupText(), QByteArray("01"));
        QCOMPARE(r.data.zoneText(), QByteArray("015"));
        // An event without an R element, and with L0, leaves receiver and line at GeneralData's
        // defaults, not at the frame's values.
        QCOMPARE(r.data.receiverText(), GeneralData().receiverText());
        QCOMPARE(r.data.line, GeneralData().line);

        // currentData keeps the parsed header as raw text, and sendAck later echoes it.
        const DC09Data d = codec.currentData();
        QCOMPARE(DC09Data::text(d.crc), QByteArray("BEB9"));
        QCOMPARE(DC09Data::text(d.length), QByteArray("027"));
        QCOMPARE(DC09Data::text(d.id), QByteArray("ADM-CID"));
        QCOMPARE(DC09Data::text(d.sequence), QByteArray("0001"));
        QCOMPARE(DC09Data::text(d.receiver), QByteArray());
        QCOMPARE(DC09Data::text(d.linePrefix), QByteArray("0"));
        QCOMPARE(DC09Data::text(d.dataAccount), QByteArray("1234"));
        QCOMPARE(d.qualifier, 1);
        QVERIFY(!d.encrypted);

        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        codec.sendAck();
        QCOMPARE(receipts.count(), 1);
        // The ACK repeats the event's sequence, L and account with an empty data block and a CRC
        // of its own.
        QCOMPARE(receipts.at(0).at(0).toByteArray(), framed("\"ACK\"0001L0#1234[]"));
    }

    // Messages that do not parse are dropped without an answer, except an
    // encrypted one that cannot be opened: its device waits for a receipt.
    void rejectsMalformedMessages_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("nak");
        const QByteArray good = framed("\"ADM-CID\"0001L0#1234[#1234|1130 01 015]");
        // Replaces one byte of the good frame. Offsets count from the LF: 1 to 4 are the CRC
        // digits and 5 to 8 the length, so with(8, '8') turns "0027" into "0028", one more than
        // the body.
        auto with = [&good](int at, char c) {
            QByteArray f = good;
            f[at] = c;
            return f;
        };
        QTest::newRow("CRC digit changed") << with(4, '8') << QByteArray() << false;
        QTest::newRow("length one too large") << with(8, '8') << QByteArray() << false;
        QTest::newRow("no final CR") << good.left(good.size() - 1) << QByteArray() << false;
        QTest::newRow("LF missing") << good.mid(1) << QByteArray() << false;
        QTest::newRow("length 0000") << QByteArray("\n00000000\r") << QByteArray() << false;
        QTest::newRow("length not led by 0") << with(5, '1') << QByteArray() << false;
        QTest::newRow("non-hex CRC") << with(1, 'G') << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
        QTest::newRow("LF CR") << QByteArray("\n\r") << QByteArray() << false;
        QTest::newRow("link test with data")
            << framed("\"NULL\"0000L0#1234[#1234|1130 01 015]") << QByteArray() << false;
        QTest::newRow("link test without account") << framed("\"NULL\"0000L0[]") << QByteArray() << false;
        QTest::newRow("link test, lower case") << framed("\"null\"0000L0#1234[]") << QByteArray() << false;
        QTest::newRow("SIA-DCS") << framed("\"SIA-DCS\"0009L0#1234[#1234|NBA015]") << QByteArray() << false;
        QTest::newRow("no L element")
            << framed("\"ADM-CID\"0007#1234[#1234|1130 01 015]") << QByteArray() << false;
        QTest::newRow("seven-digit receiver")
            << framed("\"ADM-CID\"0001R1234567L0#1234[#1234|1130 01 015]") << QByteArray() << false;
        QTest::newRow("qualifier 2") << framed("\"ADM-CID\"0001L0#1234[#1234|2130 01 015]") << QByteArray()
                                     << false;
        QTest::newRow("data block unclosed")
            << framed("\"ADM-CID\"0001L0#1234[#1234|1130 01 015") << QByteArray() << false;
        QTest::newRow("lower-case id")
            << framed("\"adm-cid\"0001L0#1234[#1234|1130 01 015]") << QByteArray() << false;
        // 48 zero hex digits decrypt to something without a valid data block, so the message is
        // refused and answered NAK.
        QTest::newRow("48 hex digits")
            << framed("\"*ADM-CID\"0008L0#1234[" + QByteArray(48, '0') + "]") << key1 << true;
        QTest::newRow("encrypted, nothing after [") << framed("\"*ADM-CID\"0008L0#1234[") << key1 << true;
        QTest::newRow("encrypted, non-hex")
            << framed("\"*ADM-CID\"0008L0#1234[" + QByteArray(31, '0') + "X") << key1 << true;
        const QByteArray data = "#1234|1130 01 015]";
        // A well-formed cipher under key1; the rows after it vary only the key the codec holds, so
        // any key failure must be answered like an undecodable message.
        const QByteArray cipher = encryptWithPad(padFor(data), data, key1);
        QTest::newRow("encrypted, no key")
            << framed("\"*ADM-CID\"0001L0#1234[" + cipher) << QByteArray() << true;
        QTest::newRow("encrypted, key too short")
            << framed("\"*ADM-CID\"0001L0#1234[" + cipher) << key1.left(31) << true;
        QTest::newRow("encrypted, key not hex")
            << framed("\"*ADM-CID\"0001L0#1234[" + cipher) << QByteArray(key1).replace('A', 'Z') << true;
        QTest::newRow("encrypted, wrong key") << framed("\"*ADM-CID\"0001L0#1234[" + cipher) << key2 << true;
        // 32 hex digits that decrypt to noise with no '|' after the pad.
        QTest::newRow("encrypted, no bar")
            << framed("\"*ADM-CID\"0001L0#1234[" + QByteArray(32, 'A')) << key1 << true;
    }
    void rejectsMalformedMessages()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, key);
        Protocol_DC_09 codec;
        codec.setKey(key);
        // A good message first fills the stored record, so the comparison at the end proves that a
        // rejected frame leaves it untouched.
        QCOMPARE(parse(codec, framed("\"ADM-CID\"0001L0#1234[#1234|1130 01 015]")).events, 1);
        const DC09Data before = codec.currentData();
        const Parsed r = parse(codec, frame);
        QCOMPARE(r.events, 0);
        QFETCH(bool, nak);
        QCOMPARE(r.receipts, nak ? 1 : 0);
        if (nak)
            QCOMPARE(bodyOf(r.receipt), "\"NAK\"0000R0L0A0[]" + ts(fixedNow));
        QCOMPARE(r.linkTests, 0);
        QCOMPARE(r.diagnostics, QStringList{invalidMessage});
        QCOMPARE(codec.currentData(), before);
    }

    // An encrypted event must carry a time stamp within the window around our
    // clock and name the header's account inside: otherwise it may be a
    // replay or a forgery, and is answered NAK with our time.
    void encryptedEventsAreJudgedByTimeAndAccount_data()
    {
        QTest::addColumn<QByteArray>("headerAccount");
        QTest::addColumn<QByteArray>("text"); // encrypted after the pad
        QTest::addColumn<int>("before");      // the input's window
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("refusal"); // empty: taken
        // A data block followed by a stamp `secs` away from fixedNow; negative values lie in the
        // past.
        const auto off = [](qint64 secs) { return "#1234|1130 01 015]" + ts(fixedNow.addSecs(secs)); };
        // The diagnostic expected when the stamp falls outside; `before` and `after` are the
        // window in use, which the rows also pass to setTimeWindow.
        const auto outside = [](const char *stamp, const char *how, int before, int after) {
            return QStringLiteral(
                       "DC-09: encrypted message's time stamp %1 is %2 our time 04:34:18,12-14-2026, "
                       "outside the window of %3 s before to %4 s after; answered NAK with our time")
                .arg(QLatin1String(stamp), QLatin1String(how))
                .arg(before)
                .arg(after);
        };
        const QByteArray a = "1234";
        QTest::newRow("now") << a << off(0) << 40 << 20 << QString();
        // The bounds are inclusive: 40 s behind and 20 s ahead are taken, 41 and 21 are refused.
        QTest::newRow("40 s old") << a << off(-40) << 40 << 20 << QString();
        QTest::newRow("41 s old") << a << off(-41) << 40 << 20
                                  << outside("04:33:37,12-14-2026", "41 s behind", 40, 20);
        QTest::newRow("20 s ahead") << a << off(20) << 40 << 20 << QString();
        QTest::newRow("21 s ahead") << a << off(21) << 40 << 20
                                    << outside("04:34:39,12-14-2026", "21 s ahead of", 40, 20);
        QTest::newRow("10 minutes old")
            << a << off(-600) << 40 << 20 << outside("04:24:18,12-14-2026", "600 s behind", 40, 20);
        QTest::newRow("10 minutes ahead")
            << a << off(600) << 40 << 20 << outside("04:44:18,12-14-2026", "600 s ahead of", 40, 20);
        QTest::newRow("a day old") << a << off(-86400) << 40 << 20
                                   << outside("04:34:18,12-13-2026", "86400 s behind", 40, 20);
        // Widening one side of the window moves only that side's bound; the other keeps its
        // default.
        QTest::newRow("10 minutes old, window of 600 s") << a << off(-600) << 600 << 20 << QString();
        QTest::newRow("10 minutes ahead, window of 600 s after") << a << off(600) << 40 << 600 << QString();
        QTest::newRow("no time stamp") << a << QByteArray("#1234|1130 01 015]") << 40 << 20
                                       << "DC-09: encrypted message without a time stamp; answered NAK";
        // A stamp missing its last digit no longer counts as a stamp, so it gives the same refusal
        // as no stamp at all.
        QTest::newRow("time stamp cut") << a << off(0).chopped(1) << 40 << 20
                                        << "DC-09: encrypted message without a time stamp; answered NAK";
        // The [H_...] element holds a time but is not the message's stamp; the stamp after it is
        // the one judged.
        QTest::newRow("after an event-time element")
            << a << "#1234|1130 01 015][H_04:34:18,12-14-2026]" + ts(fixedNow) << 40 << 20 << QString();
        QTest::newRow("header account differs")
            << QByteArray("9999") << off(0) << 40 << 20
            << "DC-09: header account 9999 differs from the encrypted account 1234; answered NAK";
        // The inner account "12AB" and the header's "12ab" differ only in case, which is accepted.
        QTest::newRow("header account in lower case")
            << QByteArray("12ab") << "#12AB|1130 01 015]" + ts(fixedNow) << 40 << 20 << QString();
    }
    void encryptedEventsAreJudgedByTimeAndAccount()
    {
        QFETCH(QByteArray, headerAccount);
        QFETCH(QByteArray, text);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, refusal);
        Protocol_DC_09 codec;
        codec.setKey(key1);
        // Sets the window for this codec only; the expected refusal texts quote the same values.
        codec.setTimeWindow(before, after);
        const QByteArray frame =
            framed("\"*ADM-CID\"0003L0#" + headerAccount + "[" + encryptWithPad(padFor(text), text, key1));
        const Parsed r = parse(codec, frame);
        if (refusal.isEmpty()) {
            QCOMPARE(r.events, 1);
            QCOMPARE(r.receipts, 0);
            QVERIFY2(r.diagnostics.isEmpty(), qPrintable(r.diagnostics.join('\n')));
            return;
        }
        QCOMPARE(r.events, 0);
        QCOMPARE(r.diagnostics, QStringList{refusal});
        QCOMPARE(r.receipts, 1);
        QCOMPARE(bodyOf(r.receipt), "\"NAK\"0000R0L0A0[]" + ts(fixedNow));
    }

    void acknowledgementEchoesTheHeader_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("ack");
        QTest::newRow("receiver and line") << QByteArray("\"ADM-CID\"0123R12L3#5678[#5678|3570 00 123]")
                                           << QByteArray("\"ACK\"0123R12L3#5678[]");
        QTest::newRow("no receiver") << QByteArray("\"ADM-CID\"0123L3#5678[#5678|3570 00 123]")
                                     << QByteArray("\"ACK\"0123L3#5678[]");
        // The ACK keeps the header's lower-case "abcdef" although the data block writes the
        // account in upper case, so the echo comes from the header, not from the data.
        QTest::newRow("hex receiver, line, account")
            << QByteArray("\"ADM-CID\"9999RA5L3F#abcdef[#ABCDEF|1401 02 012]")
            << QByteArray("\"ACK\"9999RA5L3F#abcdef[]");
    }
    void acknowledgementEchoesTheHeader()
    {
        QFETCH(QByteArray, body);
        Protocol_DC_09 codec;
        QCOMPARE(parse(codec, framed(body)).events, 1);
        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        codec.sendAck();
        QCOMPARE(receipts.count(), 1);
        QTEST(bodyOf(receipts.at(0).at(0).toByteArray()), "ack");
    }

    // A link test is no event; the owner answers it, and the acknowledgement
    // echoes its header like that of an event.
    void linkTestIsAnsweredLikeAnEvent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("ack"); // header of the acknowledgement, up to '['
        // Decrypted text of an encrypted link test: ']' closing the empty data block, then the
        // stamp at fixedNow.
        const QByteArray text = "]" + ts(fixedNow);
        QTest::newRow("plain") << QByteArray("\"NULL\"0000L0#1234[]") << QByteArray()
                               << QByteArray("\"ACK\"0000L0#1234[");
        QTest::newRow("receiver and line") << QByteArray("\"NULL\"0012RA5L3#ABCDEF[]") << QByteArray()
                                           << QByteArray("\"ACK\"0012RA5L3#ABCDEF[");
        // A plain link test with a stamp is accepted even though a key is set; encryption is
        // decided by the '*' in the id, not by the key.
        QTest::newRow("plain, timestamp")
            << "\"NULL\"0000L0#1234[]" + ts(fixedNow) << key1 << QByteArray("\"ACK\"0000L0#1234[");
        QTest::newRow("encrypted") << "\"*NULL\"0000L0#1234[" + encryptWithPad(padFor(text), text, key1)
                                   << key1 << QByteArray("\"*ACK\"0000L0#1234[");
    }
    void linkTestIsAnsweredLikeAnEvent()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, ack);
        Protocol_DC_09 codec;
        codec.setKey(key);
        const Parsed r = parse(codec, framed(body));
        QCOMPARE(r.linkTests, 1);
        QCOMPARE(r.events, 0);
        QCOMPARE(r.receipts, 0);
        QVERIFY(r.diagnostics.isEmpty());
        QCOMPARE(DC09Data::text(codec.currentData().id), QByteArray("NULL"));

        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        codec.sendAck();
        // sendNak after a link test still gives the general NAK, not an echo of the link test's
        // header.
        codec.sendNak();
        QCOMPARE(receipts.count(), 2);
        const QByteArray answer = receipts.at(0).at(0).toByteArray();
        QVERIFY2(bodyOf(answer).startsWith(ack), answer.constData());
        QCOMPARE(bodyOf(receipts.at(1).at(0).toByteArray()), "\"NAK\"0000R0L0A0[]" + ts(fixedNow));
        if (ack.startsWith("\"*ACK\"")) {
            // Encrypted with the input's key, as for an event.
            QDateTime stationTime;
            // An encrypted ACK cannot be compared byte for byte because its pad is random, so it
            // is read back with parseReceipt for sequence 0 and account 1234, which returns 1 when
            // the receipt is accepted.
            QCOMPARE(codec.parseReceipt(answer, 0, "1234", true, stationTime), 1);
        } else {
            QCOMPARE(bodyOf(answer), ack + "]");
        }
    }

    void linkTestRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("diagnostic");
        const QByteArray text = "]" + ts(fixedNow);
        const QByteArray cipher = encryptWithPad(padFor(text), text, key1);
        // Encrypted ones are answered NAK; a replayed link test must not keep an account alive.
        QTest::newRow("encrypted, wrong key") << "\"*NULL\"0000L0#1234[" + cipher << key2 << invalidMessage;
        QTest::newRow("encrypted, no key")
            << "\"*NULL\"0000L0#1234[" + cipher << QByteArray() << invalidMessage;
        QTest::newRow("plain text marked encrypted")
            << QByteArray("\"*NULL\"0000L0#1234[]") << key1 << invalidMessage;
        // A stamp 41 s behind fixedNow, one second past the default window.
        const QByteArray old = "]" + ts(fixedNow.addSecs(-41));
        QTest::newRow("encrypted, 41 s old")
            << "\"*NULL\"0000L0#1234[" + encryptWithPad(padFor(old), old, key1) << key1
            << "DC-09: encrypted message's time stamp 04:33:37,12-14-2026 is 41 s behind our time "
               "04:34:18,12-14-2026, outside the window of 40 s before to 20 s after; answered NAK with our "
               "time";
        QTest::newRow("encrypted, no time stamp")
            << "\"*NULL\"0000L0#1234[" + encryptWithPad(padFor("]"), "]", key1) << key1
            << "DC-09: encrypted message without a time stamp; answered NAK";
        // Hex text in a plain link test is not ']', so the frame is simply invalid: no NAK, only
        // the invalid-message diagnostic.
        QTest::newRow("encrypted text marked plain") << "\"NULL\"0000L0#1234[" + cipher << key1 << QString();
        QTest::newRow("two-digit account") << QByteArray("\"NULL\"0000L0#12[]") << QByteArray() << QString();
    }
    void linkTestRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, key);
        Protocol_DC_09 codec;
        codec.setKey(key);
        QFETCH(QString, diagnostic);
        const Parsed r = parse(codec, framed(body));
        QCOMPARE(r.linkTests, 0);
        QCOMPARE(r.events, 0);
        // Rows with an empty diagnostic are plain failures, dropped without an answer and logged
        // as invalidMessage; each of the others must log exactly its text and answer with one NAK.
        QCOMPARE(r.receipts, diagnostic.isEmpty() ? 0 : 1);
        QCOMPARE(r.diagnostics, QStringList{diagnostic.isEmpty() ? invalidMessage : diagnostic});
    }

    void accountOutOfRangeIsAnsweredNegatively_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<bool>("decToHex");
        QTest::addColumn<QByteArray>("result"); // empty: negative receipt
        QTest::newRow("3 digits") << QByteArray("123") << false << QByteArray();
        QTest::newRow("10 digits") << QByteArray("1234567890") << false << QByteArray();
        QTest::newRow("16 digits") << QByteArray("0123456789ABCDEF") << false << QByteArray();
        QTest::newRow("8 digits") << QByteArray("00012345") << false << QByteArray("00012345");
        // With decimal-to-hex on, an all-decimal account is read as a decimal number and rewritten
        // as eight hex digits: 99999999 is 0x5F5E0FF, padded to "05F5E0FF". An account that
        // already holds hex letters stays as it is.
        QTest::newRow("dec to hex") << QByteArray("99999999") << true << QByteArray("05F5E0FF");
        QTest::newRow("hex kept on dec to hex") << QByteArray("12AB") << true << QByteArray("12AB");
    }
    void accountOutOfRangeIsAnsweredNegatively()
    {
        QFETCH(QByteArray, account);
        QFETCH(bool, decToHex);
        QFETCH(QByteArray, result);
        Protocol_DC_09 codec;
        codec.setDecToHex(decToHex);
        const Parsed r =
            parse(codec, framed("\"ADM-CID\"0009L0#" + account + "[#" + account + "|1130 01 015]"));
        if (result.isEmpty()) {
            QCOMPARE(r.events, 0);
            QCOMPARE(r.receipts, 1);
            QCOMPARE(bodyOf(r.receipt), "\"NAK\"0000R0L0A0[]" + ts(fixedNow));
            QVERIFY(
                r.diagnostics.contains("Invalid account number length for GeneralData in protocol DC 09"));
            // The record is kept, so the input can still answer later.
            QCOMPARE(DC09Data::text(codec.currentData().account), account);
        } else {
            QCOMPARE(r.events, 1);
            QCOMPARE(r.receipts, 0);
            QCOMPARE(r.data.account, result);
        }
    }

    // Random edits of valid messages (characters that matter to the
    // grammar, inserted, replaced or deleted): the codec accepts exactly what
    // the defining expressions accept, with the same fields.
    void parserAgreesWithTheExpressions()
    {
        const QByteArray encryptedData = "#1234|1130 01 015][H_04:34:18,12-14-2026]";
        const QList<QByteArray> seeds = {
            "\"ADM-CID\"0001L0#1234[#1234|1130 01 015]",
            "\"ADM-CID\"0042R1234AFL3#0123456789ABCDEF[#ab12|3602 99 123]_04:34:18,12-14-2026",
            "\"ADM-CID\"0042R1L12345A#12345[#0123456789abcdef|1401 00 000]",
            "\"ADM-CID\"9999L0#123[#123|6130 01 015]xx[H_12:34:56,12-14-2026]",
            "\"NULL\"0003L0#1234[]",
            "\"NULL\"0003R0L00000A#1234[]_04:34:18,12-14-2026",
            "\"*ADM-CID\"0007L0#1234[" + encryptWithPad(padFor(encryptedData), encryptedData, key1),
        };
        // Characters that carry meaning in the grammar, including the delimiters, hex letters and
        // a letter beyond 'F', and the backslash; one edit in eight uses any byte instead.
        const QByteArray alphabet = "0123456789AaFfGgRL#[]|*\" _:,-H\\";
        // A fixed seed makes the 3000 rounds the same on every run, so a failure can be replayed;
        // `context` carries the body in hex for the failure message.
        QRandomGenerator random(27);
        int events = 0, linkTests = 0, invalid = 0, refused = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray body = seeds.at(int(random.bounded(seeds.size())));
            // One to three edits per round, each an insertion, a replacement or a deletion at a
            // random offset; the loop stops early if deletions empty the body.
            for (int edits = 1 + int(random.bounded(3)); edits > 0 && !body.isEmpty(); --edits) {
                const int at = int(random.bounded(body.size()));
                const char c = random.bounded(8) == 0 ? char(random.bounded(256))
                                                      : alphabet.at(int(random.bounded(alphabet.size())));
                switch (random.bounded(3)) {
                case 0:
                    body.insert(at, c);
                    break;
                case 1:
                    body[at] = c;
                    break;
                default:
                    body.remove(at, 1);
                    break;
                }
            }
            // The edited body is framed anew, so CRC and length are always right and only the
            // body's grammar is under test.
            const QByteArray frame = framed(body);
            const ByExpressions expected = byExpressions(frame, key1);
            // A fresh codec each round, so the stored record compared below comes from this frame
            // alone.
            Protocol_DC_09 codec;
            codec.setKey(key1);
            const Parsed r = parse(codec, frame);
            const QByteArray context = body.toHex();
            switch (expected.kind) {
            case ByExpressions::Event:
                ++events;
                // An event, or a negative acknowledgement for an account too long for it.
                QVERIFY2(r.events + r.receipts == 1, context);
                // DC09Data's operator== compares the whole record, including the CRC and length
                // taken from the frame, the header fields and the event time.
                QVERIFY2(codec.currentData() == expected.data, context);
                break;
            case ByExpressions::LinkTest:
                ++linkTests;
                QVERIFY2(r.linkTests == 1, context);
                QVERIFY2(codec.currentData() == expected.data, context);
                break;
            case ByExpressions::Invalid:
                ++invalid;
                QVERIFY2(r.events + r.linkTests + r.receipts == 0, context);
                QVERIFY2(r.diagnostics == QStringList{invalidMessage}, context);
                break;
            case ByExpressions::Refused:
                ++refused;
                QVERIFY2(r.events + r.linkTests == 0 && r.receipts == 1, context);
                QVERIFY2(bodyOf(r.receipt).startsWith("\"NAK\"0000R0L0A0[]"), context);
                QVERIFY2(r.diagnostics.size() == 1, context);
                break;
            }
        }
        // The thresholds show that the edits reached each outcome often enough for the comparison
        // to mean something; a change of seed or alphabet that starves a branch fails here.
        QVERIFY(refused > 10);
        // The edits reached every outcome.
        QVERIFY(events > 100);
        QVERIFY(linkTests > 100);
        QVERIFY(invalid > 100);
    }

    void eventTimeElementIsKept()
    {
        Protocol_DC_09 codec;
        QCOMPARE(
            parse(codec,
                  framed(
                      "\"ADM-CID\"0001L0#1234[#1234|1130 01 015][H_12:34:56,01-02-2025]_03:04:05,01-02-2025"))
                .events,
            1);
        const DC09Data d = codec.currentData();
        QCOMPARE(DC09Data::text(d.hour) + DC09Data::text(d.minute) + DC09Data::text(d.second),
                 QByteArray("123456"));
        QCOMPARE(DC09Data::text(d.month) + DC09Data::text(d.day) + DC09Data::text(d.year),
                 QByteArray("01022025"));

        // A second event without the [H_...] element must clear the time fields; they are not
        // carried over from the earlier message.
        QCOMPARE(parse(codec, framed("\"ADM-CID\"0002L0#1234[#1234|1130 01 015]_03:04:05,01-02-2025")).events,
                 1);
        QCOMPARE(DC09Data::text(codec.currentData().hour), QByteArray());
    }

    void encryptedMessageRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::newRow("4") << QByteArray("1234");
        QTest::newRow("8") << QByteArray("ABCDEF12");
    }
    void encryptedMessageRoundTrip()
    {
        QFETCH(QByteArray, account);
        Protocol_DC_09 output;
        QSignalSpy sent(&output, &Protocol::fromProtocolDataSignal);
        // Qualifier 'E', sequence 7, encrypted, with the timestamp option off; the decrypted data
        // checked below still ends in ts(fixedNow), so an encrypted event is stamped regardless.
        QVERIFY(output.sendGeneralData(alarm(account, 'E'), 7, key1, true, false));
        QVERIFY(output.sendGeneralData(alarm(account, 'E'), 7, key1, true, false));
        QCOMPARE(sent.count(), 2);
        const QByteArray frame = sent.at(0).at(0).toByteArray();
        // Fresh random pad every time.
        QVERIFY(frame != sent.at(1).at(0).toByteArray());

        const QByteArray body = bodyOf(frame);
        const QByteArray header = "\"*ADM-CID\"0007L0#" + account + "[";
        QVERIFY2(body.startsWith(header), body.constData());
        // The hex after the header runs to the end of the body, since bodyOf has already dropped
        // the CR.
        const QByteArray plain = decryptHex(body.mid(header.size()), key1);
        const QByteArray data = "#" + account + "|1130 01 015]" + ts(fixedNow);
        // padFor fixes the pad's length from the data's length; only the pad's bytes are random.
        const int padLength = padFor(data).size();
        QCOMPARE(plain.size(), padLength + 1 + data.size());
        QCOMPARE(plain.mid(padLength), "|" + data);
        for (char c : plain.left(padLength))
            QVERIFY(c != '[' && c != ']' && c != '|');

        // Our input reads it back, and its encrypted acknowledgement satisfies our output.
        Protocol_DC_09 input;
        input.setKey(key1);
        const Parsed r = parse(input, frame);
        QCOMPARE(r.events, 1);
        // The input reads qualifier 1 back as '1', so the event equals alarm(account, '1') and not
        // the 'E' that was sent.
        QCOMPARE(r.data, alarm(account, '1'));
        QVERIFY(input.currentData().encrypted);
        QSignalSpy receipts(&input, &Protocol::receiptResponseSignal);
        input.sendAck();
        QCOMPARE(receipts.count(), 1);
        const QByteArray ack = receipts.at(0).at(0).toByteArray();
        QVERIFY(bodyOf(ack).startsWith("\"*ACK\"0007L0#" + account + "["));
        QDateTime stationTime;
        // The output accepts the encrypted ACK for sequence 7 and reports the receiver's time,
        // here fixedNow.
        QCOMPARE(output.parseReceipt(ack, 7, account, true, stationTime), 1);
        QCOMPARE(stationTime, fixedNow);
    }

    void padNeverHoldsDelimiters()
    {
        // Enough draws that a pad byte equal to '[' ']' or '|' would show up if it were allowed.
        QByteArray seen(256, '\0');
        for (int i = 0; i < 400; ++i) {
            // "x" with its bar is two bytes, so padFor gives a 14-byte pad and the plain text is
            // one 16-byte block: pad at 0 to 13, bar at 14, 'x' at 15.
            const QByteArray plain = decryptHex(Protocol_DC_09::encrypt("x", key2), key2);
            QCOMPARE(plain.size(), 16);
            QCOMPARE(plain.at(14), '|');
            for (int j = 0; j < 14; ++j)
                seen[quint8(plain.at(j))] = 1;
        }
        // 400 draws of 14 bytes give 5600 pad bytes; none may be '[', ']' or '|', while more than
        // 200 of the 256 byte values must appear.
        QCOMPARE(int(seen.at('[')) + int(seen.at(']')) + int(seen.at('|')), 0);
        QVERIFY(seen.count('\1') > 200); // the rest of the byte range is used
        // A 31-digit key cannot be used, and encrypt signals that with an empty result.
        QCOMPARE(Protocol_DC_09::encrypt("x", key2.left(31)), QByteArray());
    }

    void sendGeneralDataValidates_data()
    {
        QTest::addColumn<GeneralData>("data");
        QTest::addColumn<int>("sequence");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("encryption");
        QTest::addColumn<bool>("timestamp");
        QTest::addColumn<QByteArray>("body"); // empty: refused
        QTest::addColumn<QString>("warning");
        const QString invalid = "DC-09: invalid account, qualifier or event fields; event was not sent";
        const QString badKey = "DC-09: encryption requires an AES key of 32, 48 or 64 hex digits";
        // Each row gives the event, sequence, key and the two send options, then either the
        // expected body or, when that is empty, the warning for a refusal.
        QTest::newRow("E becomes 1") << alarm("1234", 'E') << 1 << QByteArray() << false << false
                                     << QByteArray("\"ADM-CID\"0001L0#1234[#1234|1130 01 015]") << QString();
        QTest::newRow("R becomes 3") << alarm("12AB", 'R', "401", "02", "012") << 9999 << QByteArray()
                                     << false << false
                                     << QByteArray("\"ADM-CID\"9999L0#12AB[#12AB|3401 02 012]") << QString();
        QTest::newRow("6 kept, timestamp")
            << alarm("00012345", '6', "602", "00", "000") << 42 << QByteArray() << false << true
            << "\"ADM-CID\"0042L0#00012345[#00012345|6602 00 000]" + ts(fixedNow) << QString();
        QTest::newRow("key ignored when plain")
            << alarm("1234", '1') << 1 << QByteArray("short") << false << false
            << QByteArray("\"ADM-CID\"0001L0#1234[#1234|1130 01 015]") << QString();
        // 'P' is not a qualifier the codec sends; the event is refused before anything is emitted.
        QTest::newRow("qualifier P") << alarm("1234", 'P') << 1 << QByteArray() << false << false
                                     << QByteArray() << invalid;
        // An event's sequence must lie between 1 and 9999: 0 and 10000 are both refused with the
        // same warning.
        QTest::newRow("sequence 0") << alarm("1234", 'E') << 0 << QByteArray() << false << false
                                    << QByteArray() << invalid;
        QTest::newRow("sequence 10000")
            << alarm("1234", 'E') << 10000 << QByteArray() << false << false << QByteArray() << invalid;
        // Accounts of 4 and 8 hex digits are sent by the rows above; 3 and 9 digits are refused.
        QTest::newRow("account 3") << alarm("123", 'E') << 1 << QByteArray() << false << false << QByteArray()
                                   << invalid;
        QTest::newRow("account 9") << alarm("123456789", 'E') << 1 << QByteArray() << false << false
                                   << QByteArray() << invalid;
        QTest::newRow("account not hex")
            << alarm("12G4", 'E') << 1 << QByteArray() << false << false << QByteArray() << invalid;
        QTest::newRow("event letter")
            << alarm("1234", 'E', "13A") << 1 << QByteArray() << false << false << QByteArray() << invalid;
        QTest::newRow("zone space") << alarm("1234", 'E', "130", "01", " 15") << 1 << QByteArray() << false
                                    << false << QByteArray() << invalid;
        // Key checks apply only when encryption is requested, as the "key ignored when plain" row
        // shows with a five-letter key.
        QTest::newRow("key 31 digits")
            << alarm("1234", 'E') << 1 << key1.left(31) << true << false << QByteArray() << badKey;
        QTest::newRow("key not hex") << alarm("1234", 'E') << 1 << QByteArray(32, 'G') << true << false
                                     << QByteArray() << badKey;
        QTest::newRow("key 40 digits")
            << alarm("1234", 'E') << 1 << QByteArray(40, 'A') << true << false << QByteArray() << badKey;
        QTest::newRow("key 65 digits")
            << alarm("1234", 'E') << 1 << QByteArray(65, 'A') << true << false << QByteArray() << badKey;
    }
    void sendGeneralDataValidates()
    {
        QFETCH(GeneralData, data);
        QFETCH(int, sequence);
        QFETCH(QByteArray, key);
        QFETCH(bool, encryption);
        QFETCH(bool, timestamp);
        QFETCH(QByteArray, body);
        QFETCH(QString, warning);
        LogCapture log;
        Protocol_DC_09 codec;
        QSignalSpy sent(&codec, &Protocol::fromProtocolDataSignal);
        // The return value reports whether a frame was emitted; a refusal returns false and emits
        // nothing.
        QCOMPARE(codec.sendGeneralData(data, quint16(sequence), key, encryption, timestamp), !body.isEmpty());
        if (body.isEmpty()) {
            QCOMPARE(sent.count(), 0);
            // The warning goes once to the "logger" sink at warn level and never to the journal.
            QCOMPARE(log.countExact(warning, "logger", spdlog::level::warn), 1);
            QCOMPARE(log.count(warning, Log::journalName), 0);
        } else {
            QCOMPARE(sent.count(), 1);
            QCOMPARE(bodyOf(sent.at(0).at(0).toByteArray()), body);
            QVERIFY2(log.lines().empty(), qPrintable(log.dump()));
        }
    }

    void aesKeyLengths_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << false;
        // Only 32, 48 and 64 hex digits pass; the lengths one below and one above each are
        // refused, as are 16 and 96.
        for (int n : {16, 31, 32, 33, 47, 48, 49, 63, 64, 65, 96})
            QTest::addRow("%d digits", n) << QByteArray(n, 'a') << (n == 32 || n == 48 || n == 64);
        QTest::newRow("48, one not hex") << QByteArray(47, 'F') + "g" << false;
        QTest::newRow("64, one not hex") << "x" + QByteArray(63, '0') << false;
    }
    void aesKeyLengths()
    {
        QFETCH(QByteArray, key);
        QTEST(Protocol_DC_09::isAesKey(key), "valid");
        // The same rule decides whether anything can be encrypted.
        QFETCH(bool, valid);
        // "]" is encrypted with the key; an empty result means the codec would not encrypt with
        // it, which must agree with isAesKey.
        QCOMPARE(Protocol_DC_09::encrypt("]", key).isEmpty(), !valid);
    }

    void timestamps_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("time"); // invalid: rejected
        QTest::newRow("valid") << QByteArray("_04:34:18,12-14-2026") << fixedNow;
        QTest::newRow("leap day") << QByteArray("_23:59:59,02-29-2024")
                                  << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC);
        // Each field needs its exact width; a one-digit hour fails even when an extra year digit
        // restores the total length.
        QTest::newRow("one-digit hour") << QByteArray("_4:34:18,12-14-2026") << QDateTime();
        QTest::newRow("one-digit hour, padded") << QByteArray("_4:34:18,12-14-20266") << QDateTime();
        QTest::newRow("hour 24") << QByteArray("_24:00:00,12-14-2026") << QDateTime();
        QTest::newRow("second 60") << QByteArray("_23:59:60,12-14-2026") << QDateTime();
        QTest::newRow("month 13") << QByteArray("_04:34:18,13-14-2026") << QDateTime();
        QTest::newRow("30 February") << QByteArray("_04:34:18,02-30-2026") << QDateTime();
        // The month comes first, so 14 in the month's place is invalid.
        QTest::newRow("day first") << QByteArray("_04:34:18,14-12-2026") << QDateTime();
        QTest::newRow("no underscore") << QByteArray("04:34:18,12-14-2026") << QDateTime();
        QTest::newRow("trailing space") << QByteArray("_04:34:18,12-14-2026 ") << QDateTime();
        QTest::newRow("sign in field") << QByteArray("_+4:34:18,12-14-2026") << QDateTime();
        QTest::newRow("dot for comma") << QByteArray("_04:34:18.12-14-2026") << QDateTime();
    }
    void timestamps()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, time);
        const QDateTime parsed = Protocol_DC_09::parseTimestamp(text.constData(), text.size());
        QCOMPARE(parsed.isValid(), time.isValid());
        if (time.isValid()) {
            QCOMPARE(parsed, time);
            // A valid stamp must also print back to exactly the same text, which pins the format
            // in both directions.
            QCOMPARE(Protocol_DC_09::timestampText(parsed), text);
        }
    }

    void parseReceipt_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("sentEncrypted");
        QTest::addColumn<int>("result");
        QTest::addColumn<QDateTime>("stationTime");
        // Expected for all rows: sequence 1, account 12AB.
        const QDateTime none;
        const QByteArray now = ts(fixedNow);
        const QDateTime later = fixedNow.addSecs(3600);
        // Result codes as these rows use them: 1 for an accepted ACK, 2 for a NAK, 3 for DUH, 0
        // for anything that is not a receipt for this event.
        QTest::newRow("ACK") << QByteArray("\"ACK\"0001L0#12AB[]") << false << 1 << none;
        QTest::newRow("ACK, account case") << QByteArray("\"ACK\"0001L0#12ab[]") << false << 1 << none;
        QTest::newRow("ACK R0 L000") << QByteArray("\"ACK\"0001R0L000#12AB[]") << false << 1 << none;
        QTest::newRow("ACK with timestamp") << "\"ACK\"0001L0#12AB[]" + ts(later) << false << 1 << later;
        QTest::newRow("ACK wrong sequence") << QByteArray("\"ACK\"0002L0#12AB[]") << false << 0 << none;
        QTest::newRow("ACK wrong account") << QByteArray("\"ACK\"0001L0#12AC[]") << false << 0 << none;
        // The event was sent with neither R nor a nonzero line, so R0 and L000 match it, while R1
        // or L2 does not.
        QTest::newRow("ACK receiver 1") << QByteArray("\"ACK\"0001R1L0#12AB[]") << false << 0 << none;
        QTest::newRow("ACK line 2") << QByteArray("\"ACK\"0001L2#12AB[]") << false << 0 << none;
        // A plain ACK does not confirm an event that was sent encrypted, while a DUH is taken
        // either way.
        QTest::newRow("ACK for encrypted event") << QByteArray("\"ACK\"0001L0#12AB[]") << true << 0 << none;
        QTest::newRow("ACK, bad timestamp")
            << QByteArray("\"ACK\"0001L0#12AB[]_4:34:18,12-14-2026") << false << 0 << none;
        QTest::newRow("ACK, missing ]") << QByteArray("\"ACK\"0001L0#12AB[") << false << 0 << none;
        // A station on pysiaalarm writes "None" where an event had no R element.
        QTest::newRow("pysiaalarm: ACK, None receiver")
            << QByteArray("\"ACK\"0001NoneL0#12AB[]") << false << 1 << none;
        QTest::newRow("pysiaalarm: ACK, None receiver, wrong sequence")
            << QByteArray("\"ACK\"0002NoneL0#12AB[]") << false << 0 << none;
        QTest::newRow("pysiaalarm: NAK, None receiver")
            << QByteArray("\"NAK\"0001NoneL0#12AB[]") << false << 2 << none;
        // Only the exact spelling "None" in place of the R element is tolerated: not another case,
        // and not together with an R element.
        QTest::newRow("ACK, NONE receiver") << QByteArray("\"ACK\"0001NONEL0#12AB[]") << false << 0 << none;
        QTest::newRow("ACK, None and R0") << QByteArray("\"ACK\"0001NoneR0L0#12AB[]") << false << 0 << none;
        QTest::newRow("DUH") << QByteArray("\"DUH\"0001L0#12AB[]") << false << 3 << none;
        QTest::newRow("DUH for encrypted event") << QByteArray("\"DUH\"0001L0#12AB[]") << true << 3 << none;
        // The general NAK is taken for sequence 0000 or for our own, and only with a valid stamp,
        // which is reported as the station's time.
        QTest::newRow("standard NAK") << "\"NAK\"0000R0L0A0[]" + ts(later) << false << 2 << later;
        QTest::newRow("standard NAK, our sequence")
            << "\"NAK\"0001R0L0A0[]" + ts(later) << true << 2 << later;
        QTest::newRow("standard NAK, other sequence")
            << "\"NAK\"0005R0L0A0[]" + ts(later) << false << 0 << none;
        QTest::newRow("standard NAK, no time") << QByteArray("\"NAK\"0000R0L0A0[]") << false << 0 << none;
        QTest::newRow("standard NAK, hour 24")
            << QByteArray("\"NAK\"0000R0L0A0[]_24:00:00,12-14-2026") << false << 0 << none;
        QTest::newRow("general NAK") << "\"NAK\"0000L0#0[]" + now << false << 2 << fixedNow;
        QTest::newRow("general NAK, no time") << QByteArray("\"NAK\"0000L0#0[]") << false << 0 << none;
        QTest::newRow("NAK for our event") << QByteArray("\"NAK\"0001L0#12AB[]") << false << 2 << none;
        // The general NAK must keep R before L; with the order swapped it is not recognized at
        // all.
        QTest::newRow("NAK L0R0 order") << "\"NAK\"0000L0R0A0[]" + now << false << 0 << none;
        QTest::newRow("unknown kind") << QByteArray("\"NACK\"0001L0#12AB[]") << false << 0 << none;
    }
    void parseReceipt()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, sentEncrypted);
        QFETCH(QDateTime, stationTime);
        Protocol_DC_09 codec;
        codec.setKey(key1);
        // `seen` starts valid, so rows expecting no time prove that parseReceipt resets it rather
        // than leaving it untouched.
        QDateTime seen = QDateTime::currentDateTimeUtc(); // must be reset
        // Every row is judged as a receipt for sequence 1 and account 12AB.
        QTEST(codec.parseReceipt(framed(body), 1, "12AB", sentEncrypted, seen), "result");
        QCOMPARE(seen.isValid(), stationTime.isValid());
        if (stationTime.isValid())
            QCOMPARE(seen, stationTime);
    }

    void parseReceiptRejectsBadFrames()
    {
        Protocol_DC_09 codec;
        QDateTime seen;
        QByteArray good = framed("\"ACK\"0001L0#1234[]");
        QCOMPARE(codec.parseReceipt(good, 1, "1234", false, seen), 1);
        QByteArray badCrc = good;
        // Swapping the second CRC digit between '0' and '1' always changes it, so the CRC check
        // must fail.
        badCrc[2] = badCrc[2] == '0' ? '1' : '0';
        QCOMPARE(codec.parseReceipt(badCrc, 1, "1234", false, seen), 0);
        // The same body without framing is refused, as are a lone LF and CR and an empty array.
        QCOMPARE(codec.parseReceipt("\"ACK\"0001L0#1234[]", 1, "1234", false, seen), 0);
        QCOMPARE(codec.parseReceipt("\n\r", 1, "1234", false, seen), 0);
        QCOMPARE(codec.parseReceipt(QByteArray(), 1, "1234", false, seen), 0);
    }

    void encryptedAcknowledgement_data()
    {
        QTest::addColumn<QByteArray>("pad");
        QTest::addColumn<QByteArray>("text"); // after '|'
        QTest::addColumn<bool>("sentEncrypted");
        QTest::addColumn<int>("result");
        // Decrypted text of a proper encrypted ACK: ']' and a stamp at fixedNow.
        const QByteArray now = "]" + ts(fixedNow);
        QTest::newRow("current") << padFor(now) << now << true << 1;
        QTest::newRow("40 s old") << padFor(now) << "]" + ts(fixedNow.addSecs(-40)) << true << 1;
        QTest::newRow("41 s old") << padFor(now) << "]" + ts(fixedNow.addSecs(-41)) << true << 0;
        QTest::newRow("20 s ahead") << padFor(now) << "]" + ts(fixedNow.addSecs(20)) << true << 1;
        QTest::newRow("21 s ahead") << padFor(now) << "]" + ts(fixedNow.addSecs(21)) << true << 0;
        QTest::newRow("event sent plain") << padFor(now) << now << false << 0;
        QTest::newRow("no timestamp") << padFor("]") << QByteArray("]") << true << 0;
        QTest::newRow("no ]") << padFor(now.mid(1)) << now.mid(1) << true << 0;
        // The pad keeps padFor(now)'s length but holds a ']' (or a '[' in the next row); such pads
        // are refused even though their size is right.
        QTest::newRow("pad holds ]") << QByteArray("ab]") + padFor(now).mid(3) << now << true << 0;
        QTest::newRow("pad holds [") << "[" + padFor(now).mid(1) << now << true << 0;
        // padFor(now) plus 16 bytes is a 26-byte pad, over the 16-byte maximum, while the total
        // still fills whole blocks.
        QTest::newRow("17-byte pad") << padFor(now) + QByteArray(16, 'x') << now << true << 0;
        // Zero bytes make a valid pad; only the delimiter characters are excluded.
        QTest::newRow("binary pad") << QByteArray(padFor(now).size(), '\0') << now << true << 1;
    }
    void encryptedAcknowledgement()
    {
        QFETCH(QByteArray, pad);
        QFETCH(QByteArray, text);
        QFETCH(bool, sentEncrypted);
        Protocol_DC_09 codec;
        codec.setKey(key1);
        QDateTime seen;
        const QByteArray frame = framed("\"*ACK\"0001L0#12AB[" + encryptWithPad(pad, text, key1));
        QTEST(codec.parseReceipt(frame, 1, "12AB", sentEncrypted, seen), "result");
        // The same receipt under another key is garbage.
        codec.setKey(key2);
        // Under key2 the same cipher decrypts to noise, which must not pass in any row.
        QCOMPARE(codec.parseReceipt(frame, 1, "12AB", sentEncrypted, seen), 0);
    }

    // Encrypted acknowledgements as other receivers build them; `plain` is the
    // whole decrypted text, pad included.
    void encryptedAcknowledgementQuirks_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("result");
        const QByteArray text = "]" + ts(fixedNow);
        const QByteArray stale = "]" + ts(fixedNow.addSecs(-41));
        // A full PKCS#7 block: sixteen bytes, each of value 16.
        const QByteArray block(16, '\x10');
        // n bytes, each equal to n: PKCS#7 padding for n missing bytes.
        auto pkcs7 = [](int n) { return QByteArray(n, char(n)); };
        // pysiaalarm: a pad of '0' characters and no '|' before the ']'.
        QTest::newRow("pysiaalarm: no bar") << QByteArray(11, '0') + text << 1;
        // "x", 21 bytes of text and 10 bytes of value 10 make 32; the single leading byte counts
        // as a pad without a bar.
        QTest::newRow("no bar, 1-byte pad, PKCS#7") << "x" + text + pkcs7(10) << 1;
        QTest::newRow("no bar, stale") << QByteArray(11, '0') + stale << 0;
        // Without a bar, at least one pad byte must come before ']'; text at the very start is
        // refused.
        QTest::newRow("no bar, no pad") << text + pkcs7(11) << 0;
        QTest::newRow("no bar, 17-byte pad") << QByteArray(17, '0') + text + pkcs7(10) << 0;
        QTest::newRow("no bar, pad holds [") << "[" + QByteArray(10, '0') + text << 0;
        // ioBroker.sia: PKCS#7 padding after the timestamp, a whole block when none is needed.
        QTest::newRow("ioBroker.sia: PKCS#7 block") << QByteArray(10, '\0') + "|" + text + block << 1;
        QTest::newRow("PKCS#7, 9 bytes") << "p|" + text + pkcs7(9) << 1;
        QTest::newRow("PKCS#7 and no bar") << QByteArray(11, '0') + text + block << 1;
        QTest::newRow("PKCS#7, stale") << QByteArray(10, '\0') + "|" + stale + block << 0;
        // A last byte of 9 after eight bytes of 8 is not consistent PKCS#7, so the trailer counts
        // as garbage.
        QTest::newRow("PKCS#7, one byte off") << "p|" + text + pkcs7(8) + char(9) << 0;
        // A second whole padding block is more than PKCS#7 allows.
        QTest::newRow("PKCS#7, two blocks") << QByteArray(10, '\0') + "|" + text + block + block << 0;
        QTest::newRow("PKCS#7 with no timestamp") << "p|]" + pkcs7(13) << 0;
        QTest::newRow("garbage after timestamp")
            << QByteArray(10, '\0') + "|" + text + QByteArray(16, 'z') << 0;
        QTest::newRow("17-byte pad") << QByteArray(17, 'x') + "|" + text + pkcs7(9) << 0;
    }
    void encryptedAcknowledgementQuirks()
    {
        QFETCH(QByteArray, plain);
        // The rows give their whole decrypted text, so it must already fill whole AES blocks; no
        // pad is added here.
        QVERIFY(plain.size() % 16 == 0);
        QByteArray cipher = plain;
        const QByteArray keyBytes = QByteArray::fromHex(key1);
        AES::CAES128 aes;
        aes.SetKey(reinterpret_cast<const unsigned char *>(keyBytes.constData()), 16);
        auto *p = reinterpret_cast<unsigned char *>(cipher.data());
        aes.EncryptCBC(p, p, size_t(cipher.size()));
        Protocol_DC_09 codec;
        codec.setKey(key1);
        QDateTime seen;
        const QByteArray frame = framed("\"*ACK\"0001L0#12AB[" + cipher.toHex().toUpper());
        QTEST(codec.parseReceipt(frame, 1, "12AB", true, seen), "result");
        // Sequence 2 does not match the receipt's 0001, and another key turns the cipher into
        // noise; both must fail in every row.
        QCOMPARE(codec.parseReceipt(frame, 2, "12AB", true, seen), 0);
        codec.setKey(key2);
        QCOMPARE(codec.parseReceipt(frame, 1, "12AB", true, seen), 0);
    }

    void stationTimeShiftsOutgoingTimestamps()
    {
        Protocol_DC_09 codec;
        QSignalSpy sent(&codec, &Protocol::fromProtocolDataSignal);
        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        // An invalid time leaves the offset unchanged at 0.
        codec.setTimeOffset(QDateTime()); // ignored
        QCOMPARE(codec.timeOffset(), qint64(0));
        const QDateTime station = fixedNow.addSecs(-300);
        QDateTime seen;
        // The general NAK carries the station's time, 300 s behind ours; parseReceipt returns 2
        // and reports that time in `seen`.
        QCOMPARE(codec.parseReceipt(framed("\"NAK\"0000R0L0A0[]" + ts(station)), 1, "1234", false, seen), 2);
        // The offset is the station's time minus ours, here -300 s, and it shifts the stamps of
        // later outgoing events.
        codec.setTimeOffset(seen);
        QCOMPARE(codec.timeOffset(), qint64(-300));

        QVERIFY(codec.sendGeneralData(alarm("1234", 'E'), 2, QByteArray(), false, true));
        QVERIFY(bodyOf(sent.at(0).at(0).toByteArray()).endsWith(ts(station)));

        // The window of encrypted acknowledgements follows the station's clock.
        codec.setKey(key1);
        const QByteArray text = "]" + ts(station);
        const QByteArray ack = framed("\"*ACK\"0002L0#1234[" + encryptWithPad(padFor(text), text, key1));
        // The ACK's stamp is the station's time, 300 s behind fixedNow; judged by our own clock it
        // would fall outside the default 40 s window.
        QCOMPARE(codec.parseReceipt(ack, 2, "1234", true, seen), 1);

        // Receipts we send carry our own time.
        codec.sendNak();
        QCOMPARE(bodyOf(receipts.at(0).at(0).toByteArray()), "\"NAK\"0000R0L0A0[]" + ts(fixedNow));
    }

    void deferredReceiptUsesTheStoredRecord()
    {
        Protocol_DC_09 codec;
        codec.setKey(key1);
        QCOMPARE(parse(codec, framed("\"ADM-CID\"0005R7L2#4321[#4321|1130 01 015]")).events, 1);
        const DC09Data stored = codec.currentData();
        QCOMPARE(parse(codec, framed("\"ADM-CID\"0006L0#1234[#1234|1130 01 015]")).events, 1);
        const DC09Data latest = codec.currentData();

        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        // sendReceipt answers from the record it is given, so a receipt can still be sent after
        // later messages replaced the current record; the ACK echoes that record's header, while a
        // NAK is always the general form.
        codec.sendReceipt(stored, true);
        codec.sendReceipt(stored, false);
        QCOMPARE(receipts.count(), 2);
        QCOMPARE(bodyOf(receipts.at(0).at(0).toByteArray()), QByteArray("\"ACK\"0005R7L2#4321[]"));
        QCOMPARE(bodyOf(receipts.at(1).at(0).toByteArray()), "\"NAK\"0000R0L0A0[]" + ts(fixedNow));
        // Sending receipts leaves currentData unchanged.
        QCOMPARE(codec.currentData(), latest);

        // A zero-filled record (what the input keeps for other protocols) does not break anything.
        codec.sendReceipt(DC09Data(), true);
        QCOMPARE(receipts.count(), 3);
        QCOMPARE(codec.currentData(), latest);
    }

    void encryptedAckNeedsAKey()
    {
        LogCapture log;
        Protocol_DC_09 codec;
        codec.setKey(key1);
        const QByteArray data = "#1234|1130 01 015]" + ts(fixedNow);
        QCOMPARE(parse(codec, framed("\"*ADM-CID\"0001L0#1234[" + encryptWithPad(padFor(data), data, key1)))
                     .events,
                 1);
        const DC09Data stored = codec.currentData();
        // "not a key" fails the AES key rule, so the encrypted ACK for the stored encrypted event
        // cannot be built.
        codec.setKey("not a key");
        QSignalSpy receipts(&codec, &Protocol::receiptResponseSignal);
        codec.sendReceipt(stored, true);
        QCOMPARE(receipts.count(), 0);
        QCOMPARE(log.countExact("DC-09: cannot generate encrypted ACK; invalid AES key", "logger",
                                spdlog::level::warn),
                 1);
        // This warning goes to the "logger" sink only, never to the journal.
        QCOMPARE(log.count("cannot generate encrypted ACK", Log::journalName), 0);
        // A negative receipt needs no key.
        codec.sendReceipt(stored, false);
        QCOMPARE(receipts.count(), 1);
    }

    void diagnosticsGoToBothLogsWithoutHandler()
    {
        LogCapture log;
        Protocol_DC_09 codec;
        // With no log handler set, the invalid-message diagnostic is written at warn level to both
        // the logger and the journal.
        codec.toProtocolData("garbage");
        QCOMPARE(log.countExact(invalidMessage, "logger", spdlog::level::warn), 1);
        QCOMPARE(log.countExact(invalidMessage, Log::journalName, spdlog::level::warn), 1);
    }

    void fixtureFrames_data()
    {
        QString error;
        const QJsonObject fixtures = loadFixtures(&error);
        // Failing in the data function reports the missing data instead of letting the slot pass
        // with no rows.
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QJsonObject>("expect");
        // A fixture row may carry its own clock, for encrypted frames whose stamps were made at
        // another time.
        QTest::addColumn<QDateTime>("clock"); // invalid: the fixtures' generation time
        const QJsonArray frames = fixtures.value("frames").toArray();
        QVERIFY(!frames.isEmpty());
        for (const QJsonValue &v : frames) {
            const QJsonObject f = v.toObject();
            QTest::newRow(qPrintable(f.value("id").toString()))
                << QByteArray::fromHex(jsonBytes(f.value("frame_hex"))) << jsonBytes(f.value("key"))
                << f.value("expect").toObject()
                << QDateTime::fromString(f.value("clock_utc").toString(), Qt::ISODate);
        }
    }
    void fixtureFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, key);
        QFETCH(QJsonObject, expect);
        QFETCH(QDateTime, clock);
        // Rows without a valid clock run at fixedNow, as set by init.
        if (clock.isValid())
            Clock::setCurrentUtc(clock);
        Protocol_DC_09 codec;
        codec.setKey(key);
        const Parsed r = parse(codec, frame);
        // The expectation selects one outcome: link test, accepted event with its fields, negative
        // receipt, or silent rejection; link_test is checked first because it excludes the rest.
        QCOMPARE(r.linkTests, expect.value("link_test").toBool() ? 1 : 0);
        if (expect.value("link_test").toBool()) {
            QCOMPARE(r.events, 0);
            QCOMPARE(r.receipts, 0);
            QVERIFY(r.diagnostics.isEmpty());
        } else if (expect.value("accepted").toBool()) {
            QCOMPARE(r.events, 1);
            QCOMPARE(r.receipts, 0);
            const QJsonObject fields = expect.value("fields").toObject();
            const DC09Data d = codec.currentData();
            QCOMPARE(DC09Data::text(d.sequence), jsonBytes(fields.value("sequence")));
            QCOMPARE(DC09Data::text(d.receiver), jsonBytes(fields.value("receiver")));
            QCOMPARE(DC09Data::text(d.linePrefix), jsonBytes(fields.value("line")));
            QCOMPARE(DC09Data::text(d.account), jsonBytes(fields.value("account")));
            QCOMPARE(d.encrypted, fields.value("encrypted").toBool());
            // The fields are checked twice: raw in the stored record and converted in the emitted
            // GeneralData.
            QCOMPARE(r.data.account, jsonBytes(fields.value("account")));
            QCOMPARE(QByteArray(1, r.data.qualifier), jsonBytes(fields.value("qualifier")));
            QCOMPARE(r.data.eventCodeText(), jsonBytes(fields.value("event")));
            QCOMPARE(r.data.groupText(), jsonBytes(fields.value("group")));
            QCOMPARE(r.data.zoneText(), jsonBytes(fields.value("zone")));
        } else if (expect.value("negative_receipt").toBool()) {
            QCOMPARE(r.events, 0);
            QCOMPARE(r.receipts, 1);
            // Only the start is fixed; the stamp after it depends on the clock in use.
            QVERIFY2(bodyOf(r.receipt).startsWith("\"NAK\"0000R0L0A0[]_"), r.receipt.constData());
        } else {
            QCOMPARE(r.events, 0);
            QCOMPARE(r.receipts, 0);
            QCOMPARE(r.diagnostics, QStringList{invalidMessage});
        }
    }

    void fixtureReceipts_data()
    {
        QString error;
        const QJsonObject fixtures = loadFixtures(&error);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        QTest::addColumn<QByteArray>("receipt");
        QTest::addColumn<int>("sequence");
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QDateTime>("generated");
        QTest::addColumn<int>("result");
        // The generation time is read with milliseconds and converted to UTC; the same value
        // serves every row.
        const QDateTime generated =
            QDateTime::fromString(fixtures.value("generated_utc").toString(), Qt::ISODateWithMs).toUTC();
        QVERIFY(generated.isValid());
        const QJsonArray receipts = fixtures.value("receipts").toArray();
        QVERIFY(!receipts.isEmpty());
        for (const QJsonValue &v : receipts) {
            const QJsonObject r = v.toObject();
            QTest::newRow(qPrintable(r.value("case").toString()))
                << QByteArray::fromHex(jsonBytes(r.value("receipt_hex")))
                << r.value("expected_sequence").toInt() << jsonBytes(r.value("expected_account"))
                << jsonBytes(r.value("key")) << generated << r.value("expect_result").toInt();
        }
    }
    void fixtureReceipts()
    {
        QFETCH(QByteArray, receipt);
        QFETCH(int, sequence);
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, key);
        QFETCH(QDateTime, generated);
        // All receipts are judged at the moment the fixtures were generated, overriding the
        // fixedNow set by init for this row; cleanup resets Clock.
        Clock::setCurrentUtc(generated);
        Protocol_DC_09 codec;
        codec.setKey(key);
        QDateTime stationTime;
        // An event sent with a key was sent encrypted.
        QTEST(codec.parseReceipt(receipt, quint16(sequence), account, !key.isEmpty(), stationTime), "result");
    }

    // The output's link check is the link test the dc09_spt transmitter
    // sends, which pysiaalarm answers with ACK: plain, byte for byte; with a
    // key, the same header and a "]" + timestamp after the pad, as theirs.
    // Our own input takes both for link tests.
    void outputLinkTestHasTheTransmittersForm()
    {
        QString error;
        const QJsonObject fixtures = loadFixtures(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QHash<QString, QByteArray> theirs;
        for (const QJsonValue &v : fixtures.value("frames").toArray())
            theirs.insert(v.toObject().value("id").toString(),
                          QByteArray::fromHex(jsonBytes(v.toObject().value("frame_hex"))));
        QVERIFY(theirs.contains("null-1234-plain") && theirs.contains("null-1234-enc"));

        Protocol_DC_09 codec;
        // Without a key the check must equal the other transmitter's frame byte for byte, CRC
        // included.
        QCOMPARE(codec.linkTest("1234", false), theirs.value("null-1234-plain"));

        codec.setKey(key1);
        const QByteArray ours = codec.linkTest("1234", true);
        const QByteArray transmitter = theirs.value("null-1234-enc");
        int start = 0, length = 0;
        QVERIFY(Protocol_DC_09::checkFrame(ours, start, length));
        // The header runs from the body's start up to and including the first '['.
        const QByteArray header = ours.mid(start, ours.indexOf('[') + 1 - start);
        QCOMPARE(header, QByteArray("\"*NULL\"0000L0#1234["));
        QCOMPARE(transmitter.mid(start, header.size()), header);
        // Takes the hex after '[', drops the final CR, decrypts it and keeps what follows the
        // first '|', the text after the pad.
        const auto text = [](const QByteArray &frame) {
            const QByteArray plain = decryptHex(frame.mid(frame.indexOf('[') + 1).chopped(1), key1);
            return plain.mid(plain.indexOf('|') + 1);
        };
        QCOMPARE(text(ours), "]" + ts(fixedNow));
        // The other transmitter stamped its frame at another time, so only the shape is compared:
        // ']' followed by exactly one stamp and nothing else.
        QVERIFY2(QRegularExpression("\\A\\]_\\d\\d:\\d\\d:\\d\\d,\\d\\d-\\d\\d-\\d{4}\\z")
                     .match(QString::fromLatin1(text(transmitter)))
                     .hasMatch(),
                 text(transmitter).constData());

        // Both of our frames must parse as link tests in a fresh input holding key1.
        for (const QByteArray &frame : {codec.linkTest("1234", false), ours}) {
            Protocol_DC_09 input;
            input.setKey(key1);
            const Parsed r = parse(input, frame);
            QCOMPARE(r.linkTests, 1);
            QCOMPARE(r.events, 0);
        }
        // A bad key gives no check at all rather than a broken one.
        codec.setKey("0123");
        // "0123" is too short for an AES key, and linkTest then returns an empty frame.
        QVERIFY(codec.linkTest("1234", true).isEmpty());
    }

    // Receipts to the link check (sequence 0000) in the forms receivers send;
    // the receipt of an event (sequence 0001) never answers it.
    void linkTestReceipts_data()
    {
        QTest::addColumn<QByteArray>("receipt");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<int>("result");
        // pysiaalarm's *ACK: the text filled with '0' in front, no '|'.
        QByteArray plain = "]" + ts(fixedNow);
        // 21 bytes of text get 11 '0' bytes in front, filling 32 bytes with no bar, as in the
        // no-bar quirk rows.
        plain = QByteArray(16 - plain.size() % 16, '0') + plain;
        const QByteArray keyBytes = QByteArray::fromHex(key1);
        AES::CAES128 aes;
        aes.SetKey(reinterpret_cast<const unsigned char *>(keyBytes.constData()), 16);
        auto *p = reinterpret_cast<unsigned char *>(plain.data());
        aes.EncryptCBC(p, p, size_t(plain.size()));
        const QByteArray zfilled = plain.toHex().toUpper();

        QTest::newRow("ACK") << framed("\"ACK\"0000L0#1234[]") << false << int(Protocol_DC_09::ReceiptAck);
        QTest::newRow("pysiaalarm ACK")
            << framed("\"ACK\"0000NoneL0#1234[]") << false << int(Protocol_DC_09::ReceiptAck);
        QTest::newRow("ACK with timestamp")
            << framed("\"ACK\"0000L0#1234[]" + ts(fixedNow)) << false << int(Protocol_DC_09::ReceiptAck);
        QTest::newRow("general NAK") << framed("\"NAK\"0000R0L0A0[]" + ts(fixedNow)) << false
                                     << int(Protocol_DC_09::ReceiptNak);
        // The link check is sent with sequence 0000, so an ACK with another sequence or account
        // never confirms it.
        QTest::newRow("event's ACK") << framed("\"ACK\"0001L0#1234[]") << false
                                     << int(Protocol_DC_09::ReceiptInvalid);
        QTest::newRow("other account")
            << framed("\"ACK\"0000L0#1235[]") << false << int(Protocol_DC_09::ReceiptInvalid);
        QTest::newRow("pysiaalarm *ACK")
            << framed("\"*ACK\"0000NoneL0#1234[" + zfilled) << true << int(Protocol_DC_09::ReceiptAck);
        QTest::newRow("*ACK with a pad and '|'")
            << framed("\"*ACK\"0000L0#1234[" +
                      encryptWithPad(padFor("]" + ts(fixedNow)), "]" + ts(fixedNow), key1))
            << true << int(Protocol_DC_09::ReceiptAck);
        // As for events, a plain ACK does not confirm a check that was sent encrypted.
        QTest::newRow("plain ACK to an encrypted check")
            << framed("\"ACK\"0000L0#1234[]") << true << int(Protocol_DC_09::ReceiptInvalid);
    }
    void linkTestReceipts()
    {
        QFETCH(QByteArray, receipt);
        QFETCH(bool, encrypted);
        Protocol_DC_09 codec;
        codec.setKey(key1);
        QDateTime stationTime;
        // Every row is judged as a receipt to a check for account 1234 with sequence 0.
        QTEST(codec.parseReceipt(receipt, 0, "1234", encrypted, stationTime), "result");
    }

    // Every accepted event of the data set, sent by our output, comes back intact through our input.
    void ownFramesParseBack_data()
    {
        QString error;
        const QJsonObject fixtures = loadFixtures(&error);
        if (!error.isEmpty())
            QFAIL(qPrintable(error));
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("encryption");
        QTest::addColumn<bool>("timestamp");
        const QJsonObject keys = fixtures.value("keys").toObject();
        QSet<QString> seen;
        for (const QJsonValue &v : fixtures.value("frames").toArray()) {
            const QJsonObject expect = v.toObject().value("expect").toObject();
            const QJsonObject fields = expect.value("fields").toObject();
            // Rows are named by sequence and account; frames that were not accepted, or that
            // repeat a pair already seen, add no rows.
            const QString name =
                fields.value("sequence").toString() + "#" + fields.value("account").toString();
            if (!expect.value("accepted").toBool() || seen.contains(name))
                continue;
            seen.insert(name);
            QTest::addRow("%s plain", qPrintable(name)) << fields << QByteArray() << false << false;
            QTest::addRow("%s timestamp", qPrintable(name)) << fields << QByteArray() << false << true;
            // Each accepted event is also sent encrypted under each of the four keys the fixtures
            // name.
            for (const char *k : {"key1", "key2", "key192", "key256"})
                QTest::addRow("%s %s", qPrintable(name), k)
                    << fields << jsonBytes(keys.value(QLatin1String(k))) << true << false;
        }
    }
    void ownFramesParseBack()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QByteArray, key);
        QFETCH(bool, encryption);
        QFETCH(bool, timestamp);
        const GeneralData sent =
            alarm(jsonBytes(fields.value("account")), fields.value("qualifier").toString().at(0).toLatin1(),
                  jsonBytes(fields.value("event")).constData(), jsonBytes(fields.value("group")).constData(),
                  jsonBytes(fields.value("zone")).constData());
        // The fixtures hold the sequence as decimal text.
        const quint16 sequence = quint16(fields.value("sequence").toString().toUInt());
        Protocol_DC_09 output;
        QSignalSpy frames(&output, &Protocol::fromProtocolDataSignal);
        QVERIFY(output.sendGeneralData(sent, sequence, key, encryption, timestamp));
        QCOMPARE(frames.count(), 1);

        Protocol_DC_09 input;
        input.setKey(key);
        const Parsed r = parse(input, frames.at(0).at(0).toByteArray());
        QCOMPARE(r.events, 1);
        // The round trip must give back the sent event unchanged, so the fixture's qualifier has
        // to be one the input returns as it was sent.
        QCOMPARE(r.data, sent);
        QCOMPARE(DC09Data::text(input.currentData().sequence), jsonBytes(fields.value("sequence")));
        QCOMPARE(input.currentData().encrypted, encryption);

        // And its receipt satisfies the output.
        QSignalSpy receipts(&input, &Protocol::receiptResponseSignal);
        input.sendAck();
        QCOMPARE(receipts.count(), 1);
        QDateTime stationTime;
        // The input's ACK, encrypted when the event was, must satisfy the output for the same
        // sequence and account.
        QCOMPARE(output.parseReceipt(receipts.at(0).at(0).toByteArray(), sequence, sent.account, encryption,
                                     stationTime),
                 1);
    }
};

QTEST_GUILESS_MAIN(tst_Protocol_DC_09)
#include "tst_Protocol_DC_09.moc"
