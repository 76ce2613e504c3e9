#include "core/Clock.h"
#include "core/MetricsRegistry.h"
#include "core/RelayerMetrics.h"

#include <QThread>
#include <QtTest>

// The figures a relayer's threads write and a scrape reads.
class tst_RelayerMetrics : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Clock::reset(); }

    // An event is timed from its arrival at the input to its delivery, once.
    void deliveryIsTimedFromArrival()
    {
        auto relayer = std::make_shared<RelayerMetrics>(7);
        const auto input = relayer->input(2);
        Clock::holdSteady();
        input->received(41);
        input->received(0); // nobody waits: counted, not timed
        Clock::advanceSteady(30);
        relayer->delivered({41});
        relayer->delivered({});

        const RelayerMetrics::Snapshot s = relayer->snapshot();
        QCOMPARE(s.relayerId, 7);
        QCOMPARE(s.delivered, quint64(2));
        QCOMPARE(int(s.inputs.size()), 1);
        QCOMPARE(s.inputs.front().inputId, 2);
        QCOMPARE(s.inputs.front().received, quint64(2));
        quint64 timed = 0;
        for (quint64 count : s.deliveryCounts)
            timed += count;
        QCOMPARE(timed, quint64(1));
        // 30 ms or more: not in the 10 or 25 ms buckets.
        QCOMPARE(s.deliveryCounts[0] + s.deliveryCounts[1], quint64(0));
        QVERIFY(s.deliverySeconds >= 0.03 && s.deliverySeconds < 60);
    }

    // An event whose arrival slot a later event took goes untimed rather than
    // being timed from the later one's arrival.
    void overtakenEventGoesUntimed()
    {
        auto relayer = std::make_shared<RelayerMetrics>(1);
        const auto input = relayer->input(0);
        input->received(5);
        input->received(5 + 4096);
        relayer->delivered({5});
        relayer->delivered({5 + 4096});
        const RelayerMetrics::Snapshot s = relayer->snapshot();
        QCOMPARE(s.delivered, quint64(2));
        quint64 timed = 0;
        for (quint64 count : s.deliveryCounts)
            timed += count;
        QCOMPARE(timed, quint64(1));
    }

    void countsFromSeveralThreadsAddUp()
    {
        auto relayer = std::make_shared<RelayerMetrics>(1);
        constexpr int perThread = 100000;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            const auto input = relayer->input(t % 2);
            threads.emplace_back(QThread::create([input, t] {
                for (int i = 0; i < perThread; ++i) {
                    input->received(quint64(t) * perThread + i + 1);
                    input->flooded();
                }
            }));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(60000));
        const RelayerMetrics::Snapshot s = relayer->snapshot();
        QCOMPARE(s.inputs.at(0).received + s.inputs.at(1).received, quint64(4 * perThread));
        QCOMPARE(s.refused[int(RelayerMetrics::Refusal::Flood)], quint64(4 * perThread));
    }

    // An input's figures keep their relayer's alive after the registry lets
    // it go (an input thread may still be winding down).
    void inputFiguresOutliveTheRegistryEntry()
    {
        MetricsRegistry registry;
        std::shared_ptr<InputMetrics> input = registry.add(3)->input(1);
        registry.remove(3);
        QVERIFY(!registry.find(3));
        QVERIFY(registry.relayers().empty());
        input->received(9);
        input->linkTest(false);
        QCOMPARE(input->receivedCount(), quint64(1));
        QCOMPARE(input->linkTestCount(InputMetrics::Answer::Nak), quint64(1));
    }

    // A relayer made again under its id starts from zero; the list is by id.
    void registryListsRelayersById()
    {
        MetricsRegistry registry;
        registry.add(9)->repeated();
        registry.add(2);
        registry.add(9);
        const auto list = registry.relayers();
        QCOMPARE(int(list.size()), 2);
        QCOMPARE(list.at(0)->relayerId(), 2);
        QCOMPARE(list.at(1)->relayerId(), 9);
        QCOMPARE(list.at(1)->snapshot().repeats, quint64(0));
    }
};

QTEST_GUILESS_MAIN(tst_RelayerMetrics)
#include "tst_RelayerMetrics.moc"
