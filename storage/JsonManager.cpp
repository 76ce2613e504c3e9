#include "storage/JsonManager.h"

#include "core/Log.h"
#include "protocol/aes/CAES128.h"
#include "storage/AppSettings.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonFile.h"
#include "storage/ReplacementTable.h"
#include "storage/UserNotifier.h"
#include "storage/UsersFile.h"
#include "storage/platform/DataProtection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {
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
    return name.endsWith(QLatin1String(".json")) ? name : name + QLatin1String(".json");
}

// The member an empty file stands for: "a.b.json" -> "a".
QString baseKey(const QString &fileName)
{
    return QFileInfo(fileName).fileName().section(QLatin1Char('.'), 0, 0);
}

// Table names end up in paths: they must not reach outside the tables folder.
bool plainFileName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool insideDataDirectory(const QString &relativePath)
{
    const QString clean = QDir::cleanPath(relativePath);
    return !QDir::isAbsolutePath(clean) && clean != QLatin1String("..") &&
           !clean.startsWith(QLatin1String("../")) && !relativePath.contains(QChar(0));
}

bool saveWhole(const QString &path, const QByteArray &bytes)
{
    return JsonFile::writeBytes(path, bytes);
}

// See JsonManager::usersFileNeedsFirstUser.
bool listsNoUser(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(64 * 1024);
    if (bytes.trimmed().isEmpty())
        return file.atEnd();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return true;
    const QJsonValue users = object.value(QLatin1String("users"));
    return object.size() == 1 && users.isArray() && users.toArray().isEmpty();
}

const char *sessionKeyName = "session";
const QLatin1String encryptedPrefix("enc:");

QJsonValue convertSessions(const QJsonValue &value, QString (*convert)(const QString &));

QJsonObject convertSessionObject(const QJsonObject &object, QString (*convert)(const QString &))
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String(sessionKeyName) && it.value().isString())
            result.insert(it.key(), convert(it.value().toString()));
        else
            result.insert(it.key(), convertSessions(it.value(), convert));
    }
    return result;
}

QJsonValue convertSessions(const QJsonValue &value, QString (*convert)(const QString &))
{
    if (value.isObject())
        return convertSessionObject(value.toObject(), convert);
    if (value.isArray()) {
        QJsonArray result;
        for (const QJsonValue &element : value.toArray())
            result.append(convertSessions(element, convert));
        return result;
    }
    return value;
}

// A key that had a value and has none after protection: protection failed,
// and writing the empty value would destroy the key.
bool sessionLost(const QJsonValue &plain, const QJsonValue &stored)
{
    if (plain.isArray()) {
        const QJsonArray plainArray = plain.toArray();
        const QJsonArray storedArray = stored.toArray();
        for (int i = 0; i < plainArray.size(); ++i)
            if (sessionLost(plainArray.at(i), storedArray.at(i)))
                return true;
        return false;
    }
    if (!plain.isObject())
        return false;
    const QJsonObject plainObject = plain.toObject();
    const QJsonObject storedObject = stored.toObject();
    for (auto it = plainObject.begin(); it != plainObject.end(); ++it) {
        const QJsonValue protectedValue = storedObject.value(it.key());
        if (it.key() == QLatin1String(sessionKeyName) && it.value().isString()) {
            if (!it.value().toString().isEmpty() && protectedValue.toString().isEmpty())
                return true;
        } else if (sessionLost(it.value(), protectedValue)) {
            return true;
        }
    }
    return false;
}

bool useCipher(AES::CAES128 &cipher, const QByteArray &key, QString *error)
{
    if (key.size() != AES::CAES128::keySize) {
        *error = QStringLiteral("the session key must be %1 bytes").arg(AES::CAES128::keySize);
        return false;
    }
    cipher.SetKey(reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
    return true;
}
} // namespace

namespace {
// The one user of a new users file; the plain password never reaches the disk.
bool writeFirstUser(const QString &path, const QString &name, const QString &password)
{
    QJsonObject protectedPassword;
    if (!JsonManager::protectPassword(password, &protectedPassword)) {
        JsonManager::showUsersFileError(nullptr, true);
        return false;
    }
    const QJsonObject user{{QStringLiteral("user"), name}, {QStringLiteral("password"), protectedPassword}};
    const QJsonObject content{{QStringLiteral("users"), QJsonArray{user}}};
    if (!saveWhole(path, QJsonDocument(content).toJson(QJsonDocument::Indented)))
        return false;
    InstallationSecrets::initialPasswordUsed();
    return true;
}
} // namespace

