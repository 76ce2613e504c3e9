/*
 * Takes events from the relayer and sends them to the security center over TCP, UDP or a COM port
 * with the Surgard or DC-09 codec; setConnectionAndProtocol must run once before connectToDevice
 * starts it. Events enter the queue through setGeneralDataSignal; the queue is touched only under
 * queueLock. With confirmation, AnswerChecker drives the attempts through repeatSignal, receipt
 * handlers end them with responseHasArrived or repeatOrReject, and onSuccess or dropHead takes the
 * head. Without confirmation sendTimer sends each head and reports it delivered once it is queued
 * on the transport. Each waiting event's result goes back once through deliveryResultSignal, and
 * an idle link is checked with a heartbeat or link test.
 */
#include "core/OutConnection.h"

#include "core/AnswerChecker.h"
#include "core/ConnectionLabel.h"
#include "core/Log.h"
#include "core/MetaTypes.h"
#include "core/RefusalLog.h"
#include "core/RelayerTypes.h"
#include "core/TrafficDump.h"
#include "protocol/Protocol_DC_09.h"
#include "protocol/Protocol_Surgard.h"
#include "transport/ConnectionFactory.h"
#include "transport/TcpConnection.h"
#include "transport/UdpConnection.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <climits>

namespace {

QString threadIdText()
{
    // Used only by the construction and destruction debug lines.
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

// Atomic, so a setter on one thread and outputs being set up on others need no lock.
std::atomic<int> repeatTimeoutUnitSetting{OutConnection::repeatTimeoutUnitMs};
std::atomic<int> summaryDelaySetting{OutConnection::summaryDelayMs};
std::atomic<int> heartbeatUnitSetting{OutConnection::heartbeatUnitMs};

} // namespace

void OutConnection::setRepeatTimeoutUnit(int ms)
{
    repeatTimeoutUnitSetting.store(ms);
}

int OutConnection::repeatTimeoutUnit()
{
    return repeatTimeoutUnitSetting.load();
}

void OutConnection::setHeartbeatUnit(int ms)
{
    heartbeatUnitSetting.store(ms);
}

int OutConnection::heartbeatUnit()
{
    return heartbeatUnitSetting.load();
}

void OutConnection::setSummaryDelay(int ms)
{
    summaryDelaySetting.store(ms);
}

int OutConnection::summaryDelay()
{
    return summaryDelaySetting.load();
}

OutConnection::OutConnection(int relayerNumber, int number, QObject *parent)
    : QObject(parent), relayerNumber(relayerNumber), number(number), checker(new AnswerChecker(this))
{
    registerRelayerMetaTypes();
    // An attempt is made on each repeatSignal; time-out gives up the head and what goes with it
    // (dropHead(true)), while rejection refuses only the head.
    connect(checker, &AnswerChecker::repeatSignal, this, &OutConnection::setDataInProtocolWithAnswerChecker);
    connect(checker, &AnswerChecker::timeoutSignal, this,
            [this] { dropHead(true, "no answer from the security center after all send attempts"); });
    connect(checker, &AnswerChecker::rejectedSignal, this, [this] {
        dropHead(false, "the security center refused the event after all send attempts",
                 RelayerMetrics::Refusal::StationNak);
    });
    refusals = new RefusalLog(this);
    connect(checker, &AnswerChecker::success, this, &OutConnection::onSuccess);
    // The interval is read once here, so setSummaryDelay affects only outputs made afterwards.
    receiptSummaryTimer = new QTimer(this);
    receiptSummaryTimer->setSingleShot(true);
    // Not coarse: it must not fire before the warning window has run out.
    receiptSummaryTimer->setTimerType(Qt::PreciseTimer);
    receiptSummaryTimer->setInterval(summaryDelay());
    connect(receiptSummaryTimer, &QTimer::timeout, this, &OutConnection::writeReceiptSummary);

    const QString line = QStringLiteral("OutgoingConnection  id:%1, thread: ").arg(number) + threadIdText();
    Log::write(Log::Program, spdlog::level::debug, line);
}

OutConnection::~OutConnection()
{
    // The summary comes first so no counted warning is lost, then devices still waiting are
    // answered before the parts are deleted.
    writeReceiptSummary();
    reportQueuedNotDelivered("the output was removed");
    // Generated events kept their ids; the relayer sends them again later.
    for (int i = 0; i < queue.size(); ++i)
        refuse(queue.at(i).event, "the output was removed");
    // With refusals null, refuse() still reports results but skips the refusal log for anything
    // refused during the rest of the teardown.
    delete refusals;
    refusals = nullptr;
    // outputReadySignal carries only changes, so false is sent only if the relayer was last told
    // true.
    if (outputReady)
        emit outputReadySignal(false);
    settings.metrics->setOutputState(false, false);
    settings.metrics->setQueueLength(0);
    const QString line = QStringLiteral("~OutgoingConnection  id:%1, thread: ").arg(number) + threadIdText();
    Log::write(Log::Program, spdlog::level::trace, line);

    if (!codec)
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("~OutgoingConnection(): mProtocolPtr is empty"));
    if (!transport)
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("~OutgoingConnection(): mConnectionPtr is empty"));
    releaseParts();
}

// Deleting sendTimer stops it; the typed aliases (surgard, dc09, tcp, udp) point at the same
// objects as codec and transport, so they are cleared with them.
void OutConnection::releaseParts()
{
    delete sendTimer;
    sendTimer = nullptr;
    if (codec) {
        // Drops every connection from the codec to this output, lambdas included, since they all
        // use this output as context.
        codec->disconnect(this);
        delete codec;
        codec = surgard = nullptr;
        dc09 = nullptr;
    }
    if (transport) {
        // Its last disconnected() must not reach handlers of a half-destroyed output.
        transport->disconnect(this);
        delete transport;
        transport = tcp = nullptr;
        udp = nullptr;
    }
}

QByteArray OutConnection::label() const
{
    return connectionLabel(number, settings.name);
}

void OutConnection::callback(int event)
{
    if (settings.eventCallback)
        settings.eventCallback(event);
}

