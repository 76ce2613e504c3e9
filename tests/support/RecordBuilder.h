/*
 * Each builder starts from a default-constructed record, sets only the fields named by its
 * arguments and returns the record by value. The connection and protocol builders feed the
 * settings builders, and input() wraps inputSettings() together with a description.
 */
#pragma once

// Settings records for tests, built in one place: connections, codec settings
// and the records storage keeps. Every field a builder does not name keeps its
// default, so a test states only what it is about.

#include "core/InputSettings.h"
#include "core/OutputSettings.h"
#include "core/RelayerTypes.h"
#include "storage/InputRecord.h"
#include "storage/RelayerRecord.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace RecordBuilder {

// The remote address and port default to empty and 0. The remote address goes through its setter;
// the other fields are assigned directly.
inline ConnectionSettings tcp(const QString &local, quint16 localPort, const QString &remote = QString(),
                              quint16 remotePort = 0)
{
    ConnectionSettings c;
    c.type = ConnectionType::Tcp;
    c.tcpLocalAddress = local;
    c.tcpLocalPort = localPort;
    c.setTcpRemoteAddress(remote);
    c.tcpRemotePort = remotePort;
    return c;
}

inline ConnectionSettings udp(const QString &local, quint16 localPort, const QString &remote = QString(),
                              quint16 remotePort = 0)
{
    ConnectionSettings c;
    c.type = ConnectionType::Udp;
    c.udpLocalAddress = local;
    c.udpLocalPort = localPort;
    // UDP takes the remote address as a plain field, with no setter.
    c.udpRemoteAddress = remote;
    c.udpRemotePort = remotePort;
    return c;
}

// The defaults give 9600 baud, 8 data bits, 1 stop bit and parity 0.
inline ConnectionSettings com(const QString &port, int baud = 9600, int dataBits = 8, int stopBits = 1,
                              int parity = 0)
{
    ConnectionSettings c;
    c.type = ConnectionType::Serial;
    c.setPortName(port);
    c.baudRate = baud;
    c.dataBits = dataBits;
    c.stopBits = stopBits;
    c.parity = parity;
    return c;
}

// Encryption is on exactly when there is a key.
inline ProtocolSettings protocol(int type, const QByteArray &key = QByteArray(), bool decToHex = false)
{
    // accountDecToHex is false unless asked for; other ProtocolSettings fields, such as timestamp,
    // keep their defaults.
    ProtocolSettings p;
    p.type = type;
    p.key = key;
    p.encryption = !key.isEmpty();
    p.accountDecToHex = decToHex;
    return p;
}

inline InputSettings inputSettings(const QString &name, const ConnectionSettings &c,
                                   const ProtocolSettings &p)
{
    InputSettings s;
    s.name = name;
    s.connection = c;
    s.protocol = p;
    return s;
}

inline OutputSettings outputSettings(const QString &name, const ConnectionSettings &c,
                                     const ProtocolSettings &p)
{
    // Only the name, connection and protocol are set. Confirmation, repeats and account length
    // keep their defaults, unlike the settings from tcpOutput() and its siblings.
    OutputSettings s;
    s.name = name;
    s.connection = c;
    s.protocol = p;
    return s;
}

inline InputRecord input(const QString &name, const ConnectionSettings &c, const ProtocolSettings &p,
                         const QString &description = QString())
{
    InputRecord in;
    // The description defaults to an empty string.
    in.settings = inputSettings(name, c, p);
    in.description = description;
    return in;
}

} // namespace RecordBuilder
