/*
 * Counts an input's received events and forwards the relayer-wide effects, the arrival stamp and
 * the flood refusal, to the relayer figures the input belongs to.
 */
#include "core/InputMetrics.h"

#include "core/RelayerMetrics.h"

std::shared_ptr<InputMetrics> InputMetrics::unattached()
{
    // Built on the first call from input 0 of the unattached relayer, then the same pointer is
    // returned to every caller.
    static const std::shared_ptr<InputMetrics> figures = RelayerMetrics::unattached()->input(0);
    return figures;
}

void InputMetrics::received(quint64 eventId)
{
    receivedEvents.fetch_add(1, std::memory_order_relaxed);
    relayer.stampArrival(eventId);
}

void InputMetrics::flooded()
{
    relayer.refused(RelayerMetrics::Refusal::Flood);
}
