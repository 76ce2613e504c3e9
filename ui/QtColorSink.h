#pragma once

#include <QPointer>
#include <QTextCharFormat>
#include <array>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <vector>

class QTextEdit;

// Puts formatted log lines into a QTextEdit, the colour range of each line in
// the format of its level. Lines may be logged from any thread: each one is
// formatted in the logging thread and queued for the GUI thread, where the view
// is touched; the lines that arrive before the GUI thread gets to them go in as
// one edit (hundreds at start-up, each edit costing a layout pass). Every block
// a line produces keeps the level (0-5) as its user state so the journal
// filter still knows it once the header has scrolled off.
class QtColorSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    static constexpr int levelCount = 6; // trace .. critical

    // `maxLines` > 0: blocks are removed from the top before a line is added
    // while the document holds more than that.
    explicit QtColorSink(QTextEdit *view, int maxLines);

    // The journal's colours: text colour per level, critical white on red.
    static QTextCharFormat defaultLevelFormat(spdlog::level::level_enum level);
    void setLevelFormat(spdlog::level::level_enum level, const QTextCharFormat &format);

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_() override {}

private:
    struct Line
    {
        QString before;
        QString coloured;
        QString after;
        QTextCharFormat format;
        int level;
    };
    // Lines on their way to the GUI thread, in the sink's order. Shared with
    // the posted call, which may run after the sink is gone.
    struct Queue
    {
        std::mutex mutex;
        std::vector<Line> lines;
    };
    // GUI thread only.
    static void append(QTextEdit *view, int maxLines, const std::vector<Line> &lines);

    // Read in the GUI thread only; the logging threads only copy the guard.
    QPointer<QTextEdit> view;
    const int maxLines;
    // Guarded by the sink's mutex.
    std::array<QTextCharFormat, levelCount> formats;
    const std::shared_ptr<Queue> queue = std::make_shared<Queue>();
};
