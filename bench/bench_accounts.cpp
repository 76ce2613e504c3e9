// Cost per event of the account figures a relayer keeps: the event heard,
// then its delivery result with the relay time, across many accounts; the
// relay time histogram alone; and a snapshot of a full registry (what a view,
// a save or metrics pay per read).
#include "core/AccountRegistry.h"
#include "core/RelayTimeStats.h"

#include <benchmark/benchmark.h>

namespace {
const QDateTime t0 = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

QVector<QByteArray> accountNames(int count)
{
    QVector<QByteArray> names;
    for (int i = 0; i < count; ++i)
        names << QByteArray::number(100000 + i);
    return names;
}

void RelayTimeAdd(benchmark::State &state)
{
    RelayTimeStats stats;
    qint64 now = 1'000'000;
    for (auto _ : state) {
        stats.add(now % 700, now);
        now += 13;
    }
    benchmark::DoNotOptimize(stats.lastHour(now));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RelayTimeAdd);

// One event and its result for one of `accounts` accounts, in turn.
void EventAndResult(benchmark::State &state)
{
    const QVector<QByteArray> names = accountNames(int(state.range(0)));
    AccountRegistry registry;
    registry.setSupervision(0, 900);
    GeneralData event;
    event.qualifier = '1';
    event.setEventCode("130");
    qint64 now = 1'000'000;
    int i = 0;
    for (auto _ : state) {
        event.account = names.at(i);
        registry.heardEvent(0, event, now, t0);
        registry.deviceResult(0, names.at(i), true, now, now + 25);
        now += 7;
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EventAndResult)->Arg(1)->Arg(1000)->Arg(AccountRegistry::maxAccounts);

// A new account each time once the registry is full: the least recently heard goes.
void EventForgettingOldest(benchmark::State &state)
{
    AccountRegistry registry;
    GeneralData event;
    qint64 now = 1'000'000;
    int i = 0;
    for (; i < AccountRegistry::maxAccounts; ++i) {
        event.account = QByteArray::number(i);
        registry.heardEvent(0, event, now++, t0);
    }
    for (auto _ : state) {
        event.account = QByteArray::number(i++);
        registry.heardEvent(0, event, now++, t0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EventForgettingOldest);

void SnapshotFull(benchmark::State &state)
{
    AccountRegistry registry;
    GeneralData event;
    for (int i = 0; i < AccountRegistry::maxAccounts; ++i) {
        event.account = QByteArray::number(i);
        registry.heardEvent(0, event, i, t0);
        registry.deviceResult(0, event.account, true, i, i + 20);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.snapshot(AccountRegistry::maxAccounts));
    state.SetItemsProcessed(state.iterations() * AccountRegistry::maxAccounts);
}
BENCHMARK(SnapshotFull)->Unit(benchmark::kMillisecond);

// The supervision check a relayer runs once a second over a full registry.
void SupervisionCheckFull(benchmark::State &state)
{
    AccountRegistry registry;
    registry.setSupervision(0, 900);
    GeneralData event;
    for (int i = 0; i < AccountRegistry::maxAccounts; ++i) {
        event.account = QByteArray::number(i);
        registry.heardEvent(0, event, 1'000'000, t0);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.due(1'000'500));
    state.SetItemsProcessed(state.iterations() * AccountRegistry::maxAccounts);
}
BENCHMARK(SupervisionCheckFull)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
