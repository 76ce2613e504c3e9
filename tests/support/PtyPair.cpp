/*
 * Opens a pseudo-terminal pair and sets both ends raw. It makes the master non-blocking and
 * watches it with a socket notifier, so readMaster() collects whatever the code under test writes
 * to the slave. write() pushes bytes into the slave's input. closeMaster() drops the notifier and
 * the master descriptor, while the slave descriptor stays open until destruction.
 */
#include "support/PtyPair.h"

#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {
void makeRaw(int fd)
{
    // If tcgetattr fails, the terminal is left as it was.
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}
} // namespace

PtyPair::PtyPair(QObject *parent) : QObject(parent)
{
    char name[PATH_MAX] = {};
    if (openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
        // Both are reset so that isValid() is false and write(), closeMaster() and the destructor
        // touch nothing.
        masterFd = slaveFd = -1;
        return;
    }
    path = QString::fromLocal8Bit(name);
    makeRaw(masterFd);
    makeRaw(slaveFd);
    // Non-blocking, so readMaster() can read until EAGAIN and write() fails rather than blocks
    // when the slave's input queue is full.
    fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(masterFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &PtyPair::readMaster);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slaveFd >= 0)
        ::close(slaveFd);
}

bool PtyPair::write(const QByteArray &data)
{
    if (masterFd < 0)
        return false;
    qint64 done = 0;
    while (done < data.size()) {
        // A short write resumes from where it stopped; EINTR retries the same call.
        const ssize_t n = ::write(masterFd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: the slave's input queue is full, and the code under test
            // reads it only when this thread returns to its event loop.
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray PtyPair::takeReceived()
{
    QByteArray out;
    // Swapping hands the buffer over and leaves it empty in one step.
    out.swap(bytes);
    return out;
}

void PtyPair::flushSlaveInput()
{
    if (slaveFd >= 0)
        tcflush(slaveFd, TCIFLUSH);
}

void PtyPair::closeMaster()
{
    if (masterFd < 0)
        return;
    // The notifier goes before the descriptor, so it never watches a closed descriptor.
    delete notifier;
    notifier = nullptr;
    ::close(masterFd);
    masterFd = -1;
}

PtyPair::LineSettings PtyPair::lineSettings() const
{
    LineSettings out;
    termios t{};
    if (slaveFd < 0 || tcgetattr(slaveFd, &t) != 0)
        return out;
    static const struct
    {
        speed_t code;
        qint32 rate;
    } speeds[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
                  {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    // A speed outside the table leaves baudRate at 0.
    for (const auto &s : speeds)
        if (cfgetospeed(&t) == s.code)
            out.baudRate = s.rate;
    // CSTOPB set means two stop bits.
    out.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return out;
}

void PtyPair::readMaster()
{
    char buffer[4096];
    // Reads until the master is drained, because one notifier activation stands for all the bytes
    // pending.
    for (;;) {
        const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
        if (n > 0) {
            const QByteArray chunk(buffer, int(n));
            bytes += chunk;
            emit dataReceived(chunk);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: drained. EIO (nothing has the slave open) cannot happen while
        // we hold the slave, but must not make the notifier spin either.
        if (n == 0 || (n < 0 && errno != EAGAIN))
            notifier->setEnabled(false);
        return;
    }
}
