/*
 * Reads and writes the relayer list of config.json. fromStoredJson unprotects each "session"
 * through SessionValues and hands the plain JSON to fromJson, which builds RelayerRecords from
 * hand-edited values, renumbers bad or repeated ids, and collects notes and member findings that
 * name each relayer and input. toJson writes the records back, putting the raw file values back in
 * place of those the reader could not take: an undecryptable key, an unused heartbeat, a
 * supervision or time window. load and save wrap this around the file on disk; save re-checks the
 * file first and never writes over an unreadable one without UnreadableFile::Keep being lifted,
 * keeping a copy of it first.
 */
#include "storage/RelayersConfig.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "core/RelayerTypes.h"
#include "storage/ConfigFile.h"
#include "storage/ConfigMembers.h"
#include "storage/DefaultConnectionName.h"
#include "storage/JsonManager.h"
#include "storage/RelayerChecks.h"
#include "storage/SafeFile.h"
#include "storage/SessionValues.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QSet>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <climits>
#include <cmath>
#include <optional>

namespace {
// Member names are ASCII literals; QLatin1String lets them reach QJsonObject::value without
// building a QString.
QLatin1String key(const char *name)
{
    return QLatin1String(name);
}

// A whole number as hand-edited files may hold it: a JSON number or numeric
// text. Text that is no number at all reads as 0; a fraction, or a number
// beyond 64 bits, is kept apart so that it can be reported as what it is.
struct Whole
{
    // False only when the member is missing (Undefined); every other JSON value counts as present.
    bool present = false;
    // False for a fraction, a non-finite or out-of-range number, or text that parses as a
    // fraction. A bool, null, array or object stays whole with value 0 and empty text.
    bool whole = true;
    qint64 value = 0;
    // A JSON string keeps its quotes and untrimmed spacing here, so a message shows exactly what
    // the file held.
    QString text; // as written, for messages
};

// Examples: 5 gives value 5 and text 5; 5.5 is not whole, text 5.5; "12" gives value 12, text "12"
// with its quotes; " 3.5" is not whole; "abc" stays whole with value 0, like a missing number.
Whole whole(const QJsonValue &value)
{
    Whole w;
    if (value.isUndefined())
        return w;
    w.present = true;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 2^63 itself does not fit in qint64.
        w.whole = std::isfinite(d) && std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18;
        w.value = w.whole ? qint64(d) : 0;
        w.text = w.whole ? QString::number(w.value) : QString::number(d, 'g', QLocale::FloatingPointShortest);
    } else if (value.isString()) {
        const QString text = value.toString().trimmed();
        w.text = QLatin1Char('"') + value.toString() + QLatin1Char('"');
        bool ok = false;
        w.value = text.toLongLong(&ok);
        if (!ok) {
            text.toDouble(&ok);
            w.whole = !ok;
            w.value = 0;
        }
    }
    return w;
}

// Codes such as "type" and "protocol": a fraction is cut to its whole part,
// as it always was; anything else that is no number reads as 0.
qint64 number(const QJsonValue &value, qint64 fallback)
{
    // The fallback covers only a missing member; any other value that is no number gives 0.
    // Example: 2.9 reads as 2, but "2.9" as text fails toLongLong and reads as 0.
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
    // Clamped to the int range, so a huge code reads as INT_MAX or INT_MIN rather than wrapping
    // into another code.
    return int(qBound<qint64>(INT_MIN, number(value, fallback), INT_MAX));
}

bool isPort(const Whole &w)
{
    // 0 counts as a port here; whether a connection can use 0 is decided by RelayerChecks.
    return w.whole && w.value >= 0 && w.value <= 65535;
}

