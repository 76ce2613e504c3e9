/*
 * Checks relayer records read from the configuration and turns each fault into an English sentence
 * that begins with the relayer and input it concerns. problems collects blocking faults: read
 * errors or the first connection or protocol problem of the output and of each input, DC-09 key
 * decryption faults, and inputs that would listen on the same port, within the relayer and against
 * the other relayers. warnings collects values that are replaced or ignored while the relayer
 * still runs (heartbeat, supervision, time window). The anonymous-namespace helpers compare
 * addresses and format stored values, and who builds every sentence's prefix with escaped names.
 */
#include "storage/RelayerChecks.h"

#include "core/AccountRegistry.h"
#include "core/OutsideText.h"

#include "core/RelayerTypes.h"
#include "protocol/Protocol_DC_09.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>

namespace {
bool isAddress(const QString &text)
{
    // QHostAddress accepts IPv4 and IPv6 literals only; host names and empty text give a null
    // address and fail.
    return !QHostAddress(text).isNull();
}

bool isAny(const QHostAddress &address)
{
    return address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::Any);
}

bool overlaps(const QString &a, const QString &b)
{
    const QHostAddress first(a.trimmed());
    const QHostAddress second(b.trimmed());
    // When either side is not an address, the trimmed texts are compared case-insensitively, so
    // two blank addresses overlap.
    if (first.isNull() || second.isNull())
        return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
    return first == second || isAny(first) || isAny(second);
}

QString keySentence(const QString &owner, const QString &error)
{
    return QStringLiteral("%1: the DC-09 key cannot be decrypted with this installation's session key (%2).")
        .arg(owner, error);
}

// Only a DC-09 connection has a key to lose: the error left by reading the
// key of any other protocol is not a fault.
QString keyFault(const ProtocolSettings &protocol, const QString &error)
{
    return protocol.type == ProtocolType::Dc09 ? error : QString();
}

bool isIpV4Number(const QString &part)
{
    // Rejects empty parts, more than three characters and leading zeros: "01" fails, "0" passes.
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == QLatin1Char('0')))
        return false;
    for (const QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // After the digit check toInt cannot fail; "256" is refused here.
    return part.toInt() <= 255;
}

QString transportName(int type)
{
    // Every type other than TCP reads as UDP; the clash sentence calls this only for non-serial
    // connections.
    return type == ConnectionType::Tcp ? QStringLiteral("TCP") : QStringLiteral("UDP");
}
} // namespace

QString RelayerChecks::who(const RelayerRecord &relayer)
{
    // Names come from the file: a line feed in one must not start a line of --check.
    return QStringLiteral("relayer %1 (%2)").arg(relayer.id).arg(OutsideText::escaped(relayer.output.name));
}

QString RelayerChecks::who(const RelayerRecord &relayer, int input)
{
    // `input` must be a valid index into relayer.inputs.
    return who(relayer) + QStringLiteral(", input %1 (%2)")
                              .arg(input)
                              .arg(OutsideText::escaped(relayer.inputs.at(input).settings.name));
}

bool RelayerChecks::isIpV4Address(const QString &text)
{
    // split keeps empty parts, so "1..2.3" fails on the empty part, and "1.2.3.4.5" fails on its
    // five parts.
    const QStringList parts = text.split(QLatin1Char('.'));
    return parts.size() == 4 && std::all_of(parts.cbegin(), parts.cend(), isIpV4Number);
}

bool RelayerChecks::isStationAddress(const QString &text)
{
    // A station must be a concrete address to connect or send to, so the wildcard is excluded.
    return isIpV4Address(text) && text != QLatin1String("0.0.0.0");
}

