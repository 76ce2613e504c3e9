#pragma once

#include "core/EventConverter.h"
#include "core/GeneralData.h"
#include "core/OutputSettings.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <memory>
#include <optional>

class AnswerChecker;
class Connection;
class Protocol;
class Protocol_DC_09;
class Protocol_Surgard;
class QTimer;
class TcpConnection;
class UdpConnection;

// A relayer's output: queues the events of all inputs (at most one per
// account), converts and sends the head to the station, waits for its receipt
// when confirmation is on, and reports exactly one delivery result for every
// event id it was given. Lives in a thread of its own; transport, codec, send
// timer and checker are its children in that thread.
class OutConnection : public QObject
{
    Q_OBJECT
public:
    using OutputSettings = ::OutputSettings;

    struct QueuedEvent
    {
        // eventId is 0 once the result for this event has been reported early.
        GeneralData event;
        // DC-09 sequence number, 1 to 9999; 0 for other protocols.
        quint16 sequence = 0;
    };

    // How long one second of the settings' repeatTimeout lasts, for outputs
    // set up from now on. Production keeps 1000 ms; only tests shorten it,
    // so as not to wait out a silent station.
    static constexpr int repeatTimeoutUnitMs = 1000;
    static void setRepeatTimeoutUnit(int ms);
    static int repeatTimeoutUnit();

    OutConnection(int relayerNumber, int number, QObject *parent = nullptr);
    ~OutConnection() override;

    // The DC-09 sequence number that follows `last`: 1 to 9999, then 1 again.
    static quint16 nextSequence(quint16 last) { return last >= 9999 ? 1 : quint16(last + 1); }

signals:
    void deliveryResultSignal(qulonglong eventId, bool delivered);

public slots:
    // Slots below are invoked by name from the relayer's thread.
    void setConnectionAndProtocol(OutConnection::OutputSettings connectionSettings);
    void setGeneralDataSignal(GeneralData data);
    void connectToDevice();
    void disconnectFromDevice();
    void loadReplacingEvents(QJsonArray array);
    void clearReplacingEvents();

private slots:
    // Send step without confirmation: acceptance by the transport is delivery.
    void setDataInProtocol();
    // One attempt for the head with confirmation; driven by the checker.
    void setDataInProtocolWithAnswerChecker();

private:
    QueuedEvent makeElement(const GeneralData &event);
    bool queueEmpty();
    void report(quint64 eventId, bool delivered);
    // Reports every queued event that still has an id as not delivered; the events stay queued.
    void reportQueuedNotDelivered();
    void callback(int event);
    QByteArray label() const;
    void traffic(const char *shown, const QByteArray &data) const;

    bool convertAndSend(const QueuedEvent &element);
    void tryStartNext();
    void onSendTimer();
    void onSuccess();
    void dropHead(bool all);
    // Removes the head of the queue and gives its event id; none when empty.
    std::optional<quint64> takeHead();

    void onTransportConnected();
    void onTransportDisconnected();
    void onTransportError(const QString &text);
    void onTcpConnected();
    void onTcpDisconnected();

    void onTcpData(const QByteArray &data);
    void onUdpDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort);
    void onSerialData(const QByteArray &data);
    void collectDc09(const QByteArray &data);
    bool judgeDc09(const QByteArray &frame);

    void clearAwaiting();

    OutputSettings settings;
    const int relayerNumber;
    const int number;

    Connection *transport = nullptr;
    TcpConnection *tcp = nullptr;
    UdpConnection *udp = nullptr;
    Protocol *codec = nullptr;
    Protocol_Surgard *surgard = nullptr;
    Protocol_DC_09 *dc09 = nullptr;
    QTimer *sendTimer = nullptr;
    AnswerChecker *checker = nullptr;
    std::unique_ptr<EventConverter> converter;

    // Guards queue and replacement; never held while converting or sending.
    QRecursiveMutex queueLock;
    QList<QueuedEvent> queue;
    EventConverter::Table replacement;

    quint16 dc09Sequence = 0;
    QByteArray receiptBuffer;
    QByteArray lastAccount;

    bool started = false;
    bool halted = false;
    bool waitingNewData = false;
    bool lostReported = false;
    bool queued = false;
    bool dc09Awaiting = false;
    bool tcpAwaiting = false;
    bool udpAwaiting = false;
};
