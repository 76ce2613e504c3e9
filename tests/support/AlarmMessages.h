#pragma once

// Alarm messages and receipts as devices and stations put them on the wire,
// built here independently of the codecs (the DC-09 CRC included), so tests
// that use them check the codecs rather than repeat them.

#include <QByteArray>

namespace AlarmMessages {

constexpr char DC4 = 0x14;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

// 21 to 25 bytes, depending on the account's width.
inline QByteArray surgard(const QByteArray &account = "1234", const char *event = "E13001015")
{
    return "5011 18" + account + event + DC4;
}

inline quint16 crc16arc(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

inline QByteArray dc09Frame(const QByteArray &body)
{
    const QByteArray crc = QByteArray::number(crc16arc(body), 16).toUpper().rightJustified(4, '0');
    const QByteArray length = QByteArray::number(body.size(), 16).toUpper().rightJustified(4, '0');
    return '\n' + crc + length + body + '\r';
}

// An unencrypted ADM-CID event; `route` is the optional receiver and the line
// prefix, such as "R12L3".
inline QByteArray dc09Event(const QByteArray &sequence, const QByteArray &account,
                            const QByteArray &route = "L0")
{
    return dc09Frame("\"ADM-CID\"" + sequence + route + "#" + account + "[#" + account + "|1130 01 015]");
}

} // namespace AlarmMessages
