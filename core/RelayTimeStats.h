#pragma once

#include <QtGlobal>
#include <array>

// Relay times of one account (device message in -> station receipt in):
// count, mean, 95th percentile and maximum since start and over the last
// hour. Fixed memory whatever the traffic: a histogram with coarse
// logarithmic bins for the percentile, and the last hour as six ten-minute
// slots, so "the last hour" covers between 50 and 60 minutes. The 95th
// percentile is the upper bound of its bin, never above the maximum seen.
// Plain data: the owner locks it.
class RelayTimeStats
{
public:
    struct Figures
    {
        quint64 count = 0;
        double meanMs = 0;
        qint64 p95Ms = 0;
        qint64 maxMs = 0;
    };

    static constexpr qint64 slotMs = 10 * 60 * 1000;
    static constexpr int slotCount = 6;
    static constexpr int binCount = 20;

    // `relayMs` is the relay time, `nowMs` the monotonic time it was measured at.
    void add(qint64 relayMs, qint64 nowMs);
    Figures sinceStart() const { return figures(total); }
    Figures lastHour(qint64 nowMs) const;

    // The exclusive upper bound of bin `bin` in milliseconds.
    static qint64 binBound(int bin);

private:
    struct Part
    {
        std::array<quint32, binCount> bins{};
        quint64 count = 0;
        double sumMs = 0;
        qint64 maxMs = 0;

        void add(int bin, qint64 ms);
        void merge(const Part &other);
    };
    static Figures figures(const Part &part);
    static int binOf(qint64 ms);

    Part total;
    std::array<Part, slotCount> recent{};
    std::array<qint64, slotCount> slotIndex{}; // which ten-minute slot of the clock each holds
};
