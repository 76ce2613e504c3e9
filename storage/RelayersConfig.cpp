#include "storage/RelayersConfig.h"

#include "core/Log.h"
#include "core/RelayerTypes.h"
#include "storage/DefaultConnectionName.h"
#include "storage/JsonManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QSet>

namespace {
QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

// Numbers as hand-edited files may hold them: a missing member gives the
// default, a number or numeric text its value, anything else 0.
qint64 number(const QJsonValue &value, qint64 fallback)
{
    if (value.isUndefined())
        return fallback;
    if (value.isDouble()) {
        const double d = value.toDouble();
        return (d >= -9.2e18 && d <= 9.2e18) ? qint64(d) : 0;
    }
    if (value.isString())
        return value.toString().trimmed().toLongLong();
    return 0;
}

int intNumber(const QJsonValue &value, int fallback)
{
    return int(qBound<qint64>(INT_MIN, number(value, fallback), INT_MAX));
}

// A value that does not fit in 16 bits is no port at all.
quint16 port(const QJsonValue &value, quint16 fallback)
{
    const qint64 n = number(value, fallback);
    return (n >= 0 && n <= 65535) ? quint16(n) : quint16(0);
}

QString tcpRemoteAddress(const ConnectionSettings &connection)
{
    return QString::fromUtf8(connection.tcpRemoteAddress,
                             int(qstrnlen(connection.tcpRemoteAddress, sizeof connection.tcpRemoteAddress)));
}

// Type 2 and 3 members; `input` selects the TCP input form.
void readAddresses(const QJsonObject &object, bool input, ConnectionSettings *connection)
{
    const QStringList parts = object.value(key("setts")).toString().split(QLatin1Char(':'));
    const QString defaultAddress = parts.first();
    const quint16 defaultPort = port(QJsonValue(parts.last()), 0);
    const QString remoteAddress = object.value(key("remote_address")).toString(defaultAddress);
    const quint16 remotePort = port(object.value(key("remote_port")), defaultPort);
    const QString localAddress = object.value(key("local_address")).toString(QStringLiteral("0.0.0.0"));
    if (connection->type == ConnectionType::Tcp) {
        connection->setTcpRemoteAddress(remoteAddress);
        connection->tcpRemotePort = remotePort;
        connection->tcpLocalAddress = localAddress;
        if (input) {
            const quint16 localPort = port(object.value(key("local_port")), 0);
            connection->tcpLocalPort = localPort != 0 ? localPort : remotePort;
        } else {
            connection->tcpLocalPort = 0;
        }
    } else {
        connection->udpRemoteAddress = remoteAddress;
        connection->udpRemotePort = remotePort;
        connection->udpLocalAddress = localAddress;
        connection->udpLocalPort = port(object.value(key("local_port")), defaultPort);
    }
}

ConnectionSettings readConnection(const QJsonObject &object, bool input, bool *notValid)
{
    ConnectionSettings connection;
    connection.type = intNumber(object.value(key("type")), 0);
    switch (connection.type) {
    case ConnectionType::Serial:
        if (!RelayersConfig::parseComSetts(object.value(key("setts")).toString(), &connection))
            *notValid = true;
        break;
    case ConnectionType::Tcp:
    case ConnectionType::Udp:
        readAddresses(object, input, &connection);
        break;
    default:
        break;
    }
    return connection;
}

ProtocolSettings readProtocol(const QJsonObject &object)
{
    ProtocolSettings protocol;
    protocol.type = intNumber(object.value(key("protocol")), 0);
    if (protocol.type == ProtocolType::Dc09) {
        const QString session = object.value(key("session")).toString();
        protocol.key = session.toLatin1();
        protocol.encryption = !session.isEmpty();
    }
    return protocol;
}

void writeConnection(const ConnectionSettings &connection, QJsonObject *object)
{
    object->insert(QStringLiteral("setts"), RelayersConfig::settsText(connection));
    if (connection.type == ConnectionType::Tcp) {
        object->insert(QStringLiteral("local_address"), connection.tcpLocalAddress);
        object->insert(QStringLiteral("local_port"), int(connection.tcpLocalPort));
        object->insert(QStringLiteral("remote_address"), tcpRemoteAddress(connection));
        object->insert(QStringLiteral("remote_port"), int(connection.tcpRemotePort));
    } else if (connection.type == ConnectionType::Udp) {
        object->insert(QStringLiteral("local_address"), connection.udpLocalAddress);
        object->insert(QStringLiteral("local_port"), int(connection.udpLocalPort));
        object->insert(QStringLiteral("remote_address"), connection.udpRemoteAddress);
        object->insert(QStringLiteral("remote_port"), int(connection.udpRemotePort));
    }
}

InputRecord readInput(const QJsonObject &object, bool *notValid)
{
    InputRecord input;
    input.settings.connection = readConnection(object, true, notValid);
    input.settings.protocol = readProtocol(object);
    input.settings.protocol.accountDecToHex = object.value(key("accountDecToHex")).toBool();
    const QString name = object.value(key("name")).toString();
    input.settings.name = name.trimmed().isEmpty()
                              ? defaultConnectionName(input.settings.connection, ConnectionRole::Input)
                              : name;
    input.description = object.value(key("description")).toString();
    return input;
}
} // namespace

