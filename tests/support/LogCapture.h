#pragma once

#include "core/Log.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <vector>

// Installs a recording sink as the program log (default logger "logger") and,
// unless told otherwise, as the journal ("qtlog") for the life of the object.
// The previous default logger is restored afterwards. Thread-safe: lines may
// come from any relayer thread.
class LogCapture
{
public:
    enum Journal
    {
        WithJournal,
        WithoutJournal,
    };

    struct Line
    {
        QString logger; // "logger" or "qtlog"
        spdlog::level::level_enum level;
        QString text;
    };

    explicit LogCapture(Journal journal = WithJournal);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Line> lines() const;
    void clear();

    // Lines whose text contains `text`; logger empty = either log; level
    // spdlog::level::off = any level.
    int count(const QString &text, const QString &logger = {},
              spdlog::level::level_enum level = spdlog::level::off) const;
    bool contains(const QString &text, const QString &logger = {},
                  spdlog::level::level_enum level = spdlog::level::off) const
    {
        return count(text, logger, level) > 0;
    }
    int countExact(const QString &text, const QString &logger = {},
                   spdlog::level::level_enum level = spdlog::level::off) const;
    // All lines as "logger/level: text", for failure messages.
    QString dump() const;

    class Sink;

private:
    std::shared_ptr<Sink> sink;
    std::shared_ptr<spdlog::logger> previousDefault;
    bool ownsJournal = false;
};
