#pragma once

// The one place that decides where a line goes: the program log (spdlog's
// default logger, the rotating file) and/or the journal (logger "qtlog", the
// live view). The journal is looked up by name at each use and skipped while
// it does not exist.

#include "core/FmtQt.h"

#include <QString>
#include <spdlog/spdlog.h>

namespace Log {

enum Target
{
    Program = 1,
    Journal = 2,
    Both = Program | Journal,
};

inline constexpr const char *journalName = "qtlog";

void writeLine(Target target, spdlog::level::level_enum level, fmt::string_view text);

template <typename... Args>
void write(Target target, spdlog::level::level_enum level, fmt::format_string<Args...> format, Args &&...args)
{
    writeLine(target, level, fmt::format(format, std::forward<Args>(args)...));
}

inline void write(Target target, spdlog::level::level_enum level, const QString &text)
{
    writeLine(target, level, text.toStdString());
}

// "Relayer {relayer}. Incoming connection {label}." and its outgoing twin: the
// prefix of every input and output line.
std::string inputPrefix(int relayerNumber, const QByteArray &label);
std::string outputPrefix(int relayerNumber, const QByteArray &label);

} // namespace Log
