/*
 * Takes an exclusive, non-blocking flock on a lock file in the data directory. The descriptor
 * stays open for as long as the lock should hold, and release or the destructor closes it to drop
 * the lock. On success the holder writes its program name and process id into the file; a refused
 * caller reads the first line back as the holder's name.
 */
#include "storage/InstanceGuard.h"

#include "storage/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceGuard::~InstanceGuard()
{
    release();
}

InstanceGuard::Result InstanceGuard::acquire(const QString &dataDirectory, const QString &program)
{
    // A second acquire drops any lock this object already holds and clears the old holder and
    // error text, so the result reflects this call only.
    release();
    otherProgram.clear();
    failure.clear();
    if (dataDirectory.isEmpty() || !QDir().mkpath(dataDirectory)) {
        failure = QStringLiteral("Data directory %1 cannot be created.").arg(dataDirectory);
        return Failed;
    }
    const QByteArray path =
        QFile::encodeName(QDir(dataDirectory).absoluteFilePath(QLatin1String(lockFileName)));
    // Mode 0600 applies only when the file is created; an existing lock file is reused, because
    // the lock belongs to the descriptor and not to the content.
    const int handle = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle < 0) {
        failure = QStringLiteral("Lock file %1 cannot be opened: %2.")
                      .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return Failed;
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        // EWOULDBLOCK means another process holds the lock; any other errno is reported as a
        // failure.
        if (code == EWOULDBLOCK) {
            char buffer[64] = {};
            // Reads at most 63 bytes so the buffer's last byte stays zero; content
            // "relayerd\n4123\n" yields the holder "relayerd".
            const ssize_t got = ::pread(handle, buffer, sizeof buffer - 1, 0);
            if (got > 0)
                otherProgram = QString::fromUtf8(buffer, int(got)).section(QLatin1Char('\n'), 0, 0).trimmed();
            ::close(handle);
            return HeldByOther;
        }
        ::close(handle);
        failure = QStringLiteral("Lock file %1 cannot be locked: %2.")
                      .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(code)));
        return Failed;
    }
    // Only the holder writes, so a reader sees the last holder's name or,
    // in the moment between truncate and write, nothing.
    const QByteArray content = program.toUtf8() + '\n' + QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first stops a shorter name from leaving the tail of a longer earlier one behind.
    if (::ftruncate(handle, 0) != 0 || ::pwrite(handle, content.constData(), size_t(content.size()), 0) < 0) {
        // The lock itself holds; only the name for the other program is missing.
    }
    fd = handle;
    return Acquired;
}

void InstanceGuard::release()
{
    if (fd < 0)
        return;
    ::close(fd); // drops the lock; the file stays for the next holder
    fd = -1;
}

QString InstanceGuard::defaultDataDirectory()
{
    // The same lookup as JsonManager::dataDirectory, but without creating the directory or saving
    // the path.
    QString path = AppSettings::dataPath();
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}
