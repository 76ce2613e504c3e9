#pragma once

#include "protocol/Dc09Framer.h"
#include "protocol/Protocol.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <cstring>

// One DC-09 ADM-CID message. Text fields hold ASCII without a terminator;
// unused places are zero, so a value-initialised record is all zeros.
struct DC09Data
{
    char crc[4] = {};
    char length[3] = {}; // the three digits after the leading 0
    bool encrypted = false;
    char id[7] = {};
    char sequence[4] = {};
    char account[16] = {};
    char linePrefix[6] = {};
    char receiver[6] = {}; // empty when the message had no R element
    char dataAccount[16] = {};
    qint32 qualifier = 0;
    char eventCode[3] = {};
    char group[2] = {};
    char zone[3] = {};
    char hour[2] = {};
    char minute[2] = {};
    char second[2] = {};
    char month[2] = {};
    char day[2] = {};
    char year[4] = {};

    // A field's text up to its first zero byte.
    template <int N> static QByteArray text(const char (&field)[N])
    {
        return QByteArray(field, int(qstrnlen(field, N)));
    }

    // Readable form for logs and failed test comparisons.
    QString toString() const;

    bool operator==(const DC09Data &o) const;
    bool operator!=(const DC09Data &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(DC09Data)

// SIA DC-09 codec with ADM-CID content, plain or AES-encrypted ("*ADM-CID").
// Input side: parse, acknowledge (ACK / *ACK, possibly deferred), NAK.
// Output side: build messages and judge the station's receipts.
class Protocol_DC_09 : public Protocol
{
    Q_OBJECT
public:
    // parseReceipt results.
    enum Receipt
    {
        ReceiptInvalid = 0,
        ReceiptAck = 1,
        ReceiptNak = 2,
        ReceiptDuh = 3,
    };
    // The frame's envelope is Dc09Framer's.
    static constexpr int maxBodyLength = Dc09Framer::maxBodyLength;
    static constexpr char LF = Dc09Framer::LF;
    static constexpr char CR = Dc09Framer::CR;
    static constexpr int headerLength = Dc09Framer::headerLength;

    explicit Protocol_DC_09(QObject *parent = nullptr);

    // How far an encrypted message's time stamp may lie from our clock, in
    // seconds before and after it. Outside it the message is answered NAK
    // with our time, so that a replay fails and the device can set its clock.
    static constexpr int defaultWindowBefore = ProtocolSettings::defaultTimeWindowBefore;
    static constexpr int defaultWindowAfter = ProtocolSettings::defaultTimeWindowAfter;

    void setKey(QByteArray key) { aesKey = std::move(key); }
    void setTimeWindow(int beforeSecs, int afterSecs)
    {
        windowBefore = beforeSecs;
        windowAfter = afterSecs;
    }
    const QByteArray &key() const { return aesKey; }
    DC09Data currentData() const { return current; }
    bool timestampEnabled() const { return timestamp; }

    // Answers a message received earlier: `data` becomes current for the
    // receipt only, then the previous record is restored.
    void sendReceipt(const DC09Data &data, bool delivered);

    // Validates and sends one event; false (with a program-log warning) when
    // the key, account, qualifier, event fields or sequence are unusable.
    bool sendGeneralData(const GeneralData &data, quint16 sequence, const QByteArray &key, bool encryption,
                         bool timestamp);

    // A link test to the station: "NULL" with sequence 0000, line 0 and
    // `account`, and an empty data block; encrypted ("*NULL") with this
    // codec's key, the data block is "]" and a timestamp. Empty on a bad key.
    // Its receipt is judged by parseReceipt with sequence 0.
    QByteArray linkTest(const QByteArray &account, bool encrypted) const;

    // Judges a station receipt for the event sent with `expectedSequence` to
    // `expectedAccount`. `stationTime` receives the receipt's timestamp, or
    // an invalid time when it carries none.
    int parseReceipt(const QByteArray &frame, quint16 expectedSequence, const QByteArray &expectedAccount,
                     bool sentEncrypted, QDateTime &stationTime);

    // Learns the station's clock from a negative acknowledgement.
    void setTimeOffset(const QDateTime &stationTime);
    qint64 timeOffset() const { return timeOffsetSecs; }

    void fromProtocolData() override;
    void sendAck() override;
    void sendNak() override;
    void getGeneralData() override;

    // Wire helpers, public for the input's framing and for tests.
    static quint16 crc16(const char *data, int size);
    // LF, CRC, length, body, CR; empty for an empty body or one over 4095 bytes.
    static QByteArray frame(const QByteArray &body);
    // The body of a well-formed frame, or false.
    static bool checkFrame(const QByteArray &frame, int &bodyStart, int &bodyLength);
    // "_HH:mm:ss,MM-dd-yyyy" and back (exact form only; invalid otherwise).
    static constexpr int timestampLength = 20;
    static QByteArray timestampText(const QDateTime &utc);
    static void writeTimestamp(char *out, const QDateTime &utc); // timestampLength bytes
    static QDateTime parseTimestamp(const char *text, int size);
    // 32, 48 or 64 hexadecimal digits: an AES-128, -192 or -256 key.
    static bool isAesKey(const QByteArray &key);
    // Random pad, '|', data; AES CBC; upper-case hex. Empty on a bad key.
    static QByteArray encrypt(const QByteArray &data, const QByteArray &key);
    // The text after the pad of an encrypted part (messages and receipts
    // alike): what follows the '|', or from the ']' on when a receiver left
    // the '|' out. Empty when the key, the hexadecimal text or the pad is wrong.
    static QByteArray decrypt(const char *hex, int size, const QByteArray &key);
    // The same into `plain` (size / 2 bytes): the offset of that text, or -1.
    static int decryptInto(const char *hex, int size, const QByteArray &key, unsigned char *plain);
    // Appends the encryption of `data` to `out`; false (nothing appended) on a bad key.
    static bool appendEncrypted(QByteArray &out, const char *data, int size, const QByteArray &key);

public slots:
    void toProtocolData(QByteArray array) override;

private:
    // Fills in the header of `frame`, whose body follows `headerLength`
    // placeholder bytes, and appends the CR; clears it when the body is
    // empty or too long.
    static bool closeFrame(QByteArray &frame);
    bool parseMessage(const QByteArray &array);
    bool parseLinkTest(const QByteArray &array);
    // Checks the time stamp that follows an encrypted message's data block
    // (from `from` on); sets `refusal` when it is missing or outside the window.
    bool timestampInWindow(const char *text, int size, int from);

    DC09Data current;
    QByteArray aesKey;
    bool timestamp = false;
    qint64 timeOffsetSecs = 0; // station time minus our UTC
    int windowBefore = defaultWindowBefore;
    int windowAfter = defaultWindowAfter;
    // Why the message being parsed is refused with NAK rather than dropped:
    // it claims encryption but cannot be opened, or it opened and fails a
    // check that a replay or a forgery would fail. Empty otherwise.
    QByteArray refusal;
};
