/*
 * Relays the GUI thread's requests to relayers that each run in their own thread. addNewRelayer
 * builds a Relayer, hands it to runInOwnThread, and files the returned owner in threads and the
 * raw pointer in relayers under the same id, with a metrics entry beside them. Every later request
 * looks the pointer up and queues a call by method name, so the work runs in the relayer's thread
 * after any requests queued before it. Callbacks given to inputs and outputs hold only a QPointer
 * to the manager and emit signals, so other threads can call them. A relayer must be added before
 * any connection request for its id.
 */
#include "core/RelayerManager.h"

#include "core/Log.h"
#include "core/MetaTypes.h"
#include "core/Relayer.h"
#include "core/RelayerTypes.h"

#include <QPointer>

RelayerManager::RelayerManager(QObject *parent, std::shared_ptr<MetricsRegistry> registry)
    : QObject(parent), metrics(registry ? std::move(registry) : std::make_shared<MetricsRegistry>())
{
    // Runs in the constructor, so it precedes every queued call below that carries settings
    // records or a QJsonArray as arguments.
    registerRelayerMetaTypes();
}

RelayerManager::~RelayerManager()
{
    // All relayers wind down together; dropping the owners then waits for each.
    for (auto &entry : threads)
        entry.second->quit();
    // Every thread was told to quit first, so they stop in parallel rather than one after another.
    threads.clear();
    // Only the ids are read here; the pointers in relayers are not used once their threads have
    // ended.
    for (int id : relayers.keys())
        metrics->remove(id);
}

std::function<void(int)> RelayerManager::callbackFor(int relayerId)
{
    // Called from input and output threads: only emit, never touch the maps.
    QPointer<RelayerManager> self(this);
    return [self, relayerId](int code) {
        // The QPointer becomes null when the manager is destroyed, so a callback that outlives it
        // drops the code instead of emitting on a dead object.
        if (self)
            emit self->occurredEvent(relayerId, code);
    };
}

std::function<void(int)> RelayerManager::stateCallbackFor(int relayerId, int inputId)
{
    QPointer<RelayerManager> self(this);
    // Binds both ids: for relayer 3 and input 5, a call with PortState::Busy emits
    // inputStateChanged(3, 5, 2).
    return [self, relayerId, inputId](int state) {
        if (self)
            emit self->inputStateChanged(relayerId, inputId, state);
    };
}

int RelayerManager::addNewRelayer(int id)
{
    // Duplicates are checked in threads, while later lookups use relayers; both maps are kept with
    // the same ids.
    if (threads.count(id)) {
        Log::write(Log::Program, spdlog::level::err, "addNewRelayer: id = {} is  occupied", id);
        return 1;
    }
    auto *relayer = new Relayer(id);
    QPointer<RelayerManager> self(this);
    // The handler is installed before runInOwnThread takes the relayer.
    relayer->accounts()->setConfirmationHandler([self, id] {
        if (self)
            emit self->generatedEventConfirmed(id);
    });
    // The relayer is deleted as its thread finishes.
    threads[id] = runInOwnThread(relayer);
    relayers.insert(id, relayer);
    metrics->add(id);
    metrics->setAccounts(id, relayer->accounts());
    Log::write(Log::Journal, spdlog::level::info, "New relayer {} created", id);
    return 0;
}

bool RelayerManager::delRelayer(int id)
{
    if (!relayers.contains(id)) {
        Log::write(Log::Program, spdlog::level::err, "delRelayer: id = {} is absent", id);
        return false;
    }
    // Waits until the relayer, and with it its inputs and outputs, are gone.
    threads.erase(id);
    relayers.remove(id);
    metrics->remove(id);
    Log::write(Log::Journal, spdlog::level::info, "Relayer {} removed", id);
    return true;
}

bool RelayerManager::containsRelayer(int id) const
{
    return threads.count(id) > 0;
}

int RelayerManager::startRelayer(int id)
{
    // QMap::value gives nullptr for an unknown id, which is the absence test used throughout.
    Relayer *relayer = relayers.value(id);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err, "startRelayer: id = {} is absent", id);
        return 1;
    }
    // The method is found by name at run time and the result of invokeMethod is not checked, so 0
    // means only that the request was issued, not that the relayer connected.
    QMetaObject::invokeMethod(relayer, "connectConncetions", Qt::QueuedConnection);
    Log::write(Log::Journal, spdlog::level::info, "Relayer {} started", id);
    return 0;
}

int RelayerManager::stopRelayer(int id)
{
    if (!threads.count(id)) {
        Log::write(Log::Program, spdlog::level::err, "stopRelayer: id = {} is absent", id);
        return 1;
    }
    if (Relayer *relayer = relayers.value(id))
        QMetaObject::invokeMethod(relayer, "disconnectConnections", Qt::QueuedConnection);
    Log::write(Log::Journal, spdlog::level::info, "Relayer {} stopped", id);
    return 0;
}

