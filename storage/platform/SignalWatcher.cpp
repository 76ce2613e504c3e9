/*
 * Routes POSIX signals into the Qt event loop through a self-pipe. onSignal writes the signal
 * number as one byte to the pipe, and a QSocketNotifier on the read end calls readPipe, which
 * emits signalReceived once per byte. The pipe ends and the list of handled signals are globals
 * shared by the handler and the watcher.
 */
#include "storage/platform/SignalWatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
int pipeFds[2] = {-1, -1};
std::vector<int> watched;

extern "C" void onSignal(int signalNumber)
{
    // errno is saved and restored because write() may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the signal: one pending byte per signal is enough.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

SignalWatcher::SignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent) : QObject(parent)
{
    // If the pipe cannot be made, no handler is installed and notifier stays null, so isValid()
    // reports false.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : signalNumbers) {
        if (::sigaction(number, &action, nullptr) == 0)
            watched.push_back(number);
    }
    notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
}

SignalWatcher::~SignalWatcher()
{
    // Handlers go back to the default before the pipe closes, so a late signal never writes to a
    // closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : watched)
        ::sigaction(number, &action, nullptr);
    watched.clear();
    delete notifier;
    for (int &fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop stops once the pipe is drained instead of waiting.
    while (::read(pipeFds[0], &byte, 1) == 1)
        emit signalReceived(int(byte));
}
