// What the relaying threads pay for the metrics: the calls one relayed event
// makes on its relayer's figures (received at the input, queued, taken,
// delivered with its delivery time, output state), and what a scrape costs to
// snapshot 100 relayers of 5 inputs each.
#include "core/MetricsRegistry.h"
#include "core/RelayerMetrics.h"

#include <benchmark/benchmark.h>

namespace {
void BM_MetricsCallsPerEvent(benchmark::State &state)
{
    auto relayer = std::make_shared<RelayerMetrics>(1);
    const auto input = relayer->input(0);
    quint64 eventId = 0;
    for (auto _ : state) {
        ++eventId;
        input->received(eventId);
        relayer->setQueueLength(1);
        relayer->setQueueLength(0);
        relayer->delivered({eventId});
        relayer->setOutputState(true, true);
    }
    benchmark::DoNotOptimize(relayer->snapshot().delivered);
}
BENCHMARK(BM_MetricsCallsPerEvent);

void BM_Snapshot100x5(benchmark::State &state)
{
    MetricsRegistry registry;
    for (int r = 0; r < 100; ++r) {
        const auto relayer = registry.add(r);
        for (int i = 0; i < 5; ++i)
            relayer->input(i)->received(quint64(r * 5 + i + 1));
    }
    for (auto _ : state) {
        std::vector<RelayerMetrics::Snapshot> list;
        for (const auto &relayer : registry.relayers())
            list.push_back(relayer->snapshot());
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_Snapshot100x5)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
