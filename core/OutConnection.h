#pragma once

#include "core/Clock.h"
#include "core/EventConverter.h"
#include "core/GeneralData.h"
#include "core/OutputQueue.h"
#include "core/OutputSettings.h"
#include "core/RepeatCount.h"
#include "core/StationLinkCheck.h"
#include "core/SurgardReceiptDebt.h"
#include "core/TrafficDump.h"
#include "protocol/Dc09Framer.h"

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
class RefusalLog;
class TcpConnection;
class UdpConnection;

// A relayer's output: queues the events of all inputs (OutputQueue says
// which goes next), converts and sends the head to the station, waits for
// its receipt when confirmation is on, and reports exactly one delivery
// result for every event id it was given. Lives in a thread of its own;
// transport, codec, send timer and checker are its children in that thread.
class OutConnection : public QObject
{
    Q_OBJECT
public:
    using OutputSettings = ::OutputSettings;

    // Its event's eventId is 0 once the result for it has been reported early.
    using QueuedEvent = OutputQueue::Entry;

    // How long one second of the settings' repeatTimeout lasts, for outputs
    // set up from now on. Production keeps 1000 ms; only tests shorten it,
    // so as not to wait out a silent station.
    static constexpr int repeatTimeoutUnitMs = 1000;
    static void setRepeatTimeoutUnit(int ms);
    static int repeatTimeoutUnit();
    // The same for one second of the station link check's `heartbeat`.
    static constexpr int heartbeatUnitMs = 1000;
    static void setHeartbeatUnit(int ms);
    static int heartbeatUnit();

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
    QueuedEvent makeElement();
    bool queueEmpty();
    // `reason` says why, for the figures, when it was not delivered.
    void report(quint64 eventId, bool delivered,
                RelayerMetrics::Refusal reason = RelayerMetrics::Refusal::OutputDown);
    // Reports the event as not delivered and says why in the logs (an event
    // whose result was given already says nothing).
    void refuse(const GeneralData &event, const char *why,
                RelayerMetrics::Refusal reason = RelayerMetrics::Refusal::OutputDown);
    // Reports every queued event that still has an id as not delivered; the events stay queued.
    void reportQueuedNotDelivered(const char *reason);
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
    // `why` and `reason` of a single head's failure; all: the station answered nothing.
    void dropHead(bool all, const char *why,
                  RelayerMetrics::Refusal reason = RelayerMetrics::Refusal::OutputDown);
    // Removes the head of the queue and gives it; none when empty.
    std::optional<QueuedEvent> takeHead();
    // Before a new head's first attempt: the event to go next comes to the
    // front. False: this send slot stays empty (see OutputQueue).
    bool chooseHead();
    // After an event failed with Surgard receipts still owed: a link on
    // which they could still arrive is replaced, so that none of them can
    // answer a later event.
    // `what` names what still owes them, for the journal.
    void reopenAfterFailure(const char *what);
    // Replaces the TCP link; events that come meanwhile wait for the new one.
    void connectAnew();
    // A Surgard receipt came while nothing awaited one, and nothing owed it:
    // the station answered something twice or after it was decided. Such a
    // station may do it again while the next event is in flight, so the link
    // it could come on is replaced before then.
    void onSpareReceipt();
    // Events whose devices wait are answered when the link being connected
    // did not come within the longest wait for one event.
    void onHoldTimeout();
    // Events that waited for the link check go out now.
    void sendWaiting();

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
    // True when a Surgard receipt pays a debt of earlier attempts instead of answering the head.
    bool absorbOwedReceipt();
    // A new event after a give-up, or a stop, lets a halted output try again.
    void resumeAfterGiveUp();
    // Deletes send timer, codec and transport, cutting them off from this object first.
    void releaseParts();
    void updateOutputReady();

    // Station link supervision: after `heartbeat` seconds without sending,
    // a link check (Surgard heartbeat line, DC-09 NULL) goes out when nothing
    // else waits for the station; events that come meanwhile wait for its
    // answer, so a receipt is never taken for the wrong one.
    void restartLinkIdle();
    void onLinkIdle();
    void onLinkCheckTimeout();
    // The station answered the link check, positively or with NAK.
    void onLinkCheckAnswer(bool positive);
    // Judges a DC-09 frame as the answer to the link check; false when it is none.
    bool judgeLinkCheck(const QByteArray &frame);
    // The account and the encryption of a DC-09 link check, and so of its receipt.
    QByteArray linkCheckAccount() const;
    bool linkCheckEncrypted() const;
    // Logs and reports what a check, its time-out or an answered event did
    // to the link; a lost TCP link is connected anew.
    void applyLinkOutcome(StationLinkCheck::Outcome outcome, const std::string &whyLost);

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
    // Transport errors since the link was last up, by text; output thread.
    RepeatCount transportErrors;

    // Guards queue and replacement; never held while converting or sending.
    QRecursiveMutex queueLock;
    OutputQueue queue;
    EventConverter::Table replacement;

    quint16 dc09Sequence = 0;
    Dc09Framer receiptFramer; // DC-09 receipts on TCP and COM-port outputs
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
    //   Halted    every attempt for an event went unanswered and nothing else
    //             is left to try: the queue was reported not delivered and
    //             cleared, OutputGaveUp was raised, and nothing is sent until
    //             a new event comes in (accepted as in Resuming).
    //   Resuming  the station has not confirmed anything since a give-up:
    //             the events left try it in the inputs' turn, one at a time.
    //             A new event is taken only while the transport is connected,
    //             and only one per input whose device waits (or a device's
    //             repetition of a queued one); others are refused at once,
    //             so that a dead station costs devices no long waits. A
    //             reconnect raises no OutputRestored.
    // -> Halted: the checker gives up (dropHead(true)) and nothing is left.
    // -> Resuming: the checker gives up and events of other inputs are left
    // to try; from Halted, setGeneralDataSignal accepts an event, or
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

    // Station link supervision, in the output's thread: the timers here,
    // the rule in linkCheck.
    QTimer *linkIdleTimer = nullptr;
    // Runs while a TCP link is being connected and devices wait for their events.
    QTimer *holdTimer = nullptr;
    QTimer *linkCheckTimer = nullptr;
    StationLinkCheck linkCheck;

    // Surgard receipts owed by the station. When an event fails with
    // receipts owed, a TCP link is connected anew and a UDP socket without a
    // configured port moves to a new port, so that those receipts cannot
    // arrive at all.
    SurgardReceiptDebt receiptDebt;

    Clock::Stopwatch receiptWarnWindow;
    int receiptWarnsInWindow = 0;
    quint64 suppressedReceiptWarns = 0;
    QTimer *receiptSummaryTimer = nullptr;
    RefusalLog *refusals = nullptr;
};
