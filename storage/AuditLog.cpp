/*
 * Builds the audit lines and writes them. Two file-level variables hold the operator's name and
 * whether someone is logged in. logIn sets them, logOut and forgetOperator clear them, and write()
 * reads them at call time to choose the actor at the end of each line. The helper functions turn
 * names, inputs, outputs and relayer edits into the quoted phrases that callers put into those
 * lines. Every line leaves through writeLine, at info level, to Log::Both.
 */
#include "storage/AuditLog.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "core/RelayerTypes.h"
#include "storage/RelayersConfig.h"

namespace {
// GUI thread only.
QString operatorName;
// The flag, not the name, decides the actor. An operator with an empty name still gets `by
// operator ""`.
bool someoneLoggedIn = false;

// The suffix that write() appends. It is built when write() is called, so a line written after
// logOut or forgetOperator names the program.
QString actor()
{
    return someoneLoggedIn ? QStringLiteral("by operator ") + AuditLog::quoted(operatorName)
                           : QStringLiteral("by the program");
}
} // namespace

void AuditLog::logIn(const QString &name)
{
    operatorName = name;
    someoneLoggedIn = true;
    writeLine(QStringLiteral("Operator ") + quoted(name) + QStringLiteral(" logged in"));
}

void AuditLog::logOut()
{
    // With nobody logged in there is no name to report. A logOut before any logIn, or a second
    // one, writes nothing.
    if (!someoneLoggedIn)
        return;
    writeLine(QStringLiteral("Operator ") + quoted(operatorName) + QStringLiteral(" logged out"));
    // The state is cleared only after the line is written, so the logout line still carries the
    // name.
    forgetOperator();
}

void AuditLog::forgetOperator()
{
    someoneLoggedIn = false;
    operatorName.clear();
}

void AuditLog::renameOperator(const QString &name)
{
    // While nobody is logged in, the new name is dropped and operatorName stays as forgetOperator
    // left it.
    if (someoneLoggedIn)
        operatorName = name;
}

QString AuditLog::currentOperator()
{
    return operatorName;
}

bool AuditLog::loggedIn()
{
    return someoneLoggedIn;
}

void AuditLog::write(const QString &action)
{
    // For example, write("Relayer 3 started") with nobody logged in gives "Relayer 3 started by
    // the program".
    writeLine(action + QLatin1Char(' ') + actor());
}

void AuditLog::writeByService(const QString &action)
{
    writeLine(action + QStringLiteral(" by the service"));
}

void AuditLog::writeLine(const QString &line)
{
    Log::write(Log::Both, spdlog::level::info, line);
}

QString AuditLog::quoted(const QString &name)
{
    // The one rule for outside text, plus the quote that closes the name.
    QString out = OutsideText::escaped(name, maxQuotedLength);
    // Escaping the name's own double quotes, so that a"b becomes a\"b, leaves the closing quote
    // added below as the only unescaped one.
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString AuditLog::relayer(int id, const QString &name)
{
    const QString number = QStringLiteral("Relayer %1").arg(id);
    // A name of only spaces counts as blank. Any other name is quoted as given, untrimmed.
    return name.trimmed().isEmpty() ? number : number + QLatin1Char(' ') + quoted(name);
}

namespace {
QString typeName(int type)
{
    switch (type) {
    case ConnectionType::Serial:
        return QStringLiteral("COM");
    case ConnectionType::Tcp:
        return QStringLiteral("TCP");
    case ConnectionType::Udp:
        return QStringLiteral("UDP");
    default:
        // An unknown type is still shown by its number, for example "type 7".
        return QStringLiteral("type %1").arg(type);
    }
}

QString protocolName(int type)
{
    switch (type) {
    case ProtocolType::Surgard:
        return QStringLiteral("Surgard");
    case ProtocolType::Dc09:
        return QStringLiteral("DC-09");
    default:
        return QStringLiteral("protocol %1").arg(type);
    }
}

QString tableText(const QString &table)
{
    // An empty table name reads as none rather than as "".
    return table.isEmpty() ? QStringLiteral("none") : AuditLog::quoted(table);
}
} // namespace

QString AuditLog::input(const InputSettings &input)
{
    const ConnectionSettings &c = input.connection;
    QString where;
    // An unknown connection type leaves where empty, so the line reads for example `(type 7
    // protocol 2)`.
    if (c.type == ConnectionType::Serial)
        where = c.portNameText();
    else if (c.type == ConnectionType::Tcp)
        where = QStringLiteral("port %1").arg(c.tcpLocalPort);
    else if (c.type == ConnectionType::Udp)
        where = QStringLiteral("port %1").arg(c.udpLocalPort);
    // For example, `input "Panel" (TCP port 5000 Surgard)`.
    return QStringLiteral("input %1 (%2 %3 %4)")
        .arg(quoted(input.name), typeName(c.type), where, protocolName(input.protocol.type));
}

QString AuditLog::output(const OutputSettings &output)
{
    // RelayersConfig::settsText supplies the connection text between the type and the protocol.
    return QStringLiteral("%1 %2 %3")
        .arg(typeName(output.connection.type), RelayersConfig::settsText(output.connection),
             protocolName(output.protocol.type));
}

QString AuditLog::changes(const RelayerState &before, const RelayerState &after)
{
    QStringList parts;
    // The key also holds what output() does not show: the extra text, the key, the encryption and
    // timestamp flags, and the local address and ports. A change to any of these is reported, even
    // when both output phrases read the same.
    const auto outputKey = [](const OutputSettings &o) {
        return QStringList{output(o),
                           RelayersConfig::extraText(o),
                           QString::number(o.connection.type),
                           QString::fromLatin1(o.protocol.key),
                           o.protocol.encryption ? QStringLiteral("e") : QString(),
                           o.protocol.timestamp ? QStringLiteral("t") : QString(),
                           o.connection.tcpLocalAddress,
                           QString::number(o.connection.tcpLocalPort),
                           QString::number(o.connection.udpLocalPort)};
    };
    if (before.output.name != after.output.name)
        parts.append(QStringLiteral("name %1 changed to %2")
                         .arg(quoted(before.output.name), quoted(after.output.name)));
    if (outputKey(before.output) != outputKey(after.output))
        parts.append(
            QStringLiteral("output %1 changed to %2").arg(output(before.output), output(after.output)));
    // Inputs are compared by their input() text. An edited input therefore shows as one added and
    // one removed, and the added ones are listed first.
    for (const QString &text : after.inputs)
        if (!before.inputs.contains(text))
            parts.append(text + QStringLiteral(" added"));
    for (const QString &text : before.inputs)
        if (!after.inputs.contains(text))
            parts.append(text + QStringLiteral(" removed"));
    // Only the fact of a change is named. Neither description is written to the line.
    if (before.description != after.description)
        parts.append(QStringLiteral("description changed"));
    if (before.output.dictionary != after.output.dictionary)
        parts.append(QStringLiteral("table %1 changed to %2")
                         .arg(tableText(before.output.dictionary), tableText(after.output.dictionary)));
    // The parts always come in this order: name, output, added inputs, removed inputs,
    // description, table.
    return parts.isEmpty() ? QStringLiteral("nothing changed") : parts.join(QStringLiteral(", "));
}
