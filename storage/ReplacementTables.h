#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The folder of replacement tables, "replacing/" below the data directory:
// which tables there are, which names a table may have, and the content of a
// new table. No message boxes; one table's file is ReplacementTable's.
class ReplacementTables
{
public:
    // The folder, made when missing; empty when it cannot be made.
    static QString folder(const QString &dataDirectory);
    // Table names (file names without ".json"), sorted without regard to case.
    static QStringList list(const QString &folder);
    static bool exists(const QString &folder, const QString &name);
    // Where a table named `name` lives in `folder` (no check of the name).
    static QString filePath(const QString &folder, const QString &name);

    // A name the editor may give a new table; `error` gets the sentence the
    // operator sees.
    static bool isValidName(const QString &name, QString *error = nullptr);
    // Table names end up in paths: a name read from elsewhere must not reach
    // outside the tables folder.
    static bool isPlainName(const QString &name);
    // A path below the data directory (no "..", not absolute).
    static bool isInsideDataDirectory(const QString &relativePath);

    // A new table: no rows, the two column titles in the interface language.
    static QJsonObject emptyTable();
};