QVector<RelayerChecks::KeyFault> RelayerChecks::keyFaults(const RelayerRecord &relayer)
{
    QVector<KeyFault> faults;
    // The output's fault comes first, then the inputs' faults in index order, each labelled the
    // same way as in problems.
    if (const QString error = keyFault(relayer.output.protocol, relayer.outputKeyError); !error.isEmpty())
        faults.append({who(relayer), error});
    for (int n = 0; n < relayer.inputs.size(); ++n) {
        const InputRecord &input = relayer.inputs.at(n);
        if (const QString error = keyFault(input.settings.protocol, input.keyError); !error.isEmpty())
            faults.append({who(relayer, n), error});
    }
    return faults;
}

QString RelayerChecks::connectionProblem(const ConnectionSettings &c, bool input)
{
    // Each case returns the first problem it finds, so a connection yields at most one sentence;
    // an empty string means it can run.
    switch (c.type) {
    case ConnectionType::Serial:
        if (c.portNameText().trimmed().isEmpty())
            return QStringLiteral(
                "has no COM port name (\"setts\" needs port,baud,data bits,stop bits,parity)");
        return QString();
    case ConnectionType::Tcp:
        // An input listens: it needs a local port and a local IP address, and the remote address
        // is optional but must be an IP address when set.
        if (input) {
            if (c.tcpLocalPort == 0)
                return QStringLiteral("has no TCP port to listen on");
            if (!isAddress(c.tcpLocalAddress))
                return QStringLiteral("has the local address '%1', which is not an IP address")
                    .arg(c.tcpLocalAddress);
            const QString device = c.tcpRemoteAddressText();
            if (!device.isEmpty() && !isAddress(device))
                return QStringLiteral("accepts only the device address '%1', which is not an IP address")
                    .arg(device);
            return QString();
        }
        // An output connects out, so it needs the station's address and port; its local settings
        // are not checked.
        if (c.tcpRemoteAddressText().trimmed().isEmpty() || c.tcpRemotePort == 0)
            return QStringLiteral("has no station address and port to connect to");
        if (!isStationAddress(c.tcpRemoteAddressText().trimmed()))
            return QStringLiteral("has the station address '%1', which is not a station's IPv4 address (four "
                                  "numbers 0-255 without leading zeros, not 0.0.0.0)")
                .arg(c.tcpRemoteAddressText());
        return QString();
    case ConnectionType::Udp:
        // The UDP local address is checked for both roles. An input then needs only a local port;
        // an output needs the station address and port.
        if (!isAddress(c.udpLocalAddress))
            return QStringLiteral("has the local address '%1', which is not an IP address")
                .arg(c.udpLocalAddress);
        if (input)
            return c.udpLocalPort == 0 ? QStringLiteral("has no UDP port to receive on") : QString();
        if (c.udpRemoteAddress.trimmed().isEmpty() || c.udpRemotePort == 0)
            return QStringLiteral("has no station IP address and port to send to");
        if (!isStationAddress(c.udpRemoteAddress.trimmed()))
            return QStringLiteral("has the station address '%1', which is not a station's IPv4 address (four "
                                  "numbers 0-255 without leading zeros, not 0.0.0.0)")
                .arg(c.udpRemoteAddress);
        return QString();
    default:
        return QStringLiteral("has connection type %1; it must be 1 (COM port), 2 (TCP) or 3 (UDP)")
            .arg(c.type);
    }
}

QString RelayerChecks::protocolProblem(const ProtocolSettings &p)
{
    if (p.type != ProtocolType::Surgard && p.type != ProtocolType::Dc09)
        return QStringLiteral("has protocol %1; only 1 (Surgard) and 2 (DC-09) can run").arg(p.type);
    // The key is checked only when encryption is on; an unencrypted DC-09 connection may hold any
    // key text.
    if (p.type == ProtocolType::Dc09 && p.encryption && !Protocol_DC_09::isAesKey(p.key))
        return QStringLiteral("has a DC-09 key that is not 32, 48 or 64 hexadecimal digits");
    return QString();
}

