#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

class RelayerMetrics;

// The figures of one input of a relayer, written only by that input's thread
// with relaxed atomics, read by whichever thread renders a scrape. Made by
// RelayerMetrics::input(); the relayer-wide figures it feeds (the delivery
// clock, the flood refusals) live there.
class InputMetrics
{
public:
    enum class Answer
    {
        Ack,
        Nak,
        Count
    };

    explicit InputMetrics(RelayerMetrics &relayer) : relayer(relayer) {}
    InputMetrics(const InputMetrics &) = delete;
    InputMetrics &operator=(const InputMetrics &) = delete;

    // Figures that belong to no relayer: inputs made without the relayer
    // manager (unit tests) count here and nobody reads them.
    static std::shared_ptr<InputMetrics> unattached();

    // An event handed on to the output; `eventId` 0 when no device waits for it.
    void received(quint64 eventId);
    void linkTest(bool acknowledged)
    {
        linkTests[int(acknowledged ? Answer::Ack : Answer::Nak)].fetch_add(1, std::memory_order_relaxed);
    }
    // Data or a message discarded by the input's flood limits.
    void flooded();
    // The link to the device: TCP client connected, COM port open, UDP socket bound.
    void setConnected(bool up) { connected.store(up, std::memory_order_relaxed); }

    quint64 receivedCount() const { return receivedEvents.load(std::memory_order_relaxed); }
    quint64 linkTestCount(Answer answer) const
    {
        return linkTests[int(answer)].load(std::memory_order_relaxed);
    }
    bool isConnected() const { return connected.load(std::memory_order_relaxed); }

private:
    RelayerMetrics &relayer;
    // Written by the input's thread only; on a line of their own so that
    // inputs of one relayer do not slow each other.
    alignas(64) std::atomic<quint64> receivedEvents{0};
    std::atomic<quint64> linkTests[int(Answer::Count)]{};
    std::atomic<bool> connected{false};
};