// ---- Data directory and files ----

QString JsonManager::dataDirectory(QObject *parent)
{
    QString path = AppSettings::dataPath();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (path.isEmpty() || !QDir().mkpath(path)) {
        show(parent, tr("Written location not found"));
        return QString();
    }
    path = QFileInfo(path).absoluteFilePath();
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
    if (problem)
        *problem = read.problem;
    switch (read.status) {
    case JsonFile::Status::Read:
        *status = ReadStatus::Read;
        return read.object;
    case JsonFile::Status::Empty:
        *status = ReadStatus::Empty;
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
    JsonManager::reportReadProblem(path, users.file, parent);
    if (users.status == UsersFile::Status::NotUsers)
        JsonManager::showUsersFileError(parent, false);
    if (users.status != UsersFile::Status::Read)
        return users;
    if (!users.object.value(QLatin1String("users")).toArray().isEmpty() &&
        InstallationSecrets::hasInitialPassword())
        InstallationSecrets::initialPasswordUsed();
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
    if (isUsersFile(path)) {
        const UsersFile::Result users = readUsersFile(path, PlainPasswords::Protect, parent);
        if (users.status == UsersFile::Status::Empty)
            return QJsonObject{{baseKey(path), QJsonArray()}};
        return users.status == UsersFile::Status::Read ? users.object : QJsonObject();
    }
    ReadStatus status = ReadStatus::Read;
    const QJsonObject object = readStoredJsonFile(path, &status, nullptr, parent);
    if (status == ReadStatus::Read && isConfigFile(path))
        return unprotectSessionValues(object);
    return object;
}

QVector<UserInfo> JsonManager::readUsers(PlainPasswords plain, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty())
        return QVector<UserInfo>();
    return readUsersFile(UsersFile::path(directory), plain, parent).users;
}

bool JsonManager::writeUsers(const QVector<UserInfo> &users, QObject *parent)
{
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
        content = protectSessionValues(content);
        if (sessionLost(object, content)) {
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
    if (!saveWhole(path, QJsonDocument(object).toJson(QJsonDocument::Indented))) {
        show(parent, tr("An error occurred while saving the json file"));
        return false;
    }
    return true;
}

bool JsonManager::createJsonFile(const QString &directory, const QString &name)
{
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return false;
    const QString fileName = withJsonSuffix(name);
    const QString path = directory + QLatin1Char('/') + fileName;
    const bool users = isUsersFile(fileName);
    if (users) {
        // An empty or blank users file locks everybody out: it counts as missing.
        if (!listsNoUser(path))
            return false;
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
    if (QFileInfo::exists(path))
        return false;

    QJsonObject content;
    content.insert(baseKey(fileName), QJsonArray());

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const QByteArray bytes = QJsonDocument(content).toJson(QJsonDocument::Indented);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        // A half-written file would be taken for an existing one next time.
        file.remove();
        return false;
    }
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
    if (QFileInfo::exists(path) && !(isUsersFile(fileName) && listsNoUser(path)))
        return true;
    const bool created = createJsonFile(directory, fileName);
    if (!created)
        show(parent, tr("An error occurred while creating the file %1").arg(name));
    return created;
}

bool JsonManager::jsonFileExists(const QString &name, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    return !directory.isEmpty() &&
           QFileInfo::exists(directory + QLatin1Char('/') + name + QLatin1String(".json"));
}

bool JsonManager::isConfigFile(const QString &path)
{
    return QFileInfo(path).fileName().compare(QLatin1String("config.json"), Qt::CaseInsensitive) == 0;
}

bool JsonManager::isUsersFile(const QString &path)
{
    return QFileInfo(path).fileName().compare(QLatin1String("users.json"), Qt::CaseInsensitive) == 0;
}

// ---- Replacement tables ----

QString JsonManager::replacingDirectory(QObject *parent)
{
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty())
        return QString();
    const QString folder = directory + QLatin1String("/replacing");
    return QDir().mkpath(folder) ? folder : QString();
}

