/*
 * Converts between the "users" JSON array and UserInfo values. Reading keeps every entry with a
 * string "user"; a missing or non-string password reads as empty.
 */
#include "storage/UserInfo.h"

#include <QJsonObject>

QVector<UserInfo> UserInfo::fromUsersArray(const QJsonArray &users)
{
    QVector<UserInfo> result;
    for (const QJsonValue &value : users) {
        // A non-object element becomes an empty object and is skipped below.
        const QJsonObject object = value.toObject();
        const QJsonValue name = object.value(QLatin1String("user"));
        if (!name.isString())
            continue;
        result.append({name.toString(), object.value(QLatin1String("password")).toString()});
    }
    return result;
}

QJsonArray UserInfo::toUsersArray(const QVector<UserInfo> &users)
{
    QJsonArray array;
    for (const UserInfo &user : users)
        array.append(
            QJsonObject{{QStringLiteral("user"), user.name}, {QStringLiteral("password"), user.password}});
    return array;
}
