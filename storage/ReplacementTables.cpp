/*
 * Manages the replacing folder below a data directory: makes it, lists the table names in it, and
 * checks names and relative paths before they become file paths. isValidName holds the strict
 * rules for a name the operator types, while exists uses the looser isPlainName, which only keeps
 * the joined path inside the folder. emptyTable gives the object a new table starts from.
 */
#include "storage/ReplacementTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace {
bool isReservedFileName(const QString &fileName)
{
    // The file store recognises these two files by name alone, wherever they are.
    return fileName.compare(QLatin1String("config.json"), Qt::CaseInsensitive) == 0 ||
           fileName.compare(QLatin1String("users.json"), Qt::CaseInsensitive) == 0;
}
} // namespace

QString ReplacementTables::folder(const QString &dataDirectory)
{
    // Without this check the path would become "/replacing", at the file system root.
    if (dataDirectory.isEmpty())
        return QString();
    const QString path = dataDirectory + QLatin1String("/replacing");
    // mkpath also succeeds when the folder already exists; on failure the empty result makes
    // list() return no names and exists() return false.
    return QDir().mkpath(path) ? path : QString();
}

QStringList ReplacementTables::list(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString fileName = entry.fileName();
        // The extension is matched case-insensitively and its five characters are cut off, so
        // "Alarms.JSON" lists as "Alarms".
        if (fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            names.append(fileName.left(fileName.size() - 5));
    }
    // Sorting ignores case, so "b" comes before "C".
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool ReplacementTables::exists(const QString &folder, const QString &name)
{
    // A name with a slash, backslash or NUL is refused here, so the path from filePath cannot
    // leave the folder.
    return !folder.isEmpty() && !name.trimmed().isEmpty() && isPlainName(name) &&
           QFileInfo::exists(filePath(folder, name));
}

QString ReplacementTables::filePath(const QString &folder, const QString &name)
{
    // The name is joined as given, untrimmed.
    return folder + QLatin1Char('/') + name + QLatin1String(".json");
}

bool ReplacementTables::isValidName(const QString &name, QString *error)
{
    // Refuses backslash, slash, % < > : " | ? *, the dot (so no name carries its own extension)
    // and control characters 0 to 31.
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/%<>:\"|?*.\\x00-\\x1F]"));
    // Built once: CON, PRN, AUX, NUL, then COM1 to COM9 and LPT1 to LPT9.
    static const QStringList reserved = [] {
        QStringList list{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                         QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i)
            list << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        return list;
    }();

    // Every rule checks the trimmed name and the first one that fails gives the message; the
    // reserved names are compared in upper case, so "com1" is refused too.
    const QString trimmed = name.trimmed();
    QString message;
    if (trimmed.isEmpty())
        message = QCoreApplication::translate("JsonManager", "Table name cannot be empty.");
    else if (trimmed.size() > 100)
        message =
            QCoreApplication::translate("JsonManager", "Table name is too long (maximum 100 characters).");
    else if (trimmed.contains(forbidden))
        message = QCoreApplication::translate(
            "JsonManager", "Table name contains forbidden characters: \\ / % < > : \" | ? * .");
    else if (reserved.contains(trimmed.toUpper()))
        message =
            QCoreApplication::translate("JsonManager", "This name is reserved by the operating system.");
    else if (isReservedFileName(trimmed + QLatin1String(".json")))
        message = QCoreApplication::translate("JsonManager", "This name is reserved by the program.");
    // On success *error is left as it was.
    if (message.isEmpty())
        return true;
    if (error)
        *error = message;
    return false;
}

bool ReplacementTables::isPlainName(const QString &name)
{
    // Looser than isValidName: a name with dots or other characters still resolves, as long as it
    // cannot reach another folder.
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool ReplacementTables::isInsideDataDirectory(const QString &relativePath)
{
    // cleanPath folds inner ".." steps first, so "replacing/../../x" becomes "../x" and is
    // refused; NUL is checked on the raw text.
    const QString clean = QDir::cleanPath(relativePath);
    return !QDir::isAbsolutePath(clean) && clean != QLatin1String("..") &&
           !clean.startsWith(QLatin1String("../")) && !relativePath.contains(QChar(0));
}

QJsonObject ReplacementTables::emptyTable()
{
    const QJsonObject titles{
        {QStringLiteral("inTitle"), QCoreApplication::translate("JsonManager", "Input description")},
        {QStringLiteral("outTitle"), QCoreApplication::translate("JsonManager", "Output description")}};
    // A new table starts with an empty "info", translated column titles and no rows.
    return QJsonObject{{QStringLiteral("info"), QString()},
                       {QStringLiteral("title"), titles},
                       {QStringLiteral("codes"), QJsonArray()}};
}
