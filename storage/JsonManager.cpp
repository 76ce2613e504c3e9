/*
 * Gives the desktop program one place to find the data directory and read or write its JSON files,
 * with a critical message box from UserNotifier for failures. Files are told apart by name.
 * users.json goes through UsersFile with its protected passwords. config.json has its "session"
 * values unprotected on read and protected on write through SessionValues. Other files are plain
 * JSON through JsonFile. Replacement tables live in a folder below the data directory and are read
 * with the same boxes. Creating the users file seeds it with a first user. Most calls start from
 * dataDirectory, which may create the directory and stores its absolute path in the settings.
 */
#include "storage/JsonManager.h"

#include "core/Log.h"
#include "storage/AppSettings.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonFile.h"
#include "storage/ReplacementTable.h"
#include "storage/ReplacementTables.h"
#include "storage/SampleTable.h"
#include "storage/SessionValues.h"
#include "storage/UserNotifier.h"
#include "storage/UserPasswords.h"
#include "storage/UsersFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Translations use the context "JsonManager" even though these are free functions.
QString tr(const char *text)
{
    return QCoreApplication::translate("JsonManager", text);
}

void show(QObject *parent, const QString &text)
{
    UserNotifier::showCritical(parent, text);
}

QString withJsonSuffix(const QString &name)
{
    // "users" becomes "users.json", while "users.json" is left unchanged.
    return name.endsWith(QLatin1String(".json")) ? name : name + QLatin1String(".json");
}

// The member an empty file stands for: "a.b.json" -> "a".
QString baseKey(const QString &fileName)
{
    return QFileInfo(fileName).fileName().section(QLatin1Char('.'), 0, 0);
}

// The one user of a new users file, with the box for a password that
// cannot be protected.
bool writeFirstUser(const QString &path, const QString &name, const QString &password)
{
    // Both failures return false; only NotProtected gets a box here, and any other reporting is
    // left to the caller.
    switch (UsersFile::writeFirstUser(path, name, password)) {
    case UsersFile::WriteResult::Written:
        return true;
    case UsersFile::WriteResult::NotProtected:
        JsonManager::showUsersFileError(nullptr, true);
        return false;
    case UsersFile::WriteResult::NotWritten:
        return false;
    }
    return false;
}
} // namespace

// ---- Data directory and files ----

QString JsonManager::dataDirectory(QObject *parent)
{
    // The settings path comes first; the standard per-user application data location is the
    // fallback.
    QString path = AppSettings::dataPath();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (path.isEmpty() || !QDir().mkpath(path)) {
        show(parent, tr("Written location not found"));
        return QString();
    }
    path = QFileInfo(path).absoluteFilePath();
    // The absolute path is stored back whenever it differs, so later calls and
    // defaultDataDirectory find the same directory.
    if (path != AppSettings::dataPath())
        AppSettings::setDataPath(path);
    return path;
}

bool JsonManager::readRegularFile(const QString &path, QByteArray *bytes, QString *problem)
{
    return JsonFile::readRegularFile(path, bytes, problem);
}

void JsonManager::reportReadProblem(const QString &path, const JsonFile::Result &read, QObject *parent)
{
    // Missing and unreadable files are logged with the path and reason and get one box; invalid
    // JSON gets a box with the parser's error code; Read, Empty and NotObject show nothing here.
    switch (read.status) {
    case JsonFile::Status::Missing:
    case JsonFile::Status::CannotRead:
        Log::write(Log::Program, spdlog::level::err, "Cannot read {}: {}", QDir::toNativeSeparators(path),
                   read.problem);
        show(parent, tr("An error occurred while opening the json file"));
        break;
    case JsonFile::Status::NotJson:
        show(parent, tr("An error occurred (%1) while parsing the json file").arg(read.parseError));
        break;
    case JsonFile::Status::Read:
    case JsonFile::Status::Empty:
    case JsonFile::Status::NotObject:
        break;
    }
}

