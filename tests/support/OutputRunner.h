#pragma once

#include "support/FreePort.h"

#include "core/GeneralData.h"
#include "core/OutputSettings.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <memory>
#include <mutex>

class DeliveryLedger;
class OutConnection;
class QThread;

// Runs one real OutConnection in a thread of its own, as a relayer does, and
// drives it only through queued invocations by name. Every event sent through
// it is registered with the ledger; tear-down quits the thread, lets the
// output's destructor report what is left, and delivers those results.
class OutputRunner
{
public:
    explicit OutputRunner(DeliveryLedger &ledger, int relayerNumber = 0, int number = 0);
    ~OutputRunner();
    OutputRunner(const OutputRunner &) = delete;
    OutputRunner &operator=(const OutputRunner &) = delete;

    OutConnection *output() const { return out; }

    // Sets the settings up in the output's thread; the settings' callback records RelayerEvent codes.
    void setUp(OutputSettings settings);
    void start();
    void stop();
    void loadTable(const QJsonArray &rows);
    void clearTable();
    // Gives the event the next process-wide id (unless `withId` is false) and hands it over.
    quint64 send(GeneralData event, bool withId = true);
    quint64 send(const QByteArray &account, const QByteArray &code = "130", char qualifier = '1');

    // RelayerEvent codes reported so far, in order. Thread-safe.
    QList<int> events() const;
    int eventCount(int code) const;

    // Quits the thread and waits for it; queued results are delivered before it returns.
    void tearDown();

private:
    struct Callbacks
    {
        mutable std::mutex mutex;
        QList<int> codes;
    };

    DeliveryLedger &ledger;
    QThread *thread = nullptr;
    QPointer<OutConnection> out;
    std::shared_ptr<Callbacks> callbacks = std::make_shared<Callbacks>();
};

// A Surgard event with receiver 01, line 1, group 01, zone 015.
GeneralData makeEvent(const QByteArray &account, const QByteArray &code = "130", char qualifier = '1');

// Output settings aimed at a station on 127.0.0.1, confirmation on, one repeat
// second, repeat limit 3.
OutputSettings tcpOutput(quint16 stationPort, int protocol = 1);
OutputSettings udpOutput(quint16 stationPort, quint16 localPort, int protocol = 1);
OutputSettings serialOutput(const QString &portName, int protocol = 1);
