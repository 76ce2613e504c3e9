/*
 * Exercises SodiumDataProtection, which seals secrets into blobs with a master key file kept in
 * one folder, along with the shared DataProtection::wipe helper. init() gives every test a fresh
 * temporary directory and points keyFolder two levels below it, so the first protect() call has to
 * create both folders and the key. The tests check the round trip and the permissions it sets on
 * the folder and key file. They also check the numbered codes returned through the code
 * out-parameter for foreign, damaged or malformed blobs, and that a key file with wrong modes or a
 * wrong size is refused and left untouched.
 */
#include "storage/platform/SodiumDataProtection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {
// Returns only the permission bits of path, so the result compares directly with 0700 or 0600; a
// path that stat cannot reach gives 0, which no check here expects.
mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file-type bits and the setuid, setgid and sticky bits, leaving the nine
    // read, write and execute bits.
    return st.st_mode & 0777;
}
} // namespace

class tst_DataProtection : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function, so each test starts from an empty temporary directory;
    // keyFolder is only a path string here, and nothing under it exists yet.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        keyFolder = dir->path() + "/account/keys";
    }

    void roundTripCreatesPrivateKeyFile()
    {
        SodiumDataProtection protection(keyFolder);
        QCOMPARE(protection.format(), QString("sodium-v1"));
        // Constructing the object alone creates no key file; the key first appears with protect().
        QVERIFY(!QFile::exists(protection.keyFilePath()));

        QByteArray blob;
        int code = -1;
        // Ten bytes, two of them outside ASCII, so the round trip is checked on raw bytes rather
        // than on plain text.
        const QByteArray secret = QByteArray("pass\xc3\xa9word", 10);
        QVERIFY(protection.protect(secret, &blob, &code));
        QCOMPARE(code, 0);
        // The blob must not contain the secret's bytes anywhere.
        QVERIFY(!blob.contains(secret));
        // The first protect() created both folders and the key file, with owner-only modes on the
        // folder and the file.
        QCOMPARE(modeOf(keyFolder), mode_t(0700));
        QCOMPARE(modeOf(protection.keyFilePath()), mode_t(0600));
        // The key file holds exactly keySize bytes of raw key.
        QCOMPARE(QFileInfo(protection.keyFilePath()).size(), qint64(SodiumDataProtection::keySize));

        QByteArray plain;
        QVERIFY(protection.unprotect(blob, &plain, &code));
        QCOMPARE(plain, secret);

        // A fresh nonce each time, and a second object reuses the same key file.
        QByteArray again;
        QVERIFY(protection.protect(secret, &again, &code));
        QVERIFY(again != blob);
        SodiumDataProtection sameAccount(keyFolder);
        QVERIFY(sameAccount.unprotect(again, &plain, &code));
        QCOMPARE(plain, secret);

        // Empty secrets are secrets too.
        QVERIFY(protection.protect(QByteArray(), &blob, &code));
        QVERIFY(protection.unprotect(blob, &plain, &code));
        QVERIFY(plain.isEmpty());
    }

    // A blob from elsewhere, read where no master key exists yet, fails
    // without making one: a new key could never open it.
    void unprotectNeverMakesAKey()
    {
        // The other object has its own folder, so its blob is sealed under a different master key.
        SodiumDataProtection other(dir->path() + "/other/keys");
        QByteArray blob;
        int code = -1;
        QVERIFY(other.protect("secret value", &blob, &code));

        SodiumDataProtection reader(keyFolder);
        QByteArray plain = "untouched";
        // The reader's folder has no key, so this unprotect fails with KeyUnavailable, leaves
        // plain untouched, and creates neither a key file nor the folder.
        QVERIFY(!reader.unprotect(blob, &plain, &code));
        QCOMPARE(code, int(SodiumDataProtection::KeyUnavailable));
        QCOMPARE(plain, QByteArray("untouched"));
        QVERIFY(!QFile::exists(reader.keyFilePath()));
        QVERIFY(!QFileInfo::exists(keyFolder));
    }

    // Each row names a change made to a valid blob and the code that unprotect() must then return.
    void foreignAndDamagedBlobsFail_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("error");
        QTest::newRow("other account") << "other" << int(SodiumDataProtection::OtherKey);
        QTest::newRow("flipped ciphertext byte") << "flip" << int(SodiumDataProtection::Damaged);
        QTest::newRow("cut short") << "cut" << int(SodiumDataProtection::Damaged);
        QTest::newRow("not a blob") << "garbage" << int(SodiumDataProtection::BadBlob);
        QTest::newRow("empty") << "empty" << int(SodiumDataProtection::BadBlob);
    }
    void foreignAndDamagedBlobsFail()
    {
        QFETCH(QString, change);
        QFETCH(int, error);
        SodiumDataProtection mine(keyFolder);
        QByteArray blob;
        int code = 0;
        QVERIFY(mine.protect("secret value", &blob, &code));

        // The reader is a second object on the same, already keyed folder, so any failure below
        // comes from the blob and not from the key.
        SodiumDataProtection reader(keyFolder);
        // This row replaces the blob with one sealed in another folder, which must give OtherKey
        // rather than Damaged.
        if (change == "other") {
            SodiumDataProtection other(dir->path() + "/other/keys");
            QVERIFY(other.protect("secret value", &blob, &code));
        } else if (change == "flip") {
            // Flips one bit in the byte 20 positions from the end; the length is unchanged, and
            // the result must be Damaged, not BadBlob.
            blob[blob.size() - 20] = char(blob.at(blob.size() - 20) ^ 0x01);
        } else if (change == "cut") {
            // Losing the final byte must also give Damaged, not BadBlob.
            blob.chop(1);
        } else if (change == "garbage") {
            // Eighty bytes of 'x' and, in the last row, an empty array are not recognised as blobs
            // at all, so both give BadBlob.
            blob = QByteArray(80, 'x');
        } else {
            blob.clear();
        }
        QByteArray plain = "untouched";
        QVERIFY(!reader.unprotect(blob, &plain, &code));
        QCOMPARE(code, error);
        QCOMPARE(plain, QByteArray("untouched"));
        // The error text must begin with the decimal code followed by " (", which lets log lines
        // lead with the number.
        QVERIFY(reader.errorText(code).startsWith(QString::number(error) + " ("));
    }

    // Each row gives a key file's mode, its folder's mode, its content, and the code protect()
    // must give for it.
    void unsafeOrBrokenKeyFileIsRefusedNotReplaced_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("error");
        // The first two rows use content of the length the other rows treat as valid, so
        // KeyInsecure can come only from the modes.
        QTest::newRow("file readable by group")
            << 0640 << 0700 << QByteArray(32, 'k') << int(SodiumDataProtection::KeyInsecure);
        QTest::newRow("folder open to others")
            << 0600 << 0755 << QByteArray(32, 'k') << int(SodiumDataProtection::KeyInsecure);
        // With correct modes, a key of 31 bytes or of zero bytes gives KeyUnavailable.
        QTest::newRow("wrong size") << 0600 << 0700 << QByteArray(31, 'k')
                                    << int(SodiumDataProtection::KeyUnavailable);
        QTest::newRow("zero bytes") << 0600 << 0700 << QByteArray()
                                    << int(SodiumDataProtection::KeyUnavailable);
    }
    void unsafeOrBrokenKeyFileIsRefusedNotReplaced()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QByteArray, content);
        QFETCH(int, error);
        SodiumDataProtection protection(keyFolder);
        // The key file is made by hand before any protect(), so the object must take this file
        // instead of creating its own.
        QVERIFY(QDir().mkpath(keyFolder));
        QFile key(protection.keyFilePath());
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(content);
        key.close();
        // The modes are set with chmod after writing, so the process umask cannot alter them.
        QCOMPARE(::chmod(QFile::encodeName(key.fileName()).constData(), mode_t(fileMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(keyFolder).constData(), mode_t(folderMode)), 0);

        QByteArray blob;
        int code = 0;
        // protect() fails, and the following read shows the content is unchanged: a bad key is
        // refused, never rewritten.
        QVERIFY(!protection.protect("secret", &blob, &code));
        QCOMPARE(code, error);
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll(), content);
    }

    void unusableKeyFolderFails()
    {
        // A plain file where the folder should be.
        QFile blocker(dir->path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The key folder would have to be created under a plain file, which cannot succeed.
        SodiumDataProtection protection(blocker.fileName() + "/keys");
        QByteArray blob;
        int code = 0;
        QVERIFY(!protection.protect("secret", &blob, &code));
        // This gives the same code that a missing key gives on reading.
        QCOMPARE(code, int(SodiumDataProtection::KeyUnavailable));
    }

    void defaultKeyFolderIsPerUserOutsideTheDataDirectory()
    {
        const QString folder = SodiumDataProtection::defaultKeyFolder();
        // The folder is built from XDG_DATA_HOME, ends in a fixed two-part suffix, and lies
        // outside the application's data directory.
        QVERIFY(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QVERIFY(folder.endsWith("/Vantor/protection"));
        QVERIFY(!folder.contains("/Relayer"));
    }

    void wipeZeroesTheCallersBytes()
    {
        QByteArray secret("top secret");
        QByteArray copy = secret; // shared: the copy must survive
        // QByteArray copies share one buffer, so wipe must detach secret before zeroing it;
        // zeroing the shared bytes in place would also erase copy.
        DataProtection::wipe(secret);
        QVERIFY(secret.isEmpty());
        QCOMPARE(copy, QByteArray("top secret"));
    }

private:
    // Held through unique_ptr so that init() can replace it before each test; destroying the old
    // QTemporaryDir removes its contents.
    std::unique_ptr<QTemporaryDir> dir;
    // Recomputed by init() from the new temporary path.
    QString keyFolder;
};

QTEST_GUILESS_MAIN(tst_DataProtection)
#include "tst_DataProtection.moc"