QJsonObject JsonManager::readStoredJsonFile(const QString &path, ReadStatus *status, QString *problem,
                                            QObject *parent)
{
    const JsonFile::Result read = JsonFile::read(path);
    reportReadProblem(path, read, parent);
    // The problem clause is passed out even on success, when it is empty.
    if (problem)
        *problem = read.problem;
    switch (read.status) {
    case JsonFile::Status::Read:
        *status = ReadStatus::Read;
        return read.object;
    case JsonFile::Status::Empty:
        *status = ReadStatus::Empty;
        // An empty file reads as holding its base member with no entries: an empty "codes.json"
        // gives {"codes": []}.
        return QJsonObject{{baseKey(path), QJsonArray()}};
    default:
        *status = ReadStatus::Unreadable;
        return QJsonObject();
    }
}

namespace {
// users.json read with the desktop program's boxes. A provisioned initial
// password has no use once somebody can log in: its settings copy goes.
UsersFile::Result readUsersFile(const QString &path, JsonManager::PlainPasswords plain, QObject *parent)
{
    UsersFile::Result users = UsersFile::read(path);
    // Read problems get the usual boxes, and a file that is not a users file also gets the decrypt
    // box.
    JsonManager::reportReadProblem(path, users.file, parent);
    if (users.status == UsersFile::Status::NotUsers)
        JsonManager::showUsersFileError(parent, false);
    if (users.status != UsersFile::Status::Read)
        return users;
    // The settings copy of the initial password is dropped only when the file lists at least one
    // user.
    if (!users.object.value(QLatin1String("users")).toArray().isEmpty() &&
        InstallationSecrets::hasInitialPassword())
        InstallationSecrets::initialPasswordUsed();
    // Rewriting through UsersFile::write is what protects the plain passwords; when that fails,
    // the status becomes NotUsers so the caller gets no users.
    if (users.plainPasswords && plain == JsonManager::PlainPasswords::Protect) {
        // The caller asked for plain passwords of an older file to leave the disk.
        switch (UsersFile::write(path, users.object)) {
        case UsersFile::WriteResult::Written:
            users.plainPasswords = false;
            break;
        case UsersFile::WriteResult::NotProtected:
            JsonManager::showUsersFileError(parent, true);
            users.status = UsersFile::Status::NotUsers;
            break;
        case UsersFile::WriteResult::NotWritten:
            show(parent, tr("An error occurred while saving the json file"));
            users.status = UsersFile::Status::NotUsers;
            break;
        }
    }
    return users;
}
} // namespace

QJsonObject JsonManager::readJsonFile(const QString &path, QObject *parent)
{
    // users.json always takes the UsersFile path with Protect; an empty users file reads as
    // {"users": []}.
    if (isUsersFile(path)) {
        const UsersFile::Result users = readUsersFile(path, PlainPasswords::Protect, parent);
        if (users.status == UsersFile::Status::Empty)
            return QJsonObject{{baseKey(path), QJsonArray()}};
        return users.status == UsersFile::Status::Read ? users.object : QJsonObject();
    }
    ReadStatus status = ReadStatus::Read;
    const QJsonObject object = readStoredJsonFile(path, &status, nullptr, parent);
    // Session values are unprotected only when the config file was read as an object; an empty or
    // unreadable one is returned as it is.
    if (status == ReadStatus::Read && isConfigFile(path))
        return SessionValues::unprotectAll(object);
    return object;
}

QVector<UserInfo> JsonManager::readUsers(PlainPasswords plain, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty())
        return QVector<UserInfo>();
    // The caller decides whether plain passwords found in an older file are rewritten in protected
    // form now.
    return readUsersFile(UsersFile::path(directory), plain, parent).users;
}

bool JsonManager::writeUsers(const QVector<UserInfo> &users, QObject *parent)
{
    // Goes through writeJsonFile, whose users-file branch does the password protection.
    return writeJsonFile(QStringLiteral("users"),
                         QJsonObject{{QStringLiteral("users"), UserInfo::toUsersArray(users)}}, parent);
}