QStringList JsonManager::listTables(QObject *parent)
{
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty())
        return QStringList();
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString fileName = entry.fileName();
        if (fileName.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            names.append(fileName.left(fileName.size() - 5));
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool JsonManager::tableExists(const QString &name, QObject *parent)
{
    if (name.trimmed().isEmpty() || !plainFileName(name))
        return false;
    const QString folder = replacingDirectory(parent);
    return !folder.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + name + QLatin1String(".json"));
}

bool JsonManager::validateTableName(const QString &name, QString *error)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/%<>:\"|?*.\\x00-\\x1F]"));
    static const QStringList reserved = [] {
        QStringList list{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                         QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i)
            list << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        return list;
    }();

    const QString trimmed = name.trimmed();
    QString message;
    if (trimmed.isEmpty())
        message = tr("Table name cannot be empty.");
    else if (trimmed.size() > 100)
        message = tr("Table name is too long (maximum 100 characters).");
    else if (trimmed.contains(forbidden))
        message = tr("Table name contains forbidden characters: \\ / % < > : \" | ? * .");
    else if (reserved.contains(trimmed.toUpper()))
        message = tr("This name is reserved by the operating system.");
    else if (isUsersFile(trimmed + QLatin1String(".json")) || isConfigFile(trimmed + QLatin1String(".json")))
        // The file store recognises these two files by name alone, wherever they are.
        message = tr("This name is reserved by the program.");
    if (message.isEmpty())
        return true;
    if (error)
        *error = message;
    return false;
}

bool JsonManager::createTable(const QString &name, QObject *parent)
{
    if (!validateTableName(name))
        return false;
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty())
        return false;
    const QString path = folder + QLatin1Char('/') + name.trimmed() + QLatin1String(".json");
    if (QFileInfo::exists(path))
        return false;
    const QJsonObject titles{{QStringLiteral("inTitle"), tr("Input description")},
                             {QStringLiteral("outTitle"), tr("Output description")}};
    const QJsonObject table{{QStringLiteral("info"), QString()},
                            {QStringLiteral("title"), titles},
                            {QStringLiteral("codes"), QJsonArray()}};
    return saveJsonFile(path, table, parent);
}

bool JsonManager::duplicateTable(const QString &sourceName, const QString &newName, QObject *parent)
{
    if (!validateTableName(newName) || sourceName.trimmed().isEmpty() || !plainFileName(sourceName))
        return false;
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty())
        return false;
    const QString source = folder + QLatin1Char('/') + sourceName + QLatin1String(".json");
    const QString target = folder + QLatin1Char('/') + newName.trimmed() + QLatin1String(".json");
    if (!QFileInfo::exists(source) || QFileInfo::exists(target))
        return false;
    const QJsonObject table = readJsonFile(source, parent);
    if (table.isEmpty())
        return false;
    return saveJsonFile(target, table, parent);
}

bool JsonManager::deleteTable(const QString &name, QObject *parent)
{
    if (name.trimmed().isEmpty() || !plainFileName(name))
        return false;
    const QString folder = replacingDirectory(parent);
    return !folder.isEmpty() && QFile::remove(folder + QLatin1Char('/') + name + QLatin1String(".json"));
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
    if (!insideDataDirectory(relativePath)) {
        show(parent, tr("An error occurred while parsing the codes file"));
        return false;
    }
    const QString path = directory + QLatin1Char('/') + relativePath;
    *table = ReplacementTable::read(path);
    JsonManager::reportReadProblem(path, table->file, parent);
    switch (table->file.status) {
    case JsonFile::Status::Read:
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
    if (titles.isEmpty())
        show(parent, tr("An error occurred while parsing the codes file"));
    return titles;
}

QJsonArray JsonManager::readCodes(const QString &relativePath, QObject *parent)
{
    ReplacementTable::Result table;
    if (!readTable(relativePath, &table, parent))
        return QJsonArray();
    if (!table.hasCodes) {
        show(parent, tr("An error occurred while parsing the codes file"));
        return QJsonArray();
    }
    return table.codes;
}

bool JsonManager::saveCodes(const QString &fileName, const QJsonArray &codes, QObject *parent)
{
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty() || !plainFileName(fileName))
        return false;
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
    return writeJsonFile(QLatin1String("replacing/") + fileName, table, parent);
}