void OutConnection::warnReceipt(const std::string &text)
{
    // The window restarts on the first warning after it has run out, not at fixed times, so a
    // burst that starts late in a window is counted against a fresh one.
    if (!receiptWarnWindow.isValid() || receiptWarnWindow.elapsed() >= receiptWarnWindowMs) {
        receiptWarnWindow.start();
        receiptWarnsInWindow = 0;
    }
    // Beyond the cap warnings are only counted, and the single-shot timer is armed once so that
    // one summary follows the burst.
    if (receiptWarnsInWindow >= receiptWarnsPerWindow) {
        ++suppressedReceiptWarns;
        if (!receiptSummaryTimer->isActive())
            receiptSummaryTimer->start();
        return;
    }
    ++receiptWarnsInWindow;
    Log::write(Log::Both, spdlog::level::warn, "{} {}", Log::outputPrefix(relayerNumber, label()), text);
}

void OutConnection::writeReceiptSummary()
{
    // Stopped first so a direct call, as from the destructor, leaves no pending timer to fire a
    // second time.
    receiptSummaryTimer->stop();
    if (suppressedReceiptWarns == 0)
        return;
    Log::write(Log::Both, spdlog::level::warn,
               "{} Receipt warnings summary: suppressed {} warnings about unexpected data from the security "
               "center",
               Log::outputPrefix(relayerNumber, label()), suppressedReceiptWarns);
    suppressedReceiptWarns = 0;
}

void OutConnection::report(quint64 eventId, bool delivered, RelayerMetrics::Refusal reason)
{
    // Id 0 means the result was given already (or never expected).
    if (eventId == 0)
        return;
    // Only refusals are counted here, against their reason; deliveries are counted by the callers
    // through metrics->delivered.
    if (!delivered)
        settings.metrics->refused(reason);
    emit deliveryResultSignal(eventId, delivered);
}

void OutConnection::refuse(const GeneralData &event, const char *why, RelayerMetrics::Refusal reason)
{
    // An event nobody waits for is neither logged as refused nor reported.
    if (event.eventId == 0)
        return;
    if (refusals)
        refusals->refused(Log::outputPrefix(relayerNumber, label()), event, why);
    report(event.eventId, false, reason);
}

void OutConnection::reportQueuedNotDelivered(const char *reason)
{
    // Waiting events are collected under queueLock but refused after it is released, since refuse
    // writes logs and emits signals.
    QList<GeneralData> waited;
    {
        QMutexLocker lock(&queueLock);
        for (int i = 0; i < queue.size(); ++i)
            if (queue.at(i).waited())
                waited.append(queue.at(i).event);
        queue.forgetIds();
    }
    for (const GeneralData &event : qAsConst(waited))
        refuse(event, reason);
}

bool OutConnection::queueEmpty()
{
    QMutexLocker lock(&queueLock);
    return queue.isEmpty();
}

OutConnection::QueuedEvent OutConnection::makeElement()
{
    QueuedEvent element;
    // Only DC-09 entries get a sequence number; it stays with the queued entry, so every repeat
    // sends the same number and judgeDc09 matches the receipt against it.
    if (settings.protocol.type == ProtocolType::Dc09) {
        dc09Sequence = nextSequence(dc09Sequence);
        element.sequence = dc09Sequence;
    }
    return element;
}

// Called before each attempt or check so that a reply to an earlier one is not taken for the new
// one; half-collected DC-09 receipt bytes go as well.
void OutConnection::clearAwaiting()
{
    udpAwaiting = false;
    tcpAwaiting = false;
    dc09Awaiting = false;
    receiptFramer.reset();
}

void OutConnection::countAttempt()
{
    // A Surgard receipt names no event, so each attempt made while the checker runs may still be
    // answered later and is added to the receipt debt.
    if (!surgard || !checker->isRunning())
        return;
    receiptDebt.attemptSent();
}

bool OutConnection::absorbOwedReceipt()
{
    // The receipt is taken as the owed answer to an earlier attempt; false means nothing was owed
    // and the caller judges the byte itself.
    if (!receiptDebt.absorb())
        return false;
    // It may have been the head's own receipt: absorbing it must cost the
    // head a repeat, never its delivery.
    checker->grantRepeat();
    Log::write(Log::Both, spdlog::level::info,
               "{} Receipt taken as the late answer to an earlier attempt, not for the event awaiting one",
               Log::outputPrefix(relayerNumber, label()));
    return true;
}

void OutConnection::updateOutputReady()
{
    // Ready needs the output started, both parts present, the transport connected and the station
    // link check not reporting silence.
    const bool ready = started && codec && transport && transport->isConnected() && !linkCheck.silent();
    // Figures are written on every call; the signal only when the state changes.
    settings.metrics->setOutputState(started, ready);
    if (ready == outputReady)
        return;
    outputReady = ready;
    emit outputReadySignal(ready);
}

void OutConnection::announceOutputReady()
{
    // Sends the current state even without a change, for a receiver that needs it now.
    emit outputReadySignal(outputReady);
}

void OutConnection::traffic(const char *shown, const QByteArray &data) const
{
    TrafficDump::write(relayerNumber, "Outgoing", label(), shown, data);
}

