/*
 * Loads config.json of a data directory into relayer records and a list of problems. Each problem
 * is an error or a warning and is tied to a relayer id. load() turns an unusable file state into
 * one fatal sentence or parses the records. check() then walks them in file order: it collects
 * notes, checks each auto-starting relayer against the earlier ones, and reads their replacement
 * tables. limitOpenFiles() runs afterwards; it marks the relayers the open-file limit has no room
 * for and adds an error naming them. Callers then ask hasError, table and errorCount.
 */
#include "tools/relayerd/ServiceConfig.h"

#include "core/RelayerTypes.h"
#include "storage/ConfigFile.h"
#include "storage/RelayerChecks.h"
#include "storage/RelayersConfig.h"
#include "storage/ReplacementTable.h"
#include "storage/ReplacementTables.h"
#include "tools/relayerd/FileLimit.h"

namespace {
QString who(const RelayerRecord &relayer)
{
    return RelayerChecks::who(relayer);
}
} // namespace

int ServiceConfig::errorCount() const
{
    // A fatal error counts as one, besides each problem marked as an error.
    int count = fatal.isEmpty() ? 0 : 1;
    for (const Problem &problem : found)
        count += problem.error ? 1 : 0;
    return count;
}

bool ServiceConfig::hasError(int relayerId) const
{
    // A problem with relayer id -1 counts against every relayer.
    for (const Problem &problem : found)
        if (problem.error && (problem.relayerId == relayerId || problem.relayerId == -1))
            return true;
    return false;
}

