/*
 * Keeps one relayer's monitoring figures. Relaying threads bump atomic counters and stamp event
 * arrivals into a lazily made table. When the output reports a delivery, the arrival slot is
 * looked up to time the event into a histogram. snapshot copies all the figures, taking setupLock
 * only for the name, the description and the input figures.
 */
#include "core/RelayerMetrics.h"

#include "core/Clock.h"

const char *RelayerMetrics::refusalName(Refusal reason)
{
    switch (reason) {
    case Refusal::StationNak:
        return "station_nak";
    case Refusal::NoAnswer:
        return "no_answer";
    case Refusal::OutputDown:
        return "output_down";
    case Refusal::Flood:
        return "flood";
    // Count only sizes the arrays and has no name.
    case Refusal::Count:
        break;
    }
    return "";
}

RelayerMetrics::RelayerMetrics(int relayerId) : id(relayerId)
{
}

RelayerMetrics::~RelayerMetrics()
{
    delete[] arrivals.load(std::memory_order_acquire);
}

RelayerMetrics::Arrival *RelayerMetrics::arrivalTable()
{
    Arrival *table = arrivals.load(std::memory_order_acquire);
    if (table)
        return table;
    // Two inputs may get here at once: one table wins, the other is dropped.
    auto made = std::make_unique<Arrival[]>(arrivalSlots);
    // On failure, table receives the winner's pointer and made frees the losing table.
    if (arrivals.compare_exchange_strong(table, made.get(), std::memory_order_acq_rel))
        return made.release();
    return table;
}

std::shared_ptr<RelayerMetrics> RelayerMetrics::unattached()
{
    // One shared object with id -1, so every unattached output adds to the same counters.
    static const std::shared_ptr<RelayerMetrics> figures = std::make_shared<RelayerMetrics>(-1);
    return figures;
}

void RelayerMetrics::setName(const QString &text, const QString &descriptionText)
{
    std::lock_guard<std::mutex> lock(setupLock);
    name = text;
    description = descriptionText;
}

std::shared_ptr<InputMetrics> RelayerMetrics::input(int inputId)
{
    std::lock_guard<std::mutex> lock(setupLock);
    auto &slot = inputs[inputId];
    if (!slot)
        slot = std::make_unique<InputMetrics>(*this);
    // Shares ownership of this object, so the input's figures cannot outlive it.
    return std::shared_ptr<InputMetrics>(shared_from_this(), slot.get());
}

void RelayerMetrics::stampArrival(quint64 eventId)
{
    // 0 marks an empty slot, so an event with id 0 cannot be timed.
    if (eventId == 0)
        return;
    // Ids share slots modulo 4096: events 1 and 4097 both use slot 1, and the later one overwrites
    // the earlier.
    Arrival &slot = arrivalTable()[eventId % arrivalSlots];
    // The id goes last, so a reader that finds it finds its time.
    slot.eventId.store(0, std::memory_order_relaxed);
    slot.ms.store(Clock::steadyMs(), std::memory_order_release);
    slot.eventId.store(eventId, std::memory_order_release);
}

void RelayerMetrics::delivered(const QList<quint64> &ids)
{
    // Counts once per confirmed queue head, not once per id in ids.
    deliveredEvents.fetch_add(1, std::memory_order_relaxed);
    if (ids.isEmpty())
        return;
    const qint64 now = Clock::steadyMs();
    for (quint64 eventId : ids)
        observe(eventId, now);
}

void RelayerMetrics::observe(quint64 eventId, qint64 now)
{
    Arrival *table = arrivals.load(std::memory_order_acquire);
    if (!table)
        return; // no arrival was stamped
    Arrival &slot = table[eventId % arrivalSlots];
    if (slot.eventId.load(std::memory_order_acquire) != eventId)
        return;
    const qint64 since = slot.ms.load(std::memory_order_acquire);
    // A later event that took the slot meanwhile leaves this one untimed.
    if (slot.eventId.load(std::memory_order_acquire) != eventId || now < since)
        return;
    const double seconds = double(now - since) / 1e3;
    // For example, 30 ms is 0.03 s. That is above 0.01 and 0.025 but not above 0.05, so it lands
    // in bucket 2. A time equal to a bound stays in that bound's bucket, and anything over 60 s
    // reaches bucket 12, the +Inf one.
    size_t bucket = 0;
    while (bucket < deliveryBuckets.size() && seconds > deliveryBuckets[bucket])
        ++bucket;
    deliveryCounts[bucket].fetch_add(1, std::memory_order_relaxed);
    deliveryMicroseconds.fetch_add(quint64(now - since) * 1000, std::memory_order_relaxed);
}

RelayerMetrics::Snapshot RelayerMetrics::snapshot() const
{
    Snapshot s;
    s.relayerId = id;
    {
        // The lock covers only the set-up fields; the atomics below are read after it is released,
        // so the figures are not one instant.
        std::lock_guard<std::mutex> lock(setupLock);
        s.name = name;
        s.description = description;
        for (const auto &entry : inputs) {
            const InputMetrics &input = *entry.second;
            InputFigures f;
            f.inputId = entry.first;
            f.received = input.receivedCount();
            f.linkTestsAcked = input.linkTestCount(InputMetrics::Answer::Ack);
            f.linkTestsNaked = input.linkTestCount(InputMetrics::Answer::Nak);
            f.connected = input.isConnected();
            s.inputs.push_back(f);
        }
    }
    s.started = outputStarted.load(std::memory_order_relaxed);
    s.outputUp = outputUp.load(std::memory_order_relaxed);
    s.queueLength = queueLength.load(std::memory_order_relaxed);
    s.delivered = deliveredEvents.load(std::memory_order_relaxed);
    s.repeats = repeats.load(std::memory_order_relaxed);
    for (size_t i = 0; i < refusals.size(); ++i)
        s.refused[i] = refusals[i].load(std::memory_order_relaxed);
    for (size_t i = 0; i < deliveryCounts.size(); ++i)
        s.deliveryCounts[i] = deliveryCounts[i].load(std::memory_order_relaxed);
    s.deliverySeconds = double(deliveryMicroseconds.load(std::memory_order_relaxed)) / 1e6;
    return s;
}
