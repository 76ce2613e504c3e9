#pragma once

#include <QDateTime>

// The program's idea of time. Production follows the system clocks; tests
// move them (the DC-09 receipt window and timestamps depend on the UTC time,
// the inputs' flood windows on the monotonic one). Thread-safe.
namespace Clock {

QDateTime nowUtc();

// From now on nowUtc() reads `time` and keeps running from there.
void setCurrentUtc(const QDateTime &time);

// Monotonic milliseconds from an arbitrary origin.
qint64 steadyMs();

// From now on steadyMs() stands still and moves only by advanceSteady().
void holdSteady();
// Moves steadyMs() forward, held or not.
void advanceSteady(qint64 ms);

// Back to the system clocks; the monotonic one goes on from where it stands,
// since it must never run backwards.
void reset();

// The elapsed-time part of QElapsedTimer, measured on steadyMs().
class Stopwatch
{
public:
    void start() { startMs = steadyMs(); }
    bool isValid() const { return startMs != invalid; }
    qint64 elapsed() const { return steadyMs() - startMs; }

private:
    static constexpr qint64 invalid = -1;
    qint64 startMs = invalid;
};

} // namespace Clock