void OutConnection::setConnectionAndProtocol(OutConnection::OutputSettings connectionSettings)
{
    // Set-up happens once per output; later settings are logged and ignored rather than applied
    // over live parts.
    if (transport || codec) {
        Log::write(Log::Program, spdlog::level::err, "{} Output is already set up; new settings ignored",
                   Log::outputPrefix(relayerNumber, label()));
        return;
    }
    settings = connectionSettings;
    settings.objectNumberShift = settings.effectiveObjectNumberShift();
    settings.accountNumberLength = settings.effectiveAccountNumberLength();
    converter = std::make_unique<EventConverter>(relayerNumber, label(), settings.accountNumberLength,
                                                 settings.objectNumberShift, settings.eventQualifiers);

    QString text = QStringLiteral("Relayer %1.\nOutput Connection %2.\n")
                       .arg(relayerNumber)
                       .arg(QString::fromUtf8(label()));

    // Clamped so the product cannot overflow int: at least 1 second, at most INT_MAX divided by
    // the largest unit, and the unit itself is held to 1..repeatTimeoutUnitMs. A repeatTimeout of
    // 0 gives one unit.
    const int seconds = qBound(1, settings.repeatTimeout, INT_MAX / repeatTimeoutUnitMs);
    checker->setInterval(seconds * qBound(1, repeatTimeoutUnit(), repeatTimeoutUnitMs));
    // A negative limit is taken as one attempt, not as an endless number of repeats.
    checker->setLimit(settings.repeatLimit > 1 ? unsigned(settings.repeatLimit - 1) : 0U);
    // The longest wait spans every attempt: with limit 2 and an interval of 5000 ms it is 3 × 5000
    // = 15000 ms; the hold timer below uses the same span, capped at INT_MAX.
    receiptDebt.setLongestWait(qint64(checker->limit() + 1) * checker->interval());
    holdTimer = new QTimer(this);
    holdTimer->setSingleShot(true);
    holdTimer->setInterval(int(qMin<qint64>(INT_MAX, qint64(checker->limit() + 1) * checker->interval())));
    connect(holdTimer, &QTimer::timeout, this, &OutConnection::onHoldTimeout);

    const ConnectionSettings &c = settings.connection;
    // A null transport leaves the output without codec and sendTimer, so connectToDevice does
    // nothing and setGeneralDataSignal refuses every event.
    transport = ConnectionFactory::create(c, ConnectionFactory::Role::Output, this, text);
    if (!transport) {
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("Connection type of outgoing connection is incorrect"));
        callback(RelayerEvent::OutputTypeInvalid);
        return;
    }
    // At most one of tcp and udp is set; when neither is, the transport is taken as a COM port.
    tcp = qobject_cast<TcpConnection *>(transport);
    udp = qobject_cast<UdpConnection *>(transport);
    // The handlers of one signal run in the order they are connected: these
    // transport-specific ones come before the shared ones below.
    if (tcp) {
        connect(tcp, &Connection::dataQueued, this, [this] {
            // Only a write made while the checker runs is an attempt that awaits a receipt.
            tcpAwaiting = checker->isRunning();
            countAttempt();
        });
        connect(tcp, &Connection::dataReceived, this, &OutConnection::onTcpData);
    } else if (udp) {
        connect(udp, &UdpConnection::datagramReceived, this, &OutConnection::onUdpDatagram);
        connect(udp, &UdpConnection::datagramSent, this, [this] {
            udpAwaiting = checker->isRunning();
            countAttempt();
        });
    } else {
        // Queued, so COM-port answers are handled on a later event-loop pass rather than inside
        // the transport's emit.
        connect(transport, &Connection::dataReceived, this, &OutConnection::onSerialData,
                Qt::QueuedConnection);
    }

    // Read by convertAndSend: set when the codec's write reached the transport during that call.
    connect(transport, &Connection::dataQueued, this, [this] {
        queued = true;
        dc09Awaiting = checker->isRunning();
    });
    connect(transport, &Connection::disconnected, this, &OutConnection::onTransportDisconnected);
    connect(transport, &Connection::connected, this, &OutConnection::onTransportConnected);
    connect(transport, &Connection::errorOccurred, this, &OutConnection::onTransportError);

    switch (settings.protocol.type) {
    case ProtocolType::Surgard:
        codec = surgard = new Protocol_Surgard(this);
        text += QStringLiteral("Protocol: Contact id\n");
        break;
    case ProtocolType::Dc09:
        codec = dc09 = new Protocol_DC_09(this);
        // The key is given to the codec at set-up as well as passed with each sendGeneralData.
        dc09->setKey(settings.protocol.key);
        text += QStringLiteral("Protocol: DC 09\n");
        break;
    default:
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Unknown/non released protocol"));
        callback(RelayerEvent::ProtocolUnknown);
        return;
    }

    Log::write(Log::Program, spdlog::level::info, text);

    // Connected after onTcpData, so for TCP a received chunk is judged before it is dumped.
    connect(transport, &Connection::dataReceived, this, [this](const QByteArray &data) {
        receivedDumps.write(relayerNumber, "Outgoing", label(), "Received", data);
    });
    connect(codec, &Protocol::fromProtocolDataSignal, this,
            [this](const QByteArray &data) { traffic("Sending", data); });
    // Connected after the dump lambda, so each outgoing message is dumped before it is written.
    connect(codec, &Protocol::fromProtocolDataSignal, transport, &Connection::writeData);

    sendTimer = new QTimer(this);
    // 150 ms paces sends without confirmation and is the retry point when chooseHead leaves the
    // slot to devices.
    sendTimer->setInterval(150);
    connect(sendTimer, &QTimer::timeout, this, &OutConnection::onSendTimer);

    if (tcp) {
        connect(tcp, &Connection::connected, this, &OutConnection::onTcpConnected);
        connect(tcp, &Connection::disconnected, this, &OutConnection::onTcpDisconnected);
    }

    if (settings.effectiveHeartbeat() > 0) {
        linkIdleTimer = new QTimer(this);
        linkIdleTimer->setSingleShot(true);
        // Interval is effectiveHeartbeat times a unit clamped to 1..heartbeatUnitMs; the check
        // time-out is set when each check is sent.
        linkIdleTimer->setInterval(settings.effectiveHeartbeat() *
                                   qBound(1, heartbeatUnit(), heartbeatUnitMs));
        connect(linkIdleTimer, &QTimer::timeout, this, &OutConnection::onLinkIdle);
        linkCheckTimer = new QTimer(this);
        linkCheckTimer->setSingleShot(true);
        connect(linkCheckTimer, &QTimer::timeout, this, &OutConnection::onLinkCheckTimeout);
        // Every send, events and checks alike, starts the idle time anew.
        connect(transport, &Connection::dataQueued, this, &OutConnection::restartLinkIdle);
    }
}