// A port member; a value that does not fit in 16 bits is no port at all: it
// reads as 0 and is reported in `errors`.
quint16 port(const QJsonObject &object, const char *member, quint16 fallback, QStringList *errors)
{
    // Example: "local_port": 70000 returns 0 and adds has "local_port" 70000, which is not a valid
    // port. A missing member returns the fallback without a message.
    const Whole w = whole(object.value(QLatin1String(member)));
    if (!w.present)
        return fallback;
    if (isPort(w))
        return quint16(w.value);
    errors->append(
        QStringLiteral("has \"%1\" %2, which is not a valid port").arg(QLatin1String(member), w.text));
    return 0;
}

QString tcpRemoteAddress(const ConnectionSettings &connection)
{
    // The address is a fixed char array that may fill it completely with no terminating zero;
    // qstrnlen stops at the array's end.
    return QString::fromUtf8(connection.tcpRemoteAddress,
                             int(qstrnlen(connection.tcpRemoteAddress, sizeof connection.tcpRemoteAddress)));
}

// Type 2 and 3 members; `input` selects the TCP input form.
void readAddresses(const QJsonObject &object, bool input, ConnectionSettings *connection, QStringList *errors)
{
    const QStringList parts = object.value(key("setts")).toString().split(QLatin1Char(':'));
    const QString defaultAddress = parts.first();
    // The port of "setts" stands in for members that are missing; only then
    // is a bad one worth a word.
    const Whole settsPort = whole(QJsonValue(parts.last()));
    // A missing "setts" splits to one empty part, which reads as the whole number 0, so the
    // default port is 0 and no error is written.
    const quint16 defaultPort = isPort(settsPort) ? quint16(settsPort.value) : quint16(0);
    bool settsPortReported = false;
    // A member that is present is taken on its own terms, even when bad; only a missing one falls
    // back to the "setts" port, whose fault is reported once however many members use it.
    const auto portOrDefault = [&](const char *member) {
        if (object.contains(QLatin1String(member)))
            return port(object, member, 0, errors);
        if (!isPort(settsPort) && !settsPortReported) {
            errors->append(QStringLiteral("has the port %1 in \"setts\", which is not a valid port")
                               .arg(settsPort.text));
            settsPortReported = true;
        }
        return defaultPort;
    };
    // toString with a default also returns the "setts" address when the member holds something
    // other than text.
    const QString remoteAddress = object.value(key("remote_address")).toString(defaultAddress);
    const quint16 remotePort = portOrDefault("remote_port");
    // A missing local address means every local address.
    const QString localAddress = object.value(key("local_address")).toString(QStringLiteral("0.0.0.0"));
    if (connection->type == ConnectionType::Tcp) {
        connection->setTcpRemoteAddress(remoteAddress);
        connection->tcpRemotePort = remotePort;
        connection->tcpLocalAddress = localAddress;
        // A TCP input listens on local_port; when that is missing or 0 it listens on the remote
        // port, so a file holding "setts" ":5000" alone listens on 5000. Unlike the UDP case, its
        // local port never falls back to the "setts" port directly.
        if (input) {
            // A bad local_port is recognised by port() having added a message.
            const int before = errors->size();
            const quint16 localPort = port(object, "local_port", 0, errors);
            // A bad port is reported, not replaced by the remote one.
            const bool bad = errors->size() > before;
            connection->tcpLocalPort = (localPort != 0 || bad) ? localPort : remotePort;
        } else {
            // A TCP output never binds a chosen local port.
            connection->tcpLocalPort = 0;
        }
    } else {
        connection->udpRemoteAddress = remoteAddress;
        connection->udpRemotePort = remotePort;
        connection->udpLocalAddress = localAddress;
        // UDP takes its local port from the member or, when missing, from "setts" like the remote
        // port.
        connection->udpLocalPort = portOrDefault("local_port");
    }
}

// notValid is only ever set, never cleared, so one flag can gather faults across every connection
// of the file. Types other than Serial, TCP and UDP keep ConnectionSettings' defaults.
ConnectionSettings readConnection(const QJsonObject &object, bool input, bool *notValid, QStringList *errors)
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
        readAddresses(object, input, &connection, errors);
        break;
    default:
        break;
    }
    return connection;
}

