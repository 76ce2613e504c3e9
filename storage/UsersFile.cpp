#include "storage/UsersFile.h"

#include "storage/JsonManager.h"

#include <QDir>

QString UsersFile::path(const QString &dataDirectory)
{
    return QDir(dataDirectory).absoluteFilePath(QStringLiteral("users.json"));
}

UsersFile::Result UsersFile::read(const QString &path)
{
    Result result;
    result.file = JsonFile::read(path);
    result.problem = result.file.problem;
    switch (result.file.status) {
    case JsonFile::Status::Read:
        break;
    case JsonFile::Status::Missing:
        result.status = Status::Missing;
        return result;
    case JsonFile::Status::Empty:
        result.status = Status::Empty;
        return result;
    default:
        result.status = Status::Unreadable;
        return result;
    }
    QJsonObject object = result.file.object;
    if (!JsonManager::unprotectUserPasswords(object, &result.plainPasswords)) {
        result.status = Status::NotUsers;
        result.plainPasswords = false;
        result.problem = QStringLiteral("its users or their passwords cannot be read");
        return result;
    }
    result.status = Status::Read;
    result.object = object;
    result.users = UserInfo::fromUsersArray(object.value(QLatin1String("users")).toArray());
    return result;
}

UsersFile::WriteResult UsersFile::write(const QString &path, const QJsonObject &users)
{
    QJsonObject content = users;
    if (!JsonManager::protectUserPasswords(content))
        return WriteResult::NotProtected;
    return JsonFile::write(path, content) ? WriteResult::Written : WriteResult::NotWritten;
}

UsersFile::WriteResult UsersFile::write(const QString &path, const QVector<UserInfo> &users)
{
    return write(path, QJsonObject{{QStringLiteral("users"), UserInfo::toUsersArray(users)}});
}
