/*
 * Tests JsonManager, which keeps the program's JSON files in a data directory, together with
 * password protection in the users file and protection of "session" values in config files. Each
 * test runs in a StorageSandbox made by init(), which provides the settings file, the data
 * directory, a notifier that records messages shown to the user, and the installed data
 * protection. A LogCapture records log lines. The tests follow the path from the stored data path
 * setting through reading, writing, creating and ensuring files, then the users file rules: the
 * first user, one-time use of a provisioned initial password, and protection of plain passwords.
 * Failure cases check the exact message shown and that the file on disk stays byte for byte as
 * before.
 */
#include "storage/JsonManager.h"
#include "storage/UserInfo.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/StorageSandbox.h"

#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Invalid JSON or a top-level array gives an empty object, so a comparison simply fails.
QJsonObject parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Builds the one-user shape with user "admin"; the password may be any JSON value, so tests also
// pass numbers or protected objects.
QJsonObject usersWith(const QJsonValue &password)
{
    return QJsonObject{
        {"users", QJsonArray{QJsonObject{{"user", "admin"}, {"password", password}}}},
    };
}
} // namespace

class tst_JsonManager : public QObject
{
    Q_OBJECT
private slots:
    // A new sandbox and log capture for every test, so settings, files, messages and log lines
    // never carry over from one test to the next.
    void init()
    {
        box = std::make_unique<StorageSandbox>();
        QVERIFY(box->isValid());
        log = std::make_unique<LogCapture>();
    }
    void cleanup()
    {
        // Released in the reverse order of creation.
        log.reset();
        box.reset();
    }

    // ---- data directory ----

