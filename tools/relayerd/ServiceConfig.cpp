#include "tools/relayerd/ServiceConfig.h"

#include "core/RelayerTypes.h"
#include "protocol/Protocol_DC_09.h"
#include "storage/JsonManager.h"
#include "storage/RelayersConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {
QString who(const RelayerRecord &relayer)
{
    return QStringLiteral("relayer %1 (%2)").arg(relayer.id).arg(relayer.output.name);
}

QString who(const RelayerRecord &relayer, int input)
{
    return who(relayer) +
           QStringLiteral(", input %1 (%2)").arg(input).arg(relayer.inputs.at(input).settings.name);
}

bool isAddress(const QString &text)
{
    return !QHostAddress(text).isNull();
}

// Why a connection cannot work, or empty.
QString connectionProblem(const ConnectionSettings &c, bool input)
{
    switch (c.type) {
    case ConnectionType::Serial:
        if (c.portNameText().trimmed().isEmpty())
            return QStringLiteral(
                "has no COM port name (\"setts\" needs port,baud,data bits,stop bits,parity)");
        return QString();
    case ConnectionType::Tcp:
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
        if (c.tcpRemoteAddressText().trimmed().isEmpty() || c.tcpRemotePort == 0)
            return QStringLiteral("has no station address and port to connect to");
        return QString();
    case ConnectionType::Udp:
        if (!isAddress(c.udpLocalAddress))
            return QStringLiteral("has the local address '%1', which is not an IP address")
                .arg(c.udpLocalAddress);
        if (input)
            return c.udpLocalPort == 0 ? QStringLiteral("has no UDP port to receive on") : QString();
        if (!isAddress(c.udpRemoteAddress) || c.udpRemotePort == 0)
            return QStringLiteral("has no station IP address and port to send to");
        return QString();
    default:
        return QStringLiteral("has connection type %1; it must be 1 (COM port), 2 (TCP) or 3 (UDP)")
            .arg(c.type);
    }
}

QString protocolProblem(const ProtocolSettings &p)
{
    if (p.type != ProtocolType::Surgard && p.type != ProtocolType::Dc09)
        return QStringLiteral("has protocol %1; only 1 (Surgard) and 2 (DC-09) can run").arg(p.type);
    if (p.type == ProtocolType::Dc09 && p.encryption && !Protocol_DC_09::isAesKey(p.key))
        return QStringLiteral("has a DC-09 key that is not 32 hexadecimal digits");
    return QString();
}

// A protected "session" value that the reader turned into nothing.
bool sessionLost(const QJsonObject &raw, const QJsonObject &plain)
{
    const QString stored = raw.value(QLatin1String("session")).toString();
    return stored.startsWith(QLatin1String("enc:")) &&
           plain.value(QLatin1String("session")).toString().isEmpty();
}

struct Listener
{
    int type = 0;
    QHostAddress address;
    quint16 port = 0;
    QString serialPort;
    QString owner;
};

bool overlaps(const QHostAddress &a, const QHostAddress &b)
{
    return a == b || a == QHostAddress(QHostAddress::AnyIPv4) || b == QHostAddress(QHostAddress::AnyIPv4) ||
           a == QHostAddress(QHostAddress::Any) || b == QHostAddress(QHostAddress::Any);
}
} // namespace

int ServiceConfig::errorCount() const
{
    int count = fatal.isEmpty() ? 0 : 1;
    for (const Problem &problem : found)
        count += problem.error ? 1 : 0;
    return count;
}

bool ServiceConfig::hasError(int relayerId) const
{
    for (const Problem &problem : found)
        if (problem.error && (problem.relayerId == relayerId || problem.relayerId == -1))
            return true;
    return false;
}

ServiceConfig::Table ServiceConfig::table(int relayerId) const
{
    for (const auto &entry : tables)
        if (entry.first == relayerId)
            return entry.second;
    return Table();
}

QString ServiceConfig::transportText(const ConnectionSettings &c, bool input)
{
    switch (c.type) {
    case ConnectionType::Serial:
        return QStringLiteral("COM %1").arg(RelayersConfig::settsText(c));
    case ConnectionType::Tcp:
        if (input)
            return QStringLiteral("TCP server %1:%2").arg(c.tcpLocalAddress).arg(c.tcpLocalPort);
        return QStringLiteral("TCP %1:%2").arg(c.tcpRemoteAddressText()).arg(c.tcpRemotePort);
    case ConnectionType::Udp:
        if (input)
            return QStringLiteral("UDP %1:%2").arg(c.udpLocalAddress).arg(c.udpLocalPort);
        return QStringLiteral("UDP %1:%2").arg(c.udpRemoteAddress).arg(c.udpRemotePort);
    default:
        return QStringLiteral("type %1").arg(c.type);
    }
}

