/*
 * Limits NAK warnings per reason within a one-second window. The first few lines for each reason
 * are written and the rest only counted. A single-shot timer, the start of the next window or
 * destruction then writes one summary per reason with its count, and clears the counts.
 */
#include "core/RefusalLog.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QTimer>

RefusalLog::RefusalLog(QObject *parent) : QObject(parent), summaryTimer(new QTimer(this))
{
    summaryTimer->setSingleShot(true);
    summaryTimer->setInterval(windowMs);
    connect(summaryTimer, &QTimer::timeout, this, &RefusalLog::flush);
}

RefusalLog::~RefusalLog()
{
    flush();
}

void RefusalLog::refused(const std::string &prefix, const GeneralData &event, const char *reason)
{
    // A refusal after the window has run out first writes the old summaries and opens a new
    // window, so no count spans two windows.
    if (!window.isValid() || window.elapsed() >= windowMs) {
        flush();
        window.start();
    }
    Count &count = counts[reason];
    count.prefix = prefix;
    if (count.lines < linesPerWindow) {
        ++count.lines;
        Log::write(Log::Both, spdlog::level::warn, "{} Event of account {} from input {} answered NAK: {}",
                   prefix, OutsideText::escaped(event.account), event.input, reason);
        return;
    }
    ++count.suppressed;
    // The timer is set for the window's end, at least 1 ms away, so a burst that simply stops
    // still gets its summary.
    if (!summaryTimer->isActive())
        summaryTimer->start(qMax<qint64>(1, windowMs - window.elapsed()));
}

void RefusalLog::flush()
{
    summaryTimer->stop();
    for (const auto &[reason, count] : counts) {
        if (count.suppressed > 0)
            Log::write(Log::Both, spdlog::level::warn, "{} {} more events answered NAK within {} s: {}",
                       count.prefix, count.suppressed, windowMs / 1000, reason);
    }
    counts.clear();
    window.invalidate();
}
