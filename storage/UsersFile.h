#pragma once

#include "storage/JsonFile.h"
#include "storage/UserInfo.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// users.json: {"users": [{"user": name, "password": protected object}]}.
// Reading gives plain passwords and never writes; a file of an older version
// with plain passwords says so (plainPasswords), and the caller that wants
// them off the disk writes the users back.
class UsersFile
{
public:
    enum class Status
    {
        Read,       // the users (possibly none)
        Missing,    // no such file
        Empty,      // zero bytes: nobody is listed
        Unreadable, // see file: not a regular file, not JSON, no object
        NotUsers // no "users" array of objects, a password of no known form, or one that cannot be decrypted
    };
    struct Result
    {
        Status status = Status::Missing;
        QJsonObject object;          // when Read: the file's object with plain passwords
        QVector<UserInfo> users;     // when Read
        bool plainPasswords = false; // when Read: some passwords are stored unprotected
        QString problem;             // a clause, unless Read or Empty
        JsonFile::Result file;       // the read underneath, for the desktop program's message boxes
    };

    static QString path(const QString &dataDirectory);
    static Result read(const QString &path);

    enum class WriteResult
    {
        Written,
        NotProtected, // a password could not be protected, or the object holds no users; nothing written
        NotWritten    // the file could not be written; the old one stays
    };
    // Writes `users` (an object with a "users" array, plain passwords) with
    // every password protected, whole or not at all.
    static WriteResult write(const QString &path, const QJsonObject &users);
    static WriteResult write(const QString &path, const QVector<UserInfo> &users);

    // Nobody can log in with this file: it is missing, blank, or an object
    // that lists no user. A file with anything else in it is never replaced.
    static bool listsNoUser(const QString &path);
    // Writes the file with this one user (password protected); the
    // provisioned initial password has then served its purpose and goes.
    static WriteResult writeFirstUser(const QString &path, const QString &name, const QString &password);
};