namespace {
struct SampleRow
{
    const char *inName;
    const char *outName;
    int inCode;
    int outCode;
    bool active;
};

template <std::size_t N> QJsonObject sampleTable(const SampleRow (&rows)[N])
{
    QJsonArray codes;
    for (const SampleRow &row : rows)
        codes.append(QJsonObject{{QStringLiteral("inName"), QString::fromUtf8(row.inName)},
                                 {QStringLiteral("outName"), QString::fromUtf8(row.outName)},
                                 {QStringLiteral("inCode"), row.inCode},
                                 {QStringLiteral("outCode"), row.outCode},
                                 {QStringLiteral("isActive"), row.active}});
    const QJsonObject titles{{QStringLiteral("inTitle"), QStringLiteral("Kestra event")},
                             {QStringLiteral("outTitle"), QStringLiteral("CNord event")}};
    return QJsonObject{{QStringLiteral("info"), QStringLiteral("Sample table: Kestra panel codes to CNord")},
                       {QStringLiteral("title"), titles},
                       {QStringLiteral("codes"), codes}};
}

// The sample as earlier versions installed it, row for row: its three-digit
// codes match no event.
QJsonObject threeDigitSampleTable()
{
    static const SampleRow rows[] = {
        {"Kestra: intrusion alarm", "Burglary", 130, 130, true},
        {"Kestra: panic button", "Panic alarm", 123, 120, true},
        {"Kestra: fire loop alarm", "Fire alarm", 115, 110, true},
        {"Kestra: mains failure", "AC loss", 342, 301, true},
        {"Kestra: low battery", "Low system battery", 311, 302, true},
        {"Kestra: case opened", "Tamper", 383, 137, true},
        {"Kestra: armed by user", "Close by user", 402, 401, false},
    };
    return sampleTable(rows);
}
} // namespace

bool JsonManager::installSampleTable(QObject *parent)
{
    const QString folder = replacingDirectory(parent);
    if (folder.isEmpty())
        return false;
    const QString fileName = sampleTableName() + QLatin1String(".json");
    const QString target = folder + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(target)) {
        // Earlier versions installed a sample whose three-digit codes never
        // match an event. Replaced only while it is exactly that file: a
        // table the operator changed in any way stays as it is.
        QByteArray bytes;
        QString problem;
        if (!readRegularFile(target, &bytes, &problem) ||
            QJsonDocument::fromJson(bytes).object() != threeDigitSampleTable())
            return true;
        return saveWhole(target, QJsonDocument(builtInSampleTable()).toJson(QJsonDocument::Indented));
    }
    const QString programDirectory = QCoreApplication::applicationDirPath();
    const QStringList candidates{programDirectory + QLatin1String("/samples/") + fileName,
                                 programDirectory + QLatin1String("/settings/replacing_events/") + fileName,
                                 QDir::currentPath() + QLatin1String("/settings/replacing_events/") +
                                     fileName};
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFile::copy(candidate, target);
    // No copy beside the program: the sample travels inside it.
    return saveWhole(target, QJsonDocument(builtInSampleTable()).toJson(QJsonDocument::Indented));
}

QJsonObject JsonManager::builtInSampleTable()
{
    // Kestra panels report a few events with their own codes; CNord expects the
    // standard Contact ID ones. Codes are qualifier and event code: 1 a new
    // event, 3 its restore.
    static const SampleRow rows[] = {
        {"Kestra: intrusion alarm", "Burglary", 1130, 1130, true},
        {"Kestra: intrusion restored", "Burglary restore", 3130, 3130, true},
        {"Kestra: panic button", "Panic alarm", 1123, 1120, true},
        {"Kestra: fire loop alarm", "Fire alarm", 1115, 1110, true},
        {"Kestra: fire loop restored", "Fire alarm restore", 3115, 3110, true},
        {"Kestra: mains failure", "AC loss", 1342, 1301, true},
        {"Kestra: mains restored", "AC restore", 3342, 3301, true},
        {"Kestra: low battery", "Low system battery", 1311, 1302, true},
        {"Kestra: battery restored", "System battery restore", 3311, 3302, true},
        {"Kestra: case opened", "Tamper", 1383, 1137, true},
        {"Kestra: case closed", "Tamper restore", 3383, 3137, true},
        {"Kestra: disarmed by user", "Open by user", 1402, 1401, false},
        {"Kestra: armed by user", "Close by user", 3402, 3401, false},
    };
    return sampleTable(rows);
}

