#pragma once

#include <QtGlobal>
#include <vector>

// A TCP port on 127.0.0.1 where nobody ever accepts or reads: a listening
// socket with backlog 0 whose connections stay in the kernel's accept queue.
//
// - Peer that does not read: connect to port(); the handshake completes, the
//   kernel buffers what is sent until they are full, and then the sender's
//   data waits.
// - Station that never answers: with Full, a filler connection occupies the
//   only place in the accept queue, so the kernel drops further SYNs and a
//   connect hangs until the client's own time-out. makeRoom() accepts the
//   waiting connections, after which the next connect succeeds.
class StalledListener
{
public:
    enum Queue
    {
        Empty,
        Full,
    };

    explicit StalledListener(Queue queue = Empty);
    ~StalledListener();
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool isValid() const { return listenFd >= 0 && port() != 0; }
    quint16 port() const { return listenPort; }
    // Accepts every connection waiting now and keeps it open, unread.
    void makeRoom();

private:
    int listenFd = -1;
    quint16 listenPort = 0;
    std::vector<int> fds; // filler client and accepted connections
};
