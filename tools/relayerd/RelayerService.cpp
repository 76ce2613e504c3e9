/*
 * Runs the relayers of one data directory on top of a RelayerManager. start() compares each wanted
 * relayer's settings digest with what runs, and removes gone or changed relayers first. It then
 * builds the new ones with their output and restored accounts, and for those that launch, their
 * inputs and replacement table. Supervised accounts pass through `carried`: it is filled from
 * accounts.json on the first start and from relayers being rebuilt, and it is emptied when a
 * relayer with that id is created. saveAccounts() writes everything back on a timer, on each
 * confirmed generated event and at stop. reload() loads the configuration again and hands it to
 * start().
 */
#include "tools/relayerd/RelayerService.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/MetricsRegistry.h"
#include "core/RelayerManager.h"
#include "core/RelayerTypes.h"
#include "storage/AccountsFile.h"
#include "storage/AuditLog.h"
#include "storage/JournalStream.h"
#include "storage/RelayersConfig.h"
#include "tools/relayerd/FileLimit.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <unistd.h>

namespace {
// Reported on standard error (under systemd with its priority) and kept in the program log.
void report(spdlog::level::level_enum level, const QString &sentence)
{
    // The journal prefix goes before the text so that systemd gives the line its priority; the
    // flush keeps the sentence from waiting in a buffer before the program log gets it.
    std::fprintf(stderr, "%s%s\n", JournalStream::prefix(STDERR_FILENO, level).c_str(),
                 sentence.toLocal8Bit().constData());
    std::fflush(stderr);
    Log::write(Log::Program, level, sentence);
}
} // namespace

// A null `metrics` is replaced by a registry of its own, so `metrics` is never null afterwards;
// start() calls metrics->find without a check.
RelayerService::RelayerService(const QString &dataDirectory, std::shared_ptr<MetricsRegistry> metrics,
                               QObject *parent)
    : QObject(parent), dataDirectory(dataDirectory),
      metrics(metrics ? std::move(metrics) : std::make_shared<MetricsRegistry>())
{
    // Owned through its QObject parent; it is only started in start(), with one supervision minute
    // as interval.
    saveTimer = new QTimer(this);
    connect(saveTimer, &QTimer::timeout, this, &RelayerService::saveAccounts);
}

RelayerService::~RelayerService()
{
    // stop() saves the accounts before the manager and its threads go.
    stop();
}