QString ServiceConfig::protocolText(const ProtocolSettings &p)
{
    switch (p.type) {
    case ProtocolType::Surgard:
        return QStringLiteral("Surgard");
    case ProtocolType::Dc09:
        return p.encryption ? QStringLiteral("DC-09 encrypted") : QStringLiteral("DC-09");
    default:
        return QStringLiteral("protocol %1").arg(p.type);
    }
}

ServiceConfig ServiceConfig::load(const QString &dataDirectory)
{
    ServiceConfig config;
    config.path = QDir(dataDirectory).absoluteFilePath(QStringLiteral("config.json"));
    QFile file(config.path);
    if (!file.exists()) {
        config.fatal = QStringLiteral("Cannot load %1: the file does not exist.").arg(config.path);
        return config;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        config.fatal = QStringLiteral("Cannot read %1: %2.").arg(config.path, file.errorString());
        return config;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        config.fatal = QStringLiteral("Cannot read %1: %2.").arg(config.path, file.errorString());
        return config;
    }
    QJsonObject root;
    if (bytes.isEmpty()) {
        // The desktop program reads an empty file as an empty list.
        root.insert(QStringLiteral("config"), QJsonArray());
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            config.fatal = QStringLiteral("Cannot load %1: it is not valid JSON (%2 at byte %3).")
                               .arg(config.path, error.errorString())
                               .arg(error.offset);
            return config;
        }
        if (!document.isObject()) {
            config.fatal =
                QStringLiteral("Cannot load %1: its top level is not a JSON object.").arg(config.path);
            return config;
        }
        root = document.object();
    }
    if (!root.value(QLatin1String("config")).isArray()) {
        config.fatal = QStringLiteral("Cannot load %1: it has no \"config\" array.").arg(config.path);
        return config;
    }

    const QJsonObject plain = JsonManager::unprotectSessionValues(root);
    const RelayersConfig::Content content = RelayersConfig::fromJson(plain);
    config.records = content.relayers;
    config.check(root.value(QLatin1String("config")).toArray(), dataDirectory);
    config.checkSessions(root.value(QLatin1String("config")).toArray(),
                         plain.value(QLatin1String("config")).toArray());
    config.checkPorts();
    return config;
}

void ServiceConfig::check(const QJsonArray &rawRelayers, const QString &dataDirectory)
{
    for (int i = 0; i < records.size(); ++i) {
        const RelayerRecord &relayer = records.at(i);
        const qlonglong storedId =
            rawRelayers.at(i).toObject().value(QLatin1String("id")).toVariant().toLongLong();
        if (storedId != relayer.id)
            addWarning(relayer.id,
                       QStringLiteral("%1: the id %2 is used by an earlier relayer, so this one runs "
                                      "as relayer %3")
                           .arg(who(relayer))
                           .arg(storedId)
                           .arg(relayer.id));
        QString problem = connectionProblem(relayer.output.connection, false);
        if (problem.isEmpty())
            problem = protocolProblem(relayer.output.protocol);
        if (!problem.isEmpty())
            addError(relayer.id, QStringLiteral("%1: the output %2.").arg(who(relayer), problem));
        for (int n = 0; n < relayer.inputs.size(); ++n) {
            const InputSettings &input = relayer.inputs.at(n).settings;
            problem = connectionProblem(input.connection, true);
            if (problem.isEmpty())
                problem = protocolProblem(input.protocol);
            if (!problem.isEmpty())
                addError(relayer.id, QStringLiteral("%1 %2.").arg(who(relayer, n), problem));
        }
        if (relayer.launch && relayer.inputs.isEmpty())
            addWarning(
                relayer.id,
                QStringLiteral("%1 has \"launch\" set but no inputs; it is not started.").arg(who(relayer)));
        if (relayer.startsAutomatically())
            readTable(relayer, dataDirectory);
    }
}

