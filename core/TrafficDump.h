#pragma once

#include "core/Clock.h"

#include <QByteArray>
#include <string>

// The traffic line shared by inputs and outputs:
// Relayer N. Incoming|Outgoing connection L. <shown>: <n> bytes; data="<escaped>"; hex=<hex>
// Built only when one of the two logs is at level trace.
namespace TrafficDump {

// Whether the program log or the journal is set to level trace.
bool enabled();

// Tab, LF, CR, double quote and backslash as \t \n \r \" \\; any other byte
// outside 0x20..0x7E as \xhh (lower case); the rest as it stands.
std::string escaped(const QByteArray &bytes);

// Two lower-case digits per byte, separated by one space.
std::string hex(const QByteArray &bytes);

// Writes the line at level trace to each of the two logs that is at trace.
// `direction` is "Incoming" or "Outgoing"; all of `bytes` is shown.
void write(int relayerNumber, const char *direction, const QByteArray &label, const std::string &shown,
           const QByteArray &bytes);

// Like write(), showing at most Limiter::maxShownBytes of `bytes`; a longer
// chunk reads "<action> (first 256 of <n> bytes)".
void writeCut(int relayerNumber, const char *direction, const QByteArray &label, const char *action,
              const QByteArray &bytes);

// Bounds the dumps of one connection, so that a peer sending garbage cannot
// fill the program log: at most maxPerWindow dumps in a window of windowMs
// (on Clock's monotonic time). Used only in its connection's thread.
class Limiter
{
public:
    static constexpr int windowMs = 1000;
    static constexpr int maxPerWindow = 10;
    static constexpr int maxShownBytes = 256;
    static constexpr int summaryDelayMs = 5000;

    Limiter() = default;
    Limiter(const Limiter &) = delete;
    Limiter &operator=(const Limiter &) = delete;
    // Writes the summary that write() still owes.
    ~Limiter();

    // Whether one more dump fits in the current window. An owner that calls
    // this counts and reports what it holds back itself (the inputs do so in
    // their protection summary).
    bool admit();

    // For owners without a summary of their own: dumps `bytes` with writeCut()
    // when the window allows, and counts it otherwise. The count is written as
    // "<prefix> Traffic dump summary: suppressed <n> data dumps" at level info
    // with the first dump attempt summaryDelayMs or more after the first
    // suppressed dump, and when the limiter is destroyed.
    void write(int relayerNumber, const char *direction, const QByteArray &label, const char *action,
               const QByteArray &bytes);

private:
    void writeSummary();

    Clock::Stopwatch window;
    int inWindow = 0;
    quint64 suppressed = 0;
    Clock::Stopwatch sinceSuppressed; // since the first dump held back after the last summary
    std::string summaryPrefix;
};

} // namespace TrafficDump