bool RelayerChecks::connectionsClash(const ConnectionSettings &a, ConnectionRole roleA,
                                     const ConnectionSettings &b, ConnectionRole roleB)
{
    // Connections of different transports never clash.
    if (a.type != b.type)
        return false;
    if (a.type == ConnectionType::Serial)
        return !a.portNameText().isEmpty() && a.portNameText() == b.portNameText();
    const bool outputs = roleA == ConnectionRole::Output && roleB == ConnectionRole::Output;
    if (a.type == ConnectionType::Tcp) {
        // Two outputs clash only when all four endpoint values match, i.e. the same connection
        // configured twice.
        if (outputs)
            return a.tcpRemoteAddressText() == b.tcpRemoteAddressText() &&
                   a.tcpRemotePort == b.tcpRemotePort && a.tcpLocalAddress == b.tcpLocalAddress &&
                   a.tcpLocalPort == b.tcpLocalPort;
        // An input with local port 0 is taken to listen on its remote port. For example, an input
        // with tcpLocalPort 0 and tcpRemotePort 5000 clashes with another input listening on 5000
        // at an overlapping address.
        const auto listening = [](const ConnectionSettings &c, ConnectionRole role) {
            return role == ConnectionRole::Input && c.tcpLocalPort == 0 ? c.tcpRemotePort : c.tcpLocalPort;
        };
        const quint16 port = listening(a, roleA);
        // Port 0 means no port and never clashes.
        return port != 0 && port == listening(b, roleB) && overlaps(a.tcpLocalAddress, b.tcpLocalAddress);
    }
    if (a.type == ConnectionType::Udp) {
        if (outputs)
            return a.udpLocalPort == b.udpLocalPort && a.udpRemoteAddress == b.udpRemoteAddress &&
                   a.udpLocalAddress == b.udpLocalAddress && a.udpRemotePort == b.udpRemotePort;
        // Outside the output-to-output case, only the local port and address matter; port 0 never
        // clashes.
        return a.udpLocalPort != 0 && a.udpLocalPort == b.udpLocalPort &&
               overlaps(a.udpLocalAddress, b.udpLocalAddress);
    }
    return false;
}

QString RelayerChecks::heartbeatWarning(const RelayerRecord &relayer)
{
    const QJsonValue kept = relayer.outputHeartbeatKept;
    QString value;
    QString fault;
    // A kept value that is present and not the number 0 is shown as stored: the string "5" appears
    // as "5" in quotes, 2.5 as 2.5, and arrays and objects are abbreviated.
    if (!kept.isUndefined() && !(kept.isDouble() && kept.toDouble() == 0)) {
        if (kept.isString())
            value = QLatin1Char('"') + kept.toString() + QLatin1Char('"');
        else if (kept.isDouble())
            value = QString::number(kept.toDouble(), 'g', QLocale::FloatingPointShortest);
        else if (kept.isBool())
            value = kept.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else
            value = kept.isNull()    ? QStringLiteral("null")
                    : kept.isArray() ? QStringLiteral("[...]")
                                     : QStringLiteral("{...}");
        fault = QStringLiteral("is not a whole number of seconds");
    } else if (relayer.output.heartbeat != 0 && relayer.output.effectiveHeartbeat() == 0) {
        value = QString::number(relayer.output.heartbeat);
        fault = QStringLiteral("is outside %1 to %2 seconds")
                    .arg(OutputSettings::minHeartbeat)
                    .arg(OutputSettings::maxHeartbeat);
    } else {
        return QString();
    }
    return QStringLiteral("%1: the output's \"heartbeat\" %2 %3; the station link is not checked.")
        .arg(who(relayer), value, fault);
}

