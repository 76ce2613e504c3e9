#pragma once

#include "storage/JsonFile.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

// A replacement table: replacing/<name>.json below the data directory, an
// object with a "codes" array of rows and a "title" with the two column
// titles. Read here by the service, the desktop program and its pages.
class ReplacementTable
{
public:
    // "replacing/<name>.json", relative to the data directory.
    static QString relativePath(const QString &name);
    static QString path(const QString &dataDirectory, const QString &name);

    struct Result
    {
        JsonFile::Result file;
        bool hasCodes = false; // the file is an object with a "codes" array
        QJsonArray codes;
    };
    // Never writes.
    static Result read(const QString &path);
    // "inTitle" and "outTitle" of the table's "title", or empty when it
    // lacks either.
    static QStringList titles(const QJsonObject &table);
    // One sentence for each active row whose output code no station could
    // read, naming the row (counted from 1) and its input code; empty when
    // every row can be sent. A relayer takes no table that has such a row.
    static QStringList unsendableRows(const QJsonArray &codes);
};