// Only DC-09 reads "session"; its text becomes the key as Latin-1 bytes and encryption is on
// exactly when that text is not empty. Any other protocol carries no key.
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

// Every type gets "setts"; the address and port members are written for TCP and UDP only, and a
// Serial connection lives entirely in "setts".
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

// A protected value that could not be read goes back to the file as it was;
// writing the empty key read in its place would destroy the station's key.
std::optional<QString> keptKey(const QString &keyError, const QString &storedKey)
{
    // Both are needed: with no error the current key is written, and an error with nothing stored
    // also falls back to it.
    if (keyError.isEmpty() || storedKey.isEmpty())
        return std::nullopt;
    return storedKey;
}

// The raw "supervision" and "time_window" values are kept in the record whatever they hold, so
// toJson can write them back; the settings take them only when RelayerChecks finds no problem.
InputRecord readInput(const QJsonObject &object, bool *notValid)
{
    InputRecord input;
    input.settings.connection = readConnection(object, true, notValid, &input.readErrors);
    input.settings.protocol = readProtocol(object);
    input.settings.protocol.accountDecToHex = object.value(key("accountDecToHex")).toBool();
    const QString name = object.value(key("name")).toString();
    // A blank or whitespace-only name is replaced by the default name for the connection, so
    // settings.name is never blank.
    input.settings.name = name.trimmed().isEmpty()
                              ? defaultConnectionName(input.settings.connection, ConnectionRole::Input)
                              : name;
    input.description = object.value(key("description")).toString();
    input.storedSupervision = object.value(key("supervision"));
    if (RelayerChecks::supervisionProblem(input.storedSupervision).isEmpty())
        input.settings.supervision = input.storedSupervision.toInt();
    input.storedTimeWindow = object.value(key("time_window"));
    if (input.storedTimeWindow.isObject() &&
        RelayerChecks::timeWindowProblem(input.storedTimeWindow).isEmpty()) {
        // Either side may be missing and then keeps its default, so {"after": 600} widens only the
        // time after.
        const QJsonObject window = input.storedTimeWindow.toObject();
        input.settings.protocol.timeWindowBefore =
            window.value(QLatin1String("before")).toInt(ProtocolSettings::defaultTimeWindowBefore);
        input.settings.protocol.timeWindowAfter =
            window.value(QLatin1String("after")).toInt(ProtocolSettings::defaultTimeWindowAfter);
    }
    return input;
}
} // namespace

// Translated under the "Relayers" context, as is the next message.
QString RelayersConfig::notValidMessage()
{
    return QCoreApplication::translate("Relayers", "Config file not valid");
}

QString RelayersConfig::notUpdatedMessage()
{
    return QCoreApplication::translate("Relayers", "Config file not updated");
}

// Eight fields; the fourth and fifth are always written as 0 and applyExtra never reads them.
// Example: confirmation on, limit 3, timeout 1, qualifiers off, length 6, shift 0 gives
// "1,3,1,0,0,0,6,0".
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