bool RelayerManager::addIncomingConnection(int inputId, int relayerId, InConnection::InputSettings settings)
{
    Relayer *relayer = relayers.value(relayerId);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Relayer num not found"));
        return true;
    }
    // These overwrite whatever the caller put in the callbacks and metrics. settings is a copy, so
    // the caller's record is unchanged.
    settings.eventCallback = callbackFor(relayerId);
    settings.stateCallback = stateCallbackFor(relayerId, inputId);
    // An input gets its own figures within the relayer's, made on first use; an output, at 135,
    // gets the relayer's whole set.
    settings.metrics = metrics->find(relayerId)->input(inputId);
    // A queued call copies its arguments, so the relayer receives its own copy of settings in its
    // thread.
    QMetaObject::invokeMethod(relayer, "addIncomingConnection", Qt::QueuedConnection, Q_ARG(int, inputId),
                              Q_ARG(InConnection::InputSettings, settings));
    Log::write(Log::Journal, spdlog::level::info, "Add input to relayer {}", relayerId);
    return false;
}

bool RelayerManager::addOutgoingConnection(int outputId, int relayerId,
                                           OutConnection::OutputSettings settings)
{
    Relayer *relayer = relayers.value(relayerId);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Relayer num not found"));
        return true;
    }
    settings.eventCallback = callbackFor(relayerId);
    settings.metrics = metrics->find(relayerId);
    QMetaObject::invokeMethod(relayer, "addOutgoingConnection", Qt::QueuedConnection, Q_ARG(int, outputId),
                              Q_ARG(OutConnection::OutputSettings, settings));
    return false;
}

void RelayerManager::editOutgoingConnection(int outputId, int relayerId,
                                            OutConnection::OutputSettings settings)
{
    Relayer *relayer = relayers.value(relayerId);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Relayer num not found"));
        return;
    }
    settings.eventCallback = callbackFor(relayerId);
    settings.metrics = metrics->find(relayerId);
    QMetaObject::invokeMethod(relayer, "editOutgoingConnection", Qt::QueuedConnection, Q_ARG(int, outputId),
                              Q_ARG(OutConnection::OutputSettings, settings));
    Log::write(Log::Journal, spdlog::level::info, "Modified input in relayer {}", relayerId);
}

void RelayerManager::delIncomingConnection(int relayerId, int inputId)
{
    Relayer *relayer = relayers.value(relayerId);
    // Unlike its neighbours, this returns silently for an unknown relayer.
    if (!relayer)
        return;
    QMetaObject::invokeMethod(relayer, "delIncomingConnection", Qt::QueuedConnection, Q_ARG(int, inputId));
    Log::write(Log::Journal, spdlog::level::info, "Remove input from relayer {}", relayerId);
}

void RelayerManager::connectIncomingConnection(int relayerId, int inputId)
{
    Relayer *relayer = relayers.value(relayerId);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err,
                   "RelayerManager::connectIncomingConnection: id = {} is absent", relayerId);
        return;
    }
    QMetaObject::invokeMethod(relayer, "connectIncomingConnection", Qt::QueuedConnection,
                              Q_ARG(int, inputId));
    Log::write(Log::Journal, spdlog::level::info, "Incoming connection connect to relayer {}", relayerId);
}

void RelayerManager::loadReplacingEvents(int relayerId, QJsonArray array, int outputId)
{
    Relayer *relayer = relayers.value(relayerId);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err, "RelayerManager::loadReplacingEvents: id = {} is absent",
                   relayerId);
        return;
    }
    // Blocking, but the relayer's thread never waits for this one, and the
    // answer reflects the output requests queued before.
    bool hasOutput = false;
    // Blocks the GUI thread until the relayer's thread has run containsOutId.
    QMetaObject::invokeMethod(relayer, "containsOutId", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(bool, hasOutput), Q_ARG(int, outputId));
    // For example, if output 2 was added before this call, containsOutId answers true and the load
    // is queued. For an unknown output, ReplacementNotLoaded is emitted instead.
    if (hasOutput) {
        QMetaObject::invokeMethod(relayer, "loadReplacingEvents", Qt::QueuedConnection,
                                  Q_ARG(QJsonArray, array), Q_ARG(int, outputId));
        Log::write(Log::Journal, spdlog::level::info, "Replacing events loaded to relayer {}", relayerId);
        return;
    }
    Log::write(Log::Program, spdlog::level::err, "outConnId = {} is absent", outputId);
    // Unlike the callbacks' codes, this one is emitted in the caller's thread, before this method
    // returns.
    emit occurredEvent(relayerId, RelayerEvent::ReplacementNotLoaded);
}

void RelayerManager::clearReplacingEvents(int relayerId, int outputId)
{
    Relayer *relayer = relayers.value(relayerId);
    if (!relayer) {
        Log::write(Log::Program, spdlog::level::err,
                   "RelayerManager::clearReplacingEvents: id = {} is absent", relayerId);
        return;
    }
    QMetaObject::invokeMethod(relayer, "clearReplacingEvents", Qt::QueuedConnection, Q_ARG(int, outputId));
    Log::write(Log::Journal, spdlog::level::info, "Replacing events removed from relayer {}", relayerId);
}

std::shared_ptr<AccountRegistry> RelayerManager::accounts(int relayerId) const
{
    const Relayer *relayer = relayers.value(relayerId);
    // Reads the registry from the GUI thread while the relayer lives in its own thread; an unknown
    // id gives null.
    return relayer ? relayer->accounts() : nullptr;
}