QString RelayersConfig::notValidMessage()
{
    return QCoreApplication::translate("Relayers", "Config file not valid");
}

QString RelayersConfig::notUpdatedMessage()
{
    return QCoreApplication::translate("Relayers", "Config file not updated");
}

QString RelayersConfig::extraText(const OutputSettings &output)
{
    return QStringLiteral("%1,%2,%3,0,0,%4,%5,%6")
        .arg(output.confirmation ? 1 : 0)
        .arg(output.repeatLimit)
        .arg(output.repeatTimeout)
        .arg(output.eventQualifiers ? 1 : 0)
        .arg(output.accountNumberLength)
        .arg(output.objectNumberShift);
}

void RelayersConfig::applyExtra(const QString &extra, OutputSettings *output)
{
    const QStringList fields = extra.split(QLatin1Char(','));
    if (fields.size() < 5) {
        output->confirmation = true;
        output->repeatLimit = 3;
        output->repeatTimeout = 1000;
    } else {
        output->confirmation = fields.at(0).trimmed() == QLatin1String("1");
        output->repeatLimit = qMax(1, fields.at(1).trimmed().toInt());
        output->repeatTimeout = qMax(1, fields.at(2).trimmed().toInt());
    }
    output->eventQualifiers = fields.size() >= 6 && fields.at(5).trimmed() == QLatin1String("1");
    output->accountNumberLength = 6;
    if (fields.size() >= 7) {
        const int length = fields.at(6).trimmed().toInt();
        if (length == 4 || length == 6 || length == 8)
            output->accountNumberLength = length;
    }
    output->objectNumberShift = 0;
    if (fields.size() >= 8)
        output->objectNumberShift = int(qBound<qint64>(
            -OutputSettings::maxShift, fields.at(7).trimmed().toLongLong(), OutputSettings::maxShift));
}

QString RelayersConfig::settsText(const ConnectionSettings &connection)
{
    switch (connection.type) {
    case ConnectionType::Serial:
        return QStringLiteral("%1,%2,%3,%4,%5")
            .arg(connection.portNameText())
            .arg(connection.baudRate)
            .arg(connection.dataBits)
            .arg(connection.stopBits)
            .arg(connection.parity);
    case ConnectionType::Tcp:
        return tcpRemoteAddress(connection) + QLatin1Char(':') + QString::number(connection.tcpRemotePort);
    case ConnectionType::Udp:
        return connection.udpRemoteAddress + QLatin1Char(':') + QString::number(connection.udpRemotePort);
    default:
        return QString();
    }
}

bool RelayersConfig::parseComSetts(const QString &setts, ConnectionSettings *connection)
{
    connection->setPortName(QString());
    connection->baudRate = 9600;
    connection->parity = 0;
    connection->dataBits = 8;
    connection->stopBits = 1;
    const QStringList parts = setts.split(QLatin1Char(','));
    if (parts.size() < 5)
        return false;
    connection->setPortName(parts.at(0));
    connection->baudRate = parts.at(1).trimmed().toInt();
    const int d = parts.at(2).trimmed().toInt();
    const int s = parts.at(3).trimmed().toInt();
    const int p = parts.at(4).trimmed().toInt();
    if (d > 3 || d < 0) {
        if (d >= 5 && d <= 8)
            connection->dataBits = d;
        if (s >= 1 && s <= 3)
            connection->stopBits = s;
        if (p == 0 || (p >= 2 && p <= 5))
            connection->parity = p;
    } else {
        // An earlier form stored list positions instead of values.
        static const int parities[] = {0, 2, 3, 4, 5};
        connection->dataBits = 5 + d;
        if (s >= 0 && s <= 2)
            connection->stopBits = s + 1;
        if (p >= 0 && p <= 4)
            connection->parity = parities[p];
    }
    return true;
}

