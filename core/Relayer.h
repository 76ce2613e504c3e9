#pragma once

#include "core/AccountRegistry.h"
#include "core/DeliveryTracker.h"
#include "core/InConnection.h"
#include "core/OutConnection.h"
#include "core/RefusalLog.h"
#include "core/ThreadPtr.h"

#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <deque>
#include <map>
#include <memory>

class QTimer;

// One configured relay: its inputs and its output, each in a thread of its
// own. Lives in a thread created by the relayer manager and is driven only by
// queued invocations of its slots by name.
//
// Events pass through the relayer on their way from an input to the outputs,
// so whichever outputs exist when an event arrives here get it, and an output
// being replaced or removed never leaves an event between two owners: what was
// handed to the old output is ahead of its quit and gets its result from it;
// what arrives while the relayer is busy replacing it goes to the new one.
// Delivery results go from each output straight to the input whose device
// waits for them (DeliveryTracker), in the output's thread.
class Relayer : public QObject
{
    Q_OBJECT
public:
    // `id` names the relayer in every log line of it, its inputs and output.
    explicit Relayer(int id = 0, QObject *parent = nullptr);
    ~Relayer() override;

    int relayerNumber() const { return number; }

    // Live relayers in this process.
    static int liveCount();

    // The accounts this relayer has heard. Set at construction and never
    // replaced, so any thread may keep it and read its snapshot.
    std::shared_ptr<AccountRegistry> accounts() const { return registry; }

public slots:
    void addIncomingConnection(int id, InConnection::InputSettings inComSettings);
    void addOutgoingConnection(int id, OutConnection::OutputSettings outComSettings);
    void editOutgoingConnection(int id, OutConnection::OutputSettings outComSettings);
    void loadReplacingEvents(QJsonArray array, int id = 0);
    void clearReplacingEvents(int id = 0);
    bool containsInId(int id);
    // Other threads call it as a blocking queued invocation, so it runs here
    // and its answer takes in every request queued before it.
    bool containsOutId(int id);
    void delIncomingConnection(int numb);
    void delOutgoingConnection(int numb);
    void connectIncomingConnection(int inConnectionId);
    // The name is part of the interface and keeps its spelling.
    void connectConncetions();
    void disconnectConnections();

private:
    void wireReadiness(OutConnection *output, InConnection *input);
    void routeEvent(const QPointer<InConnection> &from, int inputId, GeneralData data);
    // Queues the event at every output.
    void handOver(const GeneralData &event);
    void onLinkTest(int inputId, const QByteArray &account);
    // Sends the generated events that have fallen due.
    void superviseAccounts();
    // Sends the next few of `dueBacklog`; the rest after the events that
    // have come in meanwhile.
    void sendDueChunk();
    // Writes the journal line of a due event and hands it over.
    void sendDue(const AccountRegistry::Due &due);
    // Hands over at once what is due for the sender of `event` and still waits in `dueBacklog`.
    void sendDueBefore(const GeneralData &event);
    void sendGenerated(const AccountRegistry::Due &due);
    void reportHeard(const AccountRegistry::Heard &heard, int inputId);
    void updateSupervisionTimer();
    QString inputName(int inputId) const;
    void stopInputs();

    const int number;
    RefusalLog *refusals;

    // All four maps belong to the relayer's thread; each thread map holds the
    // same ids as its connection map.
    std::map<int, ThreadPtr> inThreads;
    QMap<int, InConnection *> inputs;
    std::map<int, ThreadPtr> outThreads;
    QMap<int, OutConnection *> outputs;
    // A stop whose inputs wait for the outputs to report first; the
    // generation tells a finished wait from one overtaken by a later stop.
    bool inputsStopPending = false;
    quint64 stopGeneration = 0;

    const std::shared_ptr<AccountRegistry> registry;
    // Shared with the outputs, which hand it their results.
    const std::shared_ptr<DeliveryTracker> deliveries;
    QHash<int, QString> inputNames; // relayer's thread
    QTimer *supervisionTimer = nullptr;
    // Generated events due but not yet handed over, oldest first; a chunk is
    // handed over at each turn of the event loop, so that thousands of
    // accounts falling silent at once never hold back a device's event
    // routed through here. Relayer's thread.
    std::deque<AccountRegistry::Due> dueBacklog;
    bool dueChunkPosted = false;
    static constexpr int dueChunk = 100;
    bool running = false; // between connectConncetions and disconnectConnections
};