int RelayerService::start(const ServiceConfig &config)
{
    // The manager is made once and kept across reloads; the queued connections run both slots in
    // this object's thread, whichever thread emits.
    if (!manager) {
        manager = std::make_unique<RelayerManager>(nullptr, metrics);
        connect(manager.get(), &RelayerManager::occurredEvent, this, &RelayerService::onOccurredEvent,
                Qt::QueuedConnection);
        // A confirmed trouble or restore is saved at once: after a crash the
        // station must not get it again.
        connect(manager.get(), &RelayerManager::generatedEventConfirmed, this, &RelayerService::saveAccounts,
                Qt::QueuedConnection);
    }
    // The problems are reported again on every start, reloads included.
    for (const ServiceConfig::Problem &problem : config.problems())
        report(problem.error ? spdlog::level::err : spdlog::level::warn, problem.text);
    // accounts.json is read on the first start only; later reloads carry accounts over from the
    // relayers they rebuild.
    if (!accountsLoaded)
        loadAccounts();

    // Relayer id to settings digest, for every relayer without an error that the open-file limit
    // does not leave out.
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
    QSet<int> changed; // removed here and made again below: counted once, as rebuilt
    for (auto it = running.begin(); it != running.end();) {
        // A running relayer is left alone only when the wanted digest for its id equals the one it
        // was built from.
        if (wanted.value(it.key()) == it->settings) {
            ++it;
            continue;
        }
        // A rebuilt relayer goes on supervising the accounts it had heard.
        if (const auto accounts = manager->accounts(it.key()))
            carried.insert(it.key(), accounts->snapshot(Clock::steadyMs()));
        // The snapshot above is taken before delRelayer, while the manager still holds the
        // relayer's registry.
        manager->delRelayer(it.key());
        AuditLog::writeByService(AuditLog::relayer(it.key(), it->name) + QStringLiteral(" removed"));
        // A wanted id is rebuilt by the second loop and counted there. For example, relayer 3
        // given a new port is removed here and put in `changed`; it is then made again below, so
        // rebuilt becomes 1 and removed stays 0.
        if (wanted.contains(it.key()))
            changed.insert(it.key());
        else
            ++removed;
        it = running.erase(it);
    }

    int kept = 0;
    int rebuilt = 0;
    int added = 0;
    int started = 0;
    for (const RelayerRecord &relayer : config.relayers()) {
        if (!wanted.contains(relayer.id))
            continue;
        auto existing = running.find(relayer.id);
        if (existing != running.end()) {
            ++kept;
            // Kept relayers count toward `started` too, so the return value and log line give
            // every relayer that runs, not only those started now.
            started += existing->started ? 1 : 0;
            const ServiceConfig::Table table = config.table(relayer.id);
            // Only a started relayer has a table to replace; the stored table is updated so that
            // the next reload compares with what was applied.
            if (existing->started &&
                (table.load != existing->table.load || table.codes != existing->table.codes)) {
                applyTable(relayer.id, table);
                existing->table = table;
            }
            continue;
        }
        // A non-zero result skips the relayer without adding it to `running`, so the next start or
        // reload tries it again.
        if (manager->addNewRelayer(relayer.id) != 0)
            continue;
        // The manager makes the relayer's figures; they are named here, and find may give none.
        if (const auto figures = metrics->find(relayer.id))
            figures->setName(relayer.output.name, relayer.description);
        Running entry;
        entry.settings = wanted.value(relayer.id);
        entry.name = relayer.output.name;
        manager->addOutgoingConnection(0, relayer.id, relayer.output);
        restoreAccounts(relayer);
        if (relayer.startsAutomatically()) {
            startRelayer(config, relayer);
            entry.started = true;
            entry.table = config.table(relayer.id);
            ++started;
        }
        running.insert(relayer.id, entry);
        // Picks the counter to raise: an id removed above as changed counts as rebuilt, any other
        // id as added.
        ++(changed.contains(relayer.id) ? rebuilt : added);
    }
    // One supervision minute: once a minute in production.
    saveTimer->start(60 * AccountRegistry::supervisionUnit());
    Log::write(Log::Journal, spdlog::level::info, "relayerd: {} relayers loaded from {}, {} started",
               running.size(), config.configPath(), started);
    // On the first start nothing was running, so kept, removed and changed are all empty and only
    // the journal line above is written.
    if (kept > 0 || removed > 0 || !changed.isEmpty())
        Log::write(Log::Both, spdlog::level::info,
                   "relayerd: {} relayers kept unchanged, {} rebuilt, {} added, {} removed", kept, rebuilt,
                   added, removed);
    return started;
}

void RelayerService::startRelayer(const ServiceConfig &config, const RelayerRecord &relayer)
{
    // Probed before this relayer's own inputs are created, so that its own sockets do not show as
    // a clash.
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
    // The table is applied after startRelayer, last in the autostart order.
    applyTable(relayer.id, config.table(relayer.id));
}