void OutConnection::setGeneralDataSignal(GeneralData data)
{
    // Without both parts the event is refused at once rather than queued.
    if (!codec || !transport) {
        Log::write(Log::Program, spdlog::level::err,
                   "Relayer: {}. Error nullptr connect or protocol: error in:{}{}", relayerNumber,
                   codec ? "" : " ProtocolPtr", transport ? "" : " mConnectionPtr");
        callback(RelayerEvent::ProtocolUnknown);
        refuse(data, "the output is not set up");
        return;
    }

    const bool linkUp = started && transport->isConnected();
    // A TCP link being connected (anew) is up in milliseconds: its device
    // waits for it rather than get NAK for the seconds a retry would take.
    bool linkComing = false;
    // Asks the TCP transport to connect now; linkComing is true only if it is still connecting
    // afterwards.
    if (started && tcp && !linkUp) {
        tcp->connectToDevice();
        linkComing = tcp->isConnecting();
    }
    const bool ready = linkUp || linkComing;
    if (sendState != SendState::Normal) {
        // Since a give-up, each input gets one waiting event to try the
        // station with; more are refused at once, as is everything while the
        // transport is down.
        bool accept = ready;
        if (accept) {
            QMutexLocker lock(&queueLock);
            // Decided under queueLock because it depends on what the queue already holds for the
            // event's input.
            accept = queue.admitsWhileUnconfirmed(data);
        }
        if (!accept) {
            refuse(data, ready ? "the security center did not answer an earlier event of this input"
                               : "the security center cannot be reached");
            return;
        }
    }
    // Zeroing the id after the refusal makes report() skip this event later, so its device gets
    // exactly one answer.
    if (!ready && !data.generated) {
        // The device is answered now; the event is still sent later.
        // Nobody waits for a generated event: it keeps its id, so the relayer
        // learns whether the station got it and sends no second copy.
        refuse(data, started ? "the security center cannot be reached" : "the output is stopped");
        data.eventId = 0;
    }

    bool repeated = false;
    {
        QMutexLocker lock(&queueLock);
        // A device sending a refused event again takes over its queued copy,
        // even in flight: the station gets it once.
        repeated = queue.mergeTarget(data) >= 0;
        queue.add(data, repeated ? QueuedEvent() : makeElement());
        settings.metrics->setQueueLength(queue.size());
    }
    // Only while TCP is connecting and a device waits; if the link has not come when the hold time
    // runs out, onHoldTimeout refuses the waiting events.
    if (linkComing && data.eventId != 0 && !holdTimer->isActive())
        holdTimer->start();
    if (repeated && data.eventId != 0)
        Log::write(Log::Journal, spdlog::level::debug,
                   "{} Event {} repeats a refused event that is still queued; it is sent once",
                   Log::outputPrefix(relayerNumber, label()), data.eventId);

    // With confirmation a halted output resumes on any new event; without it, sending waits for a
    // usable link.
    if (settings.confirmation) {
        resumeAfterGiveUp();
        tryStartNext();
    } else if (ready && !sendTimer->isActive()) {
        sendTimer->start();
    }
}

void OutConnection::connectToDevice()
{
    // sendTimer exists only when set-up finished, so its presence marks a complete output.
    if (!transport || !codec || !sendTimer)
        return;
    started = true;
    transport->connectToDevice();
    updateOutputReady();
    restartLinkIdle();
    tryStartNext();
    if (!settings.confirmation && !queueEmpty() && transport->isConnected())
        sendTimer->start();
}

void OutConnection::disconnectFromDevice()
{
    started = false;
    lostReported = false;
    linkCheck.reset();
    if (linkIdleTimer) {
        linkIdleTimer->stop();
        linkCheckTimer->stop();
    }
    if (holdTimer)
        holdTimer->stop();
    // Devices waiting on queued events are answered before anything is stopped.
    reportQueuedNotDelivered("the output is stopped");
    clearAwaiting();
    // Read before checker->stop(), which ends the running state, so the TCP head in flight is
    // decided now instead of by a receipt on a link being closed.
    const bool tcpInFlight = tcp && checker->isRunning();
    checker->stop();
    if (sendTimer)
        sendTimer->stop();
    if (tcpInFlight)
        dropHead(false, "the output is stopped");
    resumeAfterGiveUp();
    if (transport)
        transport->disconnectFromDevice();
    updateOutputReady();
}

void OutConnection::loadReplacingEvents(QJsonArray array)
{
    QMutexLocker lock(&queueLock);
    // Replaced under queueLock because convertAndSend copies the table under the same lock and
    // then uses its copy unlocked.
    replacement = EventConverter::tableFromJson(array);
    if (converter)
        converter->forgetUnreplaced();
    Log::write(Log::Program, spdlog::level::info, "{} replacing codes loaded", replacement.size());
}

void OutConnection::clearReplacingEvents()
{
    QMutexLocker lock(&queueLock);
    replacement.clear();
    if (converter)
        converter->forgetUnreplaced();
}

bool OutConnection::convertAndSend(const QueuedEvent &element)
{
    // Reset before the codec writes; the dataQueued handler sets it, so the Surgard result is true
    // only when the message reached the transport.
    queued = false;
    if (!converter)
        return false;
    EventConverter::Table table;
    {
        QMutexLocker lock(&queueLock);
        table = replacement;
    }
    if (surgard) {
        SurgardData record;
        if (!converter->toSurgard(element.event, table, record))
            return false;
        surgard->setData(record);
        surgard->fromProtocolData();
        return queued;
    }
    if (dc09) {
        GeneralData copy;
        if (!converter->toDc09(element.event, table, copy))
            return false;
        // Kept for receipt parsing and as the account of later DC-09 link checks.
        lastAccount = copy.account;
        const ProtocolSettings &p = settings.protocol;
        if (!dc09->sendGeneralData(copy, element.sequence, p.key, p.encryption, p.timestamp)) {
            Log::write(Log::Both, spdlog::level::warn, "{} Invalid DC-09 event {}; event was not sent",
                       Log::outputPrefix(relayerNumber, label()), element.event.eventId);
            return false;
        }
        if (!queued) {
            Log::write(Log::Both, spdlog::level::warn,
                       "{} DC-09: packet was not queued; check the AES key and transport log",
                       Log::outputPrefix(relayerNumber, label()));
            return false;
        }
        return true;
    }
    return false;
}

void OutConnection::onSendTimer()
{
    if (!settings.confirmation) {
        setDataInProtocol();
        return;
    }
    // With confirmation the timer is a one-shot trigger for the next attempt, not a repeating
    // pace.
    sendTimer->stop();
    // A receipt that came in late is handled before the next attempt starts.
    if (tcp && !checker->isRunning())
        tcp->readPendingData();
    if (started && transport->isConnected() && sendState != SendState::Halted && !linkCheck.pending() &&
        !queueEmpty()) {
        // chooseHead may leave the turn to devices' events; the timer retries in 150 ms.
        if (!checker->isRunning() && !chooseHead()) {
            sendTimer->start(); // a slot left to devices
            return;
        }
        // begin() starts the attempts, each of them requested through repeatSignal.
        checker->begin();
    }
}

