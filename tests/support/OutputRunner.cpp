/*
 * Drives a real OutConnection from a test. The constructor moves a new output into a thread of its
 * own. Every later call reaches it as a queued invocation by method name, so calls run in the
 * output's thread in the order they were made. Event codes reported through the settings' callback
 * land in a mutex-guarded list. The callback holds that list only by weak pointer, so once the
 * runner is gone it does nothing. tearDown() stops the thread, which deletes the output, then
 * delivers what the output posted back to this thread.
 */
#include "support/OutputRunner.h"

#include "core/EventId.h"
#include "core/MetaTypes.h"
#include "core/OutConnection.h"
#include "core/RelayerTypes.h"
#include "support/DeliveryLedger.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

GeneralData makeEvent(const QByteArray &account, const QByteArray &code, char qualifier)
{
    GeneralData g;
    g.setReceiver("01");
    g.line = '1';
    g.account = account;
    g.qualifier = qualifier;
    g.setEventCode(code);
    g.setGroup("01");
    g.setZone("015");
    return g;
}

OutputRunner::OutputRunner(DeliveryLedger &ledger, int relayerNumber, int number) : ledger(ledger)
{
    // Registers the types that Q_ARG passes before any queued call, since a queued invocation can
    // carry only registered types.
    registerRelayerMetaTypes();
    thread = new QThread;
    out = new OutConnection(relayerNumber, number);
    out->moveToThread(thread);
    // The output is deleted in its own thread when that thread finishes, not by the runner.
    QObject::connect(thread, &QThread::finished, out, &QObject::deleteLater);
    ledger.watch(out);
    thread->start();
}

OutputRunner::~OutputRunner()
{
    tearDown();
}

void OutputRunner::setUp(OutputSettings settings)
{
    std::weak_ptr<Callbacks> weak = callbacks;
    // Runs in the output's thread. weak.lock() fails once the runner and its Callbacks are gone.
    settings.eventCallback = [weak](int code) {
        if (auto c = weak.lock()) {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->codes.append(code);
        }
    };
    QMetaObject::invokeMethod(out, "setConnectionAndProtocol", Qt::QueuedConnection,
                              Q_ARG(OutConnection::OutputSettings, settings));
}

void OutputRunner::start()
{
    QMetaObject::invokeMethod(out, "connectToDevice", Qt::QueuedConnection);
}

void OutputRunner::stop()
{
    QMetaObject::invokeMethod(out, "disconnectFromDevice", Qt::QueuedConnection);
}

void OutputRunner::loadTable(const QJsonArray &rows)
{
    QMetaObject::invokeMethod(out, "loadReplacingEvents", Qt::QueuedConnection, Q_ARG(QJsonArray, rows));
}

void OutputRunner::clearTable()
{
    QMetaObject::invokeMethod(out, "clearReplacingEvents", Qt::QueuedConnection);
}

quint64 OutputRunner::send(GeneralData event, bool withId)
{
    // With withId false the event carries id 0, and the ledger is not told to expect it.
    event.eventId = withId ? takeEventId() : 0;
    if (event.eventId != 0)
        ledger.expect(event.eventId);
    QMetaObject::invokeMethod(out, "setGeneralDataSignal", Qt::QueuedConnection, Q_ARG(GeneralData, event));
    return event.eventId;
}

quint64 OutputRunner::send(const QByteArray &account, const QByteArray &code, char qualifier)
{
    return send(makeEvent(account, code, qualifier));
}

QList<int> OutputRunner::events() const
{
    std::lock_guard<std::mutex> lock(callbacks->mutex);
    // Returns a copy taken under the lock, so the caller can keep it while the output goes on
    // appending.
    return callbacks->codes;
}

int OutputRunner::eventCount(int code) const
{
    // Counts in a snapshot, so the count for a code can grow between two calls.
    return events().count(code);
}

void OutputRunner::tearDown()
{
    // A second call returns at once, so the destructor does nothing after an explicit tearDown().
    if (!thread)
        return;
    thread->quit();
    // Returns only after the thread has finished, which is when the output's deleteLater runs and
    // its destructor posts its last results.
    thread->wait();
    delete thread;
    thread = nullptr;
    // The destructor's last results are queued to the ledger's thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {
// Shared defaults for the three builders below: confirmation on, repeat limit 3, 1 second between
// repeats, account number length 4.
OutputSettings baseOutput(int type, int protocol)
{
    OutputSettings s;
    s.name = QStringLiteral("Station");
    s.connection.type = type;
    s.protocol.type = protocol;
    s.confirmation = true;
    s.repeatLimit = 3;
    s.repeatTimeout = 1;
    s.accountNumberLength = 4;
    return s;
}
} // namespace

OutputSettings tcpOutput(quint16 stationPort, int protocol)
{
    OutputSettings s = baseOutput(ConnectionType::Tcp, protocol);
    s.connection.setTcpRemoteAddress(QStringLiteral("127.0.0.1"));
    s.connection.tcpRemotePort = stationPort;
    s.connection.tcpLocalAddress = QStringLiteral("127.0.0.1");
    return s;
}

OutputSettings udpOutput(quint16 stationPort, quint16 localPort, int protocol)
{
    OutputSettings s = baseOutput(ConnectionType::Udp, protocol);
    s.connection.udpRemoteAddress = QStringLiteral("127.0.0.1");
    s.connection.udpRemotePort = stationPort;
    s.connection.udpLocalAddress = QStringLiteral("127.0.0.1");
    s.connection.udpLocalPort = localPort;
    return s;
}

OutputSettings serialOutput(const QString &portName, int protocol)
{
    // The serial line is 9600 baud, parity 0, 8 data bits and 1 stop bit.
    OutputSettings s = baseOutput(ConnectionType::Serial, protocol);
    s.connection.setPortName(portName);
    s.connection.baudRate = 9600;
    s.connection.parity = 0;
    s.connection.dataBits = 8;
    s.connection.stopBits = 1;
    return s;
}
