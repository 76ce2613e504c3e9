/*
 * Converts account snapshots to and from the JSON of accounts.json and reads or writes that file
 * through JsonFile. toJson writes one object per relayer holding one row per account. fromJson
 * reads the same keys back, drops relayers without a numeric id and rows with an empty account or
 * one over 16 bytes, and clamps the numbers it reads. Times are written as UTC ISO text with
 * milliseconds and counts as JSON doubles. write keeps only the supervised accounts when the full
 * text exceeds JsonFile::maxFileSize.
 */
#include "storage/AccountsFile.h"

#include "storage/JsonFile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace {
// An invalid time is written as an empty string, which timeOf reads back as an invalid QDateTime.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Empty or malformed text gives an invalid time, which is returned as a default QDateTime; a valid
// time is normalised to UTC.
QDateTime timeOf(const QJsonValue &value)
{
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// Integers are written as doubles because a JSON number is a double; they stay exact up to the
// ceiling that figure() applies when reading.
QJsonObject figures(const RelayTimeStats::Figures &f)
{
    return QJsonObject{{QStringLiteral("count"), double(f.count)},
                       {QStringLiteral("mean_ms"), f.meanMs},
                       {QStringLiteral("p95_ms"), double(f.p95Ms)},
                       {QStringLiteral("max_ms"), double(f.maxMs)}};
}

// A figure of the file as a whole number from 0 to 2^53 (what a JSON number
// holds exactly): converting a larger double to an integer is undefined.
double figure(const QJsonObject &o, const char *name)
{
    constexpr double largest = 9007199254740992.0;
    const double value = o.value(QLatin1String(name)).toDouble();
    // Examples: -5 and a missing key both read as 0, and 1e20 reads as 9007199254740992.
    return value > 0 ? std::min(value, largest) : 0.0; // NaN too
}

RelayTimeStats::Figures figuresOf(const QJsonObject &o)
{
    RelayTimeStats::Figures f;
    // The integer conversions drop any fraction, so 3.7 becomes 3; only meanMs keeps its fraction.
    f.count = quint64(figure(o, "count"));
    f.meanMs = figure(o, "mean_ms");
    f.p95Ms = qint64(figure(o, "p95_ms"));
    f.maxMs = qint64(figure(o, "max_ms"));
    return f;
}

// None maps to empty text, and toJson writes the pending key only when the value is not None.
QString pendingText(AccountRegistry::Generated pending)
{
    switch (pending) {
    case AccountRegistry::Generated::Trouble:
        return QStringLiteral("trouble");
    case AccountRegistry::Generated::Restore:
        return QStringLiteral("restore");
    case AccountRegistry::Generated::None:
        break;
    }
    return QString();
}

quint64 count(const QJsonObject &o, const char *name)
{
    return quint64(figure(o, name));
}
} // namespace

QString AccountsFile::path(const QString &dataDirectory)
{
    return dataDirectory + QLatin1String("/accounts.json");
}

QString AccountsFile::eventText(const GeneralData &event)
{
    // fromJson splits this text on single spaces and accepts it only when there are exactly four
    // parts and the first is one character long.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1Char(event.qualifier))
        .arg(QString::fromLatin1(event.eventCodeText()), QString::fromLatin1(event.groupText()),
             QString::fromLatin1(event.zoneText()));
}

QJsonObject AccountsFile::toJson(const Content &content)
{
    QJsonArray relayers;
    // QMap iterates in ascending key order, so relayers appear in the file ordered by id.
    for (auto it = content.relayers.constBegin(); it != content.relayers.constEnd(); ++it) {
        QJsonArray accounts;
        for (const AccountRegistry::Account &a : it.value()) {
            QJsonObject row{
                {QStringLiteral("input"), a.input},
                {QStringLiteral("account"), QString::fromLatin1(a.account)},
                {QStringLiteral("first_heard"), timeText(a.firstHeard)},
                {QStringLiteral("last_heard"), timeText(a.lastHeard)},
                {QStringLiteral("events"), double(a.events)},
                {QStringLiteral("link_tests"), double(a.linkTests)},
                {QStringLiteral("acknowledged"), double(a.acknowledged)},
                {QStringLiteral("refused"), double(a.refused)},
                {QStringLiteral("relay"), figures(a.sinceStart)},
                {QStringLiteral("relay_last_hour"), figures(a.lastHour)},
                {QStringLiteral("supervision"), a.supervision},
                {QStringLiteral("silent"), a.silent},
            };
            // Receiver and line are written only together with last_event; fromJson restores them
            // only when last_event parses.
            if (a.hasEvent) {
                row.insert(QStringLiteral("last_event"), eventText(a.lastEvent));
                row.insert(QStringLiteral("receiver"), QString::fromLatin1(a.lastEvent.receiverText()));
                row.insert(QStringLiteral("line"), QString(QLatin1Char(a.lastEvent.line)));
            }
            if (a.silent)
                row.insert(QStringLiteral("silent_since"), timeText(a.silentSince));
            if (a.pending != AccountRegistry::Generated::None)
                row.insert(QStringLiteral("pending"), pendingText(a.pending));
            accounts.append(row);
        }
        relayers.append(
            QJsonObject{{QStringLiteral("id"), it.key()}, {QStringLiteral("accounts"), accounts}});
    }
    return QJsonObject{{QStringLiteral("written"), timeText(content.written)},
                       {QStringLiteral("relayers"), relayers}};
}