QJsonArray JsonManager::readJsonArray(const QString &name, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty())
        return QJsonArray();
    const QJsonObject object =
        readJsonFile(directory + QLatin1Char('/') + name + QLatin1String(".json"), parent);
    // The array sits under a member named after the file: name "codes" reads codes.json and
    // returns its "codes" member, or an empty array.
    return object.value(name).toArray();
}

bool JsonManager::writeJsonFile(const QString &relativeName, const QJsonObject &object, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty())
        return false;
    const QString name = withJsonSuffix(relativeName);
    const QString path = QDir::toNativeSeparators(directory + QLatin1Char('/') + name);
    QJsonObject content = object;
    if (isUsersFile(path)) {
        // Every UsersFile result listed returns here, so users.json does not reach the plain write
        // below.
        switch (UsersFile::write(path, object)) {
        case UsersFile::WriteResult::Written:
            qDebug().noquote() << name << "updated";
            return true;
        case UsersFile::WriteResult::NotProtected:
            showUsersFileError(parent, true);
            return false;
        case UsersFile::WriteResult::NotWritten:
            show(parent, tr("An error occurred while saving the json file"));
            return false;
        }
    }
    if (isConfigFile(path)) {
        // protectAll works on a copy; anyLost compares it with the original, and the whole save is
        // refused when a "session" value could not be protected, leaving the file untouched.
        content = SessionValues::protectAll(content);
        if (SessionValues::anyLost(object, content)) {
            Log::write(Log::Program, spdlog::level::err,
                       "{} is not saved: a \"session\" value could not be protected", name);
            show(parent, tr("An error occurred while saving the json file"));
            return false;
        }
    }
    if (!saveJsonFile(path, content, parent))
        return false;
    Log::write(Log::Program, spdlog::level::debug, "{} updated", name);
    return true;
}

bool JsonManager::saveJsonFile(const QString &path, const QJsonObject &object, QObject *parent)
{
    if (!JsonFile::write(path, object)) {
        show(parent, tr("An error occurred while saving the json file"));
        return false;
    }
    return true;
}

bool JsonManager::createJsonFile(const QString &directory, const QString &name)
{
    // Shows no box, unlike ensureJsonFile; callers decide how to report false.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return false;
    const QString fileName = withJsonSuffix(name);
    const QString path = directory + QLatin1Char('/') + fileName;
    const bool users = isUsersFile(fileName);
    if (users) {
        // An empty or blank users file locks everybody out: it counts as missing.
        if (!UsersFile::listsNoUser(path))
            return false;
        // The first user is always "admin" with the provisioned initial password; without one the
        // file is not written, and the log names both places where it can be set.
        const QString password = InstallationSecrets::initialPassword();
        if (password.isEmpty()) {
            Log::write(Log::Program, spdlog::level::err,
                       "File {} not created: no initial password of user admin is provisioned (set {} or the "
                       "setting {})",
                       fileName, InstallationSecrets::initialPasswordVariable,
                       InstallationSecrets::initialPasswordSetting);
            return false;
        }
        if (!writeFirstUser(path, QStringLiteral("admin"), password))
            return false;
        Log::write(Log::Program, spdlog::level::info, "File {} created", fileName);
        QCoreApplication::processEvents();
        return true;
    }
    // JsonFile::create leaves an existing file untouched and returns false; a new file holds
    // {"<base>": []}.
    if (!JsonFile::create(path, QJsonObject{{baseKey(fileName), QJsonArray()}}))
        return false;
    Log::write(Log::Program, spdlog::level::info, "File {} created", fileName);
    QCoreApplication::processEvents();
    return true;
}

bool JsonManager::ensureJsonFile(const QString &name, QObject *parent)
{
    const QString fileName = withJsonSuffix(name);
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty())
        return false;
    const QString path = directory + QLatin1Char('/') + fileName;
    // An existing file counts as present, except a users file that lists no user, which is written
    // again with a first user.
    if (QFileInfo::exists(path) && !(isUsersFile(fileName) && UsersFile::listsNoUser(path)))
        return true;
    const bool created = createJsonFile(directory, fileName);
    if (!created)
        show(parent, tr("An error occurred while creating the file %1").arg(name));
    return created;
}