    void dataDirectoryStoresTheDefaultOnce()
    {
        // With "path" removed, dataDirectory() falls back to the writable AppLocalDataLocation;
        // the next check shows this lies under the sandbox's XDG_DATA_HOME.
        AppSettings::store().remove("path");
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QVERIFY(expected.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        // The first call creates the directory and also writes the path into the settings file.
        QCOMPARE(JsonManager::dataDirectory(), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // Stored on disk at once, not only in memory.
        QCOMPARE(QSettings(box->path() + "/settings.ini", QSettings::IniFormat).value("path").toString(),
                 expected);
        // The second call returns the same path, now taken from the stored setting.
        QCOMPARE(JsonManager::dataDirectory(), expected);

        // A relative setting is made absolute and stored so.
        AppSettings::setDataPath("relative/data");
        // The relative path is resolved against the current working directory; for example,
        // "relative/data" under a working directory /tmp/w becomes /tmp/w/relative/data.
        const QString absolute = QDir::current().absoluteFilePath("relative/data");
        QCOMPARE(JsonManager::dataDirectory(), absolute);
        QCOMPARE(AppSettings::dataPath(), absolute);
        // This directory lies outside the sandbox, so the test removes it itself.
        QDir(absolute).removeRecursively();
        // Neither the default nor the resolved path shows any message.
        QVERIFY(box->notifier.messages.isEmpty());
    }

    void unusableDataDirectoryFailsEveryOperation()
    {
        QVERIFY(StorageSandbox::write(box->path() + "/plainfile", "x"));
        // A data path below a plain file can never be created.
        AppSettings::setDataPath(box->path() + "/plainfile/data");
        QCOMPARE(JsonManager::dataDirectory(), QString());
        QVERIFY(!JsonManager::writeJsonFile("config", QJsonObject{{"config", QJsonArray()}}));
        QVERIFY(!JsonManager::ensureJsonFile("config"));
        QVERIFY(JsonManager::readJsonArray("config").isEmpty());
        // The four calls (dataDirectory() and three operations) each show "Written location not
        // found" exactly once, under the application's title.
        QCOMPARE(box->notifier.messages.count("Written location not found"), 4);
        QCOMPARE(box->notifier.messages.size(), 4);
        QVERIFY(box->notifier.titles.contains("RelayStation"));
    }

    // ---- reading ----

    void readsOrReportsEachKindOfFile_data()
    {
        // Each row gives a file name, the bytes on disk, the expected result as compact JSON, and
        // the single message expected, with an empty string meaning none.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected"); // compact JSON of the result
        QTest::addColumn<QString>("message");
        // QJsonObject keeps its keys sorted, so the compact result lists "a" before "b" whatever
        // the order in the file.
        QTest::newRow("object") << "notes.json" << QByteArray("{\"b\": [1], \"a\": \"x\"}")
                                << QByteArray("{\"a\":\"x\",\"b\":[1]}") << QString();
        // A zero-byte file reads as one empty array named after the file up to its first dot:
        // "config.json" gives {"config":[]}, and "a.b.json" gives {"a":[]}.
        QTest::newRow("zero-byte config")
            << "config.json" << QByteArray() << QByteArray("{\"config\":[]}") << QString();
        QTest::newRow("zero-byte users")
            << "users.json" << QByteArray() << QByteArray("{\"users\":[]}") << QString();
        QTest::newRow("zero-byte, two dots")
            << "a.b.json" << QByteArray() << QByteArray("{\"a\":[]}") << QString();
        // A valid document whose top level is an array yields {} and no message.
        QTest::newRow("top-level array") << "notes.json" << QByteArray("[]") << QByteArray("{}") << QString();
        // Parse errors put the QJsonParseError number into the message; a file of only blanks
        // counts as unparseable (IllegalValue), not as empty.
        QTest::newRow("truncated") << "config.json" << QByteArray("{\"config\": [") << QByteArray("{}")
                                   << QString("An error occurred (%1) while parsing the json file")
                                          .arg(int(QJsonParseError::UnterminatedArray));
        QTest::newRow("only blanks") << "config.json" << QByteArray("  \n") << QByteArray("{}")
                                     << QString("An error occurred (%1) while parsing the json file")
                                            .arg(int(QJsonParseError::IllegalValue));
        QTest::newRow("not json") << "notes.json" << QByteArray("hello") << QByteArray("{}")
                                  << QString("An error occurred (%1) while parsing the json file")
                                         .arg(int(QJsonParseError::IllegalValue));
    }
    void readsOrReportsEachKindOfFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QFETCH(QString, message);
        const QString path = box->dataFile(fileName);
        QVERIFY(StorageSandbox::write(path, content));
        const QJsonObject result = JsonManager::readJsonFile(path);
        QCOMPARE(QJsonDocument(result).toJson(QJsonDocument::Compact), expected);
        QCOMPARE(box->notifier.messages, message.isEmpty() ? QStringList() : QStringList{message});
        // Reading never rewrites a file it could not load (nor an empty one).
        QCOMPARE(StorageSandbox::read(path), content);
    }

    // A missing file and a directory named like a file both fail when opened, and each shows the
    // same opening message.
    void missingOrUnreadableFileReportsOpening()
    {
        QVERIFY(JsonManager::readJsonFile(box->dataFile("absent.json")).isEmpty());
        QDir().mkpath(box->dataFile("folder.json"));
        QVERIFY(JsonManager::readJsonFile(box->dataFile("folder.json")).isEmpty());
        QCOMPARE(box->notifier.messages, (QStringList{"An error occurred while opening the json file",
                                                      "An error occurred while opening the json file"}));
    }

    // FIFOs and devices are refused before they are opened (a FIFO would
    // block the caller, /dev/zero never ends), and so is a file past the
    // size limit; a file of exactly the limit is read.
    void specialAndHugeFilesAreNotRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem"); // empty: read
        QTest::newRow("fifo") << "fifo"
                              << "it is not a regular file";
        QTest::newRow("link to a device") << "device"
                                          << "it is not a regular file";
        // The message names the exact size read from the file, one byte over maxFileSize.
        QTest::newRow("one byte past the limit")
            << "huge" << QString("it is larger than 16 MiB (%1 bytes)").arg(JsonManager::maxFileSize + 1);
        QTest::newRow("at the limit") << "limit" << QString();
    }
    void specialAndHugeFilesAreNotRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        const QString path = box->dataFile("config.json");
        // mkfifo and link do not create parent directories, so the data directory is made first.
        QDir().mkpath(box->dataPath());
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            // The name is a link to a device, so the check must look at the target rather than at
            // the link itself.
            QVERIFY(QFile::link("/dev/zero", path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize sets the length without writing data: one byte past maxFileSize for "huge",
            // exactly maxFileSize for "limit".
            QVERIFY(file.resize(JsonManager::maxFileSize + (kind == "huge" ? 1 : 0)));
        }
        QByteArray bytes;
        QString reason;
        // Only the "limit" row reads successfully; on refusal bytes stay empty, and on success
        // reason stays empty.
        QCOMPARE(JsonManager::readRegularFile(path, &bytes, &reason), problem.isEmpty());
        QCOMPARE(reason, problem);
        QCOMPARE(bytes.size(), problem.isEmpty() ? int(JsonManager::maxFileSize) : 0);

        // status starts at Read, so the next check shows that readStoredJsonFile() itself sets
        // Unreadable.
        JsonManager::ReadStatus status = JsonManager::ReadStatus::Read;
        // Every row ends as Unreadable, including the file at the limit, whose content is all zero
        // bytes.
        QVERIFY(JsonManager::readStoredJsonFile(path, &status, &reason).isEmpty());
        QCOMPARE(int(status), int(JsonManager::ReadStatus::Unreadable));
        // Only refused files show the opening message and log exactly one "Cannot read" error.
        if (!problem.isEmpty()) {
            QCOMPARE(reason, problem);
            QCOMPARE(box->notifier.messages, QStringList{"An error occurred while opening the json file"});
            QCOMPARE(log->count("Cannot read", "logger", spdlog::level::err), 1);
        }
    }

