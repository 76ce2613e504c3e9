#include "core/Clock.h"

#include <atomic>

namespace {
// Milliseconds added to the system clock; 0 in production.
std::atomic<qint64> offsetMs{0};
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

void reset()
{
    offsetMs.store(0);
}

} // namespace Clock
