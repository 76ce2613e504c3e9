/*
 * Reads and writes the users file as JSON through JsonFile, with UserPasswords turning stored
 * password objects into plain text on read and back into protected objects on write. read() maps
 * the underlying file status onto its own Status, then unprotects the passwords in a working copy
 * and builds the UserInfo list from its "users" array. Both write() overloads protect a copy of
 * the given users before a single JsonFile::write, so the caller's object keeps its plain
 * passwords. listsNoUser() parses the bytes itself, without unprotecting anything, to decide
 * whether a first user may be created; writeFirstUser() then writes that single user and retires
 * the initial password.
 */
#include "storage/UsersFile.h"

#include "storage/InstallationSecrets.h"
#include "storage/UserPasswords.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

QString UsersFile::path(const QString &dataDirectory)
{
    return QDir(dataDirectory).absoluteFilePath(QStringLiteral("users.json"));
}

UsersFile::Result UsersFile::read(const QString &path)
{
    Result result;
    // The JsonFile result is kept whole and its problem is copied first, so each early return
    // below still carries the reason from the read underneath.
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
    // Any other JsonFile status, such as a file that is not JSON or holds no object, counts as
    // Unreadable.
    default:
        result.status = Status::Unreadable;
        return result;
    }
    QJsonObject object = result.file.object;
    // unprotectAll works on a copy, so result.file.object keeps the file's stored, protected form.
    if (!UserPasswords::unprotectAll(object, &result.plainPasswords)) {
        result.status = Status::NotUsers;
        // A failed unprotect may have set the flag partway, so it is cleared; plainPasswords only
        // has meaning when the status is Read.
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
    // Protection happens on the copy. On failure nothing is written and the old file stays as it
    // was.
    if (!UserPasswords::protectAll(content))
        return WriteResult::NotProtected;
    return JsonFile::write(path, content) ? WriteResult::Written : WriteResult::NotWritten;
}

UsersFile::WriteResult UsersFile::write(const QString &path, const QVector<UserInfo> &users)
{
    return write(path, QJsonObject{{QStringLiteral("users"), UserInfo::toUsersArray(users)}});
}

bool UsersFile::listsNoUser(const QString &path)
{
    // Traced cases: a missing file, blank or whitespace-only bytes, {} and {"users": []} give
    // true. An unreadable file, non-object JSON, or {"users": [], "x": 1} give false.
    if (!QFileInfo::exists(path))
        return true;
    QByteArray bytes;
    QString problem;
    if (!JsonFile::readRegularFile(path, &bytes, &problem))
        return false;
    if (bytes.trimmed().isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return true;
    const QJsonValue users = object.value(QLatin1String("users"));
    return object.size() == 1 && users.isArray() && users.toArray().isEmpty();
}

UsersFile::WriteResult UsersFile::writeFirstUser(const QString &path, const QString &name,
                                                 const QString &password)
{
    // The plain password never reaches the disk.
    QJsonObject protectedPassword;
    if (!UserPasswords::protect(password, &protectedPassword))
        return WriteResult::NotProtected;
    const QJsonObject user{{QStringLiteral("user"), name}, {QStringLiteral("password"), protectedPassword}};
    if (!JsonFile::write(path, QJsonObject{{QStringLiteral("users"), QJsonArray{user}}}))
        return WriteResult::NotWritten;
    // Reached only after a successful write; a failed write returns before the initial password is
    // retired.
    InstallationSecrets::initialPasswordUsed();
    return WriteResult::Written;
}
