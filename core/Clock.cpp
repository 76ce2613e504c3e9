#include "core/Clock.h"

#include <atomic>
#include <chrono>

namespace {
// Milliseconds added to the system clock; 0 in production.
std::atomic<qint64> offsetMs{0};

// Monotonic clock: offset added to the system's steady clock, or the value it
// is held at. Neither is used in production.
std::atomic<qint64> steadyOffsetMs{0};
std::atomic<bool> steadyHeld{false};
std::atomic<qint64> steadyHeldAt{0};

qint64 systemSteadyMs()
{
    using namespace std::chrono;
    // Far from 0, so that no reading is ever mistaken for an unstarted stopwatch.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1'000'000;
}
} // namespace

namespace Clock {

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + offsetMs.load(), Qt::UTC);
}

void setCurrentUtc(const QDateTime &time)
{
    offsetMs.store(time.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch());
}

qint64 steadyMs()
{
    if (steadyHeld.load())
        return steadyHeldAt.load();
    return systemSteadyMs() + steadyOffsetMs.load();
}

void holdSteady()
{
    steadyHeldAt.store(steadyMs());
    steadyHeld.store(true);
}

void advanceSteady(qint64 ms)
{
    if (steadyHeld.load())
        steadyHeldAt.fetch_add(ms);
    else
        steadyOffsetMs.fetch_add(ms);
}

void reset()
{
    offsetMs.store(0);
    // Released where it stands: a monotonic clock must never go back.
    if (steadyHeld.exchange(false))
        steadyOffsetMs.store(steadyHeldAt.load() - systemSteadyMs());
}

} // namespace Clock
