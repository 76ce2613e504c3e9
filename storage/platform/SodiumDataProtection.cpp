/*
 * Implements DataProtection with a per-user libsodium master key kept in a private key file.
 * protect() loads the key, creating it through createKey when missing, and seals the data with
 * XChaCha20-Poly1305 behind a header of magic, key id and nonce. unprotect() checks the header,
 * loads an existing key only, compares key ids and then decrypts. loadKey opens and vets the key
 * file for both paths, and each path zeroes the key buffer on the stack once it is done with it.
 */
#include "storage/platform/SodiumDataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char magic[4] = {'R', 'L', 'P', '1'};
constexpr int keyIdSize = 16;
constexpr int headerSize = int(sizeof magic) + keyIdSize + int(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
constexpr char keyIdContext[] = "relayer master key id";

void keyId(const unsigned char *key, unsigned char *id)
{
    // A keyed BLAKE2b hash of a fixed context string under the master key. It yields 16 bytes that
    // differ between keys without exposing the key.
    crypto_generichash(id, keyIdSize, reinterpret_cast<const unsigned char *>(keyIdContext),
                       sizeof keyIdContext - 1, key, SodiumDataProtection::keySize);
}

bool ownedPrivately(const struct stat &st)
{
    // The 077 bits cover group and others, so 0600 or 0700 pass and 0640 or 0755 fail. The owner
    // must also be the effective user.
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool readAll(int fd, unsigned char *out, size_t size)
{
    // Short reads are continued and EINTR is retried. End of file (0) or any other error before
    // size bytes gives false.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char *data, size_t size)
{
    // Same loop for writing. A write of 0 bytes also counts as failure, so the loop cannot spin.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void setError(int *errorCode, int value)
{
    // Callers may pass a null errorCode.
    if (errorCode)
        *errorCode = value;
}
} // namespace

SodiumDataProtection::SodiumDataProtection(const QString &keyFolder) : fixedFolder(keyFolder)
{
}

QString SodiumDataProtection::format() const
{
    return QStringLiteral("sodium-v1");
}

QString SodiumDataProtection::defaultKeyFolder()
{
    // Empty when the platform has no writable data location. keyFilePath() is then empty too, and
    // loadKey reports KeyUnavailable.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QLatin1String("/Vantor/protection");
}

QString SodiumDataProtection::folder() const
{
    return fixedFolder.isEmpty() ? defaultKeyFolder() : fixedFolder;
}

QString SodiumDataProtection::keyFilePath() const
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : dir + QLatin1String("/master.key");
}

bool SodiumDataProtection::createKey() const
{
    const QString dir = folder();
    const QFileInfo info(dir);
    // Only the parent is made with default permissions. The key folder itself is created next with
    // mode 0700; an existing folder is accepted as is, and loadKey later checks its mode.
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QByteArray dirName = QFile::encodeName(dir);
    if (::mkdir(dirName.constData(), 0700) != 0 && errno != EEXIST)
        return false;

    unsigned char key[keySize];
    randombytes_buf(key, sizeof key);
    // mkstemp replaces XXXXXX with a unique suffix and opens the file exclusively, so concurrent
    // creators never share a temporary file.
    QByteArray temporary = QFile::encodeName(dir + QLatin1String("/master.key.XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        sodium_memzero(key, sizeof key);
        return false;
    }
    // Mode 0600 is set before the key bytes go in, and fsync makes them durable before the name
    // becomes visible. A failed close also counts as a failed write.
    bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key, sizeof key) && ::fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    written = (::close(fd) == 0) && written;
    // link() refuses to replace: when another process made a key meanwhile, that one stays.
    const QByteArray target = QFile::encodeName(keyFilePath());
    const bool linked =
        written && (::link(temporary.constData(), target.constData()) == 0 || errno == EEXIST);
    ::unlink(temporary.constData());
    return linked;
}

bool SodiumDataProtection::loadKey(unsigned char *key, int *errorCode, KeyFile keyFile) const
{
    const QString path = keyFilePath();
    if (path.isEmpty()) {
        setError(errorCode, KeyUnavailable);
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when master.key is a symbolic link.
    int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && keyFile == KeyFile::CreateWhenMissing) {
        if (!createKey()) {
            setError(errorCode, KeyUnavailable);
            return false;
        }
        // The file is opened again after creation. If another process won the link race, its key
        // is the one read.
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        setError(errorCode, KeyUnavailable);
        return false;
    }
    struct stat fileStat;
    struct stat folderStat;
    const QByteArray folderName = QFile::encodeName(folder());
    // The file is checked through the open descriptor, so the bytes read come from the file that
    // was vetted. The folder is checked by path.
    if (::fstat(fd, &fileStat) != 0 || ::stat(folderName.constData(), &folderStat) != 0) {
        ::close(fd);
        setError(errorCode, KeyUnavailable);
        return false;
    }
    if (!S_ISREG(fileStat.st_mode) || !ownedPrivately(fileStat) || !ownedPrivately(folderStat)) {
        ::close(fd);
        setError(errorCode, KeyInsecure);
        return false;
    }
    // The size must be exactly keySize (32 bytes). A shorter or longer file gives KeyUnavailable
    // and is left untouched.
    const bool ok = fileStat.st_size == keySize && readAll(fd, key, keySize);
    ::close(fd);
    if (!ok) {
        sodium_memzero(key, keySize);
        setError(errorCode, KeyUnavailable);
    }
    return ok;
}

bool SodiumDataProtection::protect(const QByteArray &plain, QByteArray *blob, int *errorCode)
{
    if (sodium_init() < 0) {
        setError(errorCode, LibraryFailed);
        return false;
    }
    unsigned char key[keySize];
    if (!loadKey(key, errorCode, KeyFile::CreateWhenMissing))
        return false;
    // Room for the header (4 + 16 + 24 = 44 bytes), the plain text and the 16-byte tag: 10 plain
    // bytes give 70.
    QByteArray out(headerSize + plain.size() + int(crypto_aead_xchacha20poly1305_ietf_ABYTES), '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    std::copy(std::begin(magic), std::end(magic), out.data());
    keyId(key, bytes + sizeof magic);
    unsigned char *nonce = bytes + sizeof magic + keyIdSize;
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    // The first 20 bytes, magic and key id, are passed as additional data, so changing either
    // makes decryption fail.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes + headerSize, &length, reinterpret_cast<const unsigned char *>(plain.constData()),
        size_t(plain.size()), bytes, sizeof magic + keyIdSize, nullptr, nonce, key);
    sodium_memzero(key, sizeof key);
    out.resize(headerSize + int(length));
    *blob = out;
    setError(errorCode, 0);
    return true;
}

bool SodiumDataProtection::unprotect(const QByteArray &blob, QByteArray *plain, int *errorCode)
{
    if (sodium_init() < 0) {
        setError(errorCode, LibraryFailed);
        return false;
    }
    // The smallest valid blob is 44 + 16 = 60 bytes, which holds an empty plain text. Anything
    // shorter, or without the magic, is BadBlob before any key file is touched.
    if (blob.size() < headerSize + int(crypto_aead_xchacha20poly1305_ietf_ABYTES) ||
        !blob.startsWith(QByteArray(magic, sizeof magic))) {
        setError(errorCode, BadBlob);
        return false;
    }
    unsigned char key[keySize];
    if (!loadKey(key, errorCode, KeyFile::MustExist))
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(blob.constData());
    unsigned char id[keyIdSize];
    keyId(key, id);
    // Comparing ids first tells a blob from another key (OtherKey) apart from a damaged one
    // (Damaged). sodium_memcmp takes the same time whichever bytes differ.
    if (sodium_memcmp(id, bytes + sizeof magic, keyIdSize) != 0) {
        sodium_memzero(key, sizeof key);
        setError(errorCode, OtherKey);
        return false;
    }
    // Sized for ciphertext plus tag. Decryption reports the real length, 16 bytes less, and the
    // resize below trims to it.
    QByteArray out(blob.size() - headerSize, '\0');
    unsigned long long length = 0;
    const int result = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char *>(out.data()), &length, nullptr, bytes + headerSize,
        size_t(blob.size() - headerSize), bytes, sizeof magic + keyIdSize, bytes + sizeof magic + keyIdSize,
        key);
    sodium_memzero(key, sizeof key);
    if (result != 0) {
        wipe(out);
        setError(errorCode, Damaged);
        return false;
    }
    out.resize(int(length));
    *plain = out;
    setError(errorCode, 0);
    return true;
}

QString SodiumDataProtection::errorText(int errorCode) const
{
    QString reason;
    switch (errorCode) {
    case KeyUnavailable:
        reason = QStringLiteral("master key file %1 cannot be created or read").arg(keyFilePath());
        break;
    case KeyInsecure:
        reason = QStringLiteral("master key file %1 or its folder is open to other users").arg(keyFilePath());
        break;
    case BadBlob:
        reason = QStringLiteral("not a protected blob");
        break;
    case OtherKey:
        reason = QStringLiteral("protected by another user account or machine");
        break;
    case Damaged:
        reason = QStringLiteral("protected data is damaged");
        break;
    case LibraryFailed:
        reason = QStringLiteral("libsodium failed to start");
        break;
    default:
        reason = QStringLiteral("unknown error");
        break;
    }
    // For example, errorText(4) gives "4 (protected by another user account or machine)". 0 or any
    // unlisted code reads "unknown error".
    return QStringLiteral("%1 (%2)").arg(errorCode).arg(reason);
}
