#pragma once

#include "tools/relayerd/MetricsServer.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <spdlog/common.h>

// The command line of relayerd:
//   relayerd [--data-dir DIR] [--log-level LEVEL] [--program-log-level LEVEL] [--check | --status]
//            [--metrics ADDRESS:PORT]
// LEVEL: trace, debug, info, warning, error or critical.
class DaemonOptions
{
public:
    enum Outcome
    {
        Run,   // options understood
        Help,  // --help, --help-all or --version: `text` holds what to print, exit 0
        Error, // `text` holds one sentence for standard error, exit 2
    };

    // `arguments` includes the program name, as QCoreApplication::arguments() gives it.
    Outcome parse(const QStringList &arguments);

    QString dataDirectory;                                    // empty: the desktop program's data directory
    spdlog::level::level_enum logLevel = spdlog::level::info; // the journal on standard output
    spdlog::level::level_enum programLogLevel = spdlog::level::trace;
    bool check = false;
    std::optional<MetricsServer::Address> metrics; // serve figures over HTTP there
    bool status = false;
    QString text;

    // "trace" ... "critical" (also "warn" and "err"); false for anything else.
    static bool levelFromName(const QString &name, spdlog::level::level_enum *level);
};
