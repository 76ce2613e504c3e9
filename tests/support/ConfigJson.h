/*
 * Builds config.json members as QJsonObjects. Each input builder returns one connection object.
 * Each output builder returns the connection members of the station side, which relayer() copies
 * before adding id, extra, dictionary, launch, description and the inputs array, so the output's
 * members sit directly in the relayer object. The type member is 1, 2 or 3 in the com, tcp and udp
 * builders on both sides. Only the udp builders and tcpOutput add a session member, and only when
 * protocol is 2.
 */
#pragma once

// config.json written by hand in the form the desktop program writes: the
// members of one connection and one relayer. Shared by the tests that run
// relayerd and the window tests that start from a prepared file.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ConfigJson {

// config.json members of one connection.
inline QJsonObject tcpInput(quint16 port, int protocol, const QString &name = QStringLiteral("Panel"))
{
    return {{"type", 2},
            {"protocol", protocol},
            {"accountDecToHex", false},
            {"name", name},
            {"setts", QStringLiteral("127.0.0.1:%1").arg(port)},
            {"local_address", "127.0.0.1"},
            {"local_port", port},
            {"remote_address", "127.0.0.1"},
            {"remote_port", port},
            {"description", ""}};
}

inline QJsonObject udpInput(quint16 port, int protocol, const QString &key = QString(),
                            const QString &name = QStringLiteral("Panel"))
{
    // Unlike tcpInput, remote_port is 0 here while local_port carries the port.
    QJsonObject input{{"type", 3},
                      {"protocol", protocol},
                      {"accountDecToHex", false},
                      {"name", name},
                      {"setts", QStringLiteral("127.0.0.1:%1").arg(port)},
                      {"local_address", "127.0.0.1"},
                      {"local_port", port},
                      {"remote_address", "127.0.0.1"},
                      {"remote_port", 0},
                      {"description", ""}};
    // Here session holds `key` as given.
    if (protocol == 2)
        input.insert("session", key);
    return input;
}

inline QJsonObject comInput(const QString &port, int protocol, const QString &name = QStringLiteral("Panel"))
{
    // A COM connection has no address or port members; setts is the port name with a fixed suffix,
    // so "ttyS0" gives "ttyS0,9600,8,1,0".
    return {{"type", 1},    {"protocol", protocol},          {"accountDecToHex", false},
            {"name", name}, {"setts", port + ",9600,8,1,0"}, {"description", ""}};
}

// A relayer with its output; `extra` is confirmation, repeat limit, repeat
// timeout, 0, 0, letter qualifiers, account length, shift.
inline QJsonObject relayer(int id, const QJsonObject &output, const QString &extra, const QJsonArray &inputs,
                           bool launch = true, const QString &dictionary = QString())
{
    // insert() replaces any member of the same name from `output`, so the relayer's own id, extra
    // and other members always win over the copied ones.
    QJsonObject r = output;
    r.insert("id", id);
    r.insert("extra", extra);
    r.insert("dictionary", dictionary);
    r.insert("launch", launch);
    r.insert("description", "");
    r.insert("inputs", inputs);
    return r;
}

inline QJsonObject tcpOutput(quint16 port, int protocol, const QString &name = QStringLiteral("Station"))
{
    QJsonObject o{{"type", 2},
                  {"protocol", protocol},
                  {"name", name},
                  {"setts", QStringLiteral("127.0.0.1:%1").arg(port)},
                  {"local_address", "0.0.0.0"},
                  {"local_port", 0},
                  {"remote_address", "127.0.0.1"},
                  {"remote_port", port}};
    if (protocol == 2)
        o.insert("session", "");
    return o;
}

inline QJsonObject udpOutput(quint16 port, int protocol, const QString &key = QString(),
                             const QString &name = QStringLiteral("Station"))
{
    QJsonObject o{{"type", 3},
                  {"protocol", protocol},
                  {"name", name},
                  {"setts", QStringLiteral("127.0.0.1:%1").arg(port)},
                  {"local_address", "127.0.0.1"},
                  {"local_port", 0},
                  {"remote_address", "127.0.0.1"},
                  {"remote_port", port}};
    if (protocol == 2)
        o.insert("session", key);
    return o;
}

inline QJsonObject comOutput(const QString &port, int protocol,
                             const QString &name = QStringLiteral("Station"))
{
    return {{"type", 1}, {"protocol", protocol}, {"name", name}, {"setts", port + ",9600,8,1,0"}};
}

} // namespace ConfigJson
