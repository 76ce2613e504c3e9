#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The "session" values of config.json (DC-09 keys) at rest: "enc:" + Base64
// of AES-128-CBC with PKCS#7 padding under this installation's session key.
// No message boxes: failures go to the program log and come back as empty
// results.
class SessionValues
{
public:
    // Empty or already protected text is returned as it is; empty when the
    // value could not be protected.
    static QString protect(const QString &text);
    // Plain text is returned as it is (a value written by hand). Empty when a
    // protected value cannot be read; `error` then says why. Never makes a
    // session key.
    static QString unprotect(const QString &text, QString *error = nullptr);

    // Every "session" string member, at any depth of objects and arrays.
    static QJsonObject protectAll(const QJsonObject &object);
    static QJsonObject unprotectAll(const QJsonObject &object);
    // A "session" value of `plain` that had text and is empty in `stored`:
    // protection failed, and writing `stored` would destroy the key.
    static bool anyLost(const QJsonValue &plain, const QJsonValue &stored);
};
