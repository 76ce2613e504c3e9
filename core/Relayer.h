#pragma once

#include "core/InConnection.h"
#include "core/OutConnection.h"

#include <QJsonArray>
#include <QMap>
#include <QObject>

class QThread;

// One configured relay: its inputs and its output, each in a thread of its
// own. Lives in a thread created by the relayer manager and is driven only by
// queued invocations of its slots by name.
class Relayer : public QObject
{
    Q_OBJECT
public:
    explicit Relayer(QObject *parent = nullptr);
    ~Relayer() override;

    int relayerNumber() const { return number; }

    // Live relayers in this process; numbers relayers in log lines.
    static int liveCount();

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
    void wire(InConnection *input, OutConnection *output);
    void stopInputs();

    const int number;

    // All four maps belong to the relayer's thread.
    QMap<int, QThread *> inThreads;
    QMap<int, InConnection *> inputs;
    QMap<int, QThread *> outThreads;
    QMap<int, OutConnection *> outputs;
    // A stop whose inputs wait for the outputs to report first; the
    // generation tells a finished wait from one overtaken by a later stop.
    bool inputsStopPending = false;
    quint64 stopGeneration = 0;
};
