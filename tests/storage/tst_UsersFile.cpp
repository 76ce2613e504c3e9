/*
 * Tests how UsersFile::read classifies each kind of users.json content without ever changing the
 * file or notifying anyone. It also checks that writes protect passwords and that a failed
 * protection or replacement leaves the old file as it was. init gives each test a fresh
 * StorageSandbox with its data folder made. Some tests reset and rebuild the sandbox partway
 * through so a later case starts from a different layout, such as a plain file named keys at the
 * sandbox root that keeps the key folder from being made. The last test shows that UsersFile only
 * returns a result, while JsonManager::createFirstUser turns the same failure into notifier
 * messages.
 */
#include "storage/JsonManager.h"
#include "storage/UsersFile.h"
#include "support/StorageSandbox.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Needed so a UsersFile::Status can be a QTest data column.
Q_DECLARE_METATYPE(UsersFile::Status)

namespace {
// Builds a file with one admin user whose password can be any JSON value, so rows can vary its
// type.
QByteArray usersText(const QJsonValue &password)
{
    return QJsonDocument(
               QJsonObject{{"users", QJsonArray{QJsonObject{{"user", "admin"}, {"password", password}}}}})
        .toJson();
}
} // namespace

// users.json read without a side effect and written with protected passwords.
class tst_UsersFile : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        box = std::make_unique<StorageSandbox>();
        QVERIFY(box->isValid());
        QVERIFY(QDir().mkpath(box->dataPath()));
    }
    // Destroying the sandbox removes its files before the next test's init.
    void cleanup() { box.reset(); }

    void read_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content"); // "PROTECTED": admin with "pw" protected
        QTest::addColumn<UsersFile::Status>("status");
        QTest::addColumn<QVector<UserInfo>>("users");
        QTest::addColumn<bool>("plainPasswords");
        using S = UsersFile::Status;
        const QVector<UserInfo> admin{{"admin", "pw"}};
        QTest::newRow("protected") << true << QByteArray("PROTECTED") << S::Read << admin << false;
        // A plain-text password is still read, but flagged through plainPasswords.
        QTest::newRow("plain password of an older file")
            << true << usersText("pw") << S::Read << admin << true;
        QTest::newRow("nobody") << true << QByteArray(R"({"users": []})") << S::Read << QVector<UserInfo>()
                                << false;
        QTest::newRow("missing") << false << QByteArray() << S::Missing << QVector<UserInfo>() << false;
        // An existing zero-byte file is Empty, which, like Read, carries no problem text.
        QTest::newRow("zero bytes") << true << QByteArray() << S::Empty << QVector<UserInfo>() << false;
        QTest::newRow("not JSON") << true << QByteArray(R"({"users": [)") << S::Unreadable
                                  << QVector<UserInfo>() << false;
        // JSON that parses but is not an object is Unreadable, not NotUsers.
        QTest::newRow("top level array")
            << true << QByteArray("[]") << S::Unreadable << QVector<UserInfo>() << false;
        QTest::newRow("no users array")
            << true << QByteArray(R"({"users": {}})") << S::NotUsers << QVector<UserInfo>() << false;
        QTest::newRow("password of no known form")
            << true << usersText(42) << S::NotUsers << QVector<UserInfo>() << false;
        // A password object that cannot be decrypted makes the whole file NotUsers, not a user
        // with a wrong password.
        QTest::newRow("password that cannot be decrypted")
            << true << usersText(QJsonObject{{"format", "sodium-v1"}, {"data", "AAAA"}}) << S::NotUsers
            << QVector<UserInfo>() << false;
    }
    void read()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(UsersFile::Status, status);
        QFETCH(QVector<UserInfo>, users);
        QFETCH(bool, plainPasswords);
        const QString path = UsersFile::path(box->dataPath());
        QCOMPARE(path, box->dataFile("users.json"));
        // The placeholder is replaced by the bytes UsersFile really wrote, so the later byte
        // comparison is exact.
        if (content == "PROTECTED") {
            QCOMPARE(UsersFile::write(path, QVector<UserInfo>{{"admin", "pw"}}),
                     UsersFile::WriteResult::Written);
            content = StorageSandbox::read(path);
            // The quoted plain password must not appear in the protected file.
            QVERIFY(!content.contains("\"pw\""));
        } else if (exists) {
            QVERIFY(StorageSandbox::write(path, content));
        }
        const UsersFile::Result result = UsersFile::read(path);
        QCOMPARE(result.status, status);
        QCOMPARE(result.users, users);
        QCOMPARE(result.plainPasswords, plainPasswords);
        // Every failing status carries a problem text; Read and Empty carry none.
        QCOMPARE(result.problem.isEmpty(),
                 status == UsersFile::Status::Read || status == UsersFile::Status::Empty);
        // Reading never writes, not even to protect a plain password.
        QCOMPARE(StorageSandbox::read(path), content);
        // Reading a missing file must not create it.
        QCOMPARE(QFileInfo::exists(path), exists);
        // Storage reports through its results only; the notifier stays silent.
        QVERIFY(box->notifier.messages.isEmpty());
    }

    // The caller that wants plain passwords off the disk writes the users back.
    void writingProtectsPlainPasswords()
    {
        const QString path = UsersFile::path(box->dataPath());
        QVERIFY(StorageSandbox::write(path, usersText("s3cret")));
        const UsersFile::Result plain = UsersFile::read(path);
        QVERIFY(plain.plainPasswords);
        // The object read back from the old file is written as it is; write protects its plain
        // password on the way.
        QCOMPARE(UsersFile::write(path, plain.object), UsersFile::WriteResult::Written);
        QVERIFY(!StorageSandbox::read(path).contains("s3cret"));
        const UsersFile::Result again = UsersFile::read(path);
        QCOMPARE(again.status, UsersFile::Status::Read);
        QVERIFY(!again.plainPasswords);
        // Reading again decrypts the password to its original text and no longer flags it as
        // plain.
        QCOMPARE(again.users, (QVector<UserInfo>{{"admin", "s3cret"}}));
    }

    // Nothing is written when a password cannot be protected or the object
    // holds no users; the old file stays.
    void failedWritesKeepTheFile()
    {
        const QString path = UsersFile::path(box->dataPath());
        QCOMPARE(UsersFile::write(path, QVector<UserInfo>{{"admin", "pw"}}), UsersFile::WriteResult::Written);
        const QByteArray before = StorageSandbox::read(path);
        // A users value that is an object instead of an array gives NotProtected, and the old
        // bytes stay.
        QCOMPARE(UsersFile::write(path, QJsonObject{{"users", QJsonObject()}}),
                 UsersFile::WriteResult::NotProtected);
        QCOMPARE(StorageSandbox::read(path), before);

        // The key folder cannot be made: a plain file stands in its way.
        box.reset();
        box = std::make_unique<StorageSandbox>();
        // The key folder sits at the sandbox root beside the data folder, so a plain file named
        // keys blocks it.
        QVERIFY(StorageSandbox::write(box->path() + "/keys", "not a folder"));
        const QString other = UsersFile::path(box->dataPath());
        QVERIFY(StorageSandbox::write(other, usersText("plain")));
        QCOMPARE(UsersFile::write(other, QVector<UserInfo>{{"admin", "new"}}),
                 UsersFile::WriteResult::NotProtected);
        QCOMPARE(StorageSandbox::read(other), usersText("plain"));

        // A folder in the file's place cannot be replaced.
        box.reset();
        box = std::make_unique<StorageSandbox>();
        QVERIFY(QDir().mkpath(box->dataFile("users.json")));
        // Here protection succeeds but the replacement fails, which is NotWritten rather than
        // NotProtected.
        QCOMPARE(UsersFile::write(UsersFile::path(box->dataPath()), QVector<UserInfo>{{"admin", "pw"}}),
                 UsersFile::WriteResult::NotWritten);
    }

    // The first user's password never reaches the disk unprotected. Storage
    // says what failed; only JsonManager turns it into boxes.
    void firstUserIsWrittenProtectedOrNotAtAll()
    {
        const QString path = UsersFile::path(box->dataPath());
        // A file that does not exist yet counts as listing no user.
        QVERIFY(UsersFile::listsNoUser(path));
        QCOMPARE(UsersFile::writeFirstUser(path, "chief", "first pass"), UsersFile::WriteResult::Written);
        QVERIFY(!StorageSandbox::read(path).contains("first pass"));
        QCOMPARE(UsersFile::read(path).users, (QVector<UserInfo>{{"chief", "first pass"}}));
        QVERIFY(!UsersFile::listsNoUser(path));

        box.reset();
        box = std::make_unique<StorageSandbox>();
        QVERIFY(StorageSandbox::write(box->path() + "/keys", "not a folder"));
        const QString other = UsersFile::path(box->dataPath());
        // Without a key folder, the first user is not written at all and no file is created.
        QCOMPARE(UsersFile::writeFirstUser(other, "chief", "first pass"),
                 UsersFile::WriteResult::NotProtected);
        QVERIFY(!QFileInfo::exists(other));
        // writeFirstUser itself sends no message; only JsonManager::createFirstUser adds the two
        // messages below, in this order.
        QVERIFY(box->notifier.messages.isEmpty());
        QVERIFY(!JsonManager::createFirstUser("chief", "first pass"));
        QVERIFY(!QFileInfo::exists(other));
        QCOMPARE(box->notifier.messages,
                 (QStringList{"Unable to encrypt user passwords. The users file was not changed.",
                              "An error occurred while creating the file users"}));
    }

private:
    std::unique_ptr<StorageSandbox> box;
};

QTEST_GUILESS_MAIN(tst_UsersFile)
#include "tst_UsersFile.moc"