void ServiceConfig::checkSessions(const QJsonArray &rawRelayers, const QJsonArray &plainRelayers)
{
    for (int i = 0; i < records.size(); ++i) {
        const RelayerRecord &relayer = records.at(i);
        const QJsonObject raw = rawRelayers.at(i).toObject();
        const QJsonObject plain = plainRelayers.at(i).toObject();
        const QString sentence =
            QStringLiteral("%1: the DC-09 key cannot be decrypted with this installation's "
                           "session key (see the program log).");
        if (relayer.output.protocol.type == ProtocolType::Dc09 && sessionLost(raw, plain))
            addError(relayer.id, sentence.arg(who(relayer)));
        const QJsonArray rawInputs = raw.value(QLatin1String("inputs")).toArray();
        const QJsonArray plainInputs = plain.value(QLatin1String("inputs")).toArray();
        for (int n = 0; n < relayer.inputs.size(); ++n)
            if (relayer.inputs.at(n).settings.protocol.type == ProtocolType::Dc09 &&
                sessionLost(rawInputs.at(n).toObject(), plainInputs.at(n).toObject()))
                addError(relayer.id, sentence.arg(who(relayer, n)));
    }
}

// Two inputs that start together cannot listen on one port.
void ServiceConfig::checkPorts()
{
    QVector<Listener> listeners;
    for (const RelayerRecord &relayer : qAsConst(records)) {
        if (!relayer.startsAutomatically())
            continue;
        for (int n = 0; n < relayer.inputs.size(); ++n) {
            const ConnectionSettings &c = relayer.inputs.at(n).settings.connection;
            Listener l;
            l.type = c.type;
            l.owner = who(relayer, n);
            if (c.type == ConnectionType::Tcp) {
                l.address = QHostAddress(c.tcpLocalAddress);
                l.port = c.tcpLocalPort;
            } else if (c.type == ConnectionType::Udp) {
                l.address = QHostAddress(c.udpLocalAddress);
                l.port = c.udpLocalPort;
            } else if (c.type == ConnectionType::Serial) {
                l.serialPort = c.portNameText();
            } else {
                continue;
            }
            for (const Listener &other : qAsConst(listeners)) {
                if (other.type != l.type)
                    continue;
                if (l.type == ConnectionType::Serial) {
                    if (!l.serialPort.isEmpty() && l.serialPort == other.serialPort)
                        addError(relayer.id, QStringLiteral("%1 uses the COM port %2, which %3 uses too.")
                                                 .arg(l.owner, l.serialPort, other.owner));
                } else if (l.port != 0 && other.port == l.port && overlaps(other.address, l.address)) {
                    addError(relayer.id, QStringLiteral("%1 uses %2 port %3, which %4 uses too.")
                                             .arg(l.owner)
                                             .arg(l.type == ConnectionType::Tcp ? QStringLiteral("TCP")
                                                                                : QStringLiteral("UDP"))
                                             .arg(l.port)
                                             .arg(other.owner));
                }
            }
            listeners.append(l);
        }
    }
}

void ServiceConfig::readTable(const RelayerRecord &relayer, const QString &dataDirectory)
{
    Table table;
    const QString name = relayer.output.dictionary;
    if (!name.isEmpty()) {
        QString reason;
        const QString file =
            QDir(dataDirectory).absoluteFilePath(QStringLiteral("replacing/%1.json").arg(name));
        if (!JsonManager::validateTableName(name, &reason)) {
            addWarning(relayer.id,
                       QStringLiteral("%1: the replacement table name '%2' is not valid (%3); codes "
                                      "are sent unchanged.")
                           .arg(who(relayer), name, reason));
        } else if (!QFileInfo::exists(file)) {
            addWarning(relayer.id,
                       QStringLiteral("%1: the replacement table %2 does not exist; codes are sent "
                                      "unchanged.")
                           .arg(who(relayer), file));
        } else {
            QFile input(file);
            const bool opened = input.open(QIODevice::ReadOnly);
            const QJsonValue codes = QJsonDocument::fromJson(opened ? input.readAll() : QByteArray())
                                         .object()
                                         .value(QLatin1String("codes"));
            if (!codes.isArray()) {
                addWarning(relayer.id, QStringLiteral("%1: the replacement table %2 cannot be read or has no "
                                                      "\"codes\" array; codes are sent unchanged.")
                                           .arg(who(relayer), file));
            } else {
                table.load = true;
                table.codes = codes.toArray();
            }
        }
    }
    tables.append({relayer.id, table});
}