// The return value says only whether the first three fields were there (five or more fields in
// all); qualifiers, account length and shift are read from whatever fields exist either way.
bool RelayersConfig::applyExtra(const QString &extra, OutputSettings *output)
{
    // An empty text still splits into one empty field, so it counts as incomplete.
    const QStringList fields = extra.split(QLatin1Char(','));
    const bool complete = fields.size() >= 5;
    if (!complete) {
        // The connection form's defaults. (Older readers took 1000 s here, a
        // quarter of an hour between repeats.)
        output->confirmation = true;
        output->repeatLimit = 3;
        output->repeatTimeout = 1;
    } else {
        output->confirmation = fields.at(0).trimmed() == QLatin1String("1");
        // Both are held at 1 or more: "1,0,0,0,0" gives limit 1 and timeout 1.
        output->repeatLimit = qMax(1, fields.at(1).trimmed().toInt());
        output->repeatTimeout = qMax(1, fields.at(2).trimmed().toInt());
    }
    output->eventQualifiers = fields.size() >= 6 && fields.at(5).trimmed() == QLatin1String("1");
    // Any length other than 4, 6 or 8, or a missing field, leaves 6.
    output->accountNumberLength = 6;
    if (fields.size() >= 7) {
        const int length = fields.at(6).trimmed().toInt();
        if (length == 4 || length == 6 || length == 8)
            output->accountNumberLength = length;
    }
    output->objectNumberShift = 0;
    // Text that is no number reads as 0; numbers beyond the limit are cut to
    // ±OutputSettings::maxShift.
    if (fields.size() >= 8)
        output->objectNumberShift = int(qBound<qint64>(
            -OutputSettings::maxShift, fields.at(7).trimmed().toLongLong(), OutputSettings::maxShift));
    return complete;
}

// The inverse of parseComSetts and of the "setts" part of readAddresses: Serial as
// port,baud,data,stop,parity and TCP or UDP as address:port; other types get empty text.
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

// Defaults are set before parsing, so text with fewer than five fields leaves 9600 baud, 8 data
// bits, 1 stop bit, parity 0, an empty port name, and returns false. The baud rate is taken as
// written; text that is no number gives 0.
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
    // The data-bits field tells the two encodings apart: 0 to 3 are list positions, anything else
    // is a real value. In value form each field out of range keeps its default, and parity 1 is
    // never accepted.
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
        // Example: "COM3,19200,3,0,1" gives 8 data bits, 1 stop bit and parity 2 (list position
        // 1).
        connection->dataBits = 5 + d;
        if (s >= 0 && s <= 2)
            connection->stopBits = s + 1;
        if (p >= 0 && p <= 4)
            connection->parity = parities[p];
    }
    return true;
}

