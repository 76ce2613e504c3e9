/*
 * Encodes and decodes SIA DC-09 messages. Incoming frames pass checkFrame for length and CRC.
 * parseMessage or parseLinkTest then scan the header and data block, decrypt AES-CBC content on
 * the stack, check its time stamp and fill current. Outgoing events, link tests, ACKs and NAKs are
 * built behind nine reserved bytes that closeFrame fills with CRC and length. parseReceipt judges
 * a station's answer and reports its time, which setTimeOffset turns into the shift applied to our
 * later stamps.
 */
#include "protocol/Protocol_DC_09.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "protocol/aes/CAES128.h"
#include "protocol/aes/CAES192.h"
#include "protocol/aes/CAES256.h"
#include "protocol/aes/SecureRandom.h"

#include <QRegularExpression>
#include <array>
#include <memory>

namespace {

const char invalidMessage[] = "Invalid or incomplete DC-09 message";
const char badKeyForSending[] = "DC-09: encryption requires an AES key of 32, 48 or 64 hex digits";

// CRC-16/ARC tables for eight bytes at a time: crcTables[0] is the classic
// byte table, crcTables[k] advances a byte by k further zero bytes.
using CrcTables = std::array<std::array<quint16, 256>, 8>;
constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (int i = 0; i < 256; ++i) {
        quint16 c = quint16(i);
        // Eight single-bit steps give the effect of one byte on a zero CRC.
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        t[0][i] = c;
    }
    // Each table is the previous one advanced by one more zero byte: shift right by eight and fold
    // the low byte back through table 0.
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            t[k][i] = quint16((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}
// constexpr, so the tables are built at compile time rather than on first use.
constexpr CrcTables crcTables = makeCrcTables();

// The frame's hexadecimal digits and the body's read alike.
inline int hexValue(char c)
{
    return Dc09Framer::hexDigit(c);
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
    // Grows the array once and writes in place; each byte gives two upper-case digits, high nibble
    // first.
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
    // size counts characters, so size/2 bytes are written to out.
    for (int i = 0; i < size; i += 2)
        *out++ = static_cast<unsigned char>(hexValue(hex[i]) << 4 | hexValue(hex[i + 1]));
}

// The same in one pass with the check: false when a character is no digit.
bool checkedHexToBytes(const char *hex, int size, unsigned char *out)
{
    // Stops at the first bad pair, leaving out partly written.
    for (int i = 0; i < size; i += 2) {
        const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) // no digit
            return false;
        *out++ = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Where a captured element lies in the body; start -1 when it is absent.
struct Span
{
    int start = -1;
    int length = 0;
};

// Copies an element into a fixed field; the rest stays zero.
template <int N> void setField(char (&field)[N], const char *base, Span span)
{
    if (span.start < 0)
        return;
    // A capture longer than the field is cut to N bytes and no terminator is added, so a full
    // field has none.
    std::memcpy(field, base + span.start, size_t(qMin(N, span.length)));
}

template <int N> void setField(char (&field)[N], const char *text)
{
    // The same cut for a C string; its terminator is never copied.
    std::memcpy(field, text, qMin(size_t(N), std::strlen(text)));
}

inline bool isDigits(const char *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

// Length of the run of hexadecimal digits at p[i], not beyond n.
inline int hexRun(const char *p, int i, int n)
{
    int j = i;
    while (j < n && hexValue(p[j]) >= 0)
        ++j;
    return j - i;
}

// The header of an event ("ADM-CID") or a link test ("NULL"):
//   \A"(\*?ID)"([0-9]{4})(?:R([0-9A-Fa-f]{1,6}))?L([0-9A-Fa-f]{1,6})#([0-9A-Fa-f]{3,16})\[
// None of the delimiters R, L, # and [ is a hexadecimal digit, so the
// expression can match in one way only, and this left-to-right scan accepts
// exactly what it accepts, with the same groups, without a regular-expression
// engine or a conversion to UTF-16 on every message.
struct Header
{
    bool encrypted = false;
    Span sequence, receiver, linePrefix, account;
    int end = 0; // just after the '['
};

bool parseHeader(const char *p, int n, const char *id, Header &h)
{
    int i = 0;
    if (n < 1 || p[0] != '"')
        return false;
    i = 1;
    h.encrypted = i < n && p[i] == '*';
    if (h.encrypted)
        ++i;
    const int idLength = int(std::strlen(id));
    // Room for the id, its closing quote and the four sequence digits is checked at once, so the
    // reads that follow stay inside n.
    if (n - i < idLength + 1 + 4 || std::memcmp(p + i, id, size_t(idLength)) != 0 || p[i + idLength] != '"')
        return false;
    i += idLength + 1;
    if (!isDigits(p + i, 4))
        return false;
    h.sequence = {i, 4};
    i += 4;
    h.receiver = Span();
    // The receiver is optional; when it is absent its span keeps start -1, which setField skips.
    if (i < n && p[i] == 'R') {
        const int r = hexRun(p, i + 1, n);
        if (r < 1 || r > 6)
            return false;
        h.receiver = {i + 1, r};
        i += 1 + r;
    }
    if (i >= n || p[i] != 'L')
        return false;
    const int l = hexRun(p, i + 1, n);
    if (l < 1 || l > 6)
        return false;
    h.linePrefix = {i + 1, l};
    i += 1 + l;
    if (i >= n || p[i] != '#')
        return false;
    // Example: #1234[ gives an account span of 4, while #12[ fails with fewer than 3 digits;
    // hexRun stops at the '['.
    const int a = hexRun(p, i + 1, n);
    if (a < 3 || a > 16)
        return false;
    h.account = {i + 1, a};
    i += 1 + a;
    if (i >= n || p[i] != '[')
        return false;
    h.end = i + 1;
    return true;
}

// The data block of an event, scanned like the header:
//   \A#([0-9A-Fa-f]{3,16})\|([136])([0-9]{3}) ([0-9]{2}) ([0-9]{3})\]
struct EventData
{
    Span account, eventCode, group, zone;
    int qualifier = 0;
    int end = 0; // just after the ']'
};

bool parseEventData(const char *p, int n, EventData &d)
{
    if (n < 1 || p[0] != '#')
        return false;
    const int a = hexRun(p, 1, n);
    if (a < 3 || a > 16)
        return false;
    d.account = {1, a};
    // One length check covers the fixed 13 characters from here, so every indexed read below stays
    // inside n.
    int i = 1 + a;
    // '|', qualifier, 3 digits, ' ', 2 digits, ' ', 3 digits, ']'
    if (n - i < 13 || p[i] != '|' || (p[i + 1] != '1' && p[i + 1] != '3' && p[i + 1] != '6') ||
        !isDigits(p + i + 2, 3) || p[i + 5] != ' ' || !isDigits(p + i + 6, 2) || p[i + 8] != ' ' ||
        !isDigits(p + i + 9, 3) || p[i + 12] != ']')
        return false;
    // Example: |1401 01 015] gives qualifier 1, event 401, group 01 and zone 015.
    d.qualifier = p[i + 1] - '0';
    d.eventCode = {i + 2, 3};
    d.group = {i + 6, 2};
    d.zone = {i + 9, 3};
    d.end = i + 13;
    return true;
}

// The first event-time element at or after `from`:
//   \[H_([0-9]{2}):([0-9]{2}):([0-9]{2}),([0-9]{2})-([0-9]{2})-([0-9]{4})\]
// Its length is fixed, so the first position that fits is the leftmost match.
// Returns the position of the '[', or -1.
int findEventTime(const char *p, int n, int from)
{
    static const char form[] = "[H_00:00:00,00-00-0000]";
    constexpr int length = sizeof form - 1;
    // Tries each start position in turn. A '0' in form accepts any digit; every other character
    // must match exactly.
    for (int s = from; s + length <= n; ++s) {
        bool fits = true;
        for (int k = 0; k < length && fits; ++k)
            fits = form[k] == '0' ? (p[s + k] >= '0' && p[s + k] <= '9') : p[s + k] == form[k];
        if (fits)
            return s;
    }
    return -1;
}

// The fields every message shares: the frame's CRC and length, and the
// header's sequence, receiver, line and account.
DC09Data headerRecord(const QByteArray &frame, const char *id, const char *body, const Header &header)
{
    DC09Data d;
    // Copies the four CRC digits and the last three length characters; the leading '0' of the
    // length is left out.
    std::memcpy(d.crc, frame.constData() + 1, 4);
    std::memcpy(d.length, frame.constData() + 6, 3);
    d.encrypted = header.encrypted;
    setField(d.id, id);
    setField(d.sequence, body, header.sequence);
    setField(d.receiver, body, header.receiver);
    setField(d.linePrefix, body, header.linePrefix);
    setField(d.account, body, header.account);
    return d;
}

// AES-CBC in place with the key that the 32, 48 or 64 hex digits give
// (AES-128, -192 or -256); the caller checked the text. A codec uses one key
// for its life, so each thread keeps the cipher of the last key it used with
// its expanded key: the expansion runs once per key, not per message.
void aesCbc(bool encrypting, const QByteArray &hexKey, unsigned char *data, size_t size)
{
    struct Cached
    {
        QByteArray hexKey;
        std::unique_ptr<AES::CAES> cipher;
    };
    thread_local Cached cached;
    if (!cached.cipher || cached.hexKey != hexKey) {
        unsigned char raw[32];
        const int keySize = hexKey.size() / 2;
        hexToBytes(hexKey.constData(), hexKey.size(), raw);
        // A key of 16 or 24 bytes picks AES-128 or -192 and anything else AES-256; the caller's
        // isAesKey check keeps raw within its 32 bytes.
        if (keySize == 16)
            cached.cipher = std::make_unique<AES::CAES128>();
        else if (keySize == 24)
            cached.cipher = std::make_unique<AES::CAES192>();
        else
            cached.cipher = std::make_unique<AES::CAES256>();
        cached.cipher->SetKey(raw, size_t(keySize));
        cached.hexKey = hexKey;
        // Written through a volatile pointer so that the wipe of the raw key bytes is not dropped
        // as a dead store.
        volatile unsigned char *v = raw;
        for (int i = 0; i < keySize; ++i)
            v[i] = 0;
    }
    if (encrypting)
        cached.cipher->EncryptCBC(data, data, size);
    else
        cached.cipher->DecryptCBC(data, data, size);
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
const QRegularExpression &standardNakPattern()
{
    // Matches the general NAK form: four sequence digits, the fixed R0L0A0[] fields and an empty
    // block, then any rest, captured for parseTimestamp to judge.
    static const QRegularExpression re = compiled(
        "\\A\"NAK\"([0-9]{4})R0L0A0\\[\\](.*)\\z");
    return re;
}

const QRegularExpression &receiptPattern()
{
    // Groups are 1 kind, 2 sequence, 3 receiver, 4 line and 5 account. The match ends at '[',
    // where the plain or encrypted data follows.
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
    // Example: the 21-character text padded to 32 bytes ends in eleven bytes of value 11; 32 - 11
    // = 21 and all eleven match, so the text is cut back to 21.
    if (n < 1 || n > 16 || text.size() - n != ackText)
        return;
    for (int i = ackText; i < text.size(); ++i)
        if (static_cast<unsigned char>(text.at(i)) != n)
            return;
    text.truncate(ackText);
}

inline void twoDigits(char *out, int v)
{
    // For values above 99 only the last two digits are written.
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
}

inline int digits(const char *p, int n)
{
    // Any non-digit gives -1, which callers treat as a bad field; no sign or space is accepted.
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
    // Compares whole fixed arrays, including any bytes past a terminator.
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
    // Registered once per process, so DC09Data can travel in queued signals.
    static const bool registered = [] {
        qRegisterMetaType<DC09Data>("DC09Data");
        return true;
    }();
    Q_UNUSED(registered);
}

quint16 Protocol_DC_09::crc16(const char *data, int size)
{
    const auto *p = reinterpret_cast<const quint8 *>(data);
    const auto &t = crcTables;
    auto word = [](const quint8 *q) {
        return quint32(q[0]) | quint32(q[1]) << 8 | quint32(q[2]) << 16 | quint32(q[3]) << 24;
    };
    quint32 crc = 0;
    // Eight bytes per step: the lookups are independent, only the XOR chains.
    for (; size >= 8; size -= 8, p += 8) {
        // x folds the 16-bit CRC into the low two bytes of the first word. Each of the eight bytes
        // then goes through the table of its distance from the end of the step.
        const quint32 x = crc ^ word(p), y = word(p + 4);
        crc = quint32(t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^
                      t[3][y & 0xFF] ^ t[2][(y >> 8) & 0xFF] ^ t[1][(y >> 16) & 0xFF] ^ t[0][y >> 24]);
    }
    // The remaining 0 to 7 bytes go one at a time through the classic byte step.
    for (; size > 0; --size, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return quint16(crc);
}

QByteArray Protocol_DC_09::frame(const QByteArray &body)
{
    const int n = body.size();
    // An empty or too long body yields an empty array, which callers test before sending.
    if (n < 1 || n > maxBodyLength)
        return QByteArray();
    QByteArray out;
    out.reserve(Dc09Framer::frameLength(n));
    // The header's bytes are reserved here and filled by closeFrame once the body is in place.
    out.resize(headerLength);
    out.append(body);
    closeFrame(out);
    return out;
}

bool Protocol_DC_09::closeFrame(QByteArray &frame)
{
    // Expects the reserved header bytes followed by the body; on a bad body length the whole array
    // is cleared.
    const int n = frame.size() - headerLength;
    if (n < 1 || n > maxBodyLength) {
        frame.clear();
        return false;
    }
    frame.append('\r');
    char *p = frame.data();
    // The CRC covers only the body: not the header, and not the CR appended just before.
    const quint16 crc = crc16(p + headerLength, n);
    p[0] = '\n';
    for (int i = 0; i < 4; ++i) {
        // Each step writes one nibble of the CRC and of the length, most significant first.
        // Example: body length 42 gives length digits 002A.
        p[1 + i] = upperHex[(crc >> (12 - 4 * i)) & 0xF];
        p[5 + i] = upperHex[(n >> (12 - 4 * i)) & 0xF];
    }
    return true;
}

bool Protocol_DC_09::checkFrame(const QByteArray &frame, int &bodyStart, int &bodyLength)
{
    const int size = frame.size();
    const char *p = frame.constData();
    if (size <= headerLength || p[size - 1] != CR)
        return false;
    const int length = Dc09Framer::bodyLength(p);
    // The frame must be exactly the announced length plus ten bytes, so anything after the CR
    // fails as well.
    if (length == 0 || size != Dc09Framer::frameLength(length))
        return false;
    // The four CRC characters are already known to be hexadecimal, since bodyLength checked them.
    const int crc = hexValue(p[1]) << 12 | hexValue(p[2]) << 8 | hexValue(p[3]) << 4 | hexValue(p[4]);
    if (crc != crc16(p + headerLength, length))
        return false;
    bodyStart = headerLength;
    bodyLength = length;
    return true;
}

QByteArray Protocol_DC_09::timestampText(const QDateTime &utc)
{
    // Left uninitialised because writeTimestamp writes each character from 0 to 19.
    QByteArray out(timestampLength, Qt::Uninitialized);
    writeTimestamp(out.data(), utc);
    return out;
}

void Protocol_DC_09::writeTimestamp(char *p, const QDateTime &utc)
{
    // Converted to UTC first, so a local time passed here still yields UTC text.
    const QDateTime t = utc.toUTC();
    const QDate d = t.date();
    const QTime tm = t.time();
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
}

QDateTime Protocol_DC_09::parseTimestamp(const char *text, int size)
{
    // Every field zero-padded and in range, or nothing.
    if (size != 20 || text[0] != '_' || text[3] != ':' || text[6] != ':' || text[9] != ',' ||
        text[12] != '-' || text[15] != '-')
        return QDateTime();
    const int hour = digits(text + 1, 2), minute = digits(text + 4, 2), second = digits(text + 7, 2);
    const int month = digits(text + 10, 2), day = digits(text + 13, 2), year = digits(text + 16, 4);
    // digits returns -1 for any non-digit, so a space or sign in a field fails here.
    if (hour < 0 || minute < 0 || second < 0 || month < 0 || day < 0 || year < 0)
        return QDateTime();
    // QDate and QTime reject out-of-range values such as month 13 or hour 24, which the isValid
    // checks catch.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

bool Protocol_DC_09::isAesKey(const QByteArray &key)
{
    // Only the length and the digits are checked; 32, 48 or 64 digits give 16, 24 or 32 key bytes.
    return (key.size() == 32 || key.size() == 48 || key.size() == 64) && isHex(key.constData(), key.size());
}

QByteArray Protocol_DC_09::encrypt(const QByteArray &data, const QByteArray &key)
{
    QByteArray out;
    // Left empty when the key is rejected, which callers test for.
    appendEncrypted(out, data.constData(), data.size(), key);
    return out;
}

bool Protocol_DC_09::appendEncrypted(QByteArray &out, const char *data, int size, const QByteArray &key)
{
    if (!isAesKey(key))
        return false;
    // Pads so that pad, '|' and data fill whole 16-byte blocks, with 1 to 16 pad bytes. Example:
    // 21 data bytes give 16 - 22 % 16 = 10 pad bytes and 32 bytes in all.
    const int padLength = 16 - (size + 1) % 16;
    const int total = padLength + 1 + size;
    // Receipts and events fit on the stack; longer texts take the heap.
    unsigned char local[256];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char *p = local;
    if (total > int(sizeof local)) {
        heap.reset(new unsigned char[size_t(total)]);
        p = heap.get();
    }

    // One draw for the whole pad; the rare forbidden byte is drawn again.
    AES::SecureRandom::fill(p, size_t(padLength));
    for (int i = 0; i < padLength; ++i) {
        // The pad must hold none of the delimiters, so that decryptInto finds the '|' or ']' that
        // ends it.
        while (p[i] == '[' || p[i] == ']' || p[i] == '|')
            AES::SecureRandom::fill(p + i, 1);
    }
    p[padLength] = '|';
    std::memcpy(p + padLength + 1, data, size_t(size));

    // Encrypted in place, then appended as upper-case hexadecimal, two digits per byte.
    aesCbc(true, key, p, size_t(total));
    appendHex(out, p, total);
    return true;
}

QByteArray Protocol_DC_09::decrypt(const char *hex, int size, const QByteArray &key)
{
    // The hexadecimal text must consist of whole 16-byte blocks, 32 digits each.
    if (size <= 0 || size % 32 != 0)
        return QByteArray();
    QByteArray plain(size / 2, Qt::Uninitialized);
    const int at = decryptInto(hex, size, key, reinterpret_cast<unsigned char *>(plain.data()));
    // at is where the text begins after the pad; a negative value means the key or the form did
    // not fit.
    return at < 0 ? QByteArray() : plain.mid(at);
}

int Protocol_DC_09::decryptInto(const char *hex, int size, const QByteArray &key, unsigned char *plain)
{
    if (!isAesKey(key) || size == 0 || size % 32 != 0)
        return -1;
    const int plainSize = size / 2;
    // plain receives size/2 bytes, and the callers give it at least that room.
    if (!checkedHexToBytes(hex, size, plain))
        return -1;
    aesCbc(false, key, plain, size_t(plainSize));
    // 1 to 16 pad bytes, then '|'. A wrong key gives garbage, which this
    // rejects in nearly every case; the delimiters never occur in a pad.
    // Some receivers leave the '|' out of their *ACK: the pad then runs up to
    // the ']' that opens the text, which is kept.
    for (int i = 0; i < plainSize && i <= 16; ++i) {
        // Only the first 17 bytes are searched, the most that a pad and its delimiter take.
        // Example: ten pad bytes and '|' return 11, the first byte of the text. A '|' or ']' at
        // index 0 means no pad and is refused.
        switch (plain[i]) {
        case '|':
            return i >= 1 ? i + 1 : -1;
        case ']':
            // The ']' is kept as the first byte of the text, where the callers look for it.
            return i >= 1 ? i : -1;
        case '[':
            return -1;
        default:
            break;
        }
    }
    return -1;
}

void Protocol_DC_09::toProtocolData(QByteArray array)
{
    // Cleared for each message. The parsers set it only when a frame was meant as an event or link
    // test but failed, which decides between a NAK and a log line.
    refusal.clear();
    if (parseMessage(array)) {
        getGeneralData();
        return;
    }
    // A refusal from parseMessage skips the link-test parse, so its reason is kept.
    if (refusal.isEmpty() && parseLinkTest(array)) {
        emit linkTestSignal();
        return;
    }
    if (!refusal.isEmpty()) {
        // The device waits for an answer; the NAK carries our time.
        logMessage(refusal.constData());
        sendNak();
        return;
    }
    // A frame that is neither a DC-09 event nor a link test is only logged; nothing is sent back.
    logMessage(invalidMessage);
}

bool Protocol_DC_09::timestampInWindow(const char *text, int size, int from)
{
    // "_HH:mm:ss,MM-dd-yyyy" after the data block and any further elements.
    QDateTime stamp;
    // Takes the first '_' at which parseTimestamp accepts a stamp.
    for (int i = from; i + timestampLength <= size && !stamp.isValid(); ++i) {
        if (text[i] == '_')
            stamp = parseTimestamp(text + i, timestampLength);
    }
    if (!stamp.isValid()) {
        refusal = "DC-09: encrypted message without a time stamp; answered NAK";
        return false;
    }
    // Whole seconds on both sides: the time stamp has no finer resolution.
    const QDateTime now = Clock::nowUtc();
    // Example: with windowBefore 40 and windowAfter 20, a stamp 30 s old gives ahead -30 and
    // passes, while one 25 s ahead fails.
    const qint64 ahead = stamp.toSecsSinceEpoch() - now.toSecsSinceEpoch();
    if (ahead >= -windowBefore && ahead <= windowAfter)
        return true;
    refusal = "DC-09: encrypted message's time stamp " + timestampText(stamp).mid(1) + " is " +
              QByteArray::number(qAbs(ahead)) + (ahead < 0 ? " s behind" : " s ahead of") + " our time " +
              timestampText(now).mid(1) + ", outside the window of " + QByteArray::number(windowBefore) +
              " s before to " + QByteArray::number(windowAfter) + " s after; answered NAK with our time";
    return false;
}

// "NULL" or "*NULL" with the header of an event and an empty data block
// (encrypted: the data block is "]" and a timestamp).
bool Protocol_DC_09::parseLinkTest(const QByteArray &array)
{
    int bodyStart = 0, bodyLength = 0;
    if (!checkFrame(array, bodyStart, bodyLength))
        return false;
    const char *body = array.constData() + bodyStart;
    Header header;
    if (!parseHeader(body, bodyLength, "NULL", header))
        return false;
    const char *rest = body + header.end;
    int restLength = bodyLength - header.end;
    // Stack room for half the longest body, since hexadecimal text decrypts to half its length.
    unsigned char plain[maxBodyLength / 2];
    if (header.encrypted) {
        const int at = decryptInto(rest, restLength, aesKey, plain);
        if (at < 0) {
            refusal = invalidMessage;
            return false;
        }
        rest = reinterpret_cast<const char *>(plain) + at;
        // The hexadecimal text is twice the plain length; the pad and its delimiter are then
        // dropped.
        restLength = restLength / 2 - at;
    }
    // A plain frame that fails here leaves refusal empty and ends as an invalid message in the
    // log; an encrypted one is answered with a NAK.
    if (restLength < 1 || rest[0] != ']') {
        if (header.encrypted)
            refusal = invalidMessage;
        return false;
    }
    // A replayed link test would keep a silent account looking alive.
    if (header.encrypted && !timestampInWindow(rest, restLength, 1))
        return false;

    // The link test's fields become current, so the next sendAck answers with its sequence and
    // account.
    current = headerRecord(array, "NULL", body, header);
    return true;
}

bool Protocol_DC_09::parseMessage(const QByteArray &array)
{
    int bodyStart = 0, bodyLength = 0;
    if (!checkFrame(array, bodyStart, bodyLength))
        return false;
    const char *body = array.constData() + bodyStart;
    Header header;
    if (!parseHeader(body, bodyLength, "ADM-CID", header))
        return false;

    // What follows the header's '[': the plain text, or what follows the
    // first '|' of the decrypted text (decrypted on the stack: no allocation).
    const char *rest = body + header.end;
    int restLength = bodyLength - header.end;
    unsigned char plain[maxBodyLength / 2];
    if (header.encrypted) {
        const int at = decryptInto(rest, restLength, aesKey, plain);
        if (at < 0) {
            refusal = invalidMessage;
            return false;
        }
        rest = reinterpret_cast<const char *>(plain) + at;
        restLength = restLength / 2 - at;
    }
    EventData data;
    if (!parseEventData(rest, restLength, data)) {
        if (header.encrypted)
            refusal = invalidMessage;
        return false;
    }
    if (header.encrypted) {
        // The header travels in clear: only the encrypted account is the sender's word.
        const QByteArray outer = QByteArray::fromRawData(body + header.account.start, header.account.length);
        const QByteArray inner = QByteArray::fromRawData(rest + data.account.start, data.account.length);
        // Compared case-insensitively, since hexadecimal digits may come in either case.
        if (outer.compare(inner, Qt::CaseInsensitive) != 0) {
            refusal = "DC-09: header account " + outer + " differs from the encrypted account " + inner +
                      "; answered NAK";
            return false;
        }
        // The stamp is looked for only after the data block's ']'.
        if (!timestampInWindow(rest, restLength, data.end))
            return false;
    }

    DC09Data d = headerRecord(array, "ADM-CID", body, header);
    setField(d.dataAccount, rest, data.account);
    d.qualifier = data.qualifier;
    setField(d.eventCode, rest, data.eventCode);
    setField(d.group, rest, data.group);
    setField(d.zone, rest, data.zone);

    // "[H_" hour ':' minute ':' second ',' month '-' day '-' year ']'
    const int time = findEventTime(rest, restLength, data.end);
    if (time >= 0) {
        const char *t = rest + time;
        // Offsets from the '[': hour at 3, minute at 6, second at 9, month at 12, day at 15, and
        // the four year digits from 18.
        std::memcpy(d.hour, t + 3, 2);
        std::memcpy(d.minute, t + 6, 2);
        std::memcpy(d.second, t + 9, 2);
        std::memcpy(d.month, t + 12, 2);
        std::memcpy(d.day, t + 15, 2);
        std::memcpy(d.year, t + 18, 4);
    }
    // current is replaced only after every check has passed, so a refused message leaves the
    // previous record in place.
    current = d;
    return true;
}

void Protocol_DC_09::getGeneralData()
{
    // Converted first, so the length check of 4 to 8 applies to the form that is forwarded.
    const QByteArray account = decToHexAccount(DC09Data::text(current.account));
    if (account.size() < 4 || account.size() > 8) {
        logMessage("Invalid account number length for GeneralData in protocol DC 09");
        // The device is answered with a NAK when its account cannot be forwarded.
        sendNak();
        return;
    }
    GeneralData g;
    g.account = account;
    // The qualifier 1, 3 or 6 becomes its digit character.
    g.qualifier = char('0' + current.qualifier);
    std::memcpy(g.eventCode, current.eventCode, sizeof g.eventCode);
    std::memcpy(g.group, current.group, sizeof g.group);
    std::memcpy(g.zone, current.zone, sizeof g.zone);
    emit getGeneralDataSignal(g);
}

void Protocol_DC_09::sendAck()
{
    // Built in place behind room for the frame's header: one allocation.
    QByteArray out;
    out.reserve(headerLength + 160);
    out.resize(headerLength);
    out.append(current.encrypted ? "\"*ACK\"" : "\"ACK\"");
    out.append(current.sequence, int(qstrnlen(current.sequence, sizeof current.sequence)));
    const int receiverLength = int(qstrnlen(current.receiver, sizeof current.receiver));
    if (receiverLength > 0)
        out.append('R').append(current.receiver, receiverLength);
    const int lineLength = int(qstrnlen(current.linePrefix, sizeof current.linePrefix));
    // An empty line prefix is sent as L0, so the L field is never empty.
    out.append('L');
    if (lineLength > 0)
        out.append(current.linePrefix, lineLength);
    else
        out.append('0');
    out.append('#')
        .append(current.account, int(qstrnlen(current.account, sizeof current.account)))
        .append('[');
    // A plain ACK has an empty block. An encrypted one carries ']' and our UTC time, encrypted
    // like an event.
    if (!current.encrypted) {
        out.append(']');
    } else {
        char text[1 + timestampLength];
        text[0] = ']';
        writeTimestamp(text + 1, Clock::nowUtc());
        // With a bad key no receipt is emitted at all.
        if (!appendEncrypted(out, text, int(sizeof text), aesKey)) {
            Log::writeLine(Log::Program, spdlog::level::warn,
                           "DC-09: cannot generate encrypted ACK; invalid AES key");
            return;
        }
    }
    closeFrame(out);
    emit receiptResponseSignal(out);
}

void Protocol_DC_09::sendNak()
{
    // The general NAK form with sequence 0000, followed directly by our time stamp, as
    // standardNakPattern reads it.
    static const char body[] = "\"NAK\"0000R0L0A0[]";
    QByteArray out;
    out.reserve(headerLength + int(sizeof body) + timestampLength + 1);
    out.resize(headerLength);
    out.append(body, int(sizeof body) - 1);
    out.resize(out.size() + timestampLength);
    writeTimestamp(out.data() + out.size() - timestampLength, Clock::nowUtc());
    closeFrame(out);
    emit receiptResponseSignal(out);
}

void Protocol_DC_09::sendReceipt(const DC09Data &data, bool delivered)
{
    // current is swapped in only for the build and then restored, so the record being parsed or
    // sent stays intact.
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
    // E and R are taken as qualifiers 1 and 3; any other letter fails the check below.
    if (qualifier == 'E')
        qualifier = '1';
    else if (qualifier == 'R')
        qualifier = '3';

    const QByteArray &account = data.account;
    // Example: a sequence of 0 or 10000, a three-character account, or a 'g' in the account each
    // reject the event.
    bool valid = sequence >= 1 && sequence <= 9999 && account.size() >= 4 && account.size() <= 8 &&
                 isHex(account.constData(), account.size()) &&
                 (qualifier == '1' || qualifier == '3' || qualifier == '6');
    // The event, group and zone characters are copied together so that one loop checks all eight
    // for digits.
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
    // Writes the sequence right to left with leading zeros. Example: 42 gives 0042.
    for (int i = 3, v = sequence; i >= 0; --i, v /= 10)
        d.sequence[i] = char('0' + v % 10);
    d.qualifier = qualifier - '0';
    std::memcpy(d.eventCode, data.eventCode, 3);
    std::memcpy(d.group, data.group, 2);
    std::memcpy(d.zone, data.zone, 3);
    d.encrypted = encryption;
    // current, timestamp and aesKey are all set before fromProtocolData, which reads all three.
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
    // Events go out with line L0 and no receiver field; the account appears in the header and
    // again in the data block.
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
    // An encrypted event always carries a stamp, shifted by timeOffsetSecs, the station's clock
    // minus ours.
    if (timestamp || current.encrypted)
        data.append(timestampText(Clock::nowUtc().addSecs(timeOffsetSecs)));
    if (current.encrypted) {
        // Only the data block is encrypted; the header stays in clear.
        data = encrypt(data, aesKey);
        if (data.isEmpty()) {
            Log::writeLine(Log::Program, spdlog::level::warn, badKeyForSending);
            return;
        }
    }
    body.append(data);
    const QByteArray out = frame(body);
    // Nothing is emitted for a body longer than maxBodyLength.
    if (!out.isEmpty())
        emit fromProtocolDataSignal(out);
}

QByteArray Protocol_DC_09::linkTest(const QByteArray &account, bool encrypted) const
{
    // The form the dc09_spt transmitter sends, which receivers answer with
    // the sequence 0000 it carries: a receipt for an event cannot match it.
    QByteArray body =
        (encrypted ? QByteArrayLiteral("\"*NULL\"0000L0#") : QByteArrayLiteral("\"NULL\"0000L0#")) + account +
        '[';
    if (!encrypted)
        return frame(body + ']');
    const QByteArray data = encrypt(']' + timestampText(Clock::nowUtc().addSecs(timeOffsetSecs)), aesKey);
    // An empty result means the key was rejected; the caller then gets an empty frame.
    if (data.isEmpty())
        return QByteArray();
    return frame(body + data);
}

int Protocol_DC_09::parseReceipt(const QByteArray &frameBytes, quint16 expectedSequence,
                                 const QByteArray &expectedAccount, bool sentEncrypted,
                                 QDateTime &stationTime)
{
    // Cleared first, so a frame that fails early reports no station time.
    stationTime = QDateTime();
    int bodyStart = 0, bodyLength = 0;
    if (!checkFrame(frameBytes, bodyStart, bodyLength))
        return ReceiptInvalid;
    const char *body = frameBytes.constData() + bodyStart;
    // Latin-1 keeps one character per byte, so the captured positions index body directly.
    const QString bodyText = latin1(body, bodyLength);

    const QRegularExpressionMatch nak = standardNakPattern().match(bodyText);
    if (nak.hasMatch()) {
        const int sequence = digits(body + nak.capturedStart(1), 4);
        // The general NAK may carry sequence 0000 or the one we sent; any other sequence belongs
        // to another message.
        if (sequence != 0 && sequence != expectedSequence)
            return ReceiptInvalid;
        stationTime = parseTimestamp(body + nak.capturedStart(2), nak.capturedLength(2));
        // A general NAK without a valid time stamp is not accepted.
        return stationTime.isValid() ? ReceiptNak : ReceiptInvalid;
    }

    const QRegularExpressionMatch m = receiptPattern().match(bodyText);
    if (!m.hasMatch())
        return ReceiptInvalid;
    // The receiver, when present, and the line must consist of zeros only, like the L0 of what we
    // send.
    if ((m.capturedStart(3) >= 0 && !isZeroHex(body + m.capturedStart(3), m.capturedLength(3))) ||
        !isZeroHex(body + m.capturedStart(4), m.capturedLength(4)))
        return ReceiptInvalid;
    const char kind = body[m.capturedStart(1)]; // '*', 'A', 'N' or 'D'
    const int sequence = digits(body + m.capturedStart(2), 4);
    const QByteArray account = QByteArray::fromRawData(body + m.capturedStart(5), m.capturedLength(5));
    // A NAK with sequence 0000 and account 0 refuses without naming our message, so it skips the
    // sequence and account match.
    const bool generalNak = kind == 'N' && sequence == 0 && account == "0";
    if (!generalNak) {
        if (sequence != expectedSequence || account.compare(expectedAccount, Qt::CaseInsensitive) != 0)
            return ReceiptInvalid;
    }
    const bool encryptedAck = kind == '*';
    // An ACK must match how we sent: *ACK only for an encrypted message and ACK only for a plain
    // one. NAK and DUH may come either way.
    if ((kind == 'A' || encryptedAck) && encryptedAck != sentEncrypted)
        return ReceiptInvalid;

    const char *rest = body + m.capturedEnd(0);
    int restLength = bodyLength - m.capturedEnd(0);
    QByteArray decrypted;
    if (encryptedAck) {
        // A failed decryption gives an empty text, which the ']' check below refuses.
        decrypted = decrypt(rest, restLength, aesKey);
        stripPkcs7AfterTimestamp(decrypted);
        rest = decrypted.constData();
        restLength = decrypted.size();
    }
    if (restLength < 1 || rest[0] != ']')
        return ReceiptInvalid;
    // A plain receipt may end at ']'; any text after it must be a valid stamp.
    if (restLength > 1) {
        stationTime = parseTimestamp(rest + 1, restLength - 1);
        if (!stationTime.isValid())
            return ReceiptInvalid;
    }
    // *ACK and the general NAK must carry a time stamp.
    if ((encryptedAck || generalNak) && !stationTime.isValid())
        return ReceiptInvalid;
    if (encryptedAck) {
        // Whole seconds on both sides: the timestamp has no finer resolution.
        const qint64 now = Clock::nowUtc().toSecsSinceEpoch() + timeOffsetSecs;
        // Example: if our shifted time is 30 s after the stamp, age is 30 and the receipt is
        // accepted. An age of 41 is refused, as is a stamp more than 20 s ahead.
        const qint64 age = now - stationTime.toSecsSinceEpoch();
        if (age > 40 || age < -20)
            return ReceiptInvalid;
    }
    // Both '*' and 'A' fall to the default and count as an ACK.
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
    // The offset is the station's clock minus ours in whole seconds, added to our later stamps; an
    // invalid time keeps the old offset.
    if (stationTime.isValid())
        timeOffsetSecs = stationTime.toSecsSinceEpoch() - Clock::nowUtc().toSecsSinceEpoch();
}
