#pragma once

#include "core/Clock.h"
#include "core/GeneralData.h"
#include "core/InputSettings.h"
#include "core/PendingReceipt.h"
#include "core/ReplayGuard.h"
#include "core/TrafficDump.h"
#include "protocol/Protocol_DC_09.h"
#include "protocol/StreamFramer.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

class Connection;
class Protocol;
class QTimer;

// One input of a relayer: a transport (COM port, TCP server for one device or
// UDP socket) and a codec (Surgard or DC-09). It cuts the byte stream into
// messages, protects itself against floods, numbers the events and answers the
// device only when the output reports each event's delivery result.
//
// Lives in a thread of its own; every member is used only in that thread.
// The relayer drives it through queued invocations of the slots by name.
class InConnection : public QObject
{
    Q_OBJECT
public:
    using InputSettings = ::InputSettings;

    // Admission budget per one-second window, and the cap on events that wait
    // for their delivery result.
    static constexpr int rateWindowMs = 1000;
    static constexpr int maxWindowBytes = 65536;
    static constexpr int maxWindowMessages = 100;
    static constexpr int maxPending = 1000;
    // Link tests and heartbeats have a budget of their own per sender and
    // window, so that one sender's supervision cannot use up the admission
    // of the others' events. Senders counted per window are capped.
    static constexpr int maxSupervisionPerSender = 10;
    static constexpr int maxSupervisionSenders = 256;
    static constexpr int warnIntervalMs = 5000;
    static constexpr int dumpWindowMs = TrafficDump::Limiter::windowMs;
    static constexpr int maxWindowDumps = TrafficDump::Limiter::maxPerWindow;
    static constexpr int maxDumpBytes = TrafficDump::Limiter::maxShownBytes;
    static constexpr int summaryDelayMs = 5000;

    // The summary delay of inputs created from now on. Only tests change it,
    // so as not to wait for the summary; the flood windows follow Clock.
    static void setSummaryDelay(int ms);
    static int summaryDelay();

    explicit InConnection(int relayerNumber, QObject *parent = nullptr);
    ~InConnection() override;

public slots:
    void setConnectionAndProtocol(InConnection::InputSettings connectionSettings);
    void connectToDevice();
    void disconnectFromDevice();
    void deliveryResultSlot(qulonglong eventId, bool delivered);
    // Whether the relayer's output can deliver now; decides the answer to
    // link tests and heartbeats.
    void outputReadySlot(bool ready);

signals:
    void getGeneralDataSignal(GeneralData data);
    // A DC-09 link test came from `account` (Surgard receiver heartbeats name none).
    void linkTestSignal(QByteArray account);

private:
    // Framing.
    void onStreamData(const QByteArray &chunk);
    void onDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort);
    void onEvent(GeneralData data);
    // An exact repeat of an encrypted message taken before is answered from
    // what became of the first copy; true when `data` is such a repeat.
    bool answeredAsRepeat(const GeneralData &data, QByteArray &digest);
    // Sends the receipt for one message to where it came from.
    void answer(const PendingReceipt &receipt, bool delivered);
    void onLinkTest();
    void writeReceipt(const QByteArray &bytes);

    // Deletes codec and transport; shared by a repeated set-up and the destructor.
    void releaseParts();

    // Link changes.
    void clearStream();
    // Answers every event still waiting for its delivery result negatively.
    void refusePending();
    void dropPending();
    // Tells a TCP transport whether the device waits for a receipt, which
    // keeps its connection from counting as idle.
    void pendingChanged();
    void onTcpConnected();
    void onTcpDisconnected();
    void onSerialOpened();
    void onSerialClosed();
    // Reports a COM port that is gone or back through the settings' callback, once each.
    void reportSerialState(bool open);
    void onUdpStopped();

    // Input protection.
    bool acceptChunk(const QByteArray &chunk);
    void submitMessage(const QByteArray &message);
    // A link test or receiver heartbeat, told by its shape before the codec sees it.
    bool isSupervision(const QByteArray &message) const;
    bool admitSupervision(const QHostAddress &sender, quint16 senderPort);
    // Hands one admitted message to the codec.
    void parse(const QByteArray &message);
    // A codec diagnostic about the message being parsed, with the reason
    // when it is an encrypted message that the input's key cannot open.
    QString explained(const char *diagnostic) const;
    void warnLimited(const QString &text);
    void dumpTraffic(const char *action, const QByteArray &bytes);
    void writeSummary();

    QByteArray label() const;
    std::string prefix() const;

    InputSettings settings;
    Protocol *codec = nullptr;
    Connection *transport = nullptr;
    int number = 0;
    int relayerNumber = 0;
    bool counted = false; // holds one unit of the process-wide input count
    // TCP and COM inputs cut their stream with it.
    std::unique_ptr<StreamFramer> framer;
    bool ackReady = false;
    bool outputReady = false; // kept across set-ups: the output reports only changes
    bool started = false;     // between connectToDevice and disconnectFromDevice
    bool lostReported = false;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    QHash<quint64, PendingReceipt> pending;
    ReplayGuard replays;                    // encrypted DC-09 messages taken within the time window
    const QByteArray *submitting = nullptr; // the message in the codec's hands, during parse()

    Clock::Stopwatch rateWindow;
    int windowBytes = 0;
    int windowMessages = 0;
    bool overLimit = false;
    TrafficDump::Limiter dumps;
    Clock::Stopwatch warnWindow;
    Clock::Stopwatch supervisionWindow;
    QHash<QPair<QHostAddress, quint16>, int> supervisionCounts; // per sender in supervisionWindow
    quint64 discardedChunks = 0;
    quint64 discardedBytes = 0;
    quint64 discardedMessages = 0;
    quint64 suppressedWarnings = 0;
    quint64 suppressedDumps = 0;
    QTimer *summaryTimer = nullptr;
};