// Works in two passes: first every usable id and "lastId" are collected, then each relayer is
// read, renumbered if needed, and given its notes. A missing id reads as the whole number 0 and is
// used as id 0. Every array entry yields one record, objects or not, and every "inputs" entry one
// input, so the n-th entry of the file is the n-th record.
RelayersConfig::Content RelayersConfig::fromJson(const QJsonObject &root)
{
    Content content;
    const QJsonArray relayers = root.value(key("config")).toArray();
    // Every usable id of the file, so a renumbered relayer takes none of them.
    QSet<int> taken;
    // Stays INT_MIN when no relayer has a usable id.
    int largestId = INT_MIN;
    for (const QJsonValue &value : relayers) {
        const Whole id = whole(value.toObject().value(key("id")));
        if (id.whole && id.value >= INT_MIN && id.value <= INT_MAX) {
            taken.insert(int(id.value));
            largestId = qMax(largestId, int(id.value));
        }
    }
    const Whole last = whole(root.value(key("lastId")));
    // A negative or fractional lastId is ignored.
    if (last.present && last.whole && last.value >= 0 && last.value <= INT_MAX) {
        // A renumbered relayer takes no id a deleted one had either.
        content.lastId = int(last.value);
        largestId = qMax(largestId, content.lastId);
    }
    // Example: ids 1, 1 and 2.5 with lastId 5 make taken {1} and largest 5; the repeated 1 becomes
    // 6 and 2.5 becomes 7. When the largest is INT_MAX or negative the search starts at 1 and
    // steps past taken ids.
    const auto freeId = [&taken, &largestId]() {
        // Past the largest id while that fits, else the lowest free one.
        int id = (largestId >= 0 && largestId < INT_MAX) ? largestId + 1 : 1;
        while (taken.contains(id))
            ++id;
        taken.insert(id);
        largestId = qMax(largestId, id);
        return id;
    };
    // Ids given out so far in this pass, renumbered ones included, so a repeat is spotted against
    // what actually runs.
    QSet<int> ids;

    for (const QJsonValue &value : relayers) {
        // A copy, because ConfigMembers::check receives a pointer and may alter the objects; the
        // reading below uses them as it leaves them, which is why each altered input is put back
        // into inputObjects.
        QJsonObject object = value.toObject();
        // The record's position in content.relayers, which notes use to name the relayer.
        const int index = content.relayers.size();
        // Members as documented before anything reads them; said once the
        // relayer and its inputs have the names the sentences use.
        const QVector<ConfigMembers::Finding> relayerFindings =
            ConfigMembers::check(&object, ConfigMembers::Object::Relayer);
        QVector<QVector<ConfigMembers::Finding>> inputFindings;
        QJsonArray inputObjects = object.value(key("inputs")).toArray();
        for (int n = 0; n < inputObjects.size(); ++n) {
            QJsonObject input = inputObjects.at(n).toObject();
            inputFindings.append(ConfigMembers::check(&input, ConfigMembers::Object::Input));
            inputObjects.replace(n, input);
        }
        RelayerRecord relayer;
        const Whole id = whole(object.value(key("id")));
        if (!id.whole || id.value < INT_MIN || id.value > INT_MAX) {
            relayer.id = freeId();
            Log::write(Log::Program, spdlog::level::warn,
                       "Relayer id {} in config.json is not a valid id; the relayer is loaded as id {}",
                       id.text, relayer.id);
            content.notes.append({index, QStringLiteral("the id %1 is not a valid id, so this one runs as "
                                                        "relayer %2")
                                             .arg(id.text)
                                             .arg(relayer.id)});
        } else if (ids.contains(int(id.value))) {
            relayer.id = freeId();
            Log::write(Log::Program, spdlog::level::warn,
                       "Relayer id {} is repeated in config.json; the later relayer is loaded as id {}",
                       id.value, relayer.id);
            content.notes.append(
                {index, QStringLiteral("the id %1 is used by an earlier relayer, so this one "
                                       "runs as relayer %2")
                            .arg(id.value)
                            .arg(relayer.id)});
        } else {
            relayer.id = int(id.value);
        }
        ids.insert(relayer.id);

        const QJsonValue extraValue = object.value(key("extra"));
        const QString extra = extraValue.toString();
        Log::write(Log::Program, spdlog::level::debug, "loadConfig extra = {}", extra);
        OutputSettings &output = relayer.output;
        // Must run before the note below, which depends on whether "extra" had its first fields.
        const bool extraComplete = applyExtra(extra, &output);
        output.dictionary = object.value(key("dictionary")).toString();
        // Only a JSON number counts; RelayerChecks reports the rest, which stays off.
        const QJsonValue heartbeat = object.value(key("heartbeat"));
        // Text such as "30" is left out here, so it is kept rather than used. Example: 2 is used
        // as 2, and RelayerChecks then warns that the link is not checked.
        const Whole beat = heartbeat.isDouble() ? whole(heartbeat) : Whole();
        if (beat.whole && beat.present && beat.value != 0 && beat.value >= INT_MIN && beat.value <= INT_MAX)
            output.heartbeat = int(beat.value);
        else
            relayer.outputHeartbeatKept = heartbeat;
        output.protocol = readProtocol(object);
        output.connection = readConnection(object, false, &content.notValid, &relayer.outputReadErrors);
        const QString name = object.value(key("name")).toString();
        output.name = name.trimmed().isEmpty()
                          ? defaultConnectionName(output.connection, ConnectionRole::Output)
                          : name;
        if (!extraComplete) {
            // Example: "extra" "1,3" gives the note "extra" '1,3' has fewer than five fields,
            // followed by the defaults applied.
            const QString what = extraValue.isUndefined() ? QStringLiteral("\"extra\" is missing")
                                 : !extraValue.isString()
                                     ? QStringLiteral("\"extra\" is not a text")
                                     : QStringLiteral("\"extra\" '%1' has fewer than five fields").arg(extra);
            const QString note =
                what + QStringLiteral(", so the output confirms every event, repeats it up to "
                                      "3 times and waits 1 s for each receipt");
            Log::write(Log::Program, spdlog::level::warn, "Relayer {} ({}): {}", relayer.id,
                       OutsideText::escaped(output.name), note);
            content.notes.append({index, note});
        }

        // Inputs keep list order, so input n in the sentences is the n-th entry of "inputs".
        for (const QJsonValue &input : inputObjects)
            relayer.inputs.append(readInput(input.toObject(), &content.notValid));
        relayer.description = object.value(key("description")).toString();
        relayer.launch = object.value(key("launch")).toBool();
        // Member findings are said only here, once the id and names are final, so each sentence
        // names the relayer as it will run.
        const auto say = [&content, index](const QString &sentence) {
            Log::write(Log::Program, spdlog::level::warn, "config.json: {}", sentence);
            content.memberNotes.append({index, sentence});
        };
        for (const ConfigMembers::Finding &finding : relayerFindings)
            say(finding.sentence(RelayerChecks::who(relayer)));
        for (int n = 0; n < inputFindings.size(); ++n)
            for (const ConfigMembers::Finding &finding : inputFindings.at(n))
                say(finding.sentence(RelayerChecks::who(relayer, n)));
        content.relayers.append(relayer);
        // lastId covers every id loaded, renumbered ones included.
        content.lastId = qMax(content.lastId, relayer.id);
    }
    return content;
}

