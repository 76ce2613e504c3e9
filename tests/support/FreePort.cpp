#include "FreePort.h"

#include <QDir>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtGlobal>
#include <functional>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One lock file per port in a directory that every test process on this
// machine shares (ctest -j, other worktrees). A process holds the lock of
// each port it was given until it exits; the kernel drops the locks of a
// process that dies, so a crashed test never keeps a port.
QByteArray lockDirectory()
{
    const QByteArray dir = QFile::encodeName(QDir::tempPath() + QStringLiteral("/relayer-test-ports"));
    if (::mkdir(dir.constData(), 01777) == 0)
        ::chmod(dir.constData(), 01777); // the umask must not keep other users out
    return dir;
}

// True when this process now holds the port for good.
bool reserve(quint16 port)
{
    static const QByteArray dir = lockDirectory();
    const QByteArray path = dir + "/" + QByteArray::number(port);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        static bool warned = false;
        if (!std::exchange(warned, true))
            qWarning("FreePort: cannot open %s: %s", path.constData(), strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open: the lock lasts as long as the process
}

quint16 unusedPort(const std::function<bool(quint16)> &isFree)
{
    static QMutex lock;
    static QSet<quint16> given;
    QMutexLocker locker(&lock);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        if (given.contains(port) || !reserve(port))
            continue;
        // Reserved by this process from now on, whether or not it is free now.
        given.insert(port);
        if (isFree(port))
            return port;
    }
    return 0;
}

} // namespace

quint16 freeTcpPort()
{
    return unusedPort([](quint16 port) { return QTcpServer().listen(QHostAddress::LocalHost, port); });
}

quint16 freeUdpPort()
{
    return unusedPort([](quint16 port) { return QUdpSocket().bind(QHostAddress::LocalHost, port); });
}