AccountsFile::Content AccountsFile::fromJson(const QJsonObject &root)
{
    Content content;
    content.written = timeOf(root.value(QLatin1String("written")));
    // A missing or non-array value gives an empty array, and so a result with no relayers.
    for (const QJsonValue &relayerValue : root.value(QLatin1String("relayers")).toArray()) {
        const QJsonObject relayer = relayerValue.toObject();
        if (!relayer.value(QLatin1String("id")).isDouble())
            continue;
        // operator[] returns the same vector for a repeated id, so rows from duplicate relayer
        // entries are appended to one list.
        QVector<AccountRegistry::Account> &accounts =
            content.relayers[relayer.value(QLatin1String("id")).toInt()];
        for (const QJsonValue &rowValue : relayer.value(QLatin1String("accounts")).toArray()) {
            const QJsonObject row = rowValue.toObject();
            AccountRegistry::Account a;
            a.account = row.value(QLatin1String("account")).toString().toLatin1();
            // A value that is not a string reads as empty, so its row is skipped.
            if (a.account.isEmpty() || a.account.size() > 16)
                continue;
            a.input = row.value(QLatin1String("input")).toInt();
            a.firstHeard = timeOf(row.value(QLatin1String("first_heard")));
            a.lastHeard = timeOf(row.value(QLatin1String("last_heard")));
            const QStringList event =
                row.value(QLatin1String("last_event")).toString().split(QLatin1Char(' '));
            // Any other shape leaves hasEvent false, and the receiver and line of that row are
            // then ignored.
            if (event.size() == 4 && event.at(0).size() == 1) {
                a.hasEvent = true;
                a.lastEvent.account = a.account;
                a.lastEvent.qualifier = event.at(0).at(0).toLatin1();
                a.lastEvent.setEventCode(event.at(1).toLatin1());
                a.lastEvent.setGroup(event.at(2).toLatin1());
                a.lastEvent.setZone(event.at(3).toLatin1());
                a.lastEvent.setReceiver(row.value(QLatin1String("receiver")).toString().toLatin1());
                const QString line = row.value(QLatin1String("line")).toString();
                // A line of any other length leaves the default that Account gives it.
                if (line.size() == 1)
                    a.lastEvent.line = line.at(0).toLatin1();
            }
            // Counts pass through figure(), so negative, non-numeric or huge values are clamped to
            // the range 0 to 2^53.
            a.events = count(row, "events");
            a.linkTests = count(row, "link_tests");
            a.acknowledged = count(row, "acknowledged");
            a.refused = count(row, "refused");
            a.sinceStart = figuresOf(row.value(QLatin1String("relay")).toObject());
            a.lastHour = figuresOf(row.value(QLatin1String("relay_last_hour")).toObject());
            a.supervision = row.value(QLatin1String("supervision")).toInt();
            a.silent = row.value(QLatin1String("silent")).toBool();
            // Read even when the row is not silent; a missing key gives an invalid time.
            a.silentSince = timeOf(row.value(QLatin1String("silent_since")));
            const QString pending = row.value(QLatin1String("pending")).toString();
            // Any other pending text leaves the default that Account gives it.
            if (pending == QLatin1String("trouble"))
                a.pending = AccountRegistry::Generated::Trouble;
            else if (pending == QLatin1String("restore"))
                a.pending = AccountRegistry::Generated::Restore;
            accounts.append(a);
        }
    }
    return content;
}

AccountsFile::Result AccountsFile::read(const QString &path)
{
    Result result;
    const JsonFile::Result file = JsonFile::read(path);
    // Empty is neither read nor missing and gets its own clause; every other status passes on
    // JsonFile's problem text.
    switch (file.status) {
    case JsonFile::Status::Read:
        result.read = true;
        result.content = fromJson(file.object);
        break;
    case JsonFile::Status::Missing:
        result.missing = true;
        result.problem = file.problem;
        break;
    case JsonFile::Status::Empty:
        result.problem = QStringLiteral("it is empty");
        break;
    default:
        result.problem = file.problem;
        break;
    }
    return result;
}

bool AccountsFile::write(const QString &path, const Content &content, QString *problem)
{
    QByteArray text = JsonFile::text(toJson(content));
    if (text.size() > JsonFile::maxFileSize) {
        // Too many accounts for one file: the supervised ones, which a
        // restart needs, are kept; the others are left to the live view.
        Content supervised = content;
        // Only rows with supervision <= 0 are dropped; relayers stay in the file even when none of
        // their rows remain.
        for (auto &accounts : supervised.relayers)
            accounts.erase(
                std::remove_if(accounts.begin(), accounts.end(),
                               [](const AccountRegistry::Account &a) { return a.supervision <= 0; }),
                accounts.end());
        text = JsonFile::text(toJson(supervised));
    }
    return JsonFile::writeBytes(path, text, problem);
}