// The keys are fixed by position, relayer index and input index with -1 for the output, which
// works because fromJson makes one record per array entry in order.
RelayersConfig::Content RelayersConfig::fromStoredJson(const QJsonObject &root)
{
    QJsonArray relayers = root.value(key("config")).toArray();
    // Why each protected value could not be read, by relayer and input index.
    QHash<QPair<int, int>, QString> keyErrors;
    QHash<QPair<int, int>, QString> storedKeys;
    // Only a string "session" is touched. On failure the error and the text as stored are
    // remembered, and whatever unprotect returned still replaces the member, so fromJson never
    // reads the protected form as a key.
    const auto unprotect = [&keyErrors, &storedKeys](QJsonObject *object, int relayer, int input) {
        const QJsonValue session = object->value(key("session"));
        if (!session.isString())
            return;
        QString error;
        const QString plain = SessionValues::unprotect(session.toString(), &error);
        if (!error.isEmpty()) {
            keyErrors.insert({relayer, input}, error);
            storedKeys.insert({relayer, input}, session.toString());
        }
        object->insert(QStringLiteral("session"), plain);
    };
    for (int r = 0; r < relayers.size(); ++r) {
        if (!relayers.at(r).isObject())
            continue;
        QJsonObject relayer = relayers.at(r).toObject();
        unprotect(&relayer, r, -1);
        QJsonArray inputs = relayer.value(key("inputs")).toArray();
        for (int n = 0; n < inputs.size(); ++n) {
            if (!inputs.at(n).isObject())
                continue;
            QJsonObject input = inputs.at(n).toObject();
            unprotect(&input, r, n);
            inputs.replace(n, input);
        }
        // A non-array "inputs" member is left as the file held it rather than replaced by an empty
        // array.
        if (relayer.value(key("inputs")).isArray())
            relayer.insert(QStringLiteral("inputs"), inputs);
        relayers.replace(r, relayer);
    }
    QJsonObject decrypted = root;
    decrypted.insert(QStringLiteral("config"), relayers);
    Content content = fromJson(decrypted);
    // Records without a failure get empty strings from QHash::value, which keptKey takes as
    // nothing to keep.
    for (int r = 0; r < content.relayers.size(); ++r) {
        RelayerRecord &relayer = content.relayers[r];
        relayer.outputKeyError = keyErrors.value({r, -1});
        relayer.outputStoredKey = storedKeys.value({r, -1});
        for (int n = 0; n < relayer.inputs.size(); ++n) {
            relayer.inputs[n].keyError = keyErrors.value({r, n});
            relayer.inputs[n].storedKey = storedKeys.value({r, n});
        }
    }
    return content;
}

