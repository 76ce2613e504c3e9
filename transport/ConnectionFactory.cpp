/*
 * Turns one settings record into a configured but unstarted transport and appends a readable
 * set-up summary to the caller's text. create dispatches on the record's type, and each helper
 * allocates its transport as a child of parent and copies only the fields of the matching block.
 * Each helper then writes one heading line followed by tab-indented values. The role picks the TCP
 * side, a server for an input and a client for an output, and for UDP it decides whether a fixed
 * remote endpoint is set.
 */
#include "transport/ConnectionFactory.h"

#include "core/RelayerTypes.h"
#include "transport/SerialConnection.h"
#include "transport/TcpConnection.h"
#include "transport/UdpConnection.h"

#include <QSerialPort>

namespace {

// The stored integers are cast straight to QSerialPort's enums, so they must already hold
// QSerialPort values; the log shows them as raw numbers.
Connection *serial(const ConnectionSettings &c, QObject *parent, QString &text)
{
    auto *serial = new SerialConnection(parent);
    serial->setPortName(c.portNameText());
    serial->setBaudRate(c.baudRate);
    serial->setParity(static_cast<QSerialPort::Parity>(c.parity));
    serial->setDataBits(static_cast<QSerialPort::DataBits>(c.dataBits));
    serial->setStopBits(static_cast<QSerialPort::StopBits>(c.stopBits));
    text += QStringLiteral("Opening serial connection. Setup settings:\n");
    text += QStringLiteral("\tPort name = %1\n").arg(c.portNameText());
    text += QStringLiteral("\tBaud rate = %1\n").arg(c.baudRate);
    text += QStringLiteral("\tParity = %1\n").arg(c.parity);
    text += QStringLiteral("\tData bits = %1\n").arg(c.dataBits);
    text += QStringLiteral("\tStop bits = %1\n").arg(c.stopBits);
    return serial;
}

// With tcpLocalPort 0 and tcpRemotePort 5000, the server listens on 5000 and the log line shows
// 5000. The remote address is kept only to decide which peer the server accepts.
Connection *tcpServer(const ConnectionSettings &c, QObject *parent, QString &text)
{
    auto *tcp = new TcpConnection(parent);
    // Older settings carry the listening port in the remote field only.
    const quint16 listenPort = c.tcpLocalPort != 0 ? c.tcpLocalPort : c.tcpRemotePort;
    tcp->setRemoteAddress(c.tcpRemoteAddressText());
    tcp->setRemotePort(c.tcpRemotePort);
    tcp->setServerMode(true);
    tcp->setLocalAddress(c.tcpLocalAddress, listenPort);
    text += QStringLiteral("Opening TCP server. Setup settings:\n");
    text += QStringLiteral("\tAllowed device IP = %1\n").arg(c.tcpRemoteAddressText());
    text += QStringLiteral("\tLocal endpoint = %1:%2\n").arg(c.tcpLocalAddress).arg(listenPort);
    return tcp;
}

// The client binds to the local endpoint before dialling; a local port of 0 is passed on
// unchanged, so the system picks the source port.
Connection *tcpClient(const ConnectionSettings &c, QObject *parent, QString &text)
{
    auto *tcp = new TcpConnection(parent);
    tcp->setServerMode(false);
    tcp->setRemoteAddress(c.tcpRemoteAddressText());
    tcp->setRemotePort(c.tcpRemotePort);
    tcp->setLocalAddress(c.tcpLocalAddress, c.tcpLocalPort);
    text += QStringLiteral("Opening tcp connection. Setup settings:\n");
    text += QStringLiteral("\tHost = %1\n").arg(c.tcpRemoteAddressText());
    text += QStringLiteral("\tPort = %1\n").arg(c.tcpRemotePort);
    text += QStringLiteral("\tLocal endpoint = %1:%2\n").arg(c.tcpLocalAddress).arg(c.tcpLocalPort);
    return tcp;
}

// An input socket is given no remote endpoint at all; only an output gets the configured remote
// address and port.
Connection *udp(const ConnectionSettings &c, ConnectionFactory::Role role, QObject *parent, QString &text)
{
    auto *udp = new UdpConnection(parent);
    udp->setLocalAddress(c.udpLocalAddress, c.udpLocalPort);
    text += QStringLiteral("Opening Udp connection. Setup settings:\n");
    text += QStringLiteral("\tBind port = %1\n").arg(c.udpLocalPort);
    text += QStringLiteral("\tLocal address = %1\n").arg(c.udpLocalAddress);
    if (role == ConnectionFactory::Role::Input) {
        text += QStringLiteral("\tReplies are sent to each datagram's sender\n");
    } else {
        udp->setRemoteAddress(c.udpRemoteAddress, c.udpRemotePort);
        text += QStringLiteral("\tRemote endpoint = %1:%2\n").arg(c.udpRemoteAddress).arg(c.udpRemotePort);
    }
    return udp;
}

} // namespace

// description is appended to, not cleared, so text the caller already holds stays in front. An
// unknown type returns null and adds no text.
Connection *ConnectionFactory::create(const ConnectionSettings &settings, Role role, QObject *parent,
                                      QString &description)
{
    switch (settings.type) {
    case ConnectionType::Serial:
        return serial(settings, parent, description);
    case ConnectionType::Tcp:
        // Only TCP looks at the role here; UDP receives it, and serial ignores it.
        return role == Role::Input ? tcpServer(settings, parent, description)
                                   : tcpClient(settings, parent, description);
    case ConnectionType::Udp:
        return udp(settings, role, parent, description);
    default:
        return nullptr;
    }
}
