#pragma once

#include <QDateTime>

// The program's idea of the current UTC time. Production follows the system
// clock; tests move it (the DC-09 receipt window and timestamps depend on it).
// Thread-safe.
namespace Clock {

QDateTime nowUtc();

// From now on nowUtc() reads `time` and keeps running from there.
void setCurrentUtc(const QDateTime &time);

// Back to the system clock.
void reset();

} // namespace Clock