void OutConnection::setDataInProtocol()
{
    sendTimer->stop();
    if (!started || !transport->isConnected() || linkCheck.pending())
        return;
    QueuedEvent head;
    {
        QMutexLocker lock(&queueLock);
        if (queue.isEmpty())
            return;
        // chooseHead picks which queued event goes first; false leaves this turn to devices and
        // the timer tries again.
        if (!queue.chooseHead()) {
            sendTimer->start(); // a slot left to devices
            return;
        }
        head = queue.first();
    }
    const bool ok = convertAndSend(head);
    // Nothing is reported for it then: it stays queued and is sent once the TCP link is back.
    if (!ok && tcp && !tcp->isConnected())
        return; // stays at the head for the next connection
    bool more = false;
    // A loss during the write may have reported this event already.
    const auto taken = takeHead();
    {
        QMutexLocker lock(&queueLock);
        more = !queue.isEmpty();
    }
    // A head whose copies were merged carries several ids, and each one is reported delivered.
    if (taken && ok) {
        settings.metrics->delivered(taken->ids());
        for (quint64 id : taken->ids())
            report(id, true);
    } else if (taken) {
        refuse(taken->event, "the event could not be sent to the security center");
    }
    if (more)
        sendTimer->start();
}

void OutConnection::setDataInProtocolWithAnswerChecker()
{
    QueuedEvent head;
    {
        QMutexLocker lock(&queueLock);
        if (queue.isEmpty())
            return;
        head = queue.first();
    }
    clearAwaiting();
    // Count 0 marks the first attempt of a head, which opens its receipt debt; later attempts are
    // only counted as repeats.
    if (checker->count() == 0)
        receiptDebt.headStarts();
    else
        settings.metrics->repeated();
    // A failure after the checker stopped needs nothing more, as the head was decided already.
    if (convertAndSend(head) || !checker->isRunning())
        return;
    bool same = false;
    {
        QMutexLocker lock(&queueLock);
        // The serial check makes sure the failed head is still first, as it may have been taken
        // during the failed send.
        same = !queue.isEmpty() && queue.first().serial == head.serial;
    }
    if (same) {
        checker->stop();
        dropHead(false, "the event could not be made into a message for the security center");
    }
}

void OutConnection::tryStartNext()
{
    if (!started || !transport || !transport->isConnected() || !settings.confirmation ||
        sendState == SendState::Halted || !sendTimer || linkCheck.pending() || queueEmpty())
        return;
    // A COM port with Surgard starts its attempt directly; every other case goes through sendTimer
    // so onSendTimer can read late TCP receipts first.
    if (settings.connection.type == ConnectionType::Serial && !dc09) {
        if (!sendTimer->isActive() && !checker->isRunning()) {
            if (chooseHead())
                checker->begin();
            else
                sendTimer->start(); // a slot left to devices
        }
        return;
    }
    if (!checker->isRunning() && !sendTimer->isActive())
        sendTimer->start();
}

void OutConnection::onSuccess()
{
    // The station answered: a later failure is news again (UDP and COM have no "connected").
    transportErrors.clear();
    applyLinkOutcome(linkCheck.eventAnswered(), std::string());
    if (started && lostReported) {
        lostReported = false;
        callback(RelayerEvent::OutputRestored);
    }
    sendState = SendState::Normal;
    udpAwaiting = false;
    tcpAwaiting = false;
    dc09Awaiting = false;
    // Every id merged into the head is reported delivered, once.
    if (const auto head = takeHead()) {
        settings.metrics->delivered(head->ids());
        for (quint64 id : head->ids())
            report(id, true);
    }
    tryStartNext();
}

void OutConnection::resumeAfterGiveUp()
{
    // Only a halted output changes; Normal and Resuming stay as they are.
    if (sendState == SendState::Halted)
        sendState = SendState::Resuming;
}

std::optional<OutConnection::QueuedEvent> OutConnection::takeHead()
{
    // Empty gives nullopt, which callers take as the head having been decided elsewhere.
    QMutexLocker lock(&queueLock);
    if (queue.isEmpty())
        return std::nullopt;
    const QueuedEvent head = queue.takeFirst();
    settings.metrics->setQueueLength(queue.size());
    return head;
}

bool OutConnection::chooseHead()
{
    QMutexLocker lock(&queueLock);
    return queue.chooseHead();
}

void OutConnection::reopenAfterFailure(const char *what)
{
    // The head's attempts are over whatever follows; only Surgard debt on a connected link leads
    // to a new connection or port.
    receiptDebt.headDone();
    if (!surgard || !receiptDebt.owesAny() || !transport->isConnected())
        return;
    const std::string prefix = Log::outputPrefix(relayerNumber, label());
    if (tcp) {
        Log::write(Log::Both, spdlog::level::info,
                   "{} Connecting anew: receipts still owed for {} must not answer a later one", prefix,
                   what);
        connectAnew();
        return;
    }
    // reopenOnNewPort false means the local port is fixed, and the debt stays.
    if (udp && udp->reopenOnNewPort()) {
        Log::write(
            Log::Both, spdlog::level::info,
            "{} Sending from local port {} now: receipts still owed for {} must not answer a later one",
            prefix, udp->boundPort(), what);
        udpAwaiting = false;
        receiptDebt.forget();
    }
    // A fixed local port stays: the debt is absorbed for its whole lifetime.
}

void OutConnection::connectAnew()
{
    tcpAwaiting = false;
    // A new connection owes nothing for writes on the old one.
    receiptDebt.forget();
    tcp->reconnect();
    updateOutputReady();
    // A reconnect that is not immediate holds devices' events for the hold time only when one of
    // them waits.
    if (!tcp->isConnected() && !holdTimer->isActive()) {
        bool waited = false;
        {
            QMutexLocker lock(&queueLock);
            for (int i = 0; i < queue.size() && !waited; ++i)
                waited = queue.at(i).waited();
        }
        if (waited)
            holdTimer->start();
    }
}

void OutConnection::onSpareReceipt()
{
    const char *what = "Security center answered an event twice or after it was decided";
    // A spare receipt could be taken for the next event's answer, so TCP connects anew and UDP
    // moves to a new port; on a fixed UDP port the next receipt is expected as a spare.
    if (tcp && tcp->isConnected()) {
        warnReceipt(fmt::format("{}; connecting anew before the next event", what));
        connectAnew();
    } else if (udp && udp->reopenOnNewPort()) {
        warnReceipt(
            fmt::format("{}; sending from local port {} before the next event", what, udp->boundPort()));
        udpAwaiting = false;
        receiptDebt.forget();
    } else if (udp) {
        receiptDebt.expectSpare();
        warnReceipt(fmt::format(
            "{}; the local port is fixed, so the next receipt counts as another such answer", what));
    }
}

void OutConnection::onHoldTimeout()
{
    // Fires only if the link is still down when the hold time ends; a connection that arrived
    // stopped the timer in onTcpConnected.
    if (started && transport && !transport->isConnected())
        reportQueuedNotDelivered("the security center cannot be reached");
}

