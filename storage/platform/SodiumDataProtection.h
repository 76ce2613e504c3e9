#pragma once

#include "storage/platform/DataProtection.h"

// Per-user data protection for systems without DPAPI, built on libsodium.
//
// A 32-byte master key is made from the system's random source the first time
// something is protected (unprotecting never makes one: a new key opens no
// blob) and kept in "master.key" (mode 0600) inside a folder of mode 0700 that
// belongs to the user, outside the program's data directory. A blob
// is "RLP1", a 16-byte key id, a 24-byte nonce and the XChaCha20-Poly1305
// ciphertext with its tag; the magic and the key id are authenticated too.
// Another account or machine has another master key, so its blobs fail with
// OtherKey; a changed byte fails with Damaged. A key file that exists but is
// unreadable, of the wrong size or open to others is never replaced: doing so
// would lose every secret protected with it.
class SodiumDataProtection : public DataProtection
{
public:
    enum Error
    {
        KeyUnavailable = 1,
        KeyInsecure = 2,
        BadBlob = 3,
        OtherKey = 4,
        Damaged = 5,
        LibraryFailed = 6,
    };

    // An empty folder means defaultKeyFolder(), looked up at each call.
    explicit SodiumDataProtection(const QString &keyFolder = QString());

    QString format() const override;
    bool protect(const QByteArray &plain, QByteArray *blob, int *errorCode) override;
    bool unprotect(const QByteArray &blob, QByteArray *plain, int *errorCode) override;
    QString errorText(int errorCode) const override;

    // $XDG_DATA_HOME/Vantor/protection (normally ~/.local/share/Vantor/protection).
    static QString defaultKeyFolder();
    QString keyFilePath() const;

    static constexpr int keySize = 32;

private:
    enum class KeyFile
    {
        CreateWhenMissing,
        MustExist,
    };
    bool loadKey(unsigned char *key, int *errorCode, KeyFile keyFile) const;
    bool createKey() const;
    QString folder() const;

    QString fixedFolder;
};
