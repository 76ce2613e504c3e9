#include "core/EventId.h"

#include <atomic>

namespace {
// Shared by every input of every relayer, in any thread.
std::atomic<quint64> nextId{1};
} // namespace

quint64 takeEventId()
{
    return nextId.fetch_add(1, std::memory_order_relaxed);
}

quint64 issuedEventIds()
{
    return nextId.load(std::memory_order_relaxed) - 1;
}
