/*
 * Fills and compares the fixed-size text fields of the settings record. storeText leaves room for
 * a terminating NUL and zero-fills the field. operator== compares every field of all three blocks,
 * using bounded string comparison for the two character arrays.
 */
#include "transport/ConnectionSettings.h"

#include <cstring>

// Steps back only when truncating. For 120 input bytes whose byte 99 is a continuation byte, n
// moves back to that character's lead byte, so the character is dropped whole.
void ConnectionSettings::storeText(char (&field)[100], QByteArray text)
{
    int n = qMin(text.size(), int(sizeof field) - 1);
    // Do not cut a multi-byte UTF-8 character in half.
    if (n < text.size())
        while (n > 0 && (uchar(text.at(n)) & 0xC0) == 0x80)
            --n;
    // At most 99 bytes are copied into the zeroed field, so the last byte is always a NUL
    // terminator.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.constData(), size_t(n));
}

bool ConnectionSettings::operator==(const ConnectionSettings &o) const
{
    return type == o.type && std::strncmp(portName, o.portName, sizeof portName) == 0 &&
           baudRate == o.baudRate && parity == o.parity && dataBits == o.dataBits && stopBits == o.stopBits &&
           std::strncmp(tcpRemoteAddress, o.tcpRemoteAddress, sizeof tcpRemoteAddress) == 0 &&
           tcpRemotePort == o.tcpRemotePort && tcpLocalAddress == o.tcpLocalAddress &&
           tcpLocalPort == o.tcpLocalPort && udpLocalPort == o.udpLocalPort &&
           udpRemoteAddress == o.udpRemoteAddress && udpLocalAddress == o.udpLocalAddress &&
           udpRemotePort == o.udpRemotePort;
}