void OutConnection::dropHead(bool all, const char *why, RelayerMetrics::Refusal reason)
{
    clearAwaiting();
    // all false refuses just the head with the given reason and goes on with the next event.
    if (!all) {
        if (sendTimer)
            sendTimer->stop();
        if (const auto head = takeHead())
            refuse(head->event, why, reason);
        tryStartNext();
        return;
    }

    if (started && !lostReported) {
        lostReported = true;
        callback(RelayerEvent::OutputLost);
    }
    QList<QueuedEvent> removed;
    int left = 0;
    {
        QMutexLocker lock(&queueLock);
        // giveUpHead returns the events given up; what stays belongs to other inputs, which
        // decides Halted or Resuming below.
        removed = queue.giveUpHead();
        left = queue.size();
        settings.metrics->setQueueLength(left);
    }
    const std::string prefix = Log::outputPrefix(relayerNumber, label());
    if (left == 0)
        Log::write(
            Log::Both, spdlog::level::warn,
            "{} No response after all send attempts. Clearing {} queued events; waiting for new incoming "
            "data before sending",
            prefix, removed.size());
    else
        Log::write(Log::Both, spdlog::level::warn,
                   "{} No response after all send attempts. Clearing {} queued events; {} events of other "
                   "inputs stay queued to try the station in turn",
                   prefix, removed.size(), left);
    // OutputGaveUp is reported once per halt, not for each give-up while already halted.
    if (sendState != SendState::Halted)
        callback(RelayerEvent::OutputGaveUp);
    sendState = left == 0 ? SendState::Halted : SendState::Resuming;
    if (sendTimer)
        sendTimer->stop();
    // Given-up events are refused as NoAnswer whatever reason was passed.
    for (const QueuedEvent &element : qAsConst(removed))
        refuse(element.event, why, RelayerMetrics::Refusal::NoAnswer);
    reopenAfterFailure("the failed event");
    tryStartNext();
}

void OutConnection::onTransportConnected()
{
    updateOutputReady();
    restartLinkIdle();
    int unwaited = 0;
    {
        QMutexLocker lock(&queueLock);
        unwaited = queue.unwaitedCount();
    }
    if (started && unwaited > 0)
        Log::write(Log::Both, spdlog::level::info,
                   "{} Link is back; {} refused events are still queued and go out after the events devices "
                   "wait for",
                   Log::outputPrefix(relayerNumber, label()), unwaited);
    // Restored only when sending is not stalled by a give-up (or confirmation is off) and the link
    // check does not report the station silent.
    if ((sendState == SendState::Normal || !settings.confirmation) && started && lostReported &&
        !linkCheck.silent()) {
        lostReported = false;
        callback(RelayerEvent::OutputRestored);
    }
}

void OutConnection::onTransportDisconnected()
{
    updateOutputReady();
    if (started && !lostReported) {
        lostReported = true;
        callback(RelayerEvent::OutputLost);
    }
    dc09Awaiting = false;
    receiptFramer.reset();
    // A check on the link that dropped gets no answer; the next connection is checked anew.
    if (linkCheck.pending()) {
        linkCheck.linkDropped();
        linkCheckTimer->stop();
    }
    reportQueuedNotDelivered("the link to the security center was lost");
}

void OutConnection::onTransportError(const QString &text)
{
    updateOutputReady();
    if (!transport->isConnected() && started && !lostReported) {
        lostReported = true;
        callback(RelayerEvent::OutputLost);
    }
    // A link that failed to come back: devices waiting for queued events
    // are answered now (a reconnect after a give-up ends no connection).
    if (!transport->isConnected())
        reportQueuedNotDelivered("the security center cannot be reached");
    // A station that stays down fails every reconnection the same way.
    const RepeatCount::Tick tick = transportErrors.add(text.toUtf8());
    if (tick.count == 1)
        Log::write(Log::Both, spdlog::level::warn, "{} Transport error: {}",
                   Log::outputPrefix(relayerNumber, label()), text);
    else if (tick.say)
        Log::write(Log::Both, spdlog::level::warn,
                   "{} Transport error: {} (still failing since {} UTC, {} attempts)",
                   Log::outputPrefix(relayerNumber, label()), text,
                   tick.first.toString(Qt::ISODate).toStdString(), tick.count);
}

void OutConnection::onTcpConnected()
{
    // The link came, so events held for it go out instead of being refused by onHoldTimeout.
    holdTimer->stop();
    transportErrors.clear();
    Log::write(Log::Both, spdlog::level::info, "{} TCP connected", Log::outputPrefix(relayerNumber, label()));
    if (!started)
        return;
    if (settings.confirmation)
        tryStartNext();
    else if (!queueEmpty())
        sendTimer->start();
}

void OutConnection::onTcpDisconnected()
{
    Log::write(Log::Both, spdlog::level::warn, "{} TCP disconnected",
               Log::outputPrefix(relayerNumber, label()));
    sendTimer->stop();
    // Read before stop(), which ends the running state; only an attempt in flight drops the head.
    const bool wasRunning = checker->isRunning();
    checker->stop();
    tcpAwaiting = false;
    dc09Awaiting = false;
    receiptFramer.reset();
    // A new connection owes nothing for what was sent on the old one.
    receiptDebt.forget();
    if (wasRunning)
        dropHead(false, "the link to the security center was lost");
}