// SHA-256 of the relayer's compact JSON as toJson writes it, so records differing only in members
// that are not written (read errors, notes) give the same digest.
QByteArray RelayersConfig::digest(const RelayerRecord &relayer)
{
    return QCryptographicHash::hash(QJsonDocument(toJson({relayer})).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256);
}

// Writes relayers in the given order; each input's "num" is its position in the list.
QJsonObject RelayersConfig::toJson(const QVector<RelayerRecord> &relayers, int lastId)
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
        // Absent unless set, so files written before are written back as they were.
        if (output.heartbeat != 0)
            object.insert(QStringLiteral("heartbeat"), output.heartbeat);
        else if (!relayer.outputHeartbeatKept.isUndefined())
            object.insert(QStringLiteral("heartbeat"), relayer.outputHeartbeatKept);
        Log::write(Log::Program, spdlog::level::debug, "saveConfig extra = {}", extra);
        // A key that could not be decrypted is written back as stored; otherwise the key is
        // written only while encryption is on. Only DC-09 outputs get "session".
        if (output.protocol.type == ProtocolType::Dc09)
            object.insert(QStringLiteral("session"),
                          keptKey(relayer.outputKeyError, relayer.outputStoredKey)
                              .value_or(output.protocol.encryption ? QString::fromLatin1(output.protocol.key)
                                                                   : QString()));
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
            const InputRecord &record = relayer.inputs.at(i);
            // Unlike the output, an input writes its key without looking at the encryption flag.
            if (settings.protocol.type == ProtocolType::Dc09)
                input.insert(QStringLiteral("session"),
                             keptKey(record.keyError, record.storedKey)
                                 .value_or(QString::fromLatin1(settings.protocol.key)));
            input.insert(QStringLiteral("description"), relayer.inputs.at(i).description);
            // Written only when set, so files from before supervision are written back as they were.
            if (settings.supervision > 0)
                input.insert(QStringLiteral("supervision"), settings.supervision);
            else if (!RelayerChecks::supervisionProblem(record.storedSupervision).isEmpty())
                input.insert(QStringLiteral("supervision"),
                             record.storedSupervision); // kept for the operator
            else if (!record.storedSupervision.isUndefined())
                input.insert(QStringLiteral("supervision"), 0);
            // The time window goes back exactly as the file held it, accepted or not;
            // timeWindowBefore and timeWindowAfter in the settings are not written.
            if (!record.storedTimeWindow.isUndefined())
                input.insert(QStringLiteral("time_window"), record.storedTimeWindow);
            inputs.append(input);
        }
        object.insert(QStringLiteral("inputs"), inputs);
        array.append(object);
    }
    QJsonObject root{{QStringLiteral("config"), array}};
    // A negative lastId leaves the member out.
    if (lastId >= 0)
        root.insert(QStringLiteral("lastId"), lastId);
    return root;
}

