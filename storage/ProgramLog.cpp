#include "storage/ProgramLog.h"

#include "core/Log.h"
#include "storage/JsonManager.h"
#include "storage/UserNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <chrono>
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
    if (directory.isEmpty())
        return false;
    return create(directory, parent);
}

bool ProgramLog::create(const QString &dataDirectory, QObject *parent, std::size_t maxSize, std::size_t files)
{
    try {
        auto logger = spdlog::rotating_logger_mt(loggerName, filePath(dataDirectory).toStdString(), maxSize,
                                                 files, false);
        logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            pattern(), spdlog::pattern_time_type::local, lineEnd()));
        spdlog::flush_every(std::chrono::seconds(1));
        spdlog::set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
        spdlog::info("Start program\n");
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
