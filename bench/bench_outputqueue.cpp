// What a queue full of generated events costs an output per send slot and
// per event: the choice of the next event, and adding an event, beside n
// troubles of silent accounts (at most 10,000, a relayer's whole registry).
#include "core/OutputQueue.h"

#include <benchmark/benchmark.h>

namespace {

GeneralData trouble(int i)
{
    GeneralData e;
    e.account = QByteArray::number(100000 + i);
    e.qualifier = '1';
    e.setEventCode("350");
    e.input = i % 4;
    e.generated = true;
    e.eventId = quint64(i + 1);
    return e;
}

GeneralData alarm(quint64 id)
{
    GeneralData e;
    e.account = "7777";
    e.qualifier = '1';
    e.setEventCode("130");
    e.input = 1;
    e.eventId = id;
    return e;
}

OutputQueue queueOfTroubles(int count)
{
    OutputQueue q;
    for (int i = 0; i < count; ++i)
        q.add(trouble(i), OutputQueue::Entry());
    return q;
}

// All troubles of one supervision check coming in at once, per event.
void AddTroubles(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        OutputQueue q = queueOfTroubles(count);
        benchmark::DoNotOptimize(q.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(AddTroubles)->Arg(400)->Arg(10000)->Unit(benchmark::kMillisecond);

// One send slot: the next event chosen and taken, a new trouble queued.
void SlotBesideTroubles(benchmark::State &state)
{
    OutputQueue q = queueOfTroubles(int(state.range(0)));
    int next = int(state.range(0));
    for (auto _ : state) {
        q.chooseHead();
        benchmark::DoNotOptimize(q.takeFirst());
        q.add(trouble(next++), OutputQueue::Entry());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SlotBesideTroubles)->Arg(400)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A device's alarm arrives and is chosen for the next slot, then goes.
void AlarmBesideTroubles(benchmark::State &state)
{
    OutputQueue q = queueOfTroubles(int(state.range(0)));
    quint64 id = 1000000;
    for (auto _ : state) {
        q.add(alarm(++id), OutputQueue::Entry());
        q.chooseHead();
        if (q.first().event.generated)
            state.SkipWithError("the alarm was not chosen");
        benchmark::DoNotOptimize(q.takeFirst());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AlarmBesideTroubles)->Arg(400)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