    void readJsonArrayTakesTheMemberNamedLikeTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        // readJsonArray() returns the member named like the file; a missing member, a non-array
        // member or a zero-byte file all give an empty array and no message.
        QTest::newRow("array") << QByteArray("{\"config\": [{}, {}]}") << 2;
        QTest::newRow("missing") << QByteArray("{\"other\": [{}]}") << 0;
        QTest::newRow("not an array") << QByteArray("{\"config\": {\"a\": 1}}") << 0;
        QTest::newRow("zero bytes") << QByteArray() << 0;
    }
    void readJsonArrayTakesTheMemberNamedLikeTheFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QVERIFY(StorageSandbox::write(box->dataFile("config.json"), content));
        QCOMPARE(JsonManager::readJsonArray("config").size(), count);
        QVERIFY(box->notifier.messages.isEmpty());
    }

    // ---- writing ----

    void writesIndentedJsonUnderTheRightName()
    {
        // Creates the subfolder that the first write goes into.
        QDir().mkpath(box->dataFile("replacing"));
        const QJsonObject object{{"zeta", 1}, {"alpha", QJsonArray{true}}};
        QVERIFY(JsonManager::writeJsonFile("replacing/Table", object));
        // ".json" is added only when the name lacks it, so "notes.json" is not doubled.
        QVERIFY(JsonManager::writeJsonFile("notes.json", object));
        QVERIFY(!QFile::exists(box->dataFile("notes.json.json")));
        // The expected text is QJsonDocument's indented form: four spaces per level, sorted keys
        // and a final newline.
        const QByteArray expected = "{\n    \"alpha\": [\n        true\n    ],\n    \"zeta\": 1\n}\n";
        QCOMPARE(StorageSandbox::read(box->dataFile("replacing/Table.json")), expected);
        QCOMPARE(StorageSandbox::read(box->dataFile("notes.json")), expected);
        // jsonFileExists() takes the name without its extension.
        QVERIFY(JsonManager::jsonFileExists("notes"));
        QVERIFY(!JsonManager::jsonFileExists("absent"));
    }

    void failedSaveLeavesTheOldFile_data()
    {
        // Each row chooses between a read-only directory and a file size limit, and how many
        // entries to write.
        QTest::addColumn<bool>("readOnlyDirectory");
        QTest::addColumn<int>("relayers");
        QTest::newRow("read-only directory") << true << 200;
        QTest::newRow("disk refuses a large file") << false << 200;
        // Small enough to sit in the file buffer until the commit.
        QTest::newRow("disk refuses a small file") << false << 20;
    }
    void failedSaveLeavesTheOldFile()
    {
        QFETCH(bool, readOnlyDirectory);
        QFETCH(int, relayers);
        const QByteArray old = "{\n    \"config\": [\n    ]\n}\n";
        QVERIFY(StorageSandbox::write(box->dataFile("config.json"), old));
        QJsonArray big;
        // Each entry is roughly 100 bytes once indented, so both 20 and 200 entries exceed the
        // 500-byte limit.
        for (int i = 0; i < relayers; ++i)
            big.append(QJsonObject{{"id", i}, {"description", QString(50, 'd')}});
        bool saved = true;
        if (readOnlyDirectory) {
            // Directory modes do not stop root, so this row could not fail as intended.
            if (geteuid() == 0)
                QSKIP("directory permissions do not stop root; the other row covers the failed write");
            // 0555 forbids creating files in the data directory; 0755 is restored straight after,
            // so the sandbox can later remove it.
            QVERIFY(::chmod(QFile::encodeName(box->dataPath()).constData(), 0555) == 0);
            saved = JsonManager::writeJsonFile("config", QJsonObject{{"config", big}});
            ::chmod(QFile::encodeName(box->dataPath()).constData(), 0755);
        } else {
            FileSizeLimit limit(500);
            // isActive() confirms the limit is in place before the test relies on the write being
            // cut off.
            QVERIFY(limit.isActive());
            saved = JsonManager::writeJsonFile("config", QJsonObject{{"config", big}});
        }
        // The save fails with one message, the old file is unchanged, and no other file, hidden
        // ones included, is left in the directory.
        QVERIFY(!saved);
        QCOMPARE(box->notifier.messages, QStringList{"An error occurred while saving the json file"});
        QCOMPARE(StorageSandbox::read(box->dataFile("config.json")), old);
        QCOMPARE(QDir(box->dataPath()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.json"});
    }

    // ---- creating ----

    void createJsonFileWritesTheDefaultContentOnce()
    {
        const QString folder = box->path() + "/new/folder";
        // The missing folder two levels deep is created along with the file, which gets the
        // default content and an info log line.
        QVERIFY(JsonManager::createJsonFile(folder, "config"));
        QCOMPARE(parse(StorageSandbox::read(folder + "/config.json")),
                 (QJsonObject{{"config", QJsonArray()}}));
        QVERIFY(log->contains("File config.json created", "logger", spdlog::level::info));

        QVERIFY(StorageSandbox::write(folder + "/config.json", "keep me"));
        // An existing file is never overwritten, even one whose content is not JSON; the name with
        // ".json" refers to the same file.
        QVERIFY(!JsonManager::createJsonFile(folder, "config.json"));
        QCOMPARE(StorageSandbox::read(folder + "/config.json"), QByteArray("keep me"));
        // An empty folder is refused; none of these outcomes shows a message, not even the
        // failures.
        QVERIFY(!JsonManager::createJsonFile(QString(), "config"));
        QVERIFY(box->notifier.messages.isEmpty());
    }

    void ensureJsonFileCreatesWhatIsMissing()
    {
        QVERIFY(JsonManager::ensureJsonFile("config"));
        QVERIFY(QFile::exists(box->dataFile("config.json")));
        QVERIFY(StorageSandbox::write(box->dataFile("config.json"), "{\"config\": [{}]}"));
        // An existing file is left as written, and ensureJsonFile() still returns true.
        QVERIFY(JsonManager::ensureJsonFile("config.json"));
        QCOMPARE(JsonManager::readJsonArray("config").size(), 1);
        QVERIFY(box->notifier.messages.isEmpty());
    }

    // ---- users file ----

    void usersFileNeedsAProvisionedInitialPassword()
    {
        // With no initial password provisioned, the users file cannot be created: one message, one
        // error log line, and no file on disk.
        QVERIFY(!InstallationSecrets::hasInitialPassword());
        QVERIFY(!JsonManager::ensureJsonFile("users"));
        QCOMPARE(box->notifier.messages, QStringList{"An error occurred while creating the file users"});
        QVERIFY(
            log->contains("no initial password of user admin is provisioned", "logger", spdlog::level::err));
        QVERIFY(!QFile::exists(box->dataFile("users.json")));
    }

    void usersFileFromTheInstallationSetting()
    {
        AppSettings::store().setValue(InstallationSecrets::initialPasswordSetting, "Start-Pass 1");
        QVERIFY(JsonManager::ensureJsonFile("users.json"));
        const QByteArray onDisk = StorageSandbox::read(box->dataFile("users.json"));
        // The provisioned password never reaches the file in plain form; it is stored as a
        // protected object.
        QVERIFY(!onDisk.contains("Start-Pass"));
        const QJsonObject password =
            parse(onDisk).value("users").toArray().at(0).toObject().value("password").toObject();
        QCOMPARE(password.value("format").toString(), QString("sodium-v1"));
        // The setting is used up; the password now lives only protected in the file.
        QVERIFY(!AppSettings::store().contains(InstallationSecrets::initialPasswordSetting));
        QVERIFY(!InstallationSecrets::hasInitialPassword());
        // Reading unprotects each password object back into the plain string.
        QCOMPARE(JsonManager::readJsonArray("users"), usersWith("Start-Pass 1").value("users").toArray());
        QCOMPARE(UserInfo::fromUsersArray(JsonManager::readJsonArray("users")),
                 (QVector<UserInfo>{{"admin", "Start-Pass 1"}}));
    }

    void usersFileFromTheEnvironmentOrTheOperator()
    {
        // initialPassword() sees the environment variable, yet once provideInitialPassword() has
        // been called, that value is the one written.
        qputenv(InstallationSecrets::initialPasswordVariable, "from-env");
        QCOMPARE(InstallationSecrets::initialPassword(), QString("from-env"));
        InstallationSecrets::provideInitialPassword("chosen at first start");
        QVERIFY(JsonManager::ensureJsonFile("users"));
        // Unset here so that later tests do not see the variable.
        qunsetenv(InstallationSecrets::initialPasswordVariable);
        QCOMPARE(JsonManager::readJsonArray("users"),
                 usersWith("chosen at first start").value("users").toArray());
    }

    // A users file that lists nobody locks everybody out; it counts as missing.
    // Anything else in it is the operator's and is never replaced.
    void firstUserOnlyWhenNobodyIsListed_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("needsFirstUser");
        // Only a file that is missing, empty, blank, {} or holding exactly an empty "users" array
        // counts as listing nobody; a parse error, a non-array "users" or any extra member does
        // not.
        QTest::newRow("missing") << false << QByteArray() << true;
        QTest::newRow("zero bytes") << true << QByteArray() << true;
        QTest::newRow("blank") << true << QByteArray(" \n\t") << true;
        QTest::newRow("empty object") << true << QByteArray("{}") << true;
        QTest::newRow("empty users") << true << QByteArray("{\"users\": []}") << true;
        QTest::newRow("not JSON") << true << QByteArray("{\"users\": [,") << false;
        QTest::newRow("users of the wrong type") << true << QByteArray("{\"users\": {}}") << false;
        QTest::newRow("empty users and more") << true << QByteArray("{\"users\": [], \"x\": 1}") << false;
        QTest::newRow("a user") << true << QJsonDocument(usersWith("pw")).toJson() << false;
    }
    void firstUserOnlyWhenNobodyIsListed()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(bool, needsFirstUser);
        const QString path = box->dataFile("users.json");
        if (exists)
            QVERIFY(StorageSandbox::write(path, content));
        QCOMPARE(JsonManager::usersFileNeedsFirstUser(), needsFirstUser);

        // The name " chief " is stored trimmed; createFirstUser() returns true exactly when the
        // file needed a first user.
        QCOMPARE(JsonManager::createFirstUser(" chief ", "first pass"), needsFirstUser);
        if (needsFirstUser) {
            // The first user's password is stored protected, not as plain text.
            QVERIFY(!StorageSandbox::read(path).contains("first pass"));
            QCOMPARE(UserInfo::fromUsersArray(JsonManager::readJsonArray("users")),
                     (QVector<UserInfo>{{"chief", "first pass"}}));
            QVERIFY(!JsonManager::usersFileNeedsFirstUser());
            // Once somebody is listed, a second createFirstUser() is refused.
            QVERIFY(!JsonManager::createFirstUser("other", "x"));
        } else {
            // In every other row the file keeps its exact bytes.
            QCOMPARE(StorageSandbox::read(path), content);
        }
    }

    // Unattended installs: the provisioned password fills a users file that
    // lists nobody, and its settings copy goes once somebody is listed.
    void provisionedPasswordFillsAnEmptyUsersFile()
    {
        // A zero-byte users file lists nobody, so ensureJsonFile() fills it from the provisioned
        // setting and then removes that setting.
        QVERIFY(StorageSandbox::write(box->dataFile("users.json"), QByteArray()));
        AppSettings::store().setValue(InstallationSecrets::initialPasswordSetting, "Start-Pass 2");
        QVERIFY(JsonManager::ensureJsonFile("users"));
        QCOMPARE(UserInfo::fromUsersArray(JsonManager::readJsonArray("users")),
                 (QVector<UserInfo>{{"admin", "Start-Pass 2"}}));
        QVERIFY(!AppSettings::store().contains(InstallationSecrets::initialPasswordSetting));

        // Left behind by an older version next to a users file that lists somebody.
        AppSettings::store().setValue(InstallationSecrets::initialPasswordSetting, "stale");
        // Just reading a users file that lists somebody removes a leftover setting.
        QCOMPARE(JsonManager::readJsonArray("users").size(), 1);
        QVERIFY(!AppSettings::store().contains(InstallationSecrets::initialPasswordSetting));
    }

    void plainPasswordsAreProtectedAtTheFirstRead()
    {
        const QJsonObject plain{
            {"users", QJsonArray{QJsonObject{{"user", "admin"}, {"password", "s3cret"}},
                                 QJsonObject{{"user", "op"}, {"password", "other pass"}}}}};
        const QString path = box->dataFile("users.json");
        QVERIFY(StorageSandbox::write(path, QJsonDocument(plain).toJson()));
        // The first read returns the plain passwords but rewrites the file so that each one
        // becomes a protected object.
        QCOMPARE(JsonManager::readJsonFile(path), plain);
        const QByteArray rewritten = StorageSandbox::read(path);
        QVERIFY(!rewritten.contains("s3cret"));
        QVERIFY(!rewritten.contains("other pass"));
        for (const QJsonValue &user : parse(rewritten).value("users").toArray())
            QCOMPARE(user.toObject().value("password").toObject().value("format").toString(),
                     QString("sodium-v1"));
        // Already protected: read as plain, file left as it is.
        QCOMPARE(JsonManager::readJsonFile(path), plain);
        // The second read finds only protected passwords and does not write the file.
        QCOMPARE(StorageSandbox::read(path), rewritten);
        QVERIFY(box->notifier.messages.isEmpty());
    }

    // The pages' reading of users writes the file only when asked to protect
    // plain passwords.
    void readUsersWritesOnlyWhenAsked()
    {
        const QString path = box->dataFile("users.json");
        const QByteArray plain = QJsonDocument(usersWith("s3cret")).toJson();
        QVERIFY(StorageSandbox::write(path, plain));
        const QVector<UserInfo> admin{{"admin", "s3cret"}};
        // Keep returns the users and leaves the plain password on disk; Protect returns the same
        // users and rewrites the file.
        QCOMPARE(JsonManager::readUsers(JsonManager::PlainPasswords::Keep), admin);
        QCOMPARE(StorageSandbox::read(path), plain);
        QCOMPARE(JsonManager::readUsers(JsonManager::PlainPasswords::Protect), admin);
        QVERIFY(!StorageSandbox::read(path).contains("s3cret"));
        QCOMPARE(JsonManager::readUsers(JsonManager::PlainPasswords::Keep), admin);

        // writeUsers() protects each password before writing.
        QVERIFY(JsonManager::writeUsers({{"op", "o pass"}}));
        QVERIFY(!StorageSandbox::read(path).contains("o pass"));
        QCOMPARE(JsonManager::readUsers(JsonManager::PlainPasswords::Keep),
                 (QVector<UserInfo>{{"op", "o pass"}}));
        QVERIFY(box->notifier.messages.isEmpty());

        QVERIFY(StorageSandbox::write(path, "{\"users\": 1}"));
        // A "users" member that is not an array gives no users and the decrypt message.
        QVERIFY(JsonManager::readUsers(JsonManager::PlainPasswords::Protect).isEmpty());
        QCOMPARE(box->notifier.messages,
                 QStringList{"Unable to decrypt user passwords. The users file was not changed."});
    }

    void writingUsersProtectsEveryPassword()
    {
        const QJsonObject users = usersWith("pa55");
        // Writing the users file protects every password; reading it back returns the original
        // plain object.
        QVERIFY(JsonManager::writeJsonFile("users", users));
        QVERIFY(!StorageSandbox::read(box->dataFile("users.json")).contains("pa55"));
        QCOMPARE(JsonManager::readJsonFile(box->dataFile("users.json")), users);

        const QByteArray before = StorageSandbox::read(box->dataFile("users.json"));
        // A numeric password or a "users" member that is an object fails the whole write with one
        // message each, and the earlier file stays.
        QVERIFY(!JsonManager::writeJsonFile("users", usersWith(42)));
        QVERIFY(!JsonManager::writeJsonFile("users", QJsonObject{{"users", QJsonObject()}}));
        QCOMPARE(box->notifier.messages,
                 (QStringList{"Unable to encrypt user passwords. The users file was not changed.",
                              "Unable to encrypt user passwords. The users file was not changed."}));
        QCOMPARE(StorageSandbox::read(box->dataFile("users.json")), before);
    }

    void protectionFailureKeepsTheUsersFile()
    {
        const QByteArray plainFile = QJsonDocument(usersWith("plain")).toJson();
        QVERIFY(StorageSandbox::write(box->dataFile("users.json"), plainFile));
        // The key folder cannot be made: a plain file stands in its way.
        QVERIFY(StorageSandbox::write(box->path() + "/keys", "not a folder"));
        // The plain passwords must be protected on this first read, which cannot happen, so the
        // read returns empty, shows one message and keeps the file.
        QVERIFY(JsonManager::readJsonFile(box->dataFile("users.json")).isEmpty());
        QCOMPARE(box->notifier.messages,
                 QStringList{"Unable to encrypt user passwords. The users file was not changed."});
        // The log line gives the protection's numeric code, here 1, followed by its error text.
        QVERIFY(log->contains("User password encryption failed: 1 (master key file", "logger",
                              spdlog::level::err));
        QCOMPARE(StorageSandbox::read(box->dataFile("users.json")), plainFile);
    }

    // A DC-09 key that cannot be protected is not written as an empty value:
    // the save fails and the old file stays.
    void configWithUnprotectableKeyIsNotWritten()
    {
        const QByteArray before = "{\"config\": []}";
        // A plain file at the sandbox's "keys" path blocks the key folder, so no session key can
        // be protected and stored.
        QVERIFY(StorageSandbox::write(box->dataFile("config.json"), before));
        QVERIFY(StorageSandbox::write(box->path() + "/keys", "not a folder"));
        const QJsonObject config{
            {"config",
             QJsonArray{QJsonObject{
                 {"session", ""},
                 {"inputs", QJsonArray{QJsonObject{{"session", "00112233445566778899AABBCCDDEEFF"}}}}}}}};
        // The non-empty nested "session" value cannot be protected, so the whole save fails; the
        // empty top-level value alone would not need the key.
        QVERIFY(!JsonManager::writeJsonFile("config", config));
        QCOMPARE(StorageSandbox::read(box->dataFile("config.json")), before);
        QCOMPARE(box->notifier.messages, QStringList{"An error occurred while saving the json file"});
        QVERIFY(log->contains("Session key encryption failed", "logger", spdlog::level::err));
        QVERIFY(log->contains("config.json is not saved: a \"session\" value could not be protected",
                              "logger", spdlog::level::err));
    }

    void damagedProtectedPasswordsFailTheRead_data()
    {
        // Each row names one kind of damage and the decryption log prefix expected, or none; only
        // damage that reaches real decryption logs anything.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("logged");
        QTest::newRow("blank in data") << "space" << QString();
        QTest::newRow("padding missing") << "unpadded" << QString();
        QTest::newRow("data not a string") << "number" << QString();
        QTest::newRow("windows tag") << "dpapi" << QString();
        QTest::newRow("other account") << "foreign" << QString("User password decryption failed: 4 (");
        QTest::newRow("flipped byte") << "flip" << QString("User password decryption failed: 5 (");
        QTest::newRow("password is a number") << "type" << QString();
        QTest::newRow("users not an array") << "users" << QString();
        QTest::newRow("user not an object") << "element" << QString();
    }
    void damagedProtectedPasswordsFailTheRead()
    {
        QFETCH(QString, damage);
        QFETCH(QString, logged);
        QJsonObject password;
        // Seven bytes make a blob whose Base64 ends in padding.
        QVERIFY(JsonManager::protectPassword("secret1", &password));
        QString data = password.value("data").toString();
        QJsonObject users;
        // The first four kinds of damage, and the wrong-shape rows, are rejected before
        // decryption, with nothing logged.
        if (damage == "space") {
            password.insert("data", data + " ");
        } else if (damage == "unpadded") {
            QVERIFY(data.endsWith('='));
            while (data.endsWith('='))
                data.chop(1);
            password.insert("data", data);
        } else if (damage == "number") {
            password.insert("data", 12);
        } else if (damage == "dpapi") {
            password.insert("format", "dpapi-v1");
        } else if (damage == "foreign") {
            SodiumDataProtection other(box->path() + "/elsewhere");
            // With another folder's protection installed, the password is sealed under a different
            // key; the sandbox's protection is restored before the read.
            DataProtection::install(&other);
            QVERIFY(JsonManager::protectPassword("secret", &password));
            DataProtection::install(&box->protection);
        } else if (damage == "flip") {
            QByteArray blob = QByteArray::fromBase64(data.toLatin1());
            // XOR with 0x40 on the last byte keeps the length and valid Base64 but changes the
            // sealed data, which gives code 5.
            blob[blob.size() - 1] = char(blob.at(blob.size() - 1) ^ 0x40);
            password.insert("data", QString::fromLatin1(blob.toBase64()));
        }
        if (damage == "type")
            users = usersWith(7);
        else if (damage == "users")
            users = QJsonObject{{"users", "admin"}};
        else if (damage == "element")
            users = QJsonObject{{"users", QJsonArray{"admin"}}};
        else
            users = usersWith(password);

        const QByteArray file = QJsonDocument(users).toJson();
        QVERIFY(StorageSandbox::write(box->dataFile("users.json"), file));
        // Any damage fails the whole read with an empty result and leaves the file unchanged.
        QVERIFY(JsonManager::readJsonFile(box->dataFile("users.json")).isEmpty());
        QCOMPARE(box->notifier.messages,
                 QStringList{"Unable to decrypt user passwords. The users file was not changed."});
        QCOMPARE(StorageSandbox::read(box->dataFile("users.json")), file);
        if (logged.isEmpty())
            QVERIFY2(!log->contains("decryption failed"), qPrintable(log->dump()));
        else
            QVERIFY2(log->contains(logged, "logger", spdlog::level::err), qPrintable(log->dump()));
    }

    // ---- "session" values ----

    void sessionValuesKnownAnswer_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("stored");
        // Made with: openssl enc -aes-128-cbc -K 000102...0f -iv 0 | base64
        QTest::newRow("32 digits, full pad block")
            << "0123456789ABCDEF0123456789ABCDEF"
            << "enc:pborYoDUM7zP5qBGHLiMTscYKyGjeIAwHKeaAdx9bT3056xvaUdDeH/G1vThvTl/";
        // 32 bytes of text gain a full 16-byte padding block, making 48 bytes and 64 Base64
        // characters; one byte pads to 16 bytes, which is 24 characters ending in "==".
        QTest::newRow("one byte") << "A"
                                  << "enc:3MxvKwQqsWWqt+zup3wZbA==";
        // An empty value is stored empty, with no prefix.
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void sessionValuesKnownAnswer()
    {
        QFETCH(QString, plain);
        QFETCH(QString, stored);
        // A fixed 16-byte key, so the stored text can be compared with a known answer.
        InstallationSecrets::setSessionKey(QByteArray::fromHex("009e604a6e419cd6a010ed980eea3d8a"));
        QCOMPARE(JsonManager::protectSessionValue(plain), stored);
        QCOMPARE(JsonManager::unprotectSessionValue(stored), plain);
        // Already protected values are not protected twice.
        QCOMPARE(JsonManager::protectSessionValue(stored), stored);
    }

    void sessionValuesAreProtectedAtAnyDepth()
    {
        const QString key = "00112233445566778899AABBCCDDEEFF";
        const QJsonObject config{
            {"config", QJsonArray{QJsonObject{
                           {"session", key},
                           {"extra", "1,3,1,0,0,0,6,0"},
                           {"inputs", QJsonArray{QJsonObject{{"session", "FFEEDDCCBBAA99887766554433221100"}},
                                                 QJsonObject{{"session", ""}}, QJsonObject{{"session", 5}}}},
                       }}}};
        QVERIFY(JsonManager::writeJsonFile("config", config));
        const QByteArray onDisk = StorageSandbox::read(box->dataFile("config.json"));
        QVERIFY(!onDisk.contains(key.toLatin1()));
        QVERIFY(!onDisk.contains("FFEEDDCCBBAA"));
        const QJsonObject relayer = parse(onDisk).value("config").toArray().at(0).toObject();
        QVERIFY(relayer.value("session").toString().startsWith("enc:"));
        const QJsonArray inputs = relayer.value("inputs").toArray();
        QVERIFY(inputs.at(0).toObject().value("session").toString().startsWith("enc:"));
        QCOMPARE(inputs.at(1).toObject().value("session").toString(), QString());
        QCOMPARE(inputs.at(2).toObject().value("session").toInt(), 5);
        QCOMPARE(JsonManager::readJsonFile(box->dataFile("config.json")), config);
        // Other files keep "session" members as they are.
        QVERIFY(JsonManager::writeJsonFile("notes", config));
        QVERIFY(StorageSandbox::read(box->dataFile("notes.json")).contains(key.toLatin1()));
    }

    void badSessionValuesReadEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("logged");
        // A value without the exact lower-case "enc:" prefix is returned as it is, and nothing is
        // logged.
        QTest::newRow("hand-written plain text") << "00112233445566778899AABBCCDDEEFF"
                                                 << "00112233445566778899AABBCCDDEEFF" << QString();
        QTest::newRow("prefix in other case") << "ENC:abc"
                                              << "ENC:abc" << QString();
        // Twenty Base64 characters decode to 15 bytes, which is not a whole 16-byte block, so this
        // is an invalid format.
        QTest::newRow("15 bytes") << "enc:AAAAAAAAAAAAAAAAAAAA"
                                  << ""
                                  << "Session key has invalid format";
        // The prefix alone decodes to zero bytes, which is also an invalid format.
        QTest::newRow("nothing after prefix") << "enc:"
                                              << ""
                                              << "Session key has invalid format";
        // "A" under the key ffeedd...00 read with 000102...0f.
        QTest::newRow("other key") << "enc:IhRE4caTEkibvKYcXjWXjQ=="
                                   << ""
                                   << "Session key has invalid padding";
    }
    void badSessionValuesReadEmpty()
    {
        QFETCH(QString, stored);
        QFETCH(QString, result);
        QFETCH(QString, logged);
        InstallationSecrets::setSessionKey(QByteArray::fromHex("009e604a6e419cd6a010ed980eea3d8a"));
        QCOMPARE(JsonManager::unprotectSessionValue(stored), result);
        if (logged.isEmpty())
            QVERIFY(log->lines().empty());
        else
            QVERIFY2(log->contains(logged, "logger", spdlog::level::err), qPrintable(log->dump()));
    }

    void sessionKeyIsMadeOnceAndKeptProtected()
    {
        // No session key is stored until the first value is protected.
        QVERIFY(!AppSettings::store().contains(InstallationSecrets::sessionKeySetting));
        const QString stored = JsonManager::protectSessionValue("00112233445566778899AABBCCDDEEFF");
        QVERIFY(stored.startsWith("enc:"));
        const QString setting = AppSettings::store().value(InstallationSecrets::sessionKeySetting).toString();
        // The key is created on demand and stored in the setting as a protected JSON object; the
        // 16 raw bytes appear there neither as hex nor as Base64.
        QCOMPARE(parse(setting.toUtf8()).value("format").toString(), QString("sodium-v1"));
        const QByteArray key = InstallationSecrets::sessionKey();
        QCOMPARE(key.size(), 16);
        QVERIFY(!setting.contains(QString::fromLatin1(key.toHex())));
        QVERIFY(!setting.contains(QString::fromLatin1(key.toBase64())));

        // A later run finds the same key.
        InstallationSecrets::forgetSessionKey();
        QCOMPARE(JsonManager::unprotectSessionValue(stored), QString("00112233445566778899AABBCCDDEEFF"));
        QCOMPARE(AppSettings::store().value(InstallationSecrets::sessionKeySetting).toString(), setting);

        // The environment may name the key explicitly.
        InstallationSecrets::forgetSessionKey();
        qputenv(InstallationSecrets::sessionKeyVariable, "009e604a6e419cd6a010ed980eea3d8a");
        // The variable wins over the stored key: with it, "A" gives the same known answer as in
        // sessionValuesKnownAnswer.
        QCOMPARE(JsonManager::protectSessionValue("A"), QString("enc:3MxvKwQqsWWqt+zup3wZbA=="));
        qputenv(InstallationSecrets::sessionKeyVariable, "not hex");
        InstallationSecrets::forgetSessionKey();
        // A malformed variable does not fall back to the stored key; protection returns an empty
        // string and logs why.
        QCOMPARE(JsonManager::protectSessionValue("A"), QString());
        QVERIFY(log->contains(
            "Session key encryption failed: RELAYER_SESSION_KEY must hold 32 hexadecimal digits"));
        // Unset and forgotten so that later tests start without either.
        qunsetenv(InstallationSecrets::sessionKeyVariable);
        InstallationSecrets::forgetSessionKey();
    }

    void unreadableStoredKeyIsNeverReplaced()
    {
        // Creates a session key and stores it under the sandbox's protection.
        const QString stored = JsonManager::protectSessionValue("A");
        const QString setting = AppSettings::store().value(InstallationSecrets::sessionKeySetting).toString();
        // Another account's master key: the stored key cannot be unprotected.
        SodiumDataProtection other(box->path() + "/other-account");
        // Installing another folder's protection and dropping the key in memory leaves the stored
        // key unreadable.
        DataProtection::install(&other);
        InstallationSecrets::forgetSessionKey();
        QCOMPARE(JsonManager::unprotectSessionValue(stored), QString());
        QVERIFY(log->contains("Session key decryption failed: the stored session key cannot be unprotected"));
        // Protection then fails as well, rather than making a new key, and the setting keeps its
        // old value, so values sealed under the old key can still be read once the right
        // protection is back.
        QCOMPARE(JsonManager::protectSessionValue("B"), QString());
        QVERIFY(log->contains("Session key encryption failed"));
        QCOMPARE(AppSettings::store().value(InstallationSecrets::sessionKeySetting).toString(), setting);
        // The sandbox's protection is installed again before the sandbox is destroyed.
        DataProtection::install(&box->protection);
    }

private:
    // Both are recreated by init() and released by cleanup(), the log first.
    std::unique_ptr<StorageSandbox> box;
    std::unique_ptr<LogCapture> log;
};

QTEST_GUILESS_MAIN(tst_JsonManager)
#include "tst_JsonManager.moc"