// ---- Users file passwords ----

bool JsonManager::protectPassword(const QString &plain, QJsonObject *protectedPassword)
{
    DataProtection &protection = DataProtection::instance();
    QByteArray bytes = plain.toUtf8();
    QByteArray blob;
    int code = 0;
    const bool ok = protection.protect(bytes, &blob, &code);
    DataProtection::wipe(bytes);
    if (!ok) {
        Log::write(Log::Program, spdlog::level::err, "User password encryption failed: {}",
                   protection.errorText(code));
        return false;
    }
    *protectedPassword = QJsonObject{{QStringLiteral("format"), protection.format()},
                                     {QStringLiteral("data"), QString::fromLatin1(blob.toBase64())}};
    return true;
}

bool JsonManager::unprotectPassword(const QJsonObject &protectedPassword, QString *plain)
{
    DataProtection &protection = DataProtection::instance();
    const QJsonValue data = protectedPassword.value(QLatin1String("data"));
    if (!data.isString())
        return false;
    const QString text = data.toString();
    const QByteArray blob = QByteArray::fromBase64(text.toLatin1());
    // Only canonical Base64: anything else was not written by this program.
    if (blob.isEmpty() || QString::fromLatin1(blob.toBase64()) != text)
        return false;
    if (protectedPassword.value(QLatin1String("format")).toString() != protection.format())
        return false;
    QByteArray bytes;
    int code = 0;
    if (!protection.unprotect(blob, &bytes, &code)) {
        Log::write(Log::Program, spdlog::level::err, "User password decryption failed: {}",
                   protection.errorText(code));
        return false;
    }
    *plain = QString::fromUtf8(bytes);
    DataProtection::wipe(bytes);
    return true;
}

bool JsonManager::unprotectUserPasswords(QJsonObject &users, bool *rewrite)
{
    const QJsonValue list = users.value(QLatin1String("users"));
    if (!list.isArray())
        return false;
    QJsonArray array = list.toArray();
    bool plainFound = false;
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            return false;
        QJsonObject user = array.at(i).toObject();
        const QJsonValue password = user.value(QLatin1String("password"));
        if (password.isString()) {
            plainFound = true;
        } else if (password.isObject()) {
            QString plain;
            if (!unprotectPassword(password.toObject(), &plain))
                return false;
            user.insert(QStringLiteral("password"), plain);
            array.replace(i, user);
        } else {
            return false;
        }
    }
    users.insert(QStringLiteral("users"), array);
    if (rewrite)
        *rewrite = plainFound;
    return true;
}

bool JsonManager::protectUserPasswords(QJsonObject &users)
{
    const QJsonValue list = users.value(QLatin1String("users"));
    if (!list.isArray())
        return false;
    QJsonArray array = list.toArray();
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            return false;
        QJsonObject user = array.at(i).toObject();
        const QJsonValue password = user.value(QLatin1String("password"));
        QJsonObject protectedPassword;
        if (!password.isString() || !protectPassword(password.toString(), &protectedPassword))
            return false;
        user.insert(QStringLiteral("password"), protectedPassword);
        array.replace(i, user);
    }
    users.insert(QStringLiteral("users"), array);
    return true;
}

bool JsonManager::usersFileNeedsFirstUser(QObject *parent)
{
    const QString directory = dataDirectory(parent);
    return !directory.isEmpty() && listsNoUser(directory + QLatin1String("/users.json"));
}

bool JsonManager::createFirstUser(const QString &name, const QString &password, QObject *parent)
{
    const QString directory = dataDirectory(parent);
    if (directory.isEmpty() || name.trimmed().isEmpty() || password.isEmpty())
        return false;
    const QString path = directory + QLatin1String("/users.json");
    if (!listsNoUser(path))
        return false;
    if (!writeFirstUser(path, name.trimmed(), password)) {
        show(parent, tr("An error occurred while creating the file %1").arg(QStringLiteral("users")));
        return false;
    }
    Log::write(Log::Program, spdlog::level::info, "File {} created", "users.json");
    return true;
}

