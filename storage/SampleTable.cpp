/*
 * Builds the sample replacement table from fixed rows and installs it into the tables folder.
 * sampleTable() turns a row array into the JSON form that tables use: an "info" sentence, a
 * "title" object with both column titles, and a "codes" array of row objects. earlier() reproduces
 * the sample that older versions wrote, so install() can recognise an untouched copy; builtIn() is
 * the current table. install() does one of three things: upgrades exactly that old file, copies a
 * sample shipped beside the program, or writes the built-in table.
 */
#include "storage/SampleTable.h"

#include "storage/JsonFile.h"
#include "storage/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cstddef>

namespace {
struct SampleRow
{
    const char *inName;
    const char *outName;
    int inCode;
    int outCode;
    bool active;
};

// N is deduced from the array, so each static row table is passed whole without a separate count;
// "codes" keeps the rows in their order.
template <std::size_t N> QJsonObject sampleTable(const SampleRow (&rows)[N])
{
    QJsonArray codes;
    for (const SampleRow &row : rows)
        codes.append(QJsonObject{{QStringLiteral("inName"), QString::fromUtf8(row.inName)},
                                 {QStringLiteral("outName"), QString::fromUtf8(row.outName)},
                                 {QStringLiteral("inCode"), row.inCode},
                                 {QStringLiteral("outCode"), row.outCode},
                                 {QStringLiteral("isActive"), row.active}});
    // Both tables share these titles and the info sentence, so a file equals earlier() only when
    // its rows, titles and info all match.
    const QJsonObject titles{{QStringLiteral("inTitle"), QStringLiteral("Kestra event")},
                             {QStringLiteral("outTitle"), QStringLiteral("CNord event")}};
    return QJsonObject{{QStringLiteral("info"), QStringLiteral("Sample table: Kestra panel codes to CNord")},
                       {QStringLiteral("title"), titles},
                       {QStringLiteral("codes"), codes}};
}
} // namespace

QJsonObject SampleTable::earlier()
{
    // Must match the old file row for row. install() compares whole objects, so any change here in
    // order, text, code or flag stops the old sample from being recognised and upgraded.
    static const SampleRow rows[] = {
        {"Kestra: intrusion alarm", "Burglary", 130, 130, true},
        {"Kestra: panic button", "Panic alarm", 123, 120, true},
        {"Kestra: fire loop alarm", "Fire alarm", 115, 110, true},
        {"Kestra: mains failure", "AC loss", 342, 301, true},
        {"Kestra: low battery", "Low system battery", 311, 302, true},
        {"Kestra: case opened", "Tamper", 383, 137, true},
        {"Kestra: armed by user", "Close by user", 402, 401, false},
    };
    return sampleTable(rows);
}

QJsonObject SampleTable::builtIn()
{
    // Kestra panels report a few events with their own codes; CNord expects the
    // standard Contact ID ones. Codes are qualifier and event code: 1 a new
    // event, 3 its restore.
    static const SampleRow rows[] = {
        {"Kestra: intrusion alarm", "Burglary", 1130, 1130, true},
        {"Kestra: intrusion restored", "Burglary restore", 3130, 3130, true},
        {"Kestra: panic button", "Panic alarm", 1123, 1120, true},
        {"Kestra: fire loop alarm", "Fire alarm", 1115, 1110, true},
        {"Kestra: fire loop restored", "Fire alarm restore", 3115, 3110, true},
        {"Kestra: mains failure", "AC loss", 1342, 1301, true},
        {"Kestra: mains restored", "AC restore", 3342, 3301, true},
        {"Kestra: low battery", "Low system battery", 1311, 1302, true},
        {"Kestra: battery restored", "System battery restore", 3311, 3302, true},
        {"Kestra: case opened", "Tamper", 1383, 1137, true},
        {"Kestra: case closed", "Tamper restore", 3383, 3137, true},
        {"Kestra: disarmed by user", "Open by user", 1402, 1401, false},
        {"Kestra: armed by user", "Close by user", 3402, 3401, false},
    };
    return sampleTable(rows);
}

bool SampleTable::install(const QString &folder)
{
    // An empty folder name gives false without touching the disk.
    if (folder.isEmpty())
        return false;
    const QString fileName = name() + QLatin1String(".json");
    const QString target = folder + QLatin1Char('/') + fileName;
    // An existing table counts as installed: true is returned even when the file cannot be read or
    // parsed.
    if (QFileInfo::exists(target)) {
        // Earlier versions installed a sample whose three-digit codes never
        // match an event. Replaced only while it is exactly that file: a
        // table the operator changed in any way stays as it is.
        QByteArray bytes;
        QString problem;
        if (!JsonFile::readRegularFile(target, &bytes, &problem) ||
            QJsonDocument::fromJson(bytes).object() != earlier())
            return true;
        return JsonFile::write(target, builtIn());
    }
    const QString programDirectory = QCoreApplication::applicationDirPath();
    // Searched in this order: a samples folder beside the program, a settings folder beside it,
    // then one below the working directory. The first file that readRegularFile accepts is used.
    const QStringList candidates{programDirectory + QLatin1String("/samples/") + fileName,
                                 programDirectory + QLatin1String("/settings/replacing_events/") + fileName,
                                 QDir::currentPath() + QLatin1String("/settings/replacing_events/") +
                                     fileName};
    for (const QString &candidate : candidates) {
        QByteArray bytes;
        QString problem;
        if (JsonFile::readRegularFile(candidate, &bytes, &problem))
            return SafeFile::create(target, bytes).written;
    }
    // No copy beside the program: the sample travels inside it.
    return JsonFile::write(target, builtIn());
}
