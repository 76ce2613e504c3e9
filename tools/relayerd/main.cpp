#include "core/AccountRegistry.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/MetricsRegistry.h"
#include "core/OutConnection.h"
#include "storage/AccountsFile.h"
#include "storage/AppIdentity.h"
#include "storage/AppSettings.h"
#include "storage/InstanceGuard.h"
#include "storage/JournalLog.h"
#include "storage/JournalStream.h"
#include "storage/JsonManager.h"
#include "storage/ProgramLog.h"
#include "storage/StderrNotifier.h"
#include "storage/platform/SignalWatcher.h"
#include "tools/relayerd/CheckReport.h"
#include "tools/relayerd/DaemonOptions.h"
#include "tools/relayerd/DataDirectory.h"
#include "tools/relayerd/FileLimit.h"
#include "tools/relayerd/MetricsServer.h"
#include "tools/relayerd/RelayerService.h"
#include "tools/relayerd/ServiceConfig.h"
#include "tools/relayerd/StatusReport.h"
#include "transport/TcpConnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace {
bool frameworkDebug = false;

// The core writes some framework debug lines next to its journal lines; on a
// service's standard error they would bury the sentences meant for the operator.
void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if ((type == QtDebugMsg || type == QtInfoMsg) && !frameworkDebug)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Black-box tests cannot wait 30 s for a silent TCP device to give way to a
// newcomer, nor 3 s for every reconnection of an output to a station that
// came back; they shorten both through the environment, to no less than 1 s
// and 100 ms.
void applyTcpTimingOverrides()
{
    TcpConnection::Timing timing = TcpConnection::timing();
    bool ok = false;
    const int idleMs = qEnvironmentVariableIntValue("RELAYERD_IDLE_TAKEOVER_MS", &ok);
    if (ok)
        timing.idleTakeoverMs = qBound(1000, idleMs, TcpConnection::idleTakeoverMs);
    const int reconnectMs = qEnvironmentVariableIntValue("RELAYERD_RECONNECT_MS", &ok);
    if (ok)
        timing.reconnectIntervalMs = qBound(100, reconnectMs, TcpConnection::reconnectIntervalMs);
    TcpConnection::setTiming(timing);
}

// Nor can they wait minutes for an account to fall silent: one second of
// supervision (and the minute between saves of accounts.json) lasts this
// many milliseconds, 10 to 1000. The configured range stays 60 to 90000 s.
void applySupervisionUnitOverride()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("RELAYERD_SUPERVISION_UNIT_MS", &ok);
    if (ok)
        AccountRegistry::setSupervisionUnit(qBound(10, ms, 1000));
}

// Nor the shortest station link check, 5 s, in every test of it: one second
// of "heartbeat" lasts this many milliseconds, 10 to 1000.
void applyHeartbeatUnitOverride()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("RELAYERD_HEARTBEAT_UNIT_MS", &ok);
    if (ok)
        OutConnection::setHeartbeatUnit(qBound(10, ms, OutConnection::heartbeatUnitMs));
}

