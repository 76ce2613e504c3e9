#pragma once

#include "core/Clock.h"
#include "core/EventConverter.h"
#include "core/GeneralData.h"
#include "core/OutputSettings.h"
#include "core/TrafficDump.h"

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
// account), serves the inputs in turn (each input's events in the order they
// came), converts and sends the head to the station, waits for its receipt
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

    // A station that sends what nobody asked for must not flood the logs:
    // at most this many receipt warnings per window, the rest counted and
    // given in one summary line.
    static constexpr int receiptWarnWindowMs = 5000;
    static constexpr int receiptWarnsPerWindow = 5;
    static constexpr int summaryDelayMs = 5000;
    // The summary delay of outputs created from now on. Only tests change it.
    static void setSummaryDelay(int ms);
    static int summaryDelay();

    OutConnection(int relayerNumber, int number, QObject *parent = nullptr);
    ~OutConnection() override;

    // The DC-09 sequence number that follows `last`: 1 to 9999, then 1 again.
    static quint16 nextSequence(quint16 last) { return last >= 9999 ? 1 : quint16(last + 1); }

    // Emits outputReadySignal with the present state, for an input that has
    // just been wired to this output.
    void announceOutputReady();

signals:
    void deliveryResultSignal(qulonglong eventId, bool delivered);
    // The output can deliver (started, transport connected or open) or no longer can.
    void outputReadySignal(bool ready);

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
    // A warning about data from the station that answers nothing we wait for.
    void warnReceipt(const std::string &text);
    void writeReceiptSummary();
    QByteArray label() const;
    void traffic(const char *shown, const QByteArray &data) const;

    bool convertAndSend(const QueuedEvent &element);
    void tryStartNext();
    void onSendTimer();
    void onSuccess();
    void dropHead(bool all);
    // Removes the head of the queue and gives its event id; none when empty.
    std::optional<quint64> takeHead();
    // With queueLock held, once the head is gone: the oldest event of the
    // input that follows `served` (by id, wrapping round) becomes the head,
    // so that a busy input holds back each other input by one event at most.
    void putNextInputFirst(int served);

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
    // Counts an attempt that left while the checker runs (Surgard over TCP or UDP).
    void countAttempt();
    // Before the first attempt for a new head: receipts its predecessors still owe become debt.
    void carryOwedReceipts();
    // True when a Surgard receipt pays a debt of earlier attempts instead of answering the head.
    bool absorbOwedReceipt();
    void forgetOwedReceipts();
    // A new event after a give-up, or a stop, lets a halted output try again.
    void resumeAfterGiveUp();
    // Deletes send timer, codec and transport, cutting them off from this object first.
    void releaseParts();
    void updateOutputReady();

    OutputSettings settings;
    const int relayerNumber;
    const int number;
    // A station sending garbage must not fill the program log.
    TrafficDump::Limiter receivedDumps;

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

    // Send states. All of them belong to the output's thread.
    //
    // started: the relayer has started the output (connectToDevice) and not
    // stopped it since (disconnectFromDevice). Only a started output with a
    // connected transport sends; an event given to any other output gets its
    // negative result at once and stays queued, without its id, to be sent
    // after the next start.
    //
    // sendState: what a failed delivery left behind (confirmation only).
    //   Normal    sends the head of the queue whenever it can.
    //   Halted    every attempt for an event went unanswered: the queue was
    //             reported not delivered and cleared, OutputGaveUp was raised
    //             once, and nothing is sent until a new event comes in that
    //             can go out at once (others are refused as in Resuming).
    //   Resuming  after Halted, a new event was accepted (or the output was
    //             stopped): sending goes on, but until the station confirms
    //             one event, a new event is refused at once unless it can go
    //             out now (transport connected and nothing else ahead of it),
    //             and a reconnect raises no OutputRestored.
    // Normal -> Halted: the checker gives up (dropHead(true)), from any state.
    // Halted -> Resuming: setGeneralDataSignal accepts an event, or
    // disconnectFromDevice. Resuming (or Normal) -> Normal: a confirmed
    // receipt (onSuccess).
    enum class SendState
    {
        Normal,
        Halted,
        Resuming,
    };
    bool started = false;
    SendState sendState = SendState::Normal;
    // OutputLost was raised and OutputRestored not yet: each is raised once per loss.
    bool lostReported = false;
    // The transport took the bytes of the write just made; read back by
    // convertAndSend right after the codec has written.
    bool queued = false;
    // A receipt would answer the attempt now on the wire: set when that
    // attempt's bytes left through the transport while the checker runs
    // (dc09Awaiting on any transport, tcpAwaiting and udpAwaiting on their
    // own), cleared by each new attempt, by a receipt that was taken, and
    // when the link or the output stops. A receipt that comes while its flag
    // is clear is logged and ignored.
    bool dc09Awaiting = false;
    bool tcpAwaiting = false;
    bool udpAwaiting = false;
    bool outputReady = false; // last state given by outputReadySignal

    // A Surgard receipt names no event, so it is matched by counting. Every
    // attempt owes one receipt. Receipts still owed when the head is done
    // (the station answered a repeat, or was late) would otherwise be taken
    // for the next event's receipt: they are absorbed first, for one repeat
    // time-out after the last attempt that owes them. Absorbing too many
    // makes the output repeat (a duplicate at the station); crediting one to
    // the wrong event would answer a device for an alarm that was lost.
    quint32 headUnanswered = 0; // attempts for the current head without a receipt yet
    quint32 owedEarlier = 0;    // receipts owed to attempts of events already done
    Clock::Stopwatch lastAttempt;
    Clock::Stopwatch owedSince; // last attempt of those events

    Clock::Stopwatch receiptWarnWindow;
    int receiptWarnsInWindow = 0;
    quint64 suppressedReceiptWarns = 0;
    QTimer *receiptSummaryTimer = nullptr;
};
