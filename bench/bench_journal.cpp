// Cost of the journal in the GUI thread: a filter pass over a full view, and
// one more line arriving at a full, filtered view (sink delivery + filter).
#include "core/Log.h"
#include "ui/JournalFilter.h"
#include "ui/JournalView.h"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

namespace {
// i % 6 cycles through spdlog's six levels from trace to critical, so each level gets a sixth of
// the lines. sendPostedEvents delivers whatever the logger posted, so the lines are in the view
// before anything is measured.
void fillJournal(const std::shared_ptr<spdlog::logger> &journal, int lines)
{
    for (int i = 0; i < lines; ++i)
        journal->log(static_cast<spdlog::level::level_enum>(i % 6),
                     "Relayer {}. Incoming connection TCP:{}. Event received", i % 8, 10000 + i);
    QCoreApplication::sendPostedEvents();
}

void FilterFullJournal(benchmark::State &state)
{
    // spdlog refuses to register a second logger under a name that already exists, so any earlier
    // journal is dropped before initJournalLogger runs and again at the end.
    spdlog::drop(Log::journalName);
    QTextEdit view;
    JournalView journalView(&view);
    fillJournal(journalView.initJournalLogger(), JournalView::maxLines);
    JournalFilter::Levels levels;
    levels.fill(true);
    bool hideDebug = false;
    for (auto _ : state) {
        // Alternate so every pass changes the visibility of a sixth of the lines.
        levels[1] = hideDebug;
        hideDebug = !hideDebug;
        // "Event" matches every filled line, so only the level decides visibility.
        JournalFilter::apply(view.document(), levels, QStringLiteral("Event"));
    }
    state.SetItemsProcessed(state.iterations() * JournalView::maxLines);
    spdlog::drop(Log::journalName);
}
BENCHMARK(FilterFullJournal)->Unit(benchmark::kMillisecond);

void LineIntoFullJournal(benchmark::State &state)
{
    spdlog::drop(Log::journalName);
    QTextEdit view;
    JournalView journalView(&view);
    auto journal = journalView.initJournalLogger();
    // "TCP:1" matches every fill line, since all ports start at 10000. Timed lines match only when
    // ++i starts with 1: 1 and 10–19 match, 2–9 do not.
    journalView.setFilterText(QStringLiteral("TCP:1"));
    fillJournal(journal, JournalView::maxLines);
    int i = 0;
    for (auto _ : state) {
        journal->info("Relayer 1. Incoming connection TCP:{}. Event received", ++i);
        QCoreApplication::sendPostedEvents();
    }
    state.SetItemsProcessed(state.iterations());
    spdlog::drop(Log::journalName);
}
BENCHMARK(LineIntoFullJournal)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // QTextEdit needs a QApplication. The offscreen platform lets the benchmark run without a
    // display, and a platform the caller has already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
