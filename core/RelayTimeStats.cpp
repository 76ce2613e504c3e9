/*
 * Keeps relay-time figures in fixed-size histograms. Each sample goes into one bin of the running
 * total and into the ten-minute slot of its time. lastHour merges the slots still inside the hour,
 * and figures derives count, mean, percentile and maximum from any part.
 */
#include "core/RelayTimeStats.h"

#include <algorithm>
#include <climits>

namespace {
// Roughly logarithmic: relay times from well under a millisecond on a LAN to
// minutes while a station is unreachable.
constexpr qint64 bounds[RelayTimeStats::binCount] = {
    1,    2,    5,     10,    20,    50,    100,    200,    500,    1000,
    2000, 5000, 10000, 20000, 30000, 60000, 120000, 300000, 600000, LLONG_MAX,
};
} // namespace

qint64 RelayTimeStats::binBound(int bin)
{
    return bounds[bin];
}

int RelayTimeStats::binOf(qint64 ms)
{
    // The last bound is left out of the search, so a time of 600000 ms or more lands in the final
    // bin; 7 ms gives index 3, the bin below 10.
    return int(std::upper_bound(std::begin(bounds), std::end(bounds) - 1, ms) - std::begin(bounds));
}

void RelayTimeStats::Part::add(int bin, qint64 ms)
{
    // A counter at its limit stops rather than wraps round to a small number.
    if (bins[size_t(bin)] < UINT_MAX)
        ++bins[size_t(bin)];
    ++count;
    sumMs += double(ms);
    maxMs = std::max(maxMs, ms);
}

void RelayTimeStats::Part::merge(const Part &other)
{
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = quint32(std::min<quint64>(quint64(bins[i]) + other.bins[i], UINT_MAX));
    count += other.count;
    sumMs += other.sumMs;
    maxMs = std::max(maxMs, other.maxMs);
}

void RelayTimeStats::add(qint64 relayMs, qint64 nowMs)
{
    // A negative relay time counts as 0 ms.
    relayMs = std::max<qint64>(relayMs, 0);
    const int bin = binOf(relayMs);
    total.add(bin, relayMs);
    const qint64 index = nowMs / slotMs;
    Part &slot = recent[size_t(index % slotCount)];
    // A slot still holding a period from an hour or more back has a different index and is emptied
    // before reuse.
    if (slotIndex[size_t(index % slotCount)] != index) {
        slot = Part();
        slotIndex[size_t(index % slotCount)] = index;
    }
    slot.add(bin, relayMs);
}

RelayTimeStats::Figures RelayTimeStats::lastHour(qint64 nowMs) const
{
    const qint64 index = nowMs / slotMs;
    Part hour;
    for (size_t i = 0; i < recent.size(); ++i) {
        // Only the current period and the five before it count: at index 10, slots holding 5 to
        // 10.
        if (recent[i].count > 0 && slotIndex[i] > index - slotCount && slotIndex[i] <= index)
            hour.merge(recent[i]);
    }
    return figures(hour);
}

RelayTimeStats::Figures RelayTimeStats::figures(const Part &part)
{
    Figures f;
    f.count = part.count;
    if (part.count == 0)
        return f;
    f.meanMs = part.sumMs / double(part.count);
    f.maxMs = part.maxMs;
    quint64 counted = 0;
    quint64 binned = 0;
    for (quint32 n : part.bins)
        binned += n;
    // The rank of the 95th percentile among the binned samples, rounded up.
    const quint64 rank = (binned * 95 + 99) / 100;
    for (int i = 0; i < binCount; ++i) {
        counted += part.bins[size_t(i)];
        if (counted >= rank && counted > 0) {
            // The bin's bound is capped at the maximum: if the rank falls in the bin below 50 ms
            // but the maximum is 37, the result is 37.
            f.p95Ms = std::min(bounds[i], part.maxMs);
            break;
        }
    }
    return f;
}
