#include "tools/relayerd/RelayerService.h"

#include "core/Log.h"
#include "core/MetricsRegistry.h"
#include "core/RelayerManager.h"
#include "core/RelayerTypes.h"
#include "storage/AuditLog.h"
#include "storage/RelayersConfig.h"
#include "tools/relayerd/FileLimit.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <cstdio>

namespace {
void toStderr(const QString &sentence)
{
    std::fprintf(stderr, "%s\n", sentence.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Reported on standard error and kept in the program log.
void report(spdlog::level::level_enum level, const QString &sentence)
{
    toStderr(sentence);
    Log::write(Log::Program, level, sentence);
}
} // namespace

RelayerService::RelayerService(const QString &dataDirectory, std::shared_ptr<MetricsRegistry> metrics,
                               QObject *parent)
    : QObject(parent), dataDirectory(dataDirectory),
      metrics(metrics ? std::move(metrics) : std::make_shared<MetricsRegistry>())
{
}

RelayerService::~RelayerService()
{
    stop();
}

int RelayerService::start(const ServiceConfig &config)
{
    if (!manager) {
        manager = std::make_unique<RelayerManager>(nullptr, metrics);
        connect(manager.get(), &RelayerManager::occurredEvent, this, &RelayerService::onOccurredEvent,
                Qt::QueuedConnection);
    }
    for (const ServiceConfig::Problem &problem : config.problems())
        report(problem.error ? spdlog::level::err : spdlog::level::warn, problem.text);

    QHash<int, QByteArray> wanted;
    for (const RelayerRecord &relayer : config.relayers()) {
        if (config.hasError(relayer.id)) {
            report(
                spdlog::level::err,
                QStringLiteral("Relayer %1 is not started: its configuration has errors.").arg(relayer.id));
            continue;
        }
        if (!config.isLeftOut(relayer.id))
            wanted.insert(relayer.id, RelayersConfig::digest(relayer));
    }
    // Gone or changed relayers go first, so that their ports are free for
    // the relayers that take them over.
    int removed = 0;
    for (auto it = running.begin(); it != running.end();) {
        if (wanted.value(it.key()) == it->settings) {
            ++it;
            continue;
        }
        manager->delRelayer(it.key());
        AuditLog::writeByService(AuditLog::relayer(it.key(), it->name) + QStringLiteral(" removed"));
        it = running.erase(it);
        ++removed;
    }

    int kept = 0;
    int started = 0;
    for (const RelayerRecord &relayer : config.relayers()) {
        if (!wanted.contains(relayer.id))
            continue;
        auto existing = running.find(relayer.id);
        if (existing != running.end()) {
            ++kept;
            started += existing->started ? 1 : 0;
            const ServiceConfig::Table table = config.table(relayer.id);
            if (existing->started &&
                (table.load != existing->table.load || table.codes != existing->table.codes)) {
                applyTable(relayer.id, table);
                existing->table = table;
            }
            continue;
        }
        if (manager->addNewRelayer(relayer.id) != 0)
            continue;
        if (const auto figures = metrics->find(relayer.id))
            figures->setName(relayer.description);
        Running entry;
        entry.settings = wanted.value(relayer.id);
        entry.name = relayer.output.name;
        manager->addOutgoingConnection(0, relayer.id, relayer.output);
        if (relayer.startsAutomatically()) {
            startRelayer(config, relayer);
            entry.started = true;
            entry.table = config.table(relayer.id);
            ++started;
        }
        running.insert(relayer.id, entry);
    }
    Log::write(Log::Journal, spdlog::level::info, "relayerd: {} relayers loaded from {}, {} started",
               running.size(), config.configPath(), started);
    if (kept > 0 || removed > 0)
        Log::write(Log::Both, spdlog::level::info,
                   "relayerd: {} relayers kept unchanged, {} rebuilt or added, {} removed", kept,
                   running.size() - kept, removed);
    return started;
}

void RelayerService::startRelayer(const ServiceConfig &config, const RelayerRecord &relayer)
{
    reportBusyPorts(relayer);
    // The order of the desktop program's autostart: every input enabled (an
    // input enabled after another one is connected at once), the relayer
    // started, then its replacement table.
    for (int row = 0; row < relayer.inputs.size(); ++row) {
        manager->addIncomingConnection(row, relayer.id, relayer.inputs.at(row).settings);
        if (row > 0)
            manager->connectIncomingConnection(relayer.id, row);
    }
    manager->startRelayer(relayer.id);
    AuditLog::writeByService(AuditLog::relayer(relayer.id, relayer.output.name) + QStringLiteral(" started"));
    applyTable(relayer.id, config.table(relayer.id));
}

void RelayerService::applyTable(int relayerId, const ServiceConfig::Table &table)
{
    if (table.load)
        manager->loadReplacingEvents(relayerId, table.codes, 0);
    else
        manager->clearReplacingEvents(relayerId, 0);
}

// The transports retry a busy TCP port on their own; the operator still has to
// learn about it without reading the journal.
void RelayerService::reportBusyPorts(const RelayerRecord &relayer)
{
    for (int row = 0; row < relayer.inputs.size(); ++row) {
        const InputSettings &input = relayer.inputs.at(row).settings;
        const ConnectionSettings &c = input.connection;
        const QString owner =
            QStringLiteral("Relayer %1, input %2 (%3)").arg(relayer.id).arg(row).arg(input.name);
        if (c.type == ConnectionType::Tcp) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(c.tcpLocalAddress), c.tcpLocalPort))
                report(spdlog::level::err,
                       QStringLiteral("%1: TCP port %2:%3 cannot be opened (%4); the input keeps "
                                      "retrying.")
                           .arg(owner, c.tcpLocalAddress)
                           .arg(c.tcpLocalPort)
                           .arg(probe.errorString()));
        } else if (c.type == ConnectionType::Udp) {
            QUdpSocket probe;
            if (!probe.bind(QHostAddress(c.udpLocalAddress), c.udpLocalPort))
                report(spdlog::level::err,
                       QStringLiteral("%1: UDP port %2:%3 cannot be opened (%4); the input stays "
                                      "closed until the service is reloaded.")
                           .arg(owner, c.udpLocalAddress)
                           .arg(c.udpLocalPort)
                           .arg(probe.errorString()));
        }
    }
}