void OutConnection::onTcpData(const QByteArray &data)
{
    if (dc09) {
        collectDc09(data);
        return;
    }
    const std::string prefix = Log::outputPrefix(relayerNumber, label());
    bool took = false;
    // Each byte is checked in turn: a pending link check, then an owed receipt, then a receipt
    // with nothing running, and only then the attempt awaiting an answer.
    for (char byte : data) {
        const bool receipt = byte == Protocol_Surgard::ACK || byte == Protocol_Surgard::NAK;
        if (receipt && surgard && linkCheck.pending()) {
            onLinkCheckAnswer(byte == Protocol_Surgard::ACK);
            continue;
        }
        if (receipt && surgard && absorbOwedReceipt())
            continue;
        if (receipt && surgard && settings.confirmation && !checker->isRunning()) {
            // Nothing awaits a receipt: the late answer to an earlier attempt
            // of the event just done, or a second answer (also the rest of a
            // chunk whose first receipt was taken).
            if (!receiptDebt.headAnswered()) {
                // An unowed receipt with nothing running makes the link suspect; the rest of the
                // chunk is dropped with it.
                onSpareReceipt();
                return;
            }
            warnReceipt("Ignored TCP reply: no sent Surgard event awaiting ACK");
            continue;
        }
        // The rest of the chunk came before the attempt now outstanding.
        if (took)
            return;
        if (!settings.confirmation || !surgard || !tcpAwaiting || !checker->isRunning() || queueEmpty() ||
            !transport->isConnected()) {
            // Most likely the late answer to an attempt for an event that is done already.
            if (receipt)
                receiptDebt.headAnswered();
            warnReceipt("Ignored TCP reply: no sent Surgard event awaiting ACK");
            return;
        }
        if (!receipt) {
            warnReceipt(
                fmt::format("Ignored unexpected TCP receipt byte: {:02x}", static_cast<unsigned char>(byte)));
            continue;
        }
        tcpAwaiting = false;
        receiptDebt.headAnswered();
        took = true;
        if (byte == Protocol_Surgard::ACK) {
            checker->responseHasArrived();
        } else {
            // Read under queueLock only to name the event in the log line.
            quint64 id = 0;
            {
                QMutexLocker lock(&queueLock);
                id = queue.isEmpty() ? 0 : queue.first().event.eventId;
            }
            Log::write(Log::Both, spdlog::level::warn, "{} Security center returned TCP NAK for event {}",
                       prefix, id);
            checker->repeatOrReject();
        }
    }
}

void OutConnection::onUdpDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort)
{
    const QHostAddress station(settings.connection.udpRemoteAddress);
    // TolerantConversion lets an IPv4 station match the IPv4-mapped IPv6 form of the sender.
    const bool fromStation = station.isEqual(sender, QHostAddress::TolerantConversion) &&
                             senderPort == settings.connection.udpRemotePort;
    const bool surgardReceipt = surgard && data.size() == 1 &&
                                (data.at(0) == Protocol_Surgard::ACK || data.at(0) == Protocol_Surgard::NAK);
    if (fromStation && linkCheck.pending()) {
        if (surgardReceipt) {
            onLinkCheckAnswer(data.at(0) == Protocol_Surgard::ACK);
            return;
        }
        if (dc09 && judgeLinkCheck(data))
            return;
    }
    // An owed Surgard receipt from the station is absorbed before any other judgement of the
    // datagram.
    if (fromStation && surgardReceipt && settings.confirmation && absorbOwedReceipt())
        return;
    const char *reason = nullptr;
    if (!fromStation)
        reason = "sender does not match the configured security center";
    else if (!settings.confirmation)
        reason = "receipt confirmation is disabled";
    else if (!surgard && !dc09)
        reason = "UDP response validation is not implemented for this protocol";
    else if (!udpAwaiting || !checker->isRunning() || queueEmpty() || !transport->isConnected()) {
        reason = "no sent event is awaiting a response";
        if (surgardReceipt && !receiptDebt.headAnswered() && !checker->isRunning()) {
            onSpareReceipt();
            return;
        }
    } else if (surgard && (data.size() != 1 ||
                           (data.at(0) != Protocol_Surgard::ACK && data.at(0) != Protocol_Surgard::NAK)))
        reason = "expected exactly one ACK (06) or NAK (15) byte";

    const std::string prefix = Log::outputPrefix(relayerNumber, label());
    if (reason) {
        // Shows at most the first 32 bytes as hex so an odd datagram stays one line.
        warnReceipt(fmt::format("Ignored UDP response from {}:{}: {}; {} bytes; first 32 bytes hex={}",
                                sender.toString(), senderPort, reason, data.size(),
                                data.left(32).toHex(' ')));
        return;
    }
    if (dc09) {
        judgeDc09(data);
        return;
    }
    udpAwaiting = false;
    receiptDebt.headAnswered();
    if (data.at(0) == Protocol_Surgard::ACK) {
        checker->responseHasArrived();
        return;
    }
    quint64 id = 0;
    {
        QMutexLocker lock(&queueLock);
        id = queue.isEmpty() ? 0 : queue.first().event.eventId;
    }
    Log::write(Log::Both, spdlog::level::warn, "{} Security center returned NAK for event {}", prefix, id);
    checker->repeatOrReject();
}

void OutConnection::onSerialData(const QByteArray &data)
{
    // DC-09 receipts are framed and judged; any other COM answer ends the attempt below.
    if (dc09) {
        collectDc09(data);
        return;
    }
    // A COM-port station has no negative receipt: any answer to an outstanding attempt is positive.
    if (linkCheck.pending()) {
        onLinkCheckAnswer(true);
        return;
    }
    checker->responseHasArrived();
}

void OutConnection::collectDc09(const QByteArray &data)
{
    // The framer keeps partial frames across chunks until a whole receipt arrives.
    receiptFramer.append(data);
    StreamFramer::Piece piece;
    while (receiptFramer.next(piece)) {
        switch (piece.problem) {
        case StreamFramer::Problem::None:
            // A receipt taken ends the chunk: the rest answers nothing we sent.
            if (judgeDc09(piece.frame)) {
                receiptFramer.reset();
                return;
            }
            break;
        case StreamFramer::Problem::BadHeader:
            warnReceipt("DC-09: discarded invalid receipt header");
            break;
        case StreamFramer::Problem::BadEnd:
            warnReceipt("Ignored invalid, stale or unexpected DC-09 receipt");
            break;
        default: // bytes outside a frame go silently
            break;
        }
    }
}

bool OutConnection::judgeDc09(const QByteArray &frame)
{
    if (linkCheck.pending()) {
        if (judgeLinkCheck(frame))
            return true;
        warnReceipt("Ignored DC-09 data that answers no link check");
        return false;
    }
    const std::string prefix = Log::outputPrefix(relayerNumber, label());
    QueuedEvent head;
    bool have = false;
    {
        QMutexLocker lock(&queueLock);
        if (!queue.isEmpty()) {
            head = queue.first();
            have = true;
        }
    }
    auto verdict = Protocol_DC_09::ReceiptInvalid;
    QDateTime stationTime;
    // A receipt is parsed only while an attempt is out on a started, connected output; otherwise
    // it counts as invalid.
    if (have && started && settings.confirmation && dc09Awaiting && checker->isRunning() &&
        transport->isConnected())
        verdict = Protocol_DC_09::Receipt(
            dc09->parseReceipt(frame, head.sequence, lastAccount, settings.protocol.encryption, stationTime));
    if (verdict == Protocol_DC_09::ReceiptInvalid) {
        warnReceipt("Ignored invalid, stale or unexpected DC-09 receipt");
        return false;
    }
    dc09Awaiting = false;
    receiptFramer.reset();
    switch (verdict) {
    case Protocol_DC_09::ReceiptAck:
        checker->responseHasArrived();
        break;
    case Protocol_DC_09::ReceiptNak:
        Log::write(Log::Both, spdlog::level::warn, "{} Security center returned DC-09 {} for sequence {}",
                   prefix, "NAK", head.sequence);
        // The station time from the NAK is given to the codec before the repeat.
        dc09->setTimeOffset(stationTime);
        checker->repeatOrReject();
        break;
    case Protocol_DC_09::ReceiptDuh:
    default:
        Log::write(Log::Both, spdlog::level::warn, "{} Security center returned DC-09 {} for sequence {}",
                   prefix, "DUH", head.sequence);
        // DUH ends the attempts for this head at once: it is refused with no repeat.
        checker->stop();
        dropHead(false, "the security center answered DUH", RelayerMetrics::Refusal::StationNak);
        break;
    }
    return true;
}

