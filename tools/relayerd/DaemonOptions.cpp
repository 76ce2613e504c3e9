/*
 * Parses the relayerd command line into public fields and returns one of three outcomes, with
 * anything to print left in text. levelFromName maps level words to spdlog levels for both log
 * level options. parse checks in a fixed order: parser errors, help, version, stray arguments,
 * data directory, the two levels, the check and status conflict, then the metrics address. The
 * first failure returns, leaving fields set by earlier steps in place.
 */
#include "tools/relayerd/DaemonOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

bool DaemonOptions::levelFromName(const QString &name, spdlog::level::level_enum *level)
{
    // Names match exactly and case-sensitively, with "warn" and "err" as aliases of "warning" and
    // "error"; so "Info" or "WARNING" is refused.
    static const struct
    {
        const char *name;
        spdlog::level::level_enum level;
    } names[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},   {"warning", spdlog::level::warn},
        {"warn", spdlog::level::warn},   {"error", spdlog::level::err},
        {"err", spdlog::level::err},     {"critical", spdlog::level::critical},
    };
    for (const auto &entry : names) {
        if (name == QLatin1String(entry.name)) {
            *level = entry.level;
            return true;
        }
    }
    // level is left untouched when no name matches.
    return false;
}

DaemonOptions::Outcome DaemonOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Relays alarm events without a window, from the desktop program's configuration."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption dataDirOption(
        QStringLiteral("data-dir"),
        QStringLiteral("Data directory holding config.json (default: the desktop program's)."),
        QStringLiteral("DIR"));
    // This option has a default, so an unset option still yields "info" rather than an empty
    // value; the program level option likewise yields "trace".
    const QCommandLineOption levelOption(
        QStringLiteral("log-level"),
        QStringLiteral("Lowest journal level on standard output: trace, debug, info, warning, error or "
                       "critical (default info)."),
        QStringLiteral("LEVEL"), QStringLiteral("info"));
    const QCommandLineOption checkOption(
        QStringLiteral("check"),
        QStringLiteral("Validate the configuration, list it and exit (0 usable, 1 not)."));
    const QCommandLineOption programLevelOption(
        QStringLiteral("program-log-level"),
        QStringLiteral("Lowest level written to the program log 10Mlogs.txt in the data directory: trace, "
                       "debug, info, warning, error or critical (default trace)."),
        QStringLiteral("LEVEL"), QStringLiteral("trace"));
    parser.addOption(dataDirOption);
    parser.addOption(levelOption);
    parser.addOption(programLevelOption);
    const QCommandLineOption metricsOption(
        QStringLiteral("metrics"),
        QStringLiteral("Serve Prometheus metrics and a health check over HTTP on ADDRESS:PORT (a bare PORT "
                       "means 127.0.0.1). Off by default; the figures are served without authentication."),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption statusOption(
        QStringLiteral("status"),
        QStringLiteral("Print the accounts table the running service last saved to accounts.json (once a "
                       "minute and at stop) and exit (0 printed, 1 no table)."));
    parser.addOption(checkOption);
    parser.addOption(metricsOption);
    parser.addOption(statusOption);

    // Parser errors such as an unknown option or a missing value get a trailing period when they
    // lack one, so every Error text reads as one sentence.
    if (!parser.parse(arguments)) {
        text = parser.errorText();
        if (!text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
        return Error;
    }
    // --help-all is the framework's; a service has no framework options to add.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        text = parser.helpText();
        return Help;
    }
    // Version shares the Help outcome: text is printed and the program exits 0.
    if (parser.isSet(versionOption)) {
        text = QCoreApplication::applicationName() + QLatin1Char(' ') +
               QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return Help;
    }
    // Only the first stray argument is named in the message.
    if (!parser.positionalArguments().isEmpty()) {
        text = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return Error;
    }
    if (parser.isSet(dataDirOption)) {
        dataDirectory = parser.value(dataDirOption);
        // "--data-dir=" sets the option with an empty value, which would otherwise silently fall
        // back to the default directory.
        if (dataDirectory.isEmpty()) {
            text = QStringLiteral("The option --data-dir needs a directory.");
            return Error;
        }
    }
    const QString level = parser.value(levelOption);
    if (!levelFromName(level, &logLevel)) {
        text = QStringLiteral("Unknown log level '%1': use trace, debug, info, warning, error or critical.")
                   .arg(level);
        return Error;
    }
    const QString programLevel = parser.value(programLevelOption);
    if (!levelFromName(programLevel, &programLogLevel)) {
        text = QStringLiteral("Unknown program log level '%1': use trace, debug, info, warning, error or "
                              "critical.")
                   .arg(programLevel);
        return Error;
    }
    check = parser.isSet(checkOption);
    status = parser.isSet(statusOption);
    // Check and status are separate modes; giving both is an error rather than letting one win.
    if (check && status) {
        text = QStringLiteral("The options --check and --status cannot be used together.");
        return Error;
    }
    if (parser.isSet(metricsOption)) {
        MetricsServer::Address address;
        if (!MetricsServer::parseAddress(parser.value(metricsOption), &address, &text))
            return Error;
        metrics = address;
    }
    return Run;
}
