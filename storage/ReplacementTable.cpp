/*
 * Builds a replacement table's path below the data directory, reads the table through JsonFile
 * without writing, and pulls out its column titles and the rows whose output code cannot be sent.
 * The read keeps the file result even when "codes" is missing, so callers can tell a failed read
 * from a file without rows.
 */
#include "storage/ReplacementTable.h"

#include "storage/CodeInfo.h"

#include <QCoreApplication>
#include <QDir>

QString ReplacementTable::relativePath(const QString &name)
{
    return QLatin1String("replacing/") + name + QLatin1String(".json");
}

QString ReplacementTable::path(const QString &dataDirectory, const QString &name)
{
    return QDir(dataDirectory).absoluteFilePath(relativePath(name));
}

ReplacementTable::Result ReplacementTable::read(const QString &path)
{
    Result result;
    result.file = JsonFile::read(path);
    const QJsonValue codes = result.file.object.value(QLatin1String("codes"));
    // hasCodes needs both a read file and an array, but codes.toArray() gives an empty array when
    // "codes" is missing or not an array, so result.codes is usable either way.
    result.hasCodes = result.file.isRead() && codes.isArray();
    result.codes = codes.toArray();
    return result;
}

QStringList ReplacementTable::titles(const QJsonObject &table)
{
    const QJsonValue title = table.value(QLatin1String("title"));
    const QJsonObject titles = title.toObject();
    // Both keys must be present in an object "title"; otherwise the list is empty rather than
    // half-filled.
    if (!title.isObject() || !titles.contains(QLatin1String("inTitle")) ||
        !titles.contains(QLatin1String("outTitle")))
        return QStringList();
    // A title that is not a string reads as an empty string, so the list still has two entries.
    return {titles.value(QLatin1String("inTitle")).toString(),
            titles.value(QLatin1String("outTitle")).toString()};
}

QStringList ReplacementTable::unsendableRows(const QJsonArray &codes)
{
    QStringList rows;
    for (int i = 0; i < codes.size(); ++i) {
        // A row that is not an object is read from an empty object; rows are counted from 1, so
        // index 0 is named "Row 1".
        const CodeInfo code = CodeInfo::fromJson(codes.at(i).toObject());
        const QString problem = code.sendProblem();
        if (!problem.isEmpty())
            rows.append(QCoreApplication::translate("CodeInfo", "Row %1 (input code %2): %3")
                            .arg(i + 1)
                            .arg(code.inCode)
                            .arg(problem));
    }
    return rows;
}