void RelayerService::applyTable(int relayerId, const ServiceConfig::Table &table)
{
    // An unloadable table clears any table loaded before, for example when a reload finds the
    // table file gone.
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
            // The probe is closed when it leaves the block, so the port is free again for the
            // input.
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

void RelayerService::loadAccounts()
{
    // Set before reading, so a file that failed to read is not tried again on reload.
    accountsLoaded = true;
    const QString path = AccountsFile::path(dataDirectory);
    const AccountsFile::Result result = AccountsFile::read(path);
    // A missing file is silent and any other failure is warned about; either way supervision
    // starts with no accounts.
    if (!result.read) {
        if (!result.missing)
            report(spdlog::level::warn, QStringLiteral("%1 cannot be read: %2. The accounts are supervised "
                                                       "afresh.")
                                            .arg(path, result.problem));
        return;
    }
    // Every relayer in the file is copied, ids absent from config.json included; saveAccounts
    // writes those back unchanged.
    for (auto it = result.content.relayers.constBegin(); it != result.content.relayers.constEnd(); ++it)
        carried.insert(it.key(), it.value());
}

void RelayerService::restoreAccounts(const RelayerRecord &relayer)
{
    // take removes the entry even when nothing is restored, so each kept list is handed over at
    // most once.
    const QVector<AccountRegistry::Account> accounts = carried.take(relayer.id);
    const auto registry = manager->accounts(relayer.id);
    if (!registry || accounts.isEmpty())
        return;
    // Only accounts of inputs that are supervised now: the others were kept for display only.
    QVector<AccountRegistry::Account> supervised;
    for (const AccountRegistry::Account &a : accounts) {
        // The index must name an existing input that is supervised now. With two inputs, an
        // account of input 2, or of an input whose supervision is 0, is dropped.
        if (a.input >= 0 && a.input < relayer.inputs.size() &&
            relayer.inputs.at(a.input).settings.supervision > 0)
            supervised.append(a);
    }
    registry->restore(supervised, Clock::steadyMs(), Clock::nowUtc());
}

void RelayerService::saveAccounts()
{
    // Nothing runs before the first start; the destructor calls stop(), and through it this
    // method, even then.
    if (!manager)
        return;
    AccountsFile::Content content;
    content.written = Clock::nowUtc();
    int heard = 0;
    // One steady time for every snapshot, so all relayers' accounts are aged against the same
    // moment.
    const qint64 now = Clock::steadyMs();
    for (auto it = running.constBegin(); it != running.constEnd(); ++it) {
        if (const auto registry = manager->accounts(it.key())) {
            const QVector<AccountRegistry::Account> accounts = registry->snapshot(now);
            heard += accounts.size();
            content.relayers.insert(it.key(), accounts);
        }
    }
    // Accounts of relayers that do not run now wait in the file for their return.
    for (auto it = carried.constBegin(); it != carried.constEnd(); ++it) {
        // A running relayer's fresh snapshot wins over any carried list under the same id.
        if (!content.relayers.contains(it.key()))
            content.relayers.insert(it.key(), it.value());
    }
    const QString path = AccountsFile::path(dataDirectory);
    // `heard` counts only running relayers' accounts. With none heard and no file yet there is
    // nothing to keep; once a file exists, it is rewritten even when empty.
    if (heard == 0 && !QFileInfo::exists(path))
        return;
    QString problem;
    if (AccountsFile::write(path, content, &problem)) {
        // A failed write is reported once; the next success re-arms the report, so a disk that
        // stays full does not fill the log every minute.
        saveFailureReported = false;
    } else if (!saveFailureReported) {
        saveFailureReported = true;
        report(spdlog::level::err,
               QStringLiteral("%1 cannot be written (%2); the supervised accounts may be reported late after "
                              "a restart.")
                   .arg(path, problem));
    }
}

void RelayerService::stop()
{
    // What the relayers heard last is kept before they go.
    saveAccounts();
    // The timer stops only after the last save, so no save runs between here and the manager's
    // end.
    saveTimer->stop();
    // The manager's destruction ends every relayer thread; each relayer ends
    // its outputs before its inputs.
    manager.reset();
    // With `running` cleared, a later start() builds every relayer anew under a new manager.
    running.clear();
}

bool RelayerService::reload()
{
    // Unusable: on reload a zero-byte config.json is a fatal error, so the running relayers are
    // not replaced by none.
    ServiceConfig config = ServiceConfig::load(dataDirectory, ServiceConfig::EmptyFile::Unusable);
    if (!config.fatalError().isEmpty()) {
        report(spdlog::level::err, config.fatalError() + QStringLiteral(" The running relayers are kept."));
        return false;
    }
    // Left-out relayers are marked before start(), which then does not put them in `wanted`.
    config.limitOpenFiles(FileLimit::raise());
    Log::write(Log::Both, spdlog::level::info, "relayerd: reloading {}", config.configPath());
    AuditLog::writeByService(QStringLiteral("Configuration %1 reloaded").arg(config.configPath()));
    // True even when no relayer starts; false is kept for a configuration that could not be
    // loaded.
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
        // The audit line is written only when stopRelayer returns 0; an id not in `running` gives
        // a default entry with an empty name.
        if (manager && manager->stopRelayer(idRelayer) == 0)
            AuditLog::writeByService(AuditLog::relayer(idRelayer, running.value(idRelayer).name) +
                                     QStringLiteral(" stopped: unknown protocol"));
        break;
    default:
        break;
    }
}
