#pragma once

#include "core/AccountRegistry.h"
#include "core/InConnection.h"
#include "core/MetricsRegistry.h"
#include "core/OutConnection.h"
#include "core/ThreadPtr.h"

#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <map>
#include <memory>

class Relayer;

// The user interface's single entry point to the relaying core. Lives in the
// GUI thread; every request goes to a relayer as a queued invocation by name,
// fire-and-forget. What happens afterwards comes back as log lines and
// occurredEvent signals.
class RelayerManager : public QObject
{
    Q_OBJECT
public:
    // `registry` lists every relayer's figures for monitoring; a manager
    // without one keeps its own.
    explicit RelayerManager(QObject *parent = nullptr, std::shared_ptr<MetricsRegistry> registry = nullptr);
    // Stops every relayer thread and waits for it.
    ~RelayerManager() override;

    // The results keep the conventions callers have always relied on, which
    // differ by function; none of them says whether the relayer did the work
    // (that happens later, in its thread).
    //
    // 0 when the relayer was created; 1 when `id` is already taken.
    int addNewRelayer(int id);
    // true when the relayer existed and is now gone (its thread has ended);
    // false when there was no such relayer.
    bool delRelayer(int id);
    bool containsRelayer(int id) const;
    // 0 when the start or stop was handed to the relayer; 1 when there is no such relayer.
    int startRelayer(int id);
    int stopRelayer(int id);
    // Note the inversion: false when the connection was handed to the
    // relayer, true when there is no such relayer (a failure).
    bool addIncomingConnection(int inputId, int relayerId, InConnection::InputSettings settings);
    bool addOutgoingConnection(int outputId, int relayerId, OutConnection::OutputSettings settings);
    // These report no result; an unknown relayer is written to the program log.
    void editOutgoingConnection(int outputId, int relayerId, OutConnection::OutputSettings settings);
    void delIncomingConnection(int relayerId, int inputId);
    void connectIncomingConnection(int relayerId, int inputId);
    void loadReplacingEvents(int relayerId, QJsonArray array, int outputId);
    void clearReplacingEvents(int relayerId, int outputId);
    // The accounts a relayer has heard, or null for an unknown relayer. The
    // registry is thread-safe and outlives the relayer while it is held.
    std::shared_ptr<AccountRegistry> accounts(int relayerId) const;

signals:
    // A RelayerEvent code; emitted in the thread of the input or output that raised it.
    void occurredEvent(int idRelayer, int event);
    // The station confirmed a trouble or restore the relayer generated for a
    // silent account: the accounts kept across a restart should be saved
    // now. Emitted in the output's thread.
    void generatedEventConfirmed(int idRelayer);
    // What input `inputId`'s port does now, a PortState value; emitted in the
    // input's thread at each change, including a stop.
    void inputStateChanged(int idRelayer, int inputId, int state);

private:
    std::function<void(int)> callbackFor(int relayerId);
    std::function<void(int)> stateCallbackFor(int relayerId, int inputId);

    // The registry is shared with scrapes; the manager adds and removes in the GUI thread.
    std::shared_ptr<MetricsRegistry> metrics;
    // Both maps belong to the GUI thread and hold the same ids.
    std::map<int, ThreadPtr> threads;
    QMap<int, Relayer *> relayers;
};
