#pragma once

#include <QJsonObject>
#include <QString>

// The passwords of users.json at rest: {"format": ..., "data": Base64} made
// by the platform's data protection for the current user. No message boxes:
// failures go to the program log and come back as false.
class UserPasswords
{
public:
    static bool protect(const QString &plain, QJsonObject *protectedPassword);
    // Only a value this program wrote: canonical Base64 in the current format.
    static bool unprotect(const QJsonObject &protectedPassword, QString *plain);

    // Every password of an object with a "users" array, in place. False (the
    // object unchanged) when the array is missing, an entry is no object, or
    // a password cannot be converted.
    static bool protectAll(QJsonObject &users);
    // Protected and plain passwords are both read; `plainFound` says whether
    // any was plain (a file of an older version).
    static bool unprotectAll(QJsonObject &users, bool *plainFound);
};