void JsonManager::showUsersFileError(QObject *parent, bool writing)
{
    show(parent, writing ? tr("Unable to encrypt user passwords. The users file was not changed.")
                         : tr("Unable to decrypt user passwords. The users file was not changed."));
}

// ---- "session" values ----

QJsonObject JsonManager::protectSessionValues(const QJsonObject &object)
{
    return convertSessionObject(object, &JsonManager::protectSessionValue);
}

QJsonObject JsonManager::unprotectSessionValues(const QJsonObject &object)
{
    return convertSessionObject(object, [](const QString &text) { return unprotectSessionValue(text); });
}

QString JsonManager::protectSessionValue(const QString &text)
{
    if (text.isEmpty() || text.startsWith(encryptedPrefix))
        return text;
    QString error;
    const QByteArray key = InstallationSecrets::sessionKey(&error);
    if (key.isEmpty()) {
        Log::write(Log::Program, spdlog::level::err, "Session key encryption failed: {}", error);
        return QString();
    }
    QByteArray buffer = text.toUtf8();
    const int pad = 16 - buffer.size() % 16;
    buffer.append(QByteArray(pad, char(pad)));
    try {
        AES::CAES128 cipher;
        if (!useCipher(cipher, key, &error)) {
            DataProtection::wipe(buffer);
            Log::write(Log::Program, spdlog::level::err, "Session key encryption failed: {}", error);
            return QString();
        }
        QByteArray encrypted(buffer.size(), '\0');
        cipher.EncryptCBC(reinterpret_cast<const unsigned char *>(buffer.constData()),
                          reinterpret_cast<unsigned char *>(encrypted.data()), size_t(buffer.size()));
        DataProtection::wipe(buffer);
        return QString(encryptedPrefix) + QString::fromLatin1(encrypted.toBase64());
    } catch (const AES::aes_exception &e) {
        DataProtection::wipe(buffer);
        Log::write(Log::Program, spdlog::level::err, "Session key encryption failed: {}", e.what());
        return QString();
    }
}

QString JsonManager::unprotectSessionValue(const QString &text, QString *error)
{
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (!text.startsWith(encryptedPrefix))
        return text;
    const QByteArray encrypted = QByteArray::fromBase64(text.mid(4).toLatin1());
    if (encrypted.isEmpty() || encrypted.size() % 16 != 0) {
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Session key has invalid format"));
        return failed(QStringLiteral("invalid format"));
    }
    QString reason;
    // Reading never makes a key: a new one could not decrypt this value.
    const QByteArray key = InstallationSecrets::existingSessionKey(&reason);
    if (key.isEmpty()) {
        Log::write(Log::Program, spdlog::level::err, "Session key decryption failed: {}", reason);
        return failed(reason);
    }
    QByteArray plain(encrypted.size(), '\0');
    try {
        AES::CAES128 cipher;
        if (!useCipher(cipher, key, &reason)) {
            Log::write(Log::Program, spdlog::level::err, "Session key decryption failed: {}", reason);
            return failed(reason);
        }
        cipher.DecryptCBC(reinterpret_cast<const unsigned char *>(encrypted.constData()),
                          reinterpret_cast<unsigned char *>(plain.data()), size_t(encrypted.size()));
    } catch (const AES::aes_exception &e) {
        Log::write(Log::Program, spdlog::level::err, "Session key decryption failed: {}", e.what());
        return failed(QString::fromUtf8(e.what()));
    }
    // Full PKCS#7 check: a value written with another key is refused instead of
    // being read as garbage most of the time.
    const int pad = uchar(plain.at(plain.size() - 1));
    bool padded = pad >= 1 && pad <= 16;
    for (int i = plain.size() - pad; padded && i < plain.size(); ++i)
        padded = uchar(plain.at(i)) == pad;
    if (!padded) {
        DataProtection::wipe(plain);
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Session key has invalid padding"));
        return failed(QStringLiteral("invalid padding"));
    }
    const QString value = QString::fromUtf8(plain.constData(), plain.size() - pad);
    DataProtection::wipe(plain);
    return value;
}
