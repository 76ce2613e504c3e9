#pragma once

#include "core/AccountRegistry.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>

// accounts.json beside config.json: the accounts each relayer has heard, as
// of the last save. It carries the supervised accounts across a restart (so a
// device that died while the relayer was down is still reported) and is the
// table `relayerd --status` prints. Written whole (SafeFile); a file that
// cannot be read is reported and the relayers start afresh.
class AccountsFile
{
public:
    struct Content
    {
        QDateTime written;                                     // UTC
        QMap<int, QVector<AccountRegistry::Account>> relayers; // by relayer id
    };
    struct Result
    {
        bool read = false;
        bool missing = false;
        Content content;
        QString problem; // a clause when not read ("it is not valid JSON (...)")
    };

    static QString path(const QString &dataDirectory);
    // Never blocks on a FIFO, never reads more than JsonFile::maxFileSize bytes.
    static Result read(const QString &path);
    // False (the old file intact) when the write failed; `problem` gets a clause.
    static bool write(const QString &path, const Content &content, QString *problem = nullptr);

    static QJsonObject toJson(const Content &content);
    // Rows that are no object, or have no account, are skipped.
    static Content fromJson(const QJsonObject &root);
    // "1 130 01 005" and back.
    static QString eventText(const GeneralData &event);
};