// Sentences that end or limit the service; under systemd with their priority.
void toStderr(const QString &text, spdlog::level::level_enum level = spdlog::level::err)
{
    std::fprintf(stderr, "%s%s\n", JournalStream::prefix(STDERR_FILENO, level).c_str(),
                 text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The series of the accounts on supervised inputs, read on each scrape.
std::vector<MetricsExposition::AccountSeries> supervisedAccounts(const MetricsRegistry &metrics)
{
    std::vector<MetricsExposition::AccountSeries> series;
    const qint64 now = Clock::steadyMs();
    for (const auto &[relayerId, registry] : metrics.accounts()) {
        if (!registry)
            continue;
        for (const AccountRegistry::Account &account : registry->snapshot(now)) {
            if (account.supervision <= 0)
                continue;
            const double heard =
                account.lastHeard.isValid() ? account.lastHeard.toMSecsSinceEpoch() / 1000.0 : 0;
            series.push_back({relayerId, account.input, account.account, heard, account.silent});
        }
    }
    return series;
}

// Metrics are a convenience: a port in use costs the figures, never the relaying.
void startMetrics(MetricsServer &server, const MetricsServer::Address &address)
{
    QString error;
    if (!server.start(address, &error)) {
        toStderr(error + QStringLiteral(" relayerd goes on relaying without metrics."));
        Log::write(Log::Both, spdlog::level::err, "relayerd: {} Relaying goes on without metrics.", error);
        return;
    }
    const QString where = MetricsServer::addressText(address.host, server.port());
    Log::write(Log::Both, spdlog::level::info, "relayerd: metrics served on http://{}/metrics", where);
    if (!MetricsServer::isLocal(address.host))
        Log::write(Log::Both, spdlog::level::warn,
                   "relayerd: metrics on {} are not limited to this machine and are served without "
                   "authentication; anyone who can reach that address can read them",
                   where);
}
} // namespace

int main(int argc, char *argv[])
{
    // Every relayer runs three or more threads, each with an event loop. Qt's
    // own poll() dispatcher costs a thread an eventfd and a few hundred bytes;
    // the GLib one adds a main context with its slice caches, which with 1,000
    // relayers is a third of the memory and half the start-up CPU. The service
    // embeds nothing that needs GLib's loop. Set before the first dispatcher.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // The desktop program's identity: same default data location, same settings store.
    AppIdentity::apply();
    qInstallMessageHandler(messageHandler);
    // Until the program log exists its lines go nowhere, not to standard output.
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("relayerd", std::make_shared<spdlog::sinks::null_sink_mt>()));

    DaemonOptions options;
    switch (options.parse(QCoreApplication::arguments())) {
    case DaemonOptions::Help:
        std::fputs(options.text.toLocal8Bit().constData(), stdout);
        return 0;
    case DaemonOptions::Error:
        toStderr(options.text);
        return 2;
    case DaemonOptions::Run:
        break;
    }
    frameworkDebug = options.logLevel <= spdlog::level::debug;
    applyTcpTimingOverrides();
    applySupervisionUnitOverride();
    applyHeartbeatUnitOverride();
    StderrNotifier notifier;
    UserNotifier::install(&notifier);

    // A check reads the settings as they are and creates nothing.
    const bool readOnly = options.check || options.status;
    AppSettings::setReadOnlyUse(readOnly);
    QString error;
    const QString dataDirectory = DataDirectory::resolve(
        options.dataDirectory, &error, readOnly ? DataDirectory::Check : DataDirectory::Run);
    if (dataDirectory.isEmpty()) {
        toStderr(error);
        return 1;
    }

    // The service runs elsewhere and saves its table; this reads it and nothing else.
    if (options.status) {
        const QString path = AccountsFile::path(dataDirectory);
        const AccountsFile::Result accounts = AccountsFile::read(path);
        if (!accounts.read) {
            toStderr(accounts.missing
                         ? QStringLiteral("%1 does not exist: relayerd has not yet saved any account there "
                                          "(it saves once a minute while accounts are heard, and at stop).")
                               .arg(path)
                         : QStringLiteral("%1 cannot be read: %2.").arg(path, accounts.problem));
            return 1;
        }
        std::fputs(StatusReport::text(path, accounts.content).toLocal8Bit().constData(), stdout);
        return 0;
    }

    // Relayers need more open files than the soft limit usually allows.
    const qint64 fileLimit = FileLimit::raise();
    if (options.check) {
        ServiceConfig config = ServiceConfig::load(dataDirectory);
        config.limitOpenFiles(fileLimit);
        std::fputs(CheckReport::text(config).toLocal8Bit().constData(), stdout);
        return CheckReport::exitCode(config);
    }

    // The desktop program or another relayerd on the same directory would
    // fight over the same ports.
    InstanceGuard guard;
    switch (guard.acquire(dataDirectory, QStringLiteral("relayerd"))) {
    case InstanceGuard::Acquired:
        break;
    case InstanceGuard::HeldByOther: {
        const QString other = guard.holder() == QLatin1String("relayer")
                                  ? QStringLiteral("The desktop program relayer")
                                  : QStringLiteral("Another relayerd");
        toStderr(QStringLiteral("%1 is already running on the data directory %2.").arg(other, dataDirectory));
        return 1;
    }
    case InstanceGuard::Failed:
        toStderr(guard.error());
        return 1;
    }

    // From here on a stop request waits in the pipe until the event loop runs.
    SignalWatcher watcher({SIGTERM, SIGINT, SIGHUP});
    if (!watcher.isValid()) {
        toStderr(QStringLiteral("Cannot watch for signals: no pipe could be created."));
        return 1;
    }
    if (ProgramLog::create(dataDirectory))
        spdlog::default_logger()->set_level(options.programLogLevel);
    if (auto journal = JournalLog::createOnStdout())
        journal->set_level(options.logLevel);

    // The desktop program's first start: its data directory has no
    // config.json yet, and it creates an empty one. A directory named on the
    // command line must already hold the file.
    if (options.dataDirectory.isEmpty() &&
        !QFileInfo::exists(dataDirectory + QLatin1String("/config.json")) &&
        JsonManager::ensureJsonFile(QStringLiteral("config.json")))
        toStderr(
            QStringLiteral("%1/config.json did not exist; an empty one was created. Relayers added to it "
                           "start on SIGHUP.")
                .arg(dataDirectory),
            spdlog::level::info);

    ServiceConfig config = ServiceConfig::load(dataDirectory);
    if (!config.fatalError().isEmpty()) {
        toStderr(config.fatalError());
        Log::write(Log::Program, spdlog::level::err, config.fatalError());
        ProgramLog::writeClosed();
        spdlog::shutdown();
        return 1;
    }

    auto metrics = std::make_shared<MetricsRegistry>();
    MetricsServer metricsServer(metrics, QCoreApplication::applicationVersion());
    metricsServer.setAccountSource([metrics] { return supervisedAccounts(*metrics); });
    if (options.metrics)
        startMetrics(metricsServer, *options.metrics);
    RelayerService service(dataDirectory, metrics);
    bool stopping = false;
    QObject::connect(&watcher, &SignalWatcher::signalReceived, &app, [&service, &stopping](int number) {
        // A second signal (a process-group kill after a direct one) finds the work done.
        if (stopping)
            return;
        if (number == SIGHUP) {
            service.reload();
            return;
        }
        stopping = true;
        Log::write(Log::Both, spdlog::level::info, "relayerd: stopping on signal {}", number);
        service.stop();
        ProgramLog::writeClosed();
        QCoreApplication::quit();
    });
    config.limitOpenFiles(fileLimit);
    service.start(config);

    const int result = QCoreApplication::exec();
    service.stop();
    metricsServer.stop();
    spdlog::shutdown();
    return result;
}
