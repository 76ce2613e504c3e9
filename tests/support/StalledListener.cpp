/*
 * Sets up a loopback listener that never reads. The constructor binds a port chosen by the kernel
 * with backlog 0 and, for Full, fills the accept queue with one connection. makeRoom moves the
 * waiting connections into fds, and the destructor closes every descriptor. A failed step leaves
 * listenFd at -1, which isValid reports.
 */
#include "support/StalledListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

StalledListener::StalledListener(Queue queue)
{
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return;
    // Port 0 lets the kernel choose; getsockname writes the chosen port back into address, which
    // the filler then connects to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listenFd, 0) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(listenFd);
        listenFd = -1;
        return;
    }
    listenPort = ntohs(address.sin_port);
    if (queue == Full) {
        // Linux admits backlog + 1 connections: this one fills the queue.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr *>(&address), length) != 0) {
            if (filler >= 0)
                ::close(filler);
            ::close(listenFd);
            listenFd = -1;
            return;
        }
        fds.push_back(filler);
    }
}

StalledListener::~StalledListener()
{
    for (int fd : fds)
        ::close(fd);
    if (listenFd >= 0)
        ::close(listenFd);
}

void StalledListener::makeRoom()
{
    if (listenFd < 0)
        return;
    // The socket is non-blocking only while draining, so accept4 stops with an error on an empty
    // queue instead of waiting; the old flags come back afterwards.
    const int flags = ::fcntl(listenFd, F_GETFL);
    ::fcntl(listenFd, F_SETFL, flags | O_NONBLOCK);
    int fd;
    while ((fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
        fds.push_back(fd);
    ::fcntl(listenFd, F_SETFL, flags);
}
