#pragma once

#include "core/InputMetrics.h"

#include <QList>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The figures of one relayer for monitoring: what its inputs received, what
// its output delivered or refused and how long delivery took. The relaying
// threads write them with relaxed atomics and never take a lock; a scrape
// reads them from another thread through snapshot(). Counters only grow for
// the life of the object; the relayer manager makes one per relayer.
class RelayerMetrics : public std::enable_shared_from_this<RelayerMetrics>
{
public:
    // Why a device got a negative receipt (or none, for a flood).
    enum class Refusal
    {
        StationNak, // the station answered NAK (or DUH) to every attempt
        NoAnswer,   // the station answered none of the attempts
        OutputDown, // the output was stopped, not connected or could not send
        Flood,      // the input's flood limits discarded it
        Count
    };
    static const char *refusalName(Refusal reason);

    // Upper bounds in seconds of the delivery-time histogram's buckets.
    static constexpr std::array<double, 12> deliveryBuckets{0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                            1,    2.5,   5,    10,  30,   60};

    struct InputFigures
    {
        int inputId = 0;
        quint64 received = 0;
        quint64 linkTestsAcked = 0;
        quint64 linkTestsNaked = 0;
        bool connected = false;
    };
    struct Snapshot
    {
        int relayerId = 0;
        QString name;
        QString description;
        bool started = false;  // the relayer has started its output
        bool outputUp = false; // ... and it can deliver now
        int queueLength = 0;
        quint64 delivered = 0;
        quint64 repeats = 0;
        std::array<quint64, int(Refusal::Count)> refused{};
        std::vector<InputFigures> inputs; // by input id
        // Per bucket, not cumulative; the last one is +Inf.
        std::array<quint64, deliveryBuckets.size() + 1> deliveryCounts{};
        double deliverySeconds = 0;
    };

    explicit RelayerMetrics(int relayerId);
    ~RelayerMetrics();
    RelayerMetrics(const RelayerMetrics &) = delete;
    RelayerMetrics &operator=(const RelayerMetrics &) = delete;

    // Figures that belong to no relayer, for outputs made without the
    // relayer manager (unit tests).
    static std::shared_ptr<RelayerMetrics> unattached();

    int relayerId() const { return id; }
    // The relayer's name (its output's) and description as its
    // configuration gives them (relayer_info).
    void setName(const QString &name, const QString &description = QString());

    // The figures of input `inputId`, made on first use; they keep this
    // object alive. Not for the relaying path: an input asks once, at set-up.
    std::shared_ptr<InputMetrics> input(int inputId);

    // Output side; called from the output's thread.
    void setOutputState(bool started, bool up)
    {
        outputStarted.store(started, std::memory_order_relaxed);
        outputUp.store(up, std::memory_order_relaxed);
    }
    void setQueueLength(int length) { queueLength.store(length, std::memory_order_relaxed); }
    // The station confirmed the head of the queue (or took it, without
    // confirmation); `ids` are the events whose devices waited for it.
    void delivered(const QList<quint64> &ids);
    void repeated() { repeats.fetch_add(1, std::memory_order_relaxed); }
    void refused(Refusal reason) { refusals[int(reason)].fetch_add(1, std::memory_order_relaxed); }

    // Input side: the moment an event with a device waiting came in, for the
    // delivery time. Any thread.
    void stampArrival(quint64 eventId);

    Snapshot snapshot() const;

private:
    // Arrival times of the latest events, by id modulo the size: an event
    // overtaken by this many later ones of the same relayer goes untimed.
    static constexpr size_t arrivalSlots = 4096;
    struct Arrival
    {
        std::atomic<quint64> eventId{0};
        std::atomic<qint64> ms{0}; // Clock::steadyMs(), as the account figures
    };
    void observe(quint64 eventId, qint64 now);
    Arrival *arrivalTable();

    const int id;

    mutable std::mutex setupLock; // guards name, description and inputs; never taken on the relaying path
    QString name;
    QString description;
    std::map<int, std::unique_ptr<InputMetrics>> inputs;

    // Written by the output's thread.
    alignas(64) std::atomic<bool> outputStarted{false};
    std::atomic<bool> outputUp{false};
    std::atomic<int> queueLength{0};
    std::atomic<quint64> deliveredEvents{0};
    std::atomic<quint64> repeats{0};
    std::array<std::atomic<quint64>, deliveryBuckets.size() + 1> deliveryCounts{};
    std::atomic<quint64> deliveryMicroseconds{0};
    // Written by the output and, for floods, by the inputs.
    alignas(64) std::array<std::atomic<quint64>, int(Refusal::Count)> refusals{};
    // 64 KiB, made by the first event with a device waiting: a service of
    // many relayers, most of them quiet, does not keep one per relayer.
    std::atomic<Arrival *> arrivals{nullptr};
};