bool JsonManager::jsonFileExists(const QString &name, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    // The name must come without its suffix here, because ".json" is always appended.
    return !directory.isEmpty() &&
           QFileInfo::exists(directory + QLatin1Char('/') + name + QLatin1String(".json"));
}

bool JsonManager::isConfigFile(const QString &path)
{
    // Only the file name is compared, case-insensitively, so "CONFIG.JSON" in any folder counts.
    return QFileInfo(path).fileName().compare(QLatin1String("config.json"), Qt::CaseInsensitive) == 0;
}

bool JsonManager::isUsersFile(const QString &path)
{
    return QFileInfo(path).fileName().compare(QLatin1String("users.json"), Qt::CaseInsensitive) == 0;
}

// ---- Replacement tables ----

QString JsonManager::replacingDirectory(QObject *parent)
{
    return ReplacementTables::folder(dataDirectory(parent));
}

QStringList JsonManager::listTables(QObject *parent)
{
    return ReplacementTables::list(replacingDirectory(parent));
}

bool JsonManager::tableExists(const QString &name, QObject *parent)
{
    // Blank names and names that are not plain are refused before any path is built.
    if (name.trimmed().isEmpty() || !ReplacementTables::isPlainName(name))
        return false;
    return ReplacementTables::exists(replacingDirectory(parent), name);
}

bool JsonManager::validateTableName(const QString &name, QString *error)
{
    return ReplacementTables::isValidName(name, error);
}

bool JsonManager::createTable(const QString &name, QObject *parent)
{
    if (!validateTableName(name))
        return false;
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty())
        return false;
    // The name is trimmed for the path, so " alarms" creates the same file as "alarms".
    const QString path = ReplacementTables::filePath(folder, name.trimmed());
    if (QFileInfo::exists(path))
        return false;
    return saveJsonFile(path, ReplacementTables::emptyTable(), parent);
}

bool JsonManager::duplicateTable(const QString &sourceName, const QString &newName, QObject *parent)
{
    // Only the new name is validated in full; the source only has to be plain and non-blank.
    if (!validateTableName(newName) || sourceName.trimmed().isEmpty() ||
        !ReplacementTables::isPlainName(sourceName))
        return false;
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty())
        return false;
    const QString source = ReplacementTables::filePath(folder, sourceName);
    const QString target = ReplacementTables::filePath(folder, newName.trimmed());
    // The source must exist and the target must not, so duplication refuses an existing target.
    if (!QFileInfo::exists(source) || QFileInfo::exists(target))
        return false;
    // readJsonFile shows its boxes for read problems; an unreadable source or an empty object
    // gives no copy.
    const QJsonObject table = readJsonFile(source, parent);
    if (table.isEmpty())
        return false;
    return saveJsonFile(target, table, parent);
}

bool JsonManager::deleteTable(const QString &name, QObject *parent)
{
    if (name.trimmed().isEmpty() || !ReplacementTables::isPlainName(name))
        return false;
    const QString folder = replacingDirectory(parent);
    // A failed removal returns false without a box.
    return !folder.isEmpty() && QFile::remove(ReplacementTables::filePath(folder, name));
}

// A table the pages can show: read with the boxes readJsonFile gives; a file
// that holds nothing readable (no object, or an empty one) is no table and
// no further message.
namespace {
bool readTable(const QString &relativePath, ReplacementTable::Result *table, QObject *parent)
{
    const QString directory = JsonManager::dataDirectory(parent);
    if (directory.isEmpty())
        return false;
    // A path that leaves the data directory is refused with the same message as a broken codes
    // file.
    if (!ReplacementTables::isInsideDataDirectory(relativePath)) {
        show(parent, tr("An error occurred while parsing the codes file"));
        return false;
    }
    const QString path = directory + QLatin1Char('/') + relativePath;
    *table = ReplacementTable::read(path);
    JsonManager::reportReadProblem(path, table->file, parent);
    switch (table->file.status) {
    case JsonFile::Status::Read:
        // A read object counts as a table only when it has members; an empty file counts and goes
        // on to the callers' own checks.
        return !table->file.object.isEmpty();
    case JsonFile::Status::Empty:
        return true;
    default:
        return false;
    }
}
} // namespace