QStringList RelayerChecks::problems(const RelayerRecord &relayer, const QVector<RelayerRecord> &others)
{
    QStringList found;
    // A connection with a value that is no port is reported for that value,
    // not as one that lacks a port.
    if (!relayer.outputReadErrors.isEmpty()) {
        for (const QString &error : relayer.outputReadErrors)
            found << QStringLiteral("%1: the output %2.").arg(who(relayer), error);
    } else {
        QString problem = connectionProblem(relayer.output.connection, false);
        if (problem.isEmpty())
            problem = protocolProblem(relayer.output.protocol);
        if (!problem.isEmpty())
            found << QStringLiteral("%1: the output %2.").arg(who(relayer), problem);
    }
    // Key faults are reported independently of read errors and connection problems.
    if (const QString error = keyFault(relayer.output.protocol, relayer.outputKeyError); !error.isEmpty())
        found << keySentence(who(relayer), error);

    for (int n = 0; n < relayer.inputs.size(); ++n) {
        const InputRecord &input = relayer.inputs.at(n);
        if (!input.readErrors.isEmpty()) {
            for (const QString &error : input.readErrors)
                found << QStringLiteral("%1 %2.").arg(who(relayer, n), error);
        } else {
            // The connection is checked first; the protocol is checked only when the connection
            // has no problem.
            QString problem = connectionProblem(input.settings.connection, true);
            if (problem.isEmpty())
                problem = protocolProblem(input.settings.protocol);
            if (!problem.isEmpty())
                found << QStringLiteral("%1 %2.").arg(who(relayer, n), problem);
        }
        if (const QString error = keyFault(input.settings.protocol, input.keyError); !error.isEmpty())
            found << keySentence(who(relayer, n), error);
    }

    // Inputs that cannot listen together: this relayer's among themselves,
    // then against those of the relayers beside it.
    const auto clash = [&found](const QString &owner, const ConnectionSettings &mine, const QString &other) {
        // The port named is the one connectionsClash compares: the UDP local port, or the TCP
        // local port, or the remote port when the local one is 0.
        const QString sentence = mine.type == ConnectionType::Serial
                                     ? QStringLiteral("%1 uses the COM port %2, which %3 uses too.")
                                           .arg(owner, mine.portNameText(), other)
                                     : QStringLiteral("%1 uses %2 port %3, which %4 uses too.")
                                           .arg(owner, transportName(mine.type))
                                           .arg(mine.type == ConnectionType::Udp ? mine.udpLocalPort
                                                : mine.tcpLocalPort != 0         ? mine.tcpLocalPort
                                                                                 : mine.tcpRemotePort)
                                           .arg(other);
        found << sentence;
    };
    for (int n = 0; n < relayer.inputs.size(); ++n) {
        const ConnectionSettings &mine = relayer.inputs.at(n).settings.connection;
        bool reported = false;
        for (const RelayerRecord &other : others) {
            // Skips records that share this relayer's id, so `others` may contain the relayer
            // itself.
            if (other.id == relayer.id)
                continue;
            // `reported` stops the search at the first clash, so each input gets at most one clash
            // sentence, and other relayers are searched before this relayer's earlier inputs.
            for (int m = 0; m < other.inputs.size() && !reported; ++m) {
                if (connectionsClash(mine, ConnectionRole::Input, other.inputs.at(m).settings.connection,
                                     ConnectionRole::Input)) {
                    clash(who(relayer, n), mine, who(other, m));
                    reported = true;
                }
            }
        }
        // Only earlier inputs are compared, so a clashing pair inside one relayer is reported
        // once, on the later input.
        for (int m = 0; m < n && !reported; ++m) {
            if (connectionsClash(mine, ConnectionRole::Input, relayer.inputs.at(m).settings.connection,
                                 ConnectionRole::Input)) {
                clash(who(relayer, n), mine, who(relayer, m));
                reported = true;
            }
        }
    }
    return found;
}

