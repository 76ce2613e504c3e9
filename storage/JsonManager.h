#pragma once

#include "storage/JsonFile.h"
#include "storage/SampleTable.h"
#include "storage/UserInfo.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class QObject;

// The program's JSON files in the per-user data directory, as the desktop
// program and the service's start-up use them: the operations of the file
// store by their usual names, each adding the message boxes to storage's
// readers and writers, which show nothing and return a result and a problem:
// JsonFile (any one file), ConfigFile and RelayersConfig (config.json),
// UsersFile and UserPasswords (users.json), ReplacementTable,
// ReplacementTables and SampleTable (the tables), SessionValues (the
// protected "session" values).
//
// All static, GUI thread only, nothing cached: every call looks the directory
// up again and opens the file afresh. `parent` parents the message boxes the
// installed UserNotifier shows (may be null). A file that failed to load is
// never rewritten, except for the one-time protection of plain passwords
// that readJsonFile and readUsers(Protect) ask for.
class JsonManager
{
public:
    // Data directory and files.
    static QString dataDirectory(QObject *parent = nullptr);
    static QJsonObject readJsonFile(const QString &path, QObject *parent = nullptr);
    // How a read went, for callers that must tell a zero-byte file (nothing to
    // lose) from one that holds something the program cannot read.
    enum class ReadStatus
    {
        Read,      // a JSON object
        Empty,     // zero bytes
        Unreadable // cannot be opened, no regular file, too large, not JSON, or no object
    };
    // readJsonFile without the protection step: the object as it is on disk,
    // with the same messages. `problem` gets a clause for an unreadable file
    // ("it is not valid JSON (unterminated object at byte 20)").
    static QJsonObject readStoredJsonFile(const QString &path, ReadStatus *status, QString *problem = nullptr,
                                          QObject *parent = nullptr);
    // Reads a whole regular file of at most maxFileSize bytes. FIFOs and
    // devices are refused before they are opened: reading one can block for
    // ever or never end. On failure `problem` gets a clause ("it is not a
    // regular file").
    static bool readRegularFile(const QString &path, QByteArray *bytes, QString *problem);
    static constexpr qint64 maxFileSize = JsonFile::maxFileSize;
    // The log line and message box of a read that failed, as readJsonFile
    // gives them (none for a file that was read, is empty or holds no object).
    static void reportReadProblem(const QString &path, const JsonFile::Result &read,
                                  QObject *parent = nullptr);
    static QJsonArray readJsonArray(const QString &name, QObject *parent = nullptr);
    static bool writeJsonFile(const QString &relativeName, const QJsonObject &object,
                              QObject *parent = nullptr);
    static bool saveJsonFile(const QString &path, const QJsonObject &object, QObject *parent = nullptr);
    static bool createJsonFile(const QString &directory, const QString &name);
    static bool ensureJsonFile(const QString &name, QObject *parent = nullptr);
    static bool jsonFileExists(const QString &name, QObject *parent = nullptr);
    static bool isConfigFile(const QString &path);
    static bool isUsersFile(const QString &path);

    // Replacement tables: "replacing/<name>.json" below the data directory.
    static QString sampleTableName() { return SampleTable::name(); }
    static QString replacingDirectory(QObject *parent = nullptr);
    static QStringList listTables(QObject *parent = nullptr);
    static bool tableExists(const QString &name, QObject *parent = nullptr);
    static bool validateTableName(const QString &name, QString *error = nullptr);
    static bool createTable(const QString &name, QObject *parent = nullptr);
    static bool duplicateTable(const QString &sourceName, const QString &newName, QObject *parent = nullptr);
    static bool deleteTable(const QString &name, QObject *parent = nullptr);
    // `relativePath` is "replacing/" + name + ".json".
    static QStringList readTitles(const QString &relativePath, QObject *parent = nullptr);
    static QJsonArray readCodes(const QString &relativePath, QObject *parent = nullptr);
    static bool saveCodes(const QString &fileName, const QJsonArray &codes, QObject *parent = nullptr);
    static bool installSampleTable(QObject *parent = nullptr);
    // The table installed when no shipped sample file is found.
    static QJsonObject builtInSampleTable();

    // The users of "users.json", with the boxes of readJsonFile; none when it
    // cannot be read. Reading writes nothing unless the caller asks for the
    // plain passwords of an older file to be protected on disk (Protect);
    // readJsonFile asks for it.
    enum class PlainPasswords
    {
        Keep,
        Protect
    };
    static QVector<UserInfo> readUsers(PlainPasswords plain, QObject *parent = nullptr);
    // Writes "users.json" with every password protected (writeJsonFile).
    static bool writeUsers(const QVector<UserInfo> &users, QObject *parent = nullptr);

    // Users file passwords.
    static bool protectPassword(const QString &plain, QJsonObject *protectedPassword);
    static void showUsersFileError(QObject *parent, bool writing);
    // Nobody can log in yet: "users.json" is missing, blank, or an object that
    // lists no user. A file with anything else in it is never replaced.
    static bool usersFileNeedsFirstUser(QObject *parent = nullptr);
    // Writes "users.json" with this one user when usersFileNeedsFirstUser; the
    // password goes to disk only in the protected form.
    static bool createFirstUser(const QString &name, const QString &password, QObject *parent = nullptr);

    // "session" values of config.json: "enc:" + Base64 of AES-128-CBC with PKCS#7 padding.
    static QString protectSessionValue(const QString &text);
    // Empty when a protected value cannot be read; `error` then says why.
    // Never makes a session key.
    static QString unprotectSessionValue(const QString &text, QString *error = nullptr);
};
