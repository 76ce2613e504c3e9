/*
 * Tests that SafeFile::write replaces a file whole with mode 0600 under any umask, and replaces a
 * symbolic link at the name instead of writing through it. On failure it must report the problem
 * and leave no temporary file behind. The second test checks that the JsonFile, AccountsFile,
 * UsersFile and ProgramLog writers give the same results. init builds a fresh data folder and a
 * separate outside folder holding victim.txt at mode 0644. Each row sets up what stands at the
 * target name, writes, and then checks that the outside folder still holds only the unchanged
 * victim.txt.
 */
#include "storage/AccountsFile.h"
#include "storage/JsonFile.h"
#include "storage/ProgramLog.h"
#include "storage/SafeFile.h"
#include "storage/UsersFile.h"
#include "support/LogCapture.h"
#include "support/StorageSandbox.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The permission bits of a file (not of a link's target), -1 when missing.
int modeOf(const QString &path)
{
    // lstat, not stat, so a link reports its own mode rather than its target's.
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits, so a private regular file compares equal to 0600.
    return int(status.st_mode & 07777);
}

bool isLink(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Sets the umask for one test and puts it back.
class Umask
{
public:
    // ::umask returns the mask it replaces, which the destructor puts back, so the mask only lasts
    // as long as the object.
    explicit Umask(mode_t mask) : previous(::umask(mask)) {}
    ~Umask() { ::umask(previous); }

private:
    mode_t previous;
};

QStringList entries(const QString &folder)
{
    // Hidden entries are listed too, so a leftover dot-prefixed temporary file such as
    // ".accounts.json.*" shows up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QByteArray outsideText = "a file outside the data directory\n";
} // namespace

// Every file the programs write: whole or not at all, the owner's alone
// whatever the umask, and never through a link planted at its name.
class tst_SafeFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new QTemporaryDir per test destroys the previous one and its contents, so no row sees
        // another row's files.
        data = std::make_unique<QTemporaryDir>();
        outside = std::make_unique<QTemporaryDir>();
        QVERIFY(data->isValid() && outside->isValid());
        // The data folder is a subfolder, so the read-only row can lock it without touching the
        // temporary directory itself.
        folder = data->path() + "/data";
        QVERIFY(QDir().mkpath(folder));
        target = folder + "/accounts.json";
        outsideFile = outside->path() + "/victim.txt";
        // victim.txt gets fixed 0644 permissions independent of the umask; its bytes are compared
        // after every write to prove nothing went through a link.
        QVERIFY(StorageSandbox::write(outsideFile, outsideText));
        QVERIFY(QFile::setPermissions(outsideFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    void cleanup()
    {
        // Gives the owner write access back after the read-only-folder row.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void writeReplacesWholeAndPrivately_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("problem");
        // In problem, %1 stands for the folder at fault and %2 for the target; both are filled in
        // before the comparison.
        QTest::newRow("new file, umask 022") << 022 << "nothing" << true << "";
        QTest::newRow("new file, umask 000") << 0 << "nothing" << true << "";
        QTest::newRow("old file 0644, umask 022") << 022 << "file 0644" << true << "";
        QTest::newRow("old file 0666, umask 000") << 0 << "file 0666" << true << "";
        QTest::newRow("link to a file outside") << 022 << "link outside" << true << "";
        QTest::newRow("dangling link") << 022 << "dangling link" << true << "";
        // Only root can write into a folder with mode 0500, so this row is skipped under root.
        QTest::newRow("read-only folder")
            << 022 << "read-only folder" << false << "no temporary file can be made in %1: Permission denied";
        QTest::newRow("folder missing") << 022 << "folder missing" << false
                                        << "no temporary file can be made in %1: No such file or directory";
        QTest::newRow("a folder at the name")
            << 022 << "folder at the name" << false << "%2 cannot be replaced: Is a directory";
    }
    void writeReplacesWholeAndPrivately()
    {
        QFETCH(int, mask);
        QFETCH(QString, before);
        QFETCH(bool, written);
        QFETCH(QString, problem);
        // Only the low nine bits reach umask; the Umask object restores the old mask when the test
        // returns.
        Umask umask(mode_t(mask & 0777));
        QString folderAtFault = folder;
        if (before.startsWith("file ")) {
            QVERIFY(StorageSandbox::write(target, "old"));
            // The row name's tail is parsed in base 8, so "file 0644" gives mode 0644. chmod sets
            // the bits exactly, bypassing the umask.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(before.mid(5).toInt(nullptr, 8))) ==
                    0);
        } else if (before == "link outside") {
            QVERIFY(QFile::link(outsideFile, target));
        } else if (before == "dangling link") {
            QVERIFY(QFile::link(outside->path() + "/made-elsewhere.json", target));
        } else if (before == "read-only folder") {
            if (::geteuid() == 0)
                QSKIP("folder permissions do not stop root; the rows below cover a failed write");
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (before == "folder missing") {
            // The folder that fails is the missing "gone" folder, not the data folder, so it
            // replaces %1 in the expected problem.
            folderAtFault = folder + "/gone";
            // target is changed only for this row; init sets it again before the next one.
            target = folderAtFault + "/accounts.json";
        } else if (before == "folder at the name") {
            // mkpath on the file's own name leaves a directory standing where the file should go.
            QVERIFY(QDir().mkpath(target));
        }
        // The capture starts before the write, so the link warning it emits is caught.
        LogCapture log;

        const SafeFile::Result result = SafeFile::write(target, "{\"new\": true}\n");

        QCOMPARE(result.written, written);
        // For the missing-folder row, the expected text becomes "no temporary file can be made in
        // <folder>/gone: No such file or directory".
        QCOMPARE(result.problem, QString(problem).replace("%1", folderAtFault).replace("%2", target));
        // Nothing outside the data directory is written or made.
        QCOMPARE(StorageSandbox::read(outsideFile), outsideText);
        QCOMPARE(entries(outside->path()), QStringList{"victim.txt"});
        if (!written) {
            // No temporary file is left behind.
            QVERIFY2(!entries(folder).join(' ').contains(".accounts.json."),
                     qPrintable(entries(folder).join(' ')));
            return;
        }
        QVERIFY(!isLink(target));
        QCOMPARE(StorageSandbox::read(target), QByteArray("{\"new\": true}\n"));
        // Even an old file at 0666 written under umask 000 comes out 0600, so the old mode is
        // never kept.
        QCOMPARE(modeOf(target), 0600);
        // The one remaining entry proves the temporary file was renamed onto the target and not
        // left beside it.
        QCOMPARE(entries(folder), QStringList{"accounts.json"});
        const bool wasLink = before.contains("link");
        // replacedLink is set for both link rows, live and dangling, and for no other row.
        QCOMPARE(!result.replacedLink.isEmpty(), wasLink);
        QCOMPARE(log.contains("was a symbolic link to", "logger", spdlog::level::warn), wasLink);
    }

    // The store's writers all go through it: the files they make are the
    // owner's alone and a link at the name is replaced.
    void everyWriterOfTheStoreIsSafe_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("JSON file") << "json";
        QTest::newRow("new JSON file") << "create";
        QTest::newRow("accounts.json") << "accounts";
        QTest::newRow("users.json") << "users";
        QTest::newRow("program log") << "log";
    }
    void everyWriterOfTheStoreIsSafe()
    {
        QFETCH(QString, writer);
        StorageSandbox box;
        QVERIFY(QDir().mkpath(box.dataPath()));
        Umask umask(022);
        // The program log writes 10Mlogs.txt and UsersFile expects users.json; the other writers
        // take any name.
        const QString name = writer == "log" ? "10Mlogs.txt" : writer == "users" ? "users.json" : "file.json";
        const QString path = box.dataFile(name);
        // A new file may not be made through a dangling link; others replace a link to a file.
        QVERIFY(
            QFile::link(writer == "create" ? outside->path() + "/made-elsewhere.json" : outsideFile, path));

        if (writer == "json") {
            QVERIFY(JsonFile::write(path, QJsonObject{{"a", 1}}));
        } else if (writer == "create") {
            // create refuses the dangling link, leaves it in place and makes nothing in the
            // outside folder; once the link is removed, the same call succeeds.
            QVERIFY(!JsonFile::create(path, QJsonObject{{"a", 1}}));
            QVERIFY(isLink(path));
            QCOMPARE(entries(outside->path()), QStringList{"victim.txt"});
            QVERIFY(QFile::remove(path));
            QVERIFY(JsonFile::create(path, QJsonObject{{"a", 1}}));
        } else if (writer == "accounts") {
            AccountsFile::Content content;
            content.written = QDateTime::currentDateTimeUtc();
            QVERIFY(AccountsFile::write(path, content));
        } else if (writer == "users") {
            QCOMPARE(UsersFile::write(path, QVector<UserInfo>{UserInfo{"admin", "secret-password"}}),
                     UsersFile::WriteResult::Written);
        } else {
            // The default logger is saved and restored, and the program log dropped by name.
            // Otherwise the next create would meet a registered logger of the same name, which
            // spdlog rejects.
            const auto previous = spdlog::default_logger();
            // Small enough that a few lines rotate the file.
            QVERIFY(ProgramLog::create(box.dataPath(), nullptr, 200, 2));
            for (int i = 0; i < 10; ++i)
                spdlog::info("line {} of the program log", i);
            spdlog::default_logger()->flush();
            spdlog::drop(ProgramLog::loggerName);
            spdlog::set_default_logger(previous);
            // Both rotated copies must exist and be private, so the 200-byte limit has to rotate
            // the file at least twice in ten lines.
            QVERIFY(QFile::exists(box.dataFile("10Mlogs.1.txt")));
            QCOMPARE(modeOf(box.dataFile("10Mlogs.1.txt")), 0600);
            QCOMPARE(modeOf(box.dataFile("10Mlogs.2.txt")), 0600);
        }
        // These checks apply to every writer: the name now holds a private regular file with
        // content, and the outside folder is untouched.
        QVERIFY(!isLink(path));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(!StorageSandbox::read(path).isEmpty());
        QCOMPARE(StorageSandbox::read(outsideFile), outsideText);
        QCOMPARE(entries(outside->path()), QStringList{"victim.txt"});
    }

private:
    std::unique_ptr<QTemporaryDir> data;
    std::unique_ptr<QTemporaryDir> outside;
    QString folder;
    // Reset in init each test because the missing-folder row points it under a folder that does
    // not exist.
    QString target;
    QString outsideFile;
};

QTEST_GUILESS_MAIN(tst_SafeFile)
#include "tst_SafeFile.moc"