ServiceConfig::Table ServiceConfig::table(int relayerId) const
{
    // The first entry with the id wins; a relayer that does not start automatically has no entry
    // and gets a default Table.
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
        // For an input the local listening address is shown, for an output the remote one.
        if (input)
            return QStringLiteral("TCP server %1:%2").arg(c.tcpLocalAddress).arg(c.tcpLocalPort);
        return QStringLiteral("TCP %1:%2").arg(c.tcpRemoteAddressText()).arg(c.tcpRemotePort);
    case ConnectionType::Udp:
        if (input)
            return QStringLiteral("UDP %1:%2").arg(c.udpLocalAddress).arg(c.udpLocalPort);
        return QStringLiteral("UDP %1:%2").arg(c.udpRemoteAddress).arg(c.udpRemotePort);
    default:
        // Any other type falls back to its number.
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

ServiceConfig ServiceConfig::load(const QString &dataDirectory, EmptyFile emptyFile)
{
    ServiceConfig config;
    config.path = ConfigFile::path(dataDirectory);
    const ConfigFile::Result file = ConfigFile::read(config.path);
    switch (file.state) {
    case ConfigFile::State::Readable:
        break;
    case ConfigFile::State::ZeroBytes:
        // Unusable gives a fatal error; otherwise the switch falls through to parsing, as the
        // existing comment explains.
        if (emptyFile == EmptyFile::Unusable) {
            config.fatal = QStringLiteral("Cannot load %1: the file is empty (zero bytes).").arg(config.path);
            return config;
        }
        // The desktop program reads an empty file as an empty list: no
        // "config" array gives no relayers.
        break;
    // These states are always fatal, and the records stay empty.
    case ConfigFile::State::Missing:
    case ConfigFile::State::EmptyObject:
    case ConfigFile::State::Unreadable:
        config.fatal = QStringLiteral("Cannot load %1: %2.").arg(config.path, file.problem);
        return config;
    }

    const RelayersConfig::Content content = RelayersConfig::fromStoredJson(file.root);
    config.records = content.relayers;
    // check() walks `records`, so they must be set first.
    config.check(content, dataDirectory);
    return config;
}

void ServiceConfig::check(const RelayersConfig::Content &content, const QString &dataDirectory)
{
    // Inputs of the relayers that start together must not clash; a clash is
    // reported on the later relayer.
    QVector<RelayerRecord> running;
    // Notes are matched by the relayer's position in the file, not by its id.
    for (int i = 0; i < records.size(); ++i) {
        const RelayerRecord &relayer = records.at(i);
        for (const RelayersConfig::Content::Note &note : content.notes)
            if (note.relayer == i)
                addWarning(relayer.id, QStringLiteral("%1: %2.").arg(who(relayer), note.text));
        for (const RelayersConfig::Content::Note &note : content.memberNotes)
            if (note.relayer == i)
                addWarning(relayer.id, note.text);
        // Only an auto-starting relayer is compared with the earlier auto-starting ones; any other
        // is checked alone. For example, if relayers A and B both start automatically and listen
        // on one port, B gets the error; if B does not start, it gets none.
        const QStringList problems = RelayerChecks::problems(
            relayer, relayer.startsAutomatically() ? running : QVector<RelayerRecord>());
        for (const QString &problem : problems)
            addError(relayer.id, problem);
        for (const QString &warning : RelayerChecks::warnings(relayer))
            addWarning(relayer.id, warning);
        if (relayer.launch && relayer.inputs.isEmpty())
            addWarning(
                relayer.id,
                QStringLiteral("%1 has \"launch\" set but no inputs; it is not started.").arg(who(relayer)));
        // Appended only after its own checks, so a relayer is never compared with itself.
        if (relayer.startsAutomatically()) {
            running.append(relayer);
            readTable(relayer, dataDirectory);
        }
    }
}

void ServiceConfig::readTable(const RelayerRecord &relayer, const QString &dataDirectory)
{
    Table table;
    const QString name = relayer.output.dictionary;
    // With no table name, a default Table is still appended, so the relayer has its entry.
    if (!name.isEmpty()) {
        QString reason;
        const QString file = ReplacementTable::path(dataDirectory, name);
        // The first condition that fails gives one warning, and only the last branch loads the
        // table. All of these are warnings, so the relayer still starts and sends codes unchanged.
        if (!ReplacementTables::isValidName(name, &reason)) {
            addWarning(relayer.id,
                       QStringLiteral("%1: the replacement table name '%2' is not valid (%3); codes "
                                      "are sent unchanged.")
                           .arg(who(relayer), name, reason));
        } else if (const ReplacementTable::Result read = ReplacementTable::read(file);
                   read.file.status == JsonFile::Status::Missing) {
            addWarning(relayer.id,
                       QStringLiteral("%1: the replacement table %2 does not exist; codes are sent "
                                      "unchanged.")
                           .arg(who(relayer), file));
        } else if (read.file.status == JsonFile::Status::CannotRead) {
            addWarning(relayer.id,
                       QStringLiteral("%1: the replacement table %2 cannot be read: %3; codes are "
                                      "sent unchanged.")
                           .arg(who(relayer), file, read.file.problem));
        } else if (!read.hasCodes) {
            addWarning(relayer.id, QStringLiteral("%1: the replacement table %2 cannot be read or has no "
                                                  "\"codes\" array; codes are sent unchanged.")
                                       .arg(who(relayer), file));
        } else if (const QStringList rows = ReplacementTable::unsendableRows(read.codes); !rows.isEmpty()) {
            addWarning(relayer.id, QStringLiteral("%1: the replacement table %2 has rows a station cannot "
                                                  "read, so it is not used and codes are sent unchanged. %3")
                                       .arg(who(relayer), file, rows.join(QLatin1Char(' '))));
        } else {
            table.load = true;
            table.codes = read.codes;
        }
    }
    tables.append({relayer.id, table});
}

void ServiceConfig::limitOpenFiles(qint64 limit)
{
    // Only relayers without errors count toward the limit, the same ones start() would create.
    QVector<RelayerRecord> created;
    for (const RelayerRecord &relayer : records)
        if (!hasError(relayer.id))
            created.append(relayer);
    // Nothing more is done when every relayer fits.
    leftOut = FileLimit::leftOut(created, limit);
    if (leftOut.isEmpty())
        return;
    // `needed` counts every created relayer, the left-out ones included, so the limit the message
    // asks for lets all of them run.
    qint64 needed = FileLimit::reserved;
    for (const RelayerRecord &relayer : created)
        needed += FileLimit::cost(relayer);
    QStringList ids;
    for (int id : leftOut)
        ids << QString::number(id);
    // An error under `otherRelayers`; errorCount() counts it, so the left-out relayers show as
    // errors.
    found.append(
        {true, otherRelayers,
         QStringLiteral("The open-file limit of %1 leaves room for %2 of the %3 relayers; relayers %4 "
                        "are left out. Each started relayer needs 3 open files and 3 more per input, "
                        "one that is not started 2, and relayerd keeps %5; raise the limit "
                        "(LimitNOFILE= in the systemd unit, ulimit -n) to at least %6.")
             .arg(limit)
             .arg(created.size() - leftOut.size())
             .arg(created.size())
             .arg(ids.join(QStringLiteral(", ")))
             .arg(FileLimit::reserved)
             .arg(needed)});
}