QStringList JsonManager::readTitles(const QString &relativePath, QObject *parent)
{
    ReplacementTable::Result table;
    if (!readTable(relativePath, &table, parent))
        return QStringList();
    const QStringList titles = ReplacementTable::titles(table.file.object);
    // A table with no titles is reported as a broken codes file.
    if (titles.isEmpty())
        show(parent, tr("An error occurred while parsing the codes file"));
    return titles;
}

QJsonArray JsonManager::readCodes(const QString &relativePath, QObject *parent)
{
    ReplacementTable::Result table;
    if (!readTable(relativePath, &table, parent))
        return QJsonArray();
    // A table without a codes array gets a box and an empty array.
    if (!table.hasCodes) {
        show(parent, tr("An error occurred while parsing the codes file"));
        return QJsonArray();
    }
    return table.codes;
}

bool JsonManager::saveCodes(const QString &fileName, const QJsonArray &codes, QObject *parent)
{
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty() || !ReplacementTables::isPlainName(fileName))
        return false;
    // The existing table is read first so its other members are kept; only "codes" is replaced.
    QJsonObject table = readJsonFile(folder + QLatin1Char('/') + fileName, parent);
    if (table.isEmpty()) {
        show(parent, tr("Codes file not found"));
        return false;
    }
    if (!table.value(QLatin1String("codes")).isArray()) {
        show(parent, tr("Codes file is incorrect"));
        return false;
    }
    table.insert(QStringLiteral("codes"), codes);
    // The path is given relative to the data directory, so writeJsonFile puts it in the table
    // folder.
    return writeJsonFile(QLatin1String("replacing/") + fileName, table, parent);
}

bool JsonManager::installSampleTable(QObject *parent)
{
    return SampleTable::install(replacingDirectory(parent));
}

QJsonObject JsonManager::builtInSampleTable()
{
    return SampleTable::builtIn();
}

// ---- Users file passwords ----

bool JsonManager::protectPassword(const QString &plain, QJsonObject *protectedPassword)
{
    return UserPasswords::protect(plain, protectedPassword);
}

bool JsonManager::usersFileNeedsFirstUser(QObject *parent)
{
    const QString directory = dataDirectory(parent);
    // True when the data directory is available and the users file lists nobody, which is when a
    // first user has to be created.
    return !directory.isEmpty() && UsersFile::listsNoUser(UsersFile::path(directory));
}

bool JsonManager::createFirstUser(const QString &name, const QString &password, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    // The name is trimmed and the password is taken as given; both must be non-empty.
    if (directory.isEmpty() || name.trimmed().isEmpty() || password.isEmpty())
        return false;
    const QString path = UsersFile::path(directory);
    // A users file that already lists someone is not replaced this way.
    if (!UsersFile::listsNoUser(path))
        return false;
    // A failure gets the creation box here, in addition to the encrypt box that writeFirstUser
    // shows for NotProtected.
    if (!writeFirstUser(path, name.trimmed(), password)) {
        show(parent, tr("An error occurred while creating the file %1").arg(QStringLiteral("users")));
        return false;
    }
    Log::write(Log::Program, spdlog::level::info, "File {} created", "users.json");
    return true;
}

void JsonManager::showUsersFileError(QObject *parent, bool writing)
{
    // `writing` chooses between the encrypt and the decrypt message; both say the file was not
    // changed.
    show(parent, writing ? tr("Unable to encrypt user passwords. The users file was not changed.")
                         : tr("Unable to decrypt user passwords. The users file was not changed."));
}

// ---- "session" values ----

QString JsonManager::protectSessionValue(const QString &text)
{
    return SessionValues::protect(text);
}

QString JsonManager::unprotectSessionValue(const QString &text, QString *error)
{
    return SessionValues::unprotect(text, error);
}
