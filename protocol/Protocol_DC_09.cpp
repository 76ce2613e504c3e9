#include "protocol/Protocol_DC_09.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "protocol/aes/CAES128.h"
#include "protocol/aes/CAES192.h"
#include "protocol/aes/CAES256.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <array>

namespace {

const char invalidMessage[] = "Invalid or incomplete DC-09 message";
const char badKeyForSending[] = "DC-09: encryption requires an AES key of 32, 48 or 64 hex digits";

// CRC-16/ARC tables for four bytes at a time: crcTables[0] is the classic
// byte table, crcTables[k] advances a byte by k further zero bytes.
using CrcTables = std::array<std::array<quint16, 256>, 4>;
constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (int i = 0; i < 256; ++i) {
        quint16 c = quint16(i);
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        t[0][i] = c;
    }
    for (int k = 1; k < 4; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = quint16((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}
constexpr CrcTables crcTables = makeCrcTables();

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

inline bool isHex(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (hexValue(p[i]) < 0)
            return false;
    return true;
}

const char upperHex[] = "0123456789ABCDEF";

void appendHex(QByteArray &out, const unsigned char *p, int n)
{
    const int start = out.size();
    out.resize(start + 2 * n);
    char *o = out.data() + start;
    for (int i = 0; i < n; ++i) {
        *o++ = upperHex[p[i] >> 4];
        *o++ = upperHex[p[i] & 0x0F];
    }
}

// Caller has checked that the text is hexadecimal and of even length.
void hexToBytes(const char *hex, int size, unsigned char *out)
{
    for (int i = 0; i < size; i += 2)
        *out++ = static_cast<unsigned char>(hexValue(hex[i]) << 4 | hexValue(hex[i + 1]));
}

// Copies a captured group into a fixed field; the rest stays zero.
template <int N>
void setField(char (&field)[N], const QByteArray &source, const QRegularExpressionMatch &m, int group)
{
    const int start = m.capturedStart(group);
    if (start < 0)
        return;
    const int n = qMin(N, m.capturedLength(group));
    std::memcpy(field, source.constData() + start, size_t(n));
}

template <int N> void setField(char (&field)[N], const char *text)
{
    std::memcpy(field, text, qMin(size_t(N), std::strlen(text)));
}

// The fields every message shares: the frame's CRC and length, and the
// header's sequence, receiver, line and account (groups 2 to 5).
DC09Data headerRecord(const QByteArray &frame, const char *id, bool encrypted, const QByteArray &body,
                      const QRegularExpressionMatch &header)
{
    DC09Data d;
    std::memcpy(d.crc, frame.constData() + 1, 4);
    std::memcpy(d.length, frame.constData() + 6, 3);
    d.encrypted = encrypted;
    setField(d.id, id);
    setField(d.sequence, body, header, 2);
    setField(d.receiver, body, header, 3);
    setField(d.linePrefix, body, header, 4);
    setField(d.account, body, header, 5);
    return d;
}

// AES-CBC in place with the key that the 32, 48 or 64 hex digits give
// (AES-128, -192 or -256); the caller checked the text.
void aesCbc(bool encrypting, const QByteArray &hexKey, unsigned char *data, size_t size)
{
    unsigned char raw[32];
    const int keySize = hexKey.size() / 2;
    hexToBytes(hexKey.constData(), hexKey.size(), raw);
    auto run = [&](AES::CAES &cipher) {
        cipher.SetKey(raw, size_t(keySize));
        if (encrypting)
            cipher.EncryptCBC(data, data, size);
        else
            cipher.DecryptCBC(data, data, size);
    };
    if (keySize == 16) {
        AES::CAES128 cipher;
        run(cipher);
    } else if (keySize == 24) {
        AES::CAES192 cipher;
        run(cipher);
    } else {
        AES::CAES256 cipher;
        run(cipher);
    }
    volatile unsigned char *v = raw;
    for (int i = 0; i < keySize; ++i)
        v[i] = 0;
}

// Latin-1 keeps one character per byte, so offsets in the string are offsets in the bytes.
inline QString latin1(const char *p, int n)
{
    return QString::fromLatin1(p, n);
}

// Compiled once per process; QRegularExpression may be matched from several threads.
QRegularExpression compiled(const char *pattern)
{
    QRegularExpression r(QString::fromLatin1(pattern));
    r.optimize();
    return r;
}

// clang-format off
const QRegularExpression &eventHeaderPattern()
{
    static const QRegularExpression re = compiled(
        "\\A\"(\\*?ADM-CID)\"([0-9]{4})(?:R([0-9A-Fa-f]{1,6}))?L([0-9A-Fa-f]{1,6})#([0-9A-Fa-f]{3,16})\\[");
    return re;
}

const QRegularExpression &linkTestPattern()
{
    static const QRegularExpression re = compiled(
        "\\A\"(\\*?NULL)\"([0-9]{4})(?:R([0-9A-Fa-f]{1,6}))?L([0-9A-Fa-f]{1,6})#([0-9A-Fa-f]{3,16})\\[");
    return re;
}

const QRegularExpression &eventDataPattern()
{
    static const QRegularExpression re = compiled(
        "\\A#([0-9A-Fa-f]{3,16})\\|([136])([0-9]{3}) ([0-9]{2}) ([0-9]{3})\\]");
    return re;
}

const QRegularExpression &eventTimePattern()
{
    static const QRegularExpression re = compiled(
        "\\[H_([0-9]{2}):([0-9]{2}):([0-9]{2}),([0-9]{2})-([0-9]{2})-([0-9]{4})\\]");
    return re;
}

const QRegularExpression &standardNakPattern()
{
    static const QRegularExpression re = compiled(
        "\\A\"NAK\"([0-9]{4})R0L0A0\\[\\](.*)\\z");
    return re;
}

const QRegularExpression &receiptPattern()
{
    static const QRegularExpression re = compiled(
        "\\A\"(\\*ACK|ACK|NAK|DUH)\"([0-9]{4})(?:R([0-9A-Fa-f]{1,6})|None)?L([0-9A-Fa-f]{1,6})#([0-9A-Fa-f]{1,16})\\[");
    return re;
}
// clang-format on

bool isZeroHex(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != '0')
            return false;
    return true;
}

// Some receivers add PKCS#7 padding to the "]" + timestamp of their *ACK
// (a whole block when it already fills its blocks). Only a padding that
// exactly follows such a text is taken off; anything else stays and fails.
void stripPkcs7AfterTimestamp(QByteArray &text)
{
    constexpr int ackText = 21; // ']' and a 20-character timestamp
    if (text.size() <= ackText)
        return;
    const int n = static_cast<unsigned char>(text.at(text.size() - 1));
    if (n < 1 || n > 16 || text.size() - n != ackText)
        return;
    for (int i = ackText; i < text.size(); ++i)
        if (static_cast<unsigned char>(text.at(i)) != n)
            return;
    text.truncate(ackText);
}

inline void twoDigits(char *out, int v)
{
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
}

inline int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

QString DC09Data::toString() const
{
    return QStringLiteral(
               "DC09Data(id=%1%2 seq=%3 R=%4 L=%5 #%6 data#%7 q=%8 event=%9 group=%10 zone=%11 crc=%12 "
               "len=%13)")
        .arg(encrypted ? QStringLiteral("*") : QString(), QString::fromLatin1(text(id)),
             QString::fromLatin1(text(sequence)), QString::fromLatin1(text(receiver)),
             QString::fromLatin1(text(linePrefix)), QString::fromLatin1(text(account)),
             QString::fromLatin1(text(dataAccount)), QString::number(qualifier),
             QString::fromLatin1(text(eventCode)))
        .arg(QString::fromLatin1(text(group)), QString::fromLatin1(text(zone)),
             QString::fromLatin1(text(crc)), QString::fromLatin1(text(length)));
}

bool DC09Data::operator==(const DC09Data &o) const
{
    auto same = [](const auto &a, const auto &b) { return std::memcmp(a, b, sizeof a) == 0; };
    return same(crc, o.crc) && same(length, o.length) && encrypted == o.encrypted && same(id, o.id) &&
           same(sequence, o.sequence) && same(account, o.account) && same(linePrefix, o.linePrefix) &&
           same(receiver, o.receiver) && same(dataAccount, o.dataAccount) && qualifier == o.qualifier &&
           same(eventCode, o.eventCode) && same(group, o.group) && same(zone, o.zone) && same(hour, o.hour) &&
           same(minute, o.minute) && same(second, o.second) && same(month, o.month) && same(day, o.day) &&
           same(year, o.year);
}

Protocol_DC_09::Protocol_DC_09(QObject *parent) : Protocol(parent)
{
    static const bool registered = [] {
        qRegisterMetaType<DC09Data>("DC09Data");
        return true;
    }();
    Q_UNUSED(registered);
}

quint16 Protocol_DC_09::crc16(const char *data, int size)
{
    const auto *p = reinterpret_cast<const quint8 *>(data);
    quint32 crc = 0;
    for (; size >= 4; size -= 4, p += 4) {
        const quint32 x =
            crc ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        crc = quint32(crcTables[3][x & 0xFF] ^ crcTables[2][(x >> 8) & 0xFF] ^
                      crcTables[1][(x >> 16) & 0xFF] ^ crcTables[0][x >> 24]);
    }
    for (; size > 0; --size, ++p)
        crc = (crc >> 8) ^ crcTables[0][(crc ^ *p) & 0xFF];
    return quint16(crc);
}

QByteArray Protocol_DC_09::frame(const QByteArray &body)
{
    const int n = body.size();
    if (n < 1 || n > maxBodyLength)
        return QByteArray();
    QByteArray out(n + 10, Qt::Uninitialized);
    char *p = out.data();
    const quint16 crc = crc16(body.constData(), n);
    p[0] = '\n';
    for (int i = 0; i < 4; ++i) {
        p[1 + i] = upperHex[(crc >> (12 - 4 * i)) & 0xF];
        p[5 + i] = upperHex[(n >> (12 - 4 * i)) & 0xF];
    }
    std::memcpy(p + 9, body.constData(), size_t(n));
    p[n + 9] = '\r';
    return out;
}

int Protocol_DC_09::headerBodyLength(const char *header)
{
    if (header[0] != LF || !isHex(header + 1, 8) || header[5] != '0')
        return 0;
    return hexValue(header[6]) << 8 | hexValue(header[7]) << 4 | hexValue(header[8]);
}

bool Protocol_DC_09::checkFrame(const QByteArray &frame, int &bodyStart, int &bodyLength)
{
    const int size = frame.size();
    const char *p = frame.constData();
    if (size <= headerLength || p[size - 1] != CR)
        return false;
    const int length = headerBodyLength(p);
    if (length == 0 || size != length + 10)
        return false;
    const int crc = hexValue(p[1]) << 12 | hexValue(p[2]) << 8 | hexValue(p[3]) << 4 | hexValue(p[4]);
    if (crc != crc16(p + headerLength, length))
        return false;
    bodyStart = headerLength;
    bodyLength = length;
    return true;
}

QByteArray Protocol_DC_09::timestampText(const QDateTime &utc)
{
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
    QByteArray out(20, Qt::Uninitialized);
    char *p = out.data();
    p[0] = '_';
    twoDigits(p + 1, tm.hour());
    p[3] = ':';
    twoDigits(p + 4, tm.minute());
    p[6] = ':';
    twoDigits(p + 7, tm.second());
    p[9] = ',';
    twoDigits(p + 10, d.month());
    p[12] = '-';
    twoDigits(p + 13, d.day());
    p[15] = '-';
    const int year = d.year();
    twoDigits(p + 16, year / 100);
    twoDigits(p + 18, year % 100);
    return out;
}

QDateTime Protocol_DC_09::parseTimestamp(const char *text, int size)
{
    // Every field zero-padded and in range, or nothing.
    if (size != 20 || text[0] != '_' || text[3] != ':' || text[6] != ':' || text[9] != ',' ||
        text[12] != '-' || text[15] != '-')
        return QDateTime();
    const int hour = digits(text + 1, 2), minute = digits(text + 4, 2), second = digits(text + 7, 2);
    const int month = digits(text + 10, 2), day = digits(text + 13, 2), year = digits(text + 16, 4);
    if (hour < 0 || minute < 0 || second < 0 || month < 0 || day < 0 || year < 0)
        return QDateTime();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

bool Protocol_DC_09::isAesKey(const QByteArray &key)
{
    return (key.size() == 32 || key.size() == 48 || key.size() == 64) && isHex(key.constData(), key.size());
}

QByteArray Protocol_DC_09::encrypt(const QByteArray &data, const QByteArray &key)
{
    if (!isAesKey(key))
        return QByteArray();
    const int padLength = 16 - (data.size() + 1) % 16;
    const int total = padLength + 1 + data.size();
    QByteArray plain(total, Qt::Uninitialized);
    unsigned char *p = reinterpret_cast<unsigned char *>(plain.data());

    // One draw for the whole pad; the rare forbidden byte is drawn again.
    quint32 random[16];
    QRandomGenerator *generator = QRandomGenerator::system();
    generator->fillRange(random, padLength);
    for (int i = 0; i < padLength; ++i) {
        unsigned char b = static_cast<unsigned char>(random[i]);
        while (b == '[' || b == ']' || b == '|')
            b = static_cast<unsigned char>(generator->generate());
        p[i] = b;
    }
    p[padLength] = '|';
    std::memcpy(p + padLength + 1, data.constData(), size_t(data.size()));

    aesCbc(true, key, p, size_t(total));
    QByteArray out;
    out.reserve(2 * total);
    appendHex(out, p, total);
    return out;
}

QByteArray Protocol_DC_09::decrypt(const char *hex, int size, const QByteArray &key)
{
    if (!isAesKey(key) || size == 0 || size % 32 != 0 || !isHex(hex, size))
        return QByteArray();
    QByteArray plain(size / 2, Qt::Uninitialized);
    unsigned char *p = reinterpret_cast<unsigned char *>(plain.data());
    hexToBytes(hex, size, p);
    aesCbc(false, key, p, size_t(plain.size()));
    // 1 to 16 pad bytes, then '|'. A wrong key gives garbage, which this
    // rejects in nearly every case; the delimiters never occur in a pad.
    // Some receivers leave the '|' out of their *ACK: the pad then runs up to
    // the ']' that opens the text, which is kept.
    for (int i = 0; i < plain.size() && i <= 16; ++i) {
        switch (p[i]) {
        case '|':
            return i >= 1 ? plain.mid(i + 1) : QByteArray();
        case ']':
            return i >= 1 ? plain.mid(i) : QByteArray();
        case '[':
            return QByteArray();
        default:
            break;
        }
    }
    return QByteArray();
}

void Protocol_DC_09::toProtocolData(QByteArray array)
{
    if (parseMessage(array)) {
        getGeneralData();
        return;
    }
    if (parseLinkTest(array)) {
        emit linkTestSignal();
        return;
    }
    logMessage(invalidMessage);
}

// "NULL" or "*NULL" with the header of an event and an empty data block
// (encrypted: the data block is "]" and a timestamp).
bool Protocol_DC_09::parseLinkTest(const QByteArray &array)
{
    int bodyStart = 0, bodyLength = 0;
    if (!checkFrame(array, bodyStart, bodyLength))
        return false;
    const char *body = array.constData() + bodyStart;
    const QRegularExpressionMatch header = linkTestPattern().match(latin1(body, bodyLength));
    if (!header.hasMatch())
        return false;
    const bool encrypted = body[header.capturedStart(1)] == '*';
    const char *rest = body + header.capturedEnd(0);
    const int restLength = bodyLength - header.capturedEnd(0);
    const QByteArray text = encrypted ? decrypt(rest, restLength, aesKey) : QByteArray(rest, restLength);
    if (!text.startsWith(']'))
        return false;

    current = headerRecord(array, "NULL", encrypted, QByteArray::fromRawData(body, bodyLength), header);
    return true;
}

bool Protocol_DC_09::parseMessage(const QByteArray &array)
{
    int bodyStart = 0, bodyLength = 0;
    if (!checkFrame(array, bodyStart, bodyLength))
        return false;
    const QByteArray body = QByteArray::fromRawData(array.constData() + bodyStart, bodyLength);
    const QRegularExpressionMatch header = eventHeaderPattern().match(latin1(body.constData(), bodyLength));
    if (!header.hasMatch())
        return false;
    const bool encrypted = body.at(header.capturedStart(1)) == '*';

    // What follows the header's '[': the plain text, or what follows the
    // first '|' of the decrypted text.
    QByteArray rest =
        QByteArray::fromRawData(body.constData() + header.capturedEnd(0), bodyLength - header.capturedEnd(0));
    if (encrypted) {
        rest = decrypt(rest.constData(), rest.size(), aesKey);
        if (rest.isEmpty())
            return false;
    }
    const QString restText = latin1(rest.constData(), rest.size());
    const QRegularExpressionMatch data = eventDataPattern().match(restText);
    if (!data.hasMatch())
        return false;

    DC09Data d = headerRecord(array, "ADM-CID", encrypted, body, header);
    setField(d.dataAccount, rest, data, 1);
    d.qualifier = rest.at(data.capturedStart(2)) - '0';
    setField(d.eventCode, rest, data, 3);
    setField(d.group, rest, data, 4);
    setField(d.zone, rest, data, 5);

    const QRegularExpressionMatch time = eventTimePattern().match(restText, data.capturedEnd(0));
    if (time.hasMatch()) {
        setField(d.hour, rest, time, 1);
        setField(d.minute, rest, time, 2);
        setField(d.second, rest, time, 3);
        setField(d.month, rest, time, 4);
        setField(d.day, rest, time, 5);
        setField(d.year, rest, time, 6);
    }
    current = d;
    return true;
}

void Protocol_DC_09::getGeneralData()
{
    const QByteArray account = decToHexAccount(DC09Data::text(current.account));
    if (account.size() < 4 || account.size() > 8) {
        logMessage("Invalid account number length for GeneralData in protocol DC 09");
        sendNak();
        return;
    }
    GeneralData g;
    g.account = account;
    g.qualifier = char('0' + current.qualifier);
    std::memcpy(g.eventCode, current.eventCode, sizeof g.eventCode);
    std::memcpy(g.group, current.group, sizeof g.group);
    std::memcpy(g.zone, current.zone, sizeof g.zone);
    emit getGeneralDataSignal(g);
}

void Protocol_DC_09::sendAck()
{
    QByteArray body;
    body.reserve(64);
    body.append(current.encrypted ? "\"*ACK\"" : "\"ACK\"");
    body.append(current.sequence, int(qstrnlen(current.sequence, sizeof current.sequence)));
    const int receiverLength = int(qstrnlen(current.receiver, sizeof current.receiver));
    if (receiverLength > 0)
        body.append('R').append(current.receiver, receiverLength);
    const int lineLength = int(qstrnlen(current.linePrefix, sizeof current.linePrefix));
    body.append('L');
    if (lineLength > 0)
        body.append(current.linePrefix, lineLength);
    else
        body.append('0');
    body.append('#')
        .append(current.account, int(qstrnlen(current.account, sizeof current.account)))
        .append('[');
    if (!current.encrypted) {
        body.append(']');
    } else {
        const QByteArray hex = encrypt("]" + timestampText(Clock::nowUtc()), aesKey);
        if (hex.isEmpty()) {
            Log::writeLine(Log::Program, spdlog::level::warn,
                           "DC-09: cannot generate encrypted ACK; invalid AES key");
            return;
        }
        body.append(hex);
    }
    emit receiptResponseSignal(frame(body));
}

void Protocol_DC_09::sendNak()
{
    emit receiptResponseSignal(frame("\"NAK\"0000R0L0A0[]" + timestampText(Clock::nowUtc())));
}

void Protocol_DC_09::sendReceipt(const DC09Data &data, bool delivered)
{
    const DC09Data previous = current;
    current = data;
    if (delivered)
        sendAck();
    else
        sendNak();
    current = previous;
}

bool Protocol_DC_09::sendGeneralData(const GeneralData &data, quint16 sequence, const QByteArray &key,
                                     bool encryption, bool withTimestamp)
{
    if (encryption && !isAesKey(key)) {
        Log::writeLine(Log::Program, spdlog::level::warn, badKeyForSending);
        return false;
    }
    char qualifier = data.qualifier;
    if (qualifier == 'E')
        qualifier = '1';
    else if (qualifier == 'R')
        qualifier = '3';

    const QByteArray &account = data.account;
    bool valid = sequence >= 1 && sequence <= 9999 && account.size() >= 4 && account.size() <= 8 &&
                 isHex(account.constData(), account.size()) &&
                 (qualifier == '1' || qualifier == '3' || qualifier == '6');
    char fields[8];
    std::memcpy(fields, data.eventCode, 3);
    std::memcpy(fields + 3, data.group, 2);
    std::memcpy(fields + 5, data.zone, 3);
    for (char c : fields)
        valid = valid && c >= '0' && c <= '9';
    if (!valid) {
        Log::writeLine(Log::Program, spdlog::level::warn,
                       "DC-09: invalid account, qualifier or event fields; event was not sent");
        return false;
    }

    DC09Data d;
    std::memcpy(d.account, account.constData(), size_t(account.size()));
    std::memcpy(d.dataAccount, account.constData(), size_t(account.size()));
    setField(d.id, "ADM-CID");
    for (int i = 3, v = sequence; i >= 0; --i, v /= 10)
        d.sequence[i] = char('0' + v % 10);
    d.qualifier = qualifier - '0';
    std::memcpy(d.eventCode, data.eventCode, 3);
    std::memcpy(d.group, data.group, 2);
    std::memcpy(d.zone, data.zone, 3);
    d.encrypted = encryption;
    current = d;
    timestamp = withTimestamp;
    aesKey = key;
    fromProtocolData();
    return true;
}

void Protocol_DC_09::fromProtocolData()
{
    const int accountLength = int(qstrnlen(current.account, sizeof current.account));
    QByteArray body;
    body.reserve(160);
    body.append(current.encrypted ? "\"*ADM-CID\"" : "\"ADM-CID\"")
        .append(current.sequence, int(qstrnlen(current.sequence, sizeof current.sequence)))
        .append("L0#")
        .append(current.account, accountLength)
        .append('[');

    QByteArray data;
    data.reserve(64);
    data.append('#')
        .append(current.account, accountLength)
        .append('|')
        .append(char('0' + current.qualifier))
        .append(current.eventCode, sizeof current.eventCode)
        .append(' ')
        .append(current.group, sizeof current.group)
        .append(' ')
        .append(current.zone, sizeof current.zone)
        .append(']');
    if (timestamp || current.encrypted)
        data.append(timestampText(Clock::nowUtc().addSecs(timeOffsetSecs)));
    if (current.encrypted) {
        data = encrypt(data, aesKey);
        if (data.isEmpty()) {
            Log::writeLine(Log::Program, spdlog::level::warn, badKeyForSending);
            return;
        }
    }
    body.append(data);
    const QByteArray out = frame(body);
    if (!out.isEmpty())
        emit fromProtocolDataSignal(out);
}

int Protocol_DC_09::parseReceipt(const QByteArray &frameBytes, quint16 expectedSequence,
                                 const QByteArray &expectedAccount, bool sentEncrypted,
                                 QDateTime &stationTime)
{
    stationTime = QDateTime();
    int bodyStart = 0, bodyLength = 0;
    if (!checkFrame(frameBytes, bodyStart, bodyLength))
        return ReceiptInvalid;
    const char *body = frameBytes.constData() + bodyStart;
    const QString bodyText = latin1(body, bodyLength);

    const QRegularExpressionMatch nak = standardNakPattern().match(bodyText);
    if (nak.hasMatch()) {
        const int sequence = digits(body + nak.capturedStart(1), 4);
        if (sequence != 0 && sequence != expectedSequence)
            return ReceiptInvalid;
        stationTime = parseTimestamp(body + nak.capturedStart(2), nak.capturedLength(2));
        return stationTime.isValid() ? ReceiptNak : ReceiptInvalid;
    }

    const QRegularExpressionMatch m = receiptPattern().match(bodyText);
    if (!m.hasMatch())
        return ReceiptInvalid;
    if ((m.capturedStart(3) >= 0 && !isZeroHex(body + m.capturedStart(3), m.capturedLength(3))) ||
        !isZeroHex(body + m.capturedStart(4), m.capturedLength(4)))
        return ReceiptInvalid;
    const char kind = body[m.capturedStart(1)]; // '*', 'A', 'N' or 'D'
    const int sequence = digits(body + m.capturedStart(2), 4);
    const QByteArray account = QByteArray::fromRawData(body + m.capturedStart(5), m.capturedLength(5));
    const bool generalNak = kind == 'N' && sequence == 0 && account == "0";
    if (!generalNak) {
        if (sequence != expectedSequence || account.compare(expectedAccount, Qt::CaseInsensitive) != 0)
            return ReceiptInvalid;
    }
    const bool encryptedAck = kind == '*';
    if ((kind == 'A' || encryptedAck) && encryptedAck != sentEncrypted)
        return ReceiptInvalid;

    const char *rest = body + m.capturedEnd(0);
    int restLength = bodyLength - m.capturedEnd(0);
    QByteArray decrypted;
    if (encryptedAck) {
        decrypted = decrypt(rest, restLength, aesKey);
        stripPkcs7AfterTimestamp(decrypted);
        rest = decrypted.constData();
        restLength = decrypted.size();
    }
    if (restLength < 1 || rest[0] != ']')
        return ReceiptInvalid;
    if (restLength > 1) {
        stationTime = parseTimestamp(rest + 1, restLength - 1);
        if (!stationTime.isValid())
            return ReceiptInvalid;
    }
    if ((encryptedAck || generalNak) && !stationTime.isValid())
        return ReceiptInvalid;
    if (encryptedAck) {
        // Whole seconds on both sides: the timestamp has no finer resolution.
        const qint64 now = Clock::nowUtc().toSecsSinceEpoch() + timeOffsetSecs;
        const qint64 age = now - stationTime.toSecsSinceEpoch();
        if (age > 40 || age < -20)
            return ReceiptInvalid;
    }
    switch (kind) {
    case 'N':
        return ReceiptNak;
    case 'D':
        return ReceiptDuh;
    default:
        return ReceiptAck;
    }
}

void Protocol_DC_09::setTimeOffset(const QDateTime &stationTime)
{
    if (stationTime.isValid())
        timeOffsetSecs = stationTime.toSecsSinceEpoch() - Clock::nowUtc().toSecsSinceEpoch();
}
