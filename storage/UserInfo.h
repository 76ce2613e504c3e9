#pragma once

#include <QJsonArray>
#include <QMetaType>
#include <QString>
#include <QVector>

// One operator. The password is plain and lives in memory only; the users
// file holds it protected.
struct UserInfo
{
    QString name;
    QString password;

    // From the "users" array as the file store returns it (plain passwords).
    // Elements that are not objects or have no string "user" are skipped.
    static QVector<UserInfo> fromUsersArray(const QJsonArray &users);
    static QJsonArray toUsersArray(const QVector<UserInfo> &users);

    bool operator==(const UserInfo &o) const { return name == o.name && password == o.password; }
};

Q_DECLARE_METATYPE(UserInfo)
