#pragma once

#include "transport/TcpConnection.h"

// TCP transports created while it lives use `timing`; the previous waits
// come back at its end. Transports are created when their owner is set up,
// often in another thread: keep it alive until then.
class ScopedTcpTiming
{
public:
    explicit ScopedTcpTiming(const TcpConnection::Timing &timing) { TcpConnection::setTiming(timing); }
    ~ScopedTcpTiming() { TcpConnection::setTiming(saved); }
    ScopedTcpTiming(const ScopedTcpTiming &) = delete;
    ScopedTcpTiming &operator=(const ScopedTcpTiming &) = delete;

private:
    const TcpConnection::Timing saved = TcpConnection::timing();
};
