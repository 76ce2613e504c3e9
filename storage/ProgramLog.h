#pragma once

#include <QString>
#include <cstddef>
#include <string>

class QObject;

// The program log: the default spdlog logger "logger" writing the rotating
// file "10Mlogs.txt" in the data directory. A new run appends to the file;
// at the size limit it becomes 10Mlogs.1.txt, older ones move up to
// 10Mlogs.<maxFiles>.txt and the oldest is dropped.
class ProgramLog
{
public:
    static constexpr const char *loggerName = "logger";
    static constexpr std::size_t maxFileSize = 10485760;
    static constexpr std::size_t maxFiles = 10;

    static std::string pattern() { return "[%Y-%m-%d %H:%M:%S.%e] [%n] [%l] %v"; }
    static std::string lineEnd() { return "\r\n"; }
    static QString filePath(const QString &dataDirectory);

    // Looks up the data directory (the file store shows its message when there
    // is none) and creates the log there. False: no program log in this run.
    static bool init(QObject *parent = nullptr);
    // Creates "logger" on the file, starts the 1 s flusher, sets every level to
    // trace, makes it the default logger and writes "Start program\n". When
    // the library fails, shows "Logger not created (%1)" and returns false.
    // Smaller sizes are for tests.
    static bool create(const QString &dataDirectory, QObject *parent = nullptr,
                       std::size_t maxSize = maxFileSize, std::size_t files = maxFiles);
    // The last line of a run.
    static void writeClosed();
};
