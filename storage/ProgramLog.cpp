/*
 * Sets up the program's rotating spdlog file log in the data directory and writes a run's first
 * and last lines. init asks JsonManager for the directory and hands it to create. create prepares
 * the log file with SafeFile, restricts any rotated files to the owner, then builds the logger,
 * makes it the default and logs the start. File-event handlers repeat the preparation at every
 * opening and rotation. writeClosed writes the closing line through Log::write.
 */
#include "storage/ProgramLog.h"

#include "core/Log.h"
#include "storage/JsonManager.h"
#include "storage/SafeFile.h"
#include "storage/UserNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdio>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

QString ProgramLog::filePath(const QString &dataDirectory)
{
    return QDir::toNativeSeparators(dataDirectory + QLatin1String("/10Mlogs.txt"));
}

bool ProgramLog::init(QObject *parent)
{
    const QString directory = JsonManager::dataDirectory(parent);
    // An empty directory means the file store has already shown its message, so the run simply
    // goes without a program log.
    if (directory.isEmpty())
        return false;
    return create(directory, parent);
}

bool ProgramLog::create(const QString &dataDirectory, QObject *parent, std::size_t maxSize, std::size_t files)
{
    // The file and every rotated one are the owner's alone, and a link at
    // the name is replaced, never written through. The handlers run under
    // the sink's lock at each opening (and rotation), so they cannot log.
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t &name) {
        SafeFile::prepareAppend(QString::fromStdString(name));
    };
    handlers.after_open = [](const spdlog::filename_t &, std::FILE *file) {
        SafeFile::restrictToOwner(::fileno(file));
    };
    const QString path = filePath(dataDirectory);
    // Prepared once before the logger exists, so that a replaced link can be reported in the log
    // below; the handler's own call at opening cannot log.
    const SafeFile::Result prepared = SafeFile::prepareAppend(path);
    // Files rotated by an earlier version may be readable by others.
    for (std::size_t i = 1; i <= files; ++i)
        SafeFile::restrictToOwner(dataDirectory + QStringLiteral("/10Mlogs.%1.txt").arg(i));
    try {
        // The false argument means the file is appended to, not truncated. spdlog throws spdlog_ex
        // when a logger named loggerName is already registered or the file cannot be opened, and
        // the catch below reports it.
        auto logger =
            spdlog::rotating_logger_mt(loggerName, path.toStdString(), maxSize, files, false, handlers);
        logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            pattern(), spdlog::pattern_time_type::local, lineEnd()));
        // flush_every covers every registered logger, so lines reach the disk within about a
        // second rather than at each write.
        spdlog::flush_every(std::chrono::seconds(1));
        spdlog::set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
        spdlog::info("Start program\n");
        // Logged after "Start program" because the replacement happened before the logger existed.
        if (!prepared.replacedLink.isEmpty())
            spdlog::warn("{} was a symbolic link to {}; the link is replaced by the file itself",
                         path.toStdString(), QDir::toNativeSeparators(prepared.replacedLink).toStdString());
        return true;
    } catch (const spdlog::spdlog_ex &e) {
        UserNotifier::showCritical(parent,
                                   QCoreApplication::translate("MainWindow", "Logger not created (%1)")
                                       .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

void ProgramLog::writeClosed()
{
    Log::write(Log::Program, spdlog::level::info, QStringLiteral("Program closed\n"));
}
