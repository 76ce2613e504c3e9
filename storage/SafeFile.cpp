/*
 * Writes program files so that a reader sees either the old content or the new one. On Unix it
 * works through raw descriptors: a temporary file beside the target, fsync, rename, then a sync of
 * the folder. Elsewhere it uses QSaveFile and QFile. finish() is the shared tail of write() and
 * create(): it restricts the descriptor to its owner, writes everything, syncs and closes. A
 * symbolic link at the name is recorded in Result::replacedLink before it is replaced or removed.
 * reportLink() logs it only after write(), so prepareAppend() stays silent for the log's own use.
 */
#include "storage/SafeFile.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_UNIX
QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// One ::write may store fewer bytes than asked, so the loop advances by what was written until
// nothing is left. An interrupted call (EINTR) is retried, and a zero or failing write returns
// false. An empty array returns true without a call.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        left -= done;
    }
    return true;
}

// The link's target when `path` is a symbolic link, else empty.
QString linkTarget(const QByteArray &path)
{
    // lstat looks at the entry itself, not at what it points to, so a link is seen even when its
    // target is missing. An unreadable target still yields the non-empty "?", so callers learn
    // that a link was there.
    struct stat status;
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return QString();
    const QString target = QFileInfo(QFile::decodeName(path)).symLinkTarget();
    return target.isEmpty() ? QStringLiteral("?") : target;
}

// Writes, flushes and closes; the descriptor is closed in any case.
bool finish(int fd, const QByteArray &bytes, const QString &name, QString *problem)
{
    // fchmod sets 0600 on the open descriptor whatever the umask, before any content goes in.
    SafeFile::restrictToOwner(fd);
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before close(), which may overwrite it, so a write or fsync failure is
    // reported with its own cause. When writing succeeded but close() fails, close's error is
    // reported instead.
    const int code = errno;
    if (::close(fd) != 0 && written) {
        *problem = QStringLiteral("%1 cannot be written: %2").arg(native(name), errnoText(errno));
        return false;
    }
    if (!written)
        *problem = QStringLiteral("%1 cannot be written: %2").arg(native(name), errnoText(code));
    return written;
}

// So that the rename itself survives a power cut.
void syncFolder(const QByteArray &folder)
{
    // Failures here are ignored: the rename has already taken effect, and only its durability
    // across a power cut depends on this sync.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

void reportLink(const QString &path, const SafeFile::Result &result)
{
    if (result.written && !result.replacedLink.isEmpty())
        Log::write(Log::Program, spdlog::level::warn,
                   "{} was a symbolic link to {}; the link is replaced by the file itself", native(path),
                   native(result.replacedLink));
}
} // namespace

void SafeFile::restrictToOwner(int fd)
{
#ifdef Q_OS_UNIX
    ::fchmod(fd, S_IRUSR | S_IWUSR);
#else
    Q_UNUSED(fd);
#endif
}

void SafeFile::restrictToOwner(const QString &path)
{
#ifdef Q_OS_UNIX
    // O_NOFOLLOW makes open fail on a link, so a link's target is never restricted. O_NONBLOCK
    // keeps a FIFO at the name from blocking the open, and fstat then lets only regular files
    // through.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        restrictToOwner(fd);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

SafeFile::Result SafeFile::write(const QString &path, const QByteArray &bytes)
{
    Result result;
#ifdef Q_OS_UNIX
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray name = QFile::encodeName(path);
    // The temporary file sits in the target's own folder so that rename() stays on one file
    // system. Example: "/data/config.json" gives "/data/.config.json.XXXXXX", and mkostemp
    // replaces the X's.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(path).fileName() +
                                             QStringLiteral(".XXXXXX"));
    // mkostemp creates the file exclusively with mode 0600, so it never lands on an existing entry
    // or link.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        result.problem =
            QStringLiteral("no temporary file can be made in %1: %2").arg(native(folder), errnoText(errno));
        return result;
    }
    // On failure the temporary file is removed; the target has not been touched yet.
    if (!finish(fd, bytes, QFile::decodeName(temporary), &result.problem)) {
        ::unlink(temporary.constData());
        return result;
    }
    // Looked up just before the rename, so it names the link that the rename is about to replace.
    result.replacedLink = linkTarget(name);
    // rename() replaces whatever entry has the name, a link included, and
    // never writes through it.
    if (::rename(temporary.constData(), name.constData()) != 0) {
        result.problem = QStringLiteral("%1 cannot be replaced: %2").arg(native(path), errnoText(errno));
        // Nothing was replaced, so the result must not report a link.
        result.replacedLink.clear();
        ::unlink(temporary.constData());
        return result;
    }
    syncFolder(QFile::encodeName(folder));
    result.written = true;
#else
    // QSaveFile writes to a temporary file and commit() renames it over the path; cancelWriting()
    // discards it, and the old file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        result.problem = QStringLiteral("%1 cannot be written: %2").arg(native(path), file.errorString());
        file.cancelWriting();
        return result;
    }
    result.written = file.commit();
    if (!result.written)
        result.problem = QStringLiteral("%1 cannot be written: %2").arg(native(path), file.errorString());
#endif
    // This branch alone never sets replacedLink outside Unix, so the warning can only come from
    // the Unix path.
    reportLink(path, result);
    return result;
}

SafeFile::Result SafeFile::create(const QString &path, const QByteArray &bytes)
{
    Result result;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL refuses any existing name, a dangling link too.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // EEXIST gets its own sentence, which also covers a dangling link at the name.
        result.problem = errno == EEXIST
                             ? QStringLiteral("%1 exists already").arg(native(path))
                             : QStringLiteral("%1 cannot be made: %2").arg(native(path), errnoText(errno));
        return result;
    }
    if (!finish(fd, bytes, path, &result.problem)) {
        // A half-written file would be taken for an existing one next time.
        ::unlink(name.constData());
        return result;
    }
    result.written = true;
#else
    QFile file(path);
    // NewOnly fails when the name exists, like O_EXCL on Unix.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        result.problem = QStringLiteral("%1 cannot be made: %2").arg(native(path), file.errorString());
        return result;
    }
    result.written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!result.written) {
        result.problem = QStringLiteral("%1 cannot be written: %2").arg(native(path), file.errorString());
        file.remove();
    }
#endif
    return result;
}

SafeFile::Result SafeFile::prepareAppend(const QString &path)
{
    Result result;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // A link is removed first, so the open below creates a plain file at the name instead of
    // failing on O_NOFOLLOW. Its target goes back in the result, since this function writes no log
    // line.
    result.replacedLink = linkTarget(name);
    if (!result.replacedLink.isEmpty() && ::unlink(name.constData()) != 0) {
        result.problem =
            QStringLiteral("the link %1 cannot be removed: %2").arg(native(path), errnoText(errno));
        return result;
    }
    // O_CREAT with O_APPEND makes a missing file empty and keeps an existing file's content; the
    // descriptor only serves to fix permissions.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.problem = QStringLiteral("%1 cannot be opened: %2").arg(native(path), errnoText(errno));
        return result;
    }
    restrictToOwner(fd);
    ::close(fd);
#else
    // Outside Unix nothing is prepared, and the result reports success.
    Q_UNUSED(path);
#endif
    result.written = true;
    return result;
}
