/*
 * Builds the journal logger on a given spdlog sink and registers it globally under its fixed name;
 * createOnStdout picks the sink for standard output.
 */
#include "storage/JournalLog.h"

#include "storage/JournalStream.h"
#include "storage/JournaldSink.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

std::shared_ptr<spdlog::logger> JournalLog::create(spdlog::sink_ptr sink, const std::string &lineEnd)
{
    auto logger = std::make_shared<spdlog::logger>(loggerName, std::move(sink));
    logger->set_level(spdlog::level::trace);
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(pattern(), spdlog::pattern_time_type::local, lineEnd));
    try {
        // register_logger throws when the name is taken, so a second create returns null and the
        // first journal stays in place.
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex &e) {
        spdlog::error("Journal not created ({})", e.what());
        return nullptr;
    }
    return logger;
}

std::shared_ptr<spdlog::logger> JournalLog::createOnStdout()
{
    // A journald stream gets JournaldSink with its priority prefixes; anything else, such as a
    // terminal or a pipe, gets the colour sink.
    if (JournalStream::isJournal(STDOUT_FILENO))
        return create(std::make_shared<JournaldSink>(stdout), "\n");
    return create(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(), "\n");
}