RelayersConfig::Content RelayersConfig::fromJson(const QJsonObject &root)
{
    Content content;
    const QJsonArray relayers = root.value(key("config")).toArray();
    int largestId = 0;
    for (const QJsonValue &value : relayers)
        largestId = qMax(largestId, intNumber(value.toObject().value(key("id")), 0));
    QSet<int> ids;

    for (const QJsonValue &value : relayers) {
        const QJsonObject object = value.toObject();
        RelayerRecord relayer;
        relayer.id = intNumber(object.value(key("id")), 0);
        if (ids.contains(relayer.id)) {
            const int newId = ++largestId;
            Log::write(Log::Program, spdlog::level::warn,
                       "Relayer id {} is repeated in config.json; the later relayer is loaded as id {}",
                       relayer.id, newId);
            relayer.id = newId;
        }
        ids.insert(relayer.id);

        const QString extra = object.value(key("extra")).toString();
        qDebug().noquote() << "loadConfig extra =" << extra;
        OutputSettings &output = relayer.output;
        applyExtra(extra, &output);
        output.dictionary = object.value(key("dictionary")).toString();
        output.protocol = readProtocol(object);
        output.connection = readConnection(object, false, &content.notValid);
        const QString name = object.value(key("name")).toString();
        output.name = name.trimmed().isEmpty()
                          ? defaultConnectionName(output.connection, ConnectionRole::Output)
                          : name;

        for (const QJsonValue &input : object.value(key("inputs")).toArray())
            relayer.inputs.append(readInput(input.toObject(), &content.notValid));
        relayer.description = object.value(key("description")).toString();
        relayer.launch = object.value(key("launch")).toBool();
        content.relayers.append(relayer);
    }
    return content;
}

QJsonObject RelayersConfig::toJson(const QVector<RelayerRecord> &relayers)
{
    QJsonArray array;
    for (const RelayerRecord &relayer : relayers) {
        const OutputSettings &output = relayer.output;
        QJsonObject object;
        object.insert(QStringLiteral("id"), relayer.id);
        object.insert(QStringLiteral("type"), output.connection.type);
        object.insert(QStringLiteral("protocol"), output.protocol.type);
        object.insert(QStringLiteral("name"), output.name);
        writeConnection(output.connection, &object);
        const QString extra = extraText(output);
        object.insert(QStringLiteral("extra"), extra);
        object.insert(QStringLiteral("dictionary"), output.dictionary);
        qDebug().noquote() << "saveConfig extra =" << extra;
        if (output.protocol.type == ProtocolType::Dc09)
            object.insert(QStringLiteral("session"),
                          output.protocol.encryption ? QString::fromLatin1(output.protocol.key) : QString());
        object.insert(QStringLiteral("launch"), relayer.launch);
        object.insert(QStringLiteral("description"), relayer.description);

        QJsonArray inputs;
        for (int i = 0; i < relayer.inputs.size(); ++i) {
            const InputSettings &settings = relayer.inputs.at(i).settings;
            QJsonObject input;
            input.insert(QStringLiteral("num"), i);
            input.insert(QStringLiteral("type"), settings.connection.type);
            input.insert(QStringLiteral("protocol"), settings.protocol.type);
            input.insert(QStringLiteral("accountDecToHex"), settings.protocol.accountDecToHex);
            input.insert(QStringLiteral("name"), settings.name);
            writeConnection(settings.connection, &input);
            if (settings.protocol.type == ProtocolType::Dc09)
                input.insert(QStringLiteral("session"), QString::fromLatin1(settings.protocol.key));
            input.insert(QStringLiteral("description"), relayer.inputs.at(i).description);
            inputs.append(input);
        }
        object.insert(QStringLiteral("inputs"), inputs);
        array.append(object);
    }
    return QJsonObject{{QStringLiteral("config"), array}};
}

bool RelayersConfig::load(Content *content, QObject *parent)
{
    *content = Content();
    if (!JsonManager::ensureJsonFile(QStringLiteral("config.json"), parent))
        return false;
    const QJsonArray relayers = JsonManager::readJsonArray(QStringLiteral("config"), parent);
    *content = fromJson(QJsonObject{{QStringLiteral("config"), relayers}});
    return true;
}

bool RelayersConfig::save(const QVector<RelayerRecord> &relayers, QObject *parent)
{
    if (!JsonManager::writeJsonFile(QStringLiteral("config"), toJson(relayers), parent))
        return false;
    qDebug().noquote() << relayers.size() << "relayers saved to file";
    return true;
}
