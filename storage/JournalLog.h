#pragma once

#include "core/Log.h"

#include <memory>
#include <spdlog/logger.h>
#include <string>

// The journal: the logger "qtlog" that carries relayer, input, output and
// codec traffic. The GUI puts it on its coloured text view; a headless
// program can put it on standard output.
class JournalLog
{
public:
    static constexpr const char *loggerName = Log::journalName;

    static std::string pattern() { return "%^[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] %v%$"; }

    // Creates "qtlog" on `sink` at level trace with the journal pattern (local
    // time, `lineEnd` after each line) and registers it. Null, with a line in
    // the program log, when the registry already holds a "qtlog".
    static std::shared_ptr<spdlog::logger> create(spdlog::sink_ptr sink, const std::string &lineEnd = "\r\n");
    // The journal on standard output, coloured when it is a terminal; when
    // standard output is systemd's journal, each line with its priority and
    // without the timestamp (JournaldSink).
    static std::shared_ptr<spdlog::logger> createOnStdout();
};