void RelayerService::stop()
{
    // The manager's destruction ends every relayer thread; each relayer ends
    // its outputs before its inputs.
    manager.reset();
    running.clear();
}

bool RelayerService::reload()
{
    ServiceConfig config = ServiceConfig::load(dataDirectory, ServiceConfig::EmptyFile::Unusable);
    if (!config.fatalError().isEmpty()) {
        report(spdlog::level::err, config.fatalError() + QStringLiteral(" The running relayers are kept."));
        return false;
    }
    config.limitOpenFiles(FileLimit::raise());
    Log::write(Log::Both, spdlog::level::info, "relayerd: reloading {}", config.configPath());
    AuditLog::writeByService(QStringLiteral("Configuration %1 reloaded").arg(config.configPath()));
    start(config);
    return true;
}

void RelayerService::onOccurredEvent(int idRelayer, int event)
{
    switch (event) {
    case RelayerEvent::OutputTypeInvalid:
        report(spdlog::level::err, QStringLiteral("Relayer %1: incorrect type of output.").arg(idRelayer));
        break;
    case RelayerEvent::InputTypeInvalid:
        report(spdlog::level::err, QStringLiteral("Relayer %1: incorrect type of input.").arg(idRelayer));
        break;
    case RelayerEvent::ProtocolUnknown:
        // As the desktop program does: the relayer cannot work, so it stops.
        report(spdlog::level::err,
               QStringLiteral("Relayer %1: unknown protocol; the relayer is stopped.").arg(idRelayer));
        if (manager && manager->stopRelayer(idRelayer) == 0)
            AuditLog::writeByService(AuditLog::relayer(idRelayer, running.value(idRelayer).name) +
                                     QStringLiteral(" stopped: unknown protocol"));
        break;
    default:
        break;
    }
}