namespace {
// How the relayers page takes the envelope: a file with nothing in it, or
// none at all, is an empty list that a save may replace.
RelayersConfig::FileState stateOf(const ConfigFile::Result &read)
{
    // Missing, zero bytes and an empty object are all an empty list; only Unreadable blocks a
    // save.
    switch (read.state) {
    case ConfigFile::State::Readable:
        return RelayersConfig::FileState::Readable;
    case ConfigFile::State::Missing:
    case ConfigFile::State::ZeroBytes:
    case ConfigFile::State::EmptyObject:
        return RelayersConfig::FileState::Empty;
    case ConfigFile::State::Unreadable:
        break;
    }
    return RelayersConfig::FileState::Unreadable;
}

// The unreadable file stays beside the new one under a name no save uses.
bool keepUnreadableCopy(const QString &path)
{
    // Returning true lets the save go on without a copy.
    if (!QFileInfo(path).isFile()) {
        // A FIFO or device holds nothing to keep; the save replaces the name only.
        Log::write(Log::Program, spdlog::level::warn, "{} is not a regular file; it is replaced",
                   QDir::toNativeSeparators(path));
        return true;
    }
    // The name is the path, ".unreadable-" and the UTC time to the second; if that exists, -2, -3
    // and so on are added until a free name is found.
    const QString base = path + QLatin1String(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString copy = base;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = base + QLatin1Char('-') + QString::number(n);
    QFile original(path);
    const bool copied =
        original.open(QIODevice::ReadOnly) && SafeFile::create(copy, original.readAll()).written;
    // Returning false stops the save, so the unreadable file is never replaced without its copy.
    if (!copied) {
        Log::write(Log::Program, spdlog::level::err,
                   "config.json is not saved: no copy of the unreadable file could be kept as {}",
                   QDir::toNativeSeparators(copy));
        return false;
    }
    Log::write(Log::Program, spdlog::level::warn, "The unreadable config.json is kept as {}",
               QDir::toNativeSeparators(copy));
    return true;
}
} // namespace

// problem is optional and is cleared unless the file is unreadable.
RelayersConfig::FileState RelayersConfig::fileState(const QString &directory, QString *problem)
{
    const ConfigFile::Result read = ConfigFile::read(ConfigFile::path(directory));
    const FileState state = stateOf(read);
    if (problem)
        *problem = state == FileState::Unreadable ? read.problem : QString();
    return state;
}

bool RelayersConfig::load(Content *content, QObject *parent)
{
    *content = Content();
    if (!JsonManager::ensureJsonFile(QStringLiteral("config.json"), parent))
        return false;
    const QString directory = JsonManager::dataDirectory(parent);
    if (directory.isEmpty())
        return false;
    const QString path = ConfigFile::path(directory);
    const ConfigFile::Result read = ConfigFile::read(path);
    JsonManager::reportReadProblem(path, read.file, parent);
    // The file was there a moment ago: gone now, it is not an empty list.
    const FileState state = read.state == ConfigFile::State::Missing ? FileState::Unreadable : stateOf(read);
    const QString problem = state == FileState::Unreadable ? read.problem : QString();
    *content = fromStoredJson(read.root);
    content->fileState = state;
    content->fileProblem = problem;
    if (state == FileState::Unreadable)
        Log::write(Log::Program, spdlog::level::err,
                   "config.json cannot be read ({}); no relayer is loaded and the file is not saved over "
                   "until the operator agrees",
                   problem);
    // True even for an unreadable file; false only when the file could not be ensured or no data
    // directory is known.
    return true;
}

bool RelayersConfig::save(const QVector<RelayerRecord> &relayers, QObject *parent, UnreadableFile unreadable,
                          int lastId)
{
    const QString directory = JsonManager::dataDirectory(parent);
    if (directory.isEmpty())
        return false;
    // Checked on disk at every save: the file may have become unreadable
    // since it was loaded (edited by hand meanwhile).
    QString problem;
    // The state is read again from disk at each save rather than taken from load.
    if (fileState(directory, &problem) == FileState::Unreadable) {
        if (unreadable == UnreadableFile::Keep) {
            Log::write(Log::Program, spdlog::level::err,
                       "config.json is not saved: the file on disk cannot be read ({}) and replacing it "
                       "was not confirmed",
                       problem);
            return false;
        }
        if (!keepUnreadableCopy(ConfigFile::path(directory)))
            return false;
    }
    // lastId goes into the file so ids of deleted relayers are not handed out again on the next
    // load.
    if (!JsonManager::writeJsonFile(QStringLiteral("config"), toJson(relayers, lastId), parent))
        return false;
    Log::write(Log::Program, spdlog::level::debug, "{} relayers saved to file", relayers.size());
    return true;
}