void OutConnection::restartLinkIdle()
{
    // Only while started; every send restarts it through dataQueued.
    if (linkIdleTimer && started)
        linkIdleTimer->start();
}

void OutConnection::onLinkIdle()
{
    const bool connected = started && transport && codec && transport->isConnected();
    // Quiet needs no attempt running, no send timer, no receipt owed now and an empty queue.
    const bool quiet = connected && !checker->isRunning() && !sendTimer->isActive() &&
                       !receiptDebt.owesNow() && queueEmpty();
    switch (linkCheck.idleTimeUp(connected, quiet)) {
    case StationLinkCheck::IdleAction::Nothing:
        return;
    case StationLinkCheck::IdleAction::WaitAgain:
        linkIdleTimer->start();
        return;
    case StationLinkCheck::IdleAction::SendCheck:
        break;
    }
    QByteArray check;
    if (surgard) {
        check = Protocol_Surgard::heartbeatLine();
    } else if (dc09) {
        check = dc09->linkTest(linkCheckAccount(), linkCheckEncrypted());
    }
    // No codec gives no check, and nothing is marked pending.
    if (check.isEmpty())
        return;
    linkCheck.checkSent();
    clearAwaiting();
    traffic("Sending", check);
    transport->writeData(check);
    // A Surgard receipt names nothing: the check owes one like an event's attempt.
    if (surgard && (tcp || udp))
        receiptDebt.attemptSent();
    // A write that failed is answered by nobody either: the time-out judges it.
    if (linkCheck.pending())
        linkCheckTimer->start(checker->interval());
}

void OutConnection::onLinkCheckTimeout()
{
    // A check already answered or cleared by a link drop needs no time-out.
    if (!linkCheck.pending())
        return;
    receiptFramer.reset();
    applyLinkOutcome(linkCheck.timedOut(),
                     fmt::format("the link check was not answered within {} ms", checker->interval()));
    // The unanswered check may still be answered later, so owed Surgard receipts may force a new
    // connection or port.
    reopenAfterFailure("the link check");
    sendWaiting();
}

void OutConnection::sendWaiting()
{
    if (settings.confirmation)
        tryStartNext();
    else if (started && !queueEmpty() && transport->isConnected())
        sendTimer->start();
}

void OutConnection::onLinkCheckAnswer(bool positive)
{
    linkCheckTimer->stop();
    receiptFramer.reset();
    // A Surgard check owes a receipt like an attempt; this answer settles it.
    if (surgard)
        receiptDebt.headAnswered();
    applyLinkOutcome(linkCheck.answered(positive), "the security center answered the link check with NAK");
    sendWaiting();
}

QByteArray OutConnection::linkCheckAccount() const
{
    // Without an account sent yet, zeros of the configured length stand in: length 4 gives "0000".
    return lastAccount.isEmpty() ? QByteArray(settings.accountNumberLength, '0') : lastAccount;
}

bool OutConnection::linkCheckEncrypted() const
{
    // Encrypted only when encryption is on and the key is a valid AES key.
    return settings.protocol.encryption && Protocol_DC_09::isAesKey(settings.protocol.key);
}

bool OutConnection::judgeLinkCheck(const QByteArray &frame)
{
    QDateTime stationTime;
    switch (StationLinkCheck::dc09Answer(
        dc09->parseReceipt(frame, 0, linkCheckAccount(), linkCheckEncrypted(), stationTime))) {
    case StationLinkCheck::Dc09Answer::Ack:
        onLinkCheckAnswer(true);
        return true;
    case StationLinkCheck::Dc09Answer::Nak:
        dc09->setTimeOffset(stationTime);
        onLinkCheckAnswer(false);
        return true;
    case StationLinkCheck::Dc09Answer::NotUnderstood:
        warnReceipt("Security center returned DC-09 DUH for the link check");
        // A DUH still shows the station answers, so it counts as a positive answer.
        onLinkCheckAnswer(true);
        return true;
    case StationLinkCheck::Dc09Answer::None:
        break;
    }
    return false;
}

void OutConnection::applyLinkOutcome(StationLinkCheck::Outcome outcome, const std::string &whyLost)
{
    const std::string prefix = Log::outputPrefix(relayerNumber, label());
    switch (outcome) {
    case StationLinkCheck::Outcome::Ignored:
    // Ignored and Answered change nothing about the link state.
    case StationLinkCheck::Outcome::Answered:
        return;
    case StationLinkCheck::Outcome::Regained:
        Log::write(Log::Both, spdlog::level::info,
                   "{} Station link is back: the security center answers again", prefix);
        if (started && lostReported) {
            lostReported = false;
            callback(RelayerEvent::OutputRestored);
        }
        updateOutputReady();
        return;
    case StationLinkCheck::Outcome::Lost:
        Log::write(Log::Both, spdlog::level::warn, "{} Station link lost: {}", prefix, whyLost);
        break;
    // LostAgain skips the log line but still reports the loss once and renews a TCP link.
    case StationLinkCheck::Outcome::LostAgain:
        break;
    }
    if (started && !lostReported) {
        lostReported = true;
        callback(RelayerEvent::OutputLost);
    }
    updateOutputReady();
    // A half-open TCP link is replaced; datagrams and a COM line have no link to renew.
    if (tcp && tcp->isConnected()) {
        Log::write(Log::Both, spdlog::level::info, "{} Connecting anew to check the station link", prefix);
        connectAnew();
    }
    restartLinkIdle();
}
