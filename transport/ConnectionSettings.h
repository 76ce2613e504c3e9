#pragma once

#include <QMetaType>
#include <QString>

// Transport settings; only the block that matches `type` is used. Known to the
// rest of the program as Connection::ConnectionSettings.
struct ConnectionSettings
{
    int type = 0; // ConnectionType
    // Serial block. portName is UTF-8, NUL-terminated.
    char portName[100] = {};
    int baudRate = 0;
    int parity = 0;
    int dataBits = 0;
    int stopBits = 0;
    // TCP block. tcpRemoteAddress is ASCII, NUL-terminated.
    char tcpRemoteAddress[100] = {};
    quint16 tcpRemotePort = 0;
    QString tcpLocalAddress = QStringLiteral("0.0.0.0");
    quint16 tcpLocalPort = 0;
    // UDP block.
    quint16 udpLocalPort = 0;
    QString udpRemoteAddress;
    QString udpLocalAddress = QStringLiteral("0.0.0.0");
    quint16 udpRemotePort = 0;

    // Store text in the fixed fields, cut to 99 bytes on a UTF-8 character boundary.
    void setPortName(const QString &name) { storeText(portName, name.toUtf8()); }
    void setTcpRemoteAddress(const QString &address) { storeText(tcpRemoteAddress, address.toUtf8()); }
    QString portNameText() const
    {
        return QString::fromUtf8(portName, int(qstrnlen(portName, sizeof portName)));
    }
    QString tcpRemoteAddressText() const
    {
        return QString::fromLatin1(tcpRemoteAddress,
                                   int(qstrnlen(tcpRemoteAddress, sizeof tcpRemoteAddress)));
    }

    bool operator==(const ConnectionSettings &o) const;
    bool operator!=(const ConnectionSettings &o) const { return !(*this == o); }

private:
    static void storeText(char (&field)[100], QByteArray text);
};

Q_DECLARE_METATYPE(ConnectionSettings)
