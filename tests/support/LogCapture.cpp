/*
 * Routes spdlog output into an in-memory list for tests. The constructor replaces the default
 * logger named "logger", and optionally the journal logger, with loggers that share one recording
 * Sink at trace level. The destructor drops them and reinstates the earlier default. Queries copy
 * the recorded lines under the sink's mutex and then filter that copy, so logging can go on while
 * they run.
 */
#include "LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<Line> copy()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return recorded;
    }
    void clearAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        recorded.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        // base_sink already holds mutex_ when it calls sink_it_, so this push_back needs no lock
        // of its own; copy() and clearAll() take the same mutex.
        recorded.push_back({QString::fromUtf8(msg.logger_name.data(), int(msg.logger_name.size())), msg.level,
                            QString::fromUtf8(msg.payload.data(), int(msg.payload.size()))});
    }
    void flush_() override {}

private:
    std::vector<Line> recorded;
};

LogCapture::LogCapture(Journal journal) : sink(std::make_shared<Sink>())
{
    previousDefault = spdlog::default_logger();
    // register_logger rejects a name that is already registered, so both names are dropped before
    // new loggers are made. With WithoutJournal the journal name stays unregistered for the
    // object's life.
    spdlog::drop("logger");
    auto program = std::make_shared<spdlog::logger>("logger", sink);
    // Trace is the lowest level, so every message reaches the sink.
    program->set_level(spdlog::level::trace);
    spdlog::set_default_logger(program);
    spdlog::drop(Log::journalName);
    if (journal == WithJournal) {
        auto qtlog = std::make_shared<spdlog::logger>(Log::journalName, sink);
        qtlog->set_level(spdlog::level::trace);
        spdlog::register_logger(qtlog);
        ownsJournal = true;
    }
}

LogCapture::~LogCapture()
{
    if (ownsJournal)
        spdlog::drop(Log::journalName);
    spdlog::drop("logger");
    // The previous default stays alive through the stored shared_ptr; when there was none, no
    // default is set back.
    if (previousDefault)
        spdlog::set_default_logger(previousDefault);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    return sink->copy();
}

void LogCapture::clear()
{
    sink->clearAll();
}

int LogCapture::count(const QString &text, const QString &logger, spdlog::level::level_enum level) const
{
    int n = 0;
    // An empty `logger` matches both loggers, and level off matches every level, because off is
    // never a recorded message's level.
    for (const Line &l : sink->copy())
        if (l.text.contains(text) && (logger.isEmpty() || l.logger == logger) &&
            (level == spdlog::level::off || l.level == level))
            ++n;
    return n;
}

int LogCapture::countExact(const QString &text, const QString &logger, spdlog::level::level_enum level) const
{
    int n = 0;
    // Same filters as count(), but the whole text must be equal, not just contain `text`.
    for (const Line &l : sink->copy())
        if (l.text == text && (logger.isEmpty() || l.logger == logger) &&
            (level == spdlog::level::off || l.level == level))
            ++n;
    return n;
}

QString LogCapture::dump() const
{
    QStringList out;
    for (const Line &l : sink->copy())
        out << QStringLiteral("%1/%2: %3")
                   .arg(l.logger, QString::fromUtf8(spdlog::level::to_string_view(l.level).data()), l.text);
    return out.join(QLatin1Char('\n'));
}