namespace {
// A value of the file as a sentence shows it; text from the file escaped.
QString shownValue(const QJsonValue &value)
{
    // Seventeen significant digits show a double exactly: 2.5 gives "2.5", and 0.1 gives
    // "0.10000000000000001".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isString())
        return QLatin1Char('"') + OutsideText::escaped(value.toString()) + QLatin1Char('"');
    return value.isBool()    ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
           : value.isNull()  ? QStringLiteral("null")
           : value.isArray() ? QStringLiteral("an array")
                             : QStringLiteral("an object");
}

bool wholeSecondsIn(const QJsonValue &value, int low, int high)
{
    const double seconds = value.toDouble(-1);
    // Only whole numbers pass: 30 equals double(qint64(30)), but 30.5 does not.
    return value.isDouble() && seconds >= low && seconds <= high && seconds == double(qint64(seconds));
}
} // namespace

QString RelayerChecks::timeWindowProblem(const QJsonValue &value)
{
    // A missing "time_window" is no problem.
    if (value.isUndefined())
        return QString();
    const int before = ProtocolSettings::defaultTimeWindowBefore;
    const int after = ProtocolSettings::defaultTimeWindowAfter;
    const QString rule =
        QStringLiteral("an object with whole seconds \"before\" from %1 to %3 and \"after\" "
                       "from %2 to %3; the input keeps the window of %1 s before to %2 s after")
            .arg(before)
            .arg(after)
            .arg(maxTimeWindow);
    if (!value.isObject())
        return QStringLiteral("has \"time_window\" %1, which is not %2").arg(shownValue(value), rule);
    const QJsonObject window = value.toObject();
    // The first unknown member or bad value returns a sentence; an empty object passes.
    for (auto it = window.constBegin(); it != window.constEnd(); ++it) {
        const bool isBefore = it.key() == QLatin1String("before");
        if (!isBefore && it.key() != QLatin1String("after"))
            return QStringLiteral("has \"time_window\" with the member \"%1\", which is not %2")
                .arg(OutsideText::escaped(it.key()), rule);
        // The lower bound is the default for that member, so a value below the default window
        // fails like one above maxTimeWindow.
        if (!wholeSecondsIn(it.value(), isBefore ? before : after, maxTimeWindow))
            return QStringLiteral("has \"time_window\" \"%1\" %2, which is not %3")
                .arg(it.key(), shownValue(it.value()), rule);
    }
    return QString();
}

QString RelayerChecks::supervisionProblem(const QJsonValue &value)
{
    if (value.isUndefined())
        return QString();
    const double seconds = value.toDouble(-1);
    // 0 (off) passes; any other value must be a whole number of seconds within the registry's
    // limits.
    if (value.isDouble() &&
        (seconds == 0 || (seconds >= AccountRegistry::minSupervision &&
                          seconds <= AccountRegistry::maxSupervision && seconds == double(qint64(seconds)))))
        return QString();
    return QStringLiteral("has \"supervision\" %1, which is not 0 (off) or a whole number of seconds from %2 "
                          "to %3; the input runs without supervision")
        .arg(shownValue(value))
        .arg(AccountRegistry::minSupervision)
        .arg(AccountRegistry::maxSupervision);
}

QStringList RelayerChecks::warnings(const RelayerRecord &relayer)
{
    QStringList found;
    if (const QString heartbeat = heartbeatWarning(relayer); !heartbeat.isEmpty())
        found << heartbeat;
    for (int n = 0; n < relayer.inputs.size(); ++n) {
        const QString problem = supervisionProblem(relayer.inputs.at(n).storedSupervision);
        // Warned only when the input's effective supervision is 0, which matches the sentence's
        // statement that the input runs without supervision.
        if (!problem.isEmpty() && relayer.inputs.at(n).settings.supervision == 0)
            found << QStringLiteral("%1 %2.").arg(who(relayer, n), problem);
        // Time window warnings are given whatever the input's other settings are.
        const QString window = timeWindowProblem(relayer.inputs.at(n).storedTimeWindow);
        if (!window.isEmpty())
            found << QStringLiteral("%1 %2.").arg(who(relayer, n), window);
    }
    return found;
}
