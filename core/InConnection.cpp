/*
 * Runs one input of a relayer. A transport from ConnectionFactory feeds bytes to a framer and a
 * protocol codec. Each decoded event gets a tracking id, is held as a pending receipt and is
 * emitted onward, and the device's answer waits until deliveryResultSlot() brings the output's
 * result. setConnectionAndProtocol() must run before connectToDevice(), and it rebuilds all parts
 * if called again. Received data passes a per-window byte and message budget, link tests have
 * their own per-sender budget, and warnings and dumps are thinned, with writeSummary() totalling
 * what was dropped.
 */
#include "core/InConnection.h"

#include "core/ConnectionLabel.h"
#include "core/EventId.h"
#include "core/Log.h"
#include "core/MetaTypes.h"
#include "core/RelayerTypes.h"
#include "core/TrafficDump.h"
#include "protocol/Dc09Framer.h"
#include "protocol/Protocol_DC_09.h"
#include "protocol/Protocol_Surgard.h"
#include "protocol/SurgardFramer.h"
#include "transport/ConnectionFactory.h"
#include "transport/TcpConnection.h"
#include "transport/UdpConnection.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace {

// Live inputs that have been set up; only numbers log lines.
std::atomic<int> inputCount{0};

// Read when each input is built, so a change reaches only inputs constructed afterwards.
std::atomic<int> summaryDelayMsSetting{InConnection::summaryDelayMs};

quintptr currentThreadNumber()
{
    // The thread handle as a number, for trace lines only.
    return reinterpret_cast<quintptr>(QThread::currentThreadId());
}

} // namespace

void InConnection::setSummaryDelay(int ms)
{
    summaryDelayMsSetting.store(ms);
}

int InConnection::summaryDelay()
{
    return summaryDelayMsSetting.load();
}

InConnection::InConnection(int relayerNumber, QObject *parent) : QObject(parent), relayerNumber(relayerNumber)
{
    // Meta types are registered before any queued call can carry them.
    registerRelayerMetaTypes();
    summaryTimer = new QTimer(this);
    summaryTimer->setSingleShot(true);
    // Not coarse: it must not fire before the warning window has run out.
    summaryTimer->setTimerType(Qt::PreciseTimer);
    summaryTimer->setInterval(summaryDelay());
    connect(summaryTimer, &QTimer::timeout, this, &InConnection::writeSummary);

    // number has not yet been assigned by setConnectionAndProtocol() at this point.
    const QString line = QStringLiteral("IncomingConnection  id:%1, thread: ").arg(number);
    Log::write(Log::Program, spdlog::level::trace, "{}{}", line, currentThreadNumber());
}

InConnection::~InConnection()
{
    const QString line = QStringLiteral("~IncomingConnection  id:%1, thread: ").arg(number);
    Log::write(Log::Program, spdlog::level::trace, "{}{}", line, currentThreadNumber());
    // Only inputs that were set up incremented inputCount, so only they decrement it.
    if (counted)
        --inputCount;
    // Logs any counts still waiting for the delayed summary before the object goes.
    writeSummary();
    // The device still waits for these and is answered while its link lasts.
    refusePending();

    if (!codec)
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("~IncomingConnection(): mProtocolPtr is empty"));
    if (!transport)
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("~IncomingConnection(): mConnectionPtr is empty"));
    // Comes last because refusePending() above needs the codec and the transport to send its
    // negative receipts.
    releaseParts();
}

void InConnection::releaseParts()
{
    settings.metrics->setConnected(false);
    // Nothing may call back into this object while its parts are torn down
    // (a closing port still reports itself disconnected).
    if (codec) {
        codec->disconnect(this);
        delete codec;
        codec = nullptr;
    }
    framer.reset();
    if (transport) {
        transport->disconnect(this);
        delete transport;
        transport = nullptr;
    }
}

QByteArray InConnection::label() const
{
    return connectionLabel(number, settings.name);
}

std::string InConnection::prefix() const
{
    return Log::inputPrefix(relayerNumber, label());
}

void InConnection::setConnectionAndProtocol(InConnection::InputSettings connectionSettings)
{
    // Set up once; a repeated call rebuilds the parts instead of leaving a
    // second transport listening beside the first.
    releaseParts();
    // Per-link state is reset before the new settings apply. Pending receipts are dropped here
    // without answers, unlike in disconnectFromDevice().
    ackReady = false;
    clearStream();
    dropPending();
    peerAddress = QHostAddress();
    peerPort = 0;

    settings = connectionSettings;
    // The number is taken on the first setup only, so a rebuild keeps the input's label.
    if (!counted) {
        number = inputCount++;
        counted = true;
    }

    QString text = QStringLiteral("Relayer %1.\nInput Connection %2.\n ")
                       .arg(relayerNumber)
                       .arg(QString::fromUtf8(label()));

    const ConnectionSettings &c = settings.connection;
    transport = ConnectionFactory::create(c, ConnectionFactory::Role::Input, this, text);
    // Without a transport no codec is built either, so connectToDevice() returns at once.
    if (!transport) {
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("Connection type of incoming connection is incorrect"));
        if (settings.eventCallback)
            settings.eventCallback(RelayerEvent::InputTypeInvalid);
        return;
    }

    QString protocolLine;
    switch (settings.protocol.type) {
    case ProtocolType::Surgard:
        codec = new Protocol_Surgard(this);
        framer = std::make_unique<SurgardFramer>();
        // ackReady marks that a codec can answer. Without it, deliveryResultSlot() does nothing
        // and onEvent() takes no id.
        ackReady = true;
        protocolLine = QStringLiteral("Protocol: Surgard\n");
        break;
    case ProtocolType::Dc09: {
        auto *dc09 = new Protocol_DC_09(this);
        dc09->setKey(settings.protocol.key);
        dc09->setTimeWindow(settings.protocol.timeWindowBefore, settings.protocol.timeWindowAfter);
        // The replay memory is emptied, then given the same before and after limits the codec
        // checks timestamps with.
        replays.clear();
        replays.setWindow(settings.protocol.timeWindowBefore, settings.protocol.timeWindowAfter);
        codec = dc09;
        framer = std::make_unique<Dc09Framer>();
        ackReady = true;
        protocolLine = QStringLiteral("Protocol: DC 09\n");
        break;
    }
    default:
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Unknown/non released protocol"));
        if (settings.eventCallback)
            settings.eventCallback(RelayerEvent::ProtocolUnknown);
        return;
    }

    text += protocolLine;
    Log::write(Log::Program, spdlog::level::info, text);

    // Codec diagnostics go through warnLimited(), so bad frames cannot flood the log; explained()
    // adds the likely key cause for DC-09.
    codec->setLogHandler([this](const char *diagnostic) { warnLimited(explained(diagnostic)); });
    codec->setDecToHex(settings.protocol.accountDecToHex);

    // Direct connections make each handler run inside the emitting call. onEvent(), explained()
    // and writeReceipt() depend on that, because submitting and the peer address are set only for
    // the duration of parse().
    switch (c.type) {
    case ConnectionType::Tcp:
        connect(transport, &Connection::dataReceived, this, &InConnection::onStreamData,
                Qt::DirectConnection);
        connect(transport, &Connection::connected, this, &InConnection::onTcpConnected, Qt::DirectConnection);
        connect(transport, &Connection::disconnected, this, &InConnection::onTcpDisconnected,
                Qt::DirectConnection);
        break;
    case ConnectionType::Udp:
        // UDP delivers whole datagrams with their sender, so it skips the framer and goes to
        // onDatagram().
        connect(static_cast<UdpConnection *>(transport), &UdpConnection::datagramReceived, this,
                &InConnection::onDatagram, Qt::DirectConnection);
        connect(transport, &Connection::disconnected, this, &InConnection::onUdpStopped,
                Qt::DirectConnection);
        break;
    default: // serial
        connect(transport, &Connection::dataReceived, this, &InConnection::onStreamData,
                Qt::DirectConnection);
        connect(transport, &Connection::connected, this, &InConnection::onSerialOpened, Qt::DirectConnection);
        connect(transport, &Connection::disconnected, this, &InConnection::onSerialClosed,
                Qt::DirectConnection);
        break;
    }
    connect(
        transport, &Connection::portStateChanged, this,
        [this](int state) {
            if (settings.stateCallback)
                settings.stateCallback(state);
        },
        Qt::DirectConnection);
    connect(
        transport, &Connection::errorOccurred, this,
        [this](const QString &error) { warnLimited(QStringLiteral("Transport error: %1").arg(error)); },
        Qt::DirectConnection);
    // The codec's receipt bytes go back on the same transport, to the current peer for UDP.
    connect(codec, &Protocol::receiptResponseSignal, this, &InConnection::writeReceipt, Qt::DirectConnection);
    connect(codec, &Protocol::getGeneralDataSignal, this, &InConnection::onEvent, Qt::DirectConnection);
    connect(codec, &Protocol::linkTestSignal, this, &InConnection::onLinkTest, Qt::DirectConnection);
}

void InConnection::connectToDevice()
{
    if (!transport || !codec)
        return;
    // started confines reportSerialState() to the time between connectToDevice() and
    // disconnectFromDevice().
    started = true;
    transport->connectToDevice();
    settings.metrics->setConnected(transport->isConnected());
    // A COM port that is missing at start is retried by the transport.
    if (settings.connection.type == ConnectionType::Serial && !transport->isConnected())
        reportSerialState(false);
}

void InConnection::disconnectFromDevice()
{
    started = false;
    // Reset so that the first close after the next start is reported again.
    lostReported = false;
    clearStream();
    // Results that come later find nothing to answer; the device gets its
    // negative receipt now, while its link is still open.
    refusePending();
    dropPending();
    peerAddress = QHostAddress();
    peerPort = 0;
    if (transport)
        transport->disconnectFromDevice();
    settings.metrics->setConnected(false);
}

void InConnection::deliveryResultSlot(qulonglong eventId, bool delivered)
{
    if (!ackReady)
        return;
    // Repeats of the message that wait for the same result, also after the
    // first copy's link has ended.
    const QList<PendingReceipt> repeats = replays.decided(eventId, delivered);
    // A pending entry exists only for a copy heard on the current link. dropPending() clears them
    // when a link ends, so a later result answers only held repeats.
    const auto entry = pending.constFind(eventId);
    if (entry != pending.constEnd()) {
        const PendingReceipt receipt = entry.value();
        pending.erase(entry);
        pendingChanged();
        // The entry is erased before answering, so a second result for the same id finds nothing
        // here.
        answer(receipt, delivered);
    }
    for (const PendingReceipt &repeat : repeats)
        answer(repeat, delivered);
}

void InConnection::answer(const PendingReceipt &receipt, bool delivered)
{
    // writeReceipt() sends UDP to peerAddress, so the stored sender is swapped in for the send and
    // the current peer is put back afterwards.
    const QHostAddress savedAddress = peerAddress;
    const quint16 savedPort = peerPort;
    peerAddress = receipt.address;
    peerPort = receipt.port;
    if (codec) {
        // A DC-09 receipt is built from the stored message data; Surgard needs only ACK or NAK.
        if (settings.protocol.type == ProtocolType::Dc09)
            static_cast<Protocol_DC_09 *>(codec)->sendReceipt(receipt.dc09, delivered);
        else if (delivered)
            codec->sendAck();
        else
            codec->sendNak();
    } else {
        Log::write(Log::Program, spdlog::level::err,
                   QStringLiteral("InConnection::deliveryResultSlot(): mProtocolPtr is empty"));
    }
    peerAddress = savedAddress;
    peerPort = savedPort;
}

void InConnection::outputReadySlot(bool ready)
{
    outputReady = ready;
}

// The sender checks that the whole path works: it gets ACK only while the
// output could deliver an event, so it can fail over when the station is gone.
void InConnection::onLinkTest()
{
    const char *what =
        settings.protocol.type == ProtocolType::Dc09 ? "DC-09 link test" : "Surgard receiver heartbeat";
    Log::write(Log::Both, spdlog::level::debug, "{} {} answered with {}", prefix(), what,
               outputReady ? "ACK" : "NAK");
    settings.metrics->linkTest(outputReady);
    // codec is used unchecked because link tests come only from the codec's own signal.
    if (outputReady)
        codec->sendAck();
    else
        codec->sendNak();
    // For DC-09, the link test's account is passed on after decToHexAccount() applies the input's
    // conversion setting.
    if (settings.protocol.type == ProtocolType::Dc09)
        emit linkTestSignal(codec->decToHexAccount(
            DC09Data::text(static_cast<Protocol_DC_09 *>(codec)->currentData().account)));
}

void InConnection::onStreamData(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    if (!acceptChunk(chunk)) {
        // The refused bytes may have held part of a message: resynchronise.
        if (framer)
            framer->resync();
        return;
    }
    if (!framer)
        return;
    // Chunks are appended and then drained, since one chunk may hold several messages or only part
    // of one.
    framer->append(chunk);
    StreamFramer::Piece piece;
    while (framer && framer->next(piece)) {
        if (piece.problem == StreamFramer::Problem::None)
            submitMessage(piece.frame);
        else
            warnLimited(QString::fromLatin1(piece.text));
    }
}

void InConnection::onDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort)
{
    // Supervision spends its sender's own budget, not the input's.
    const bool supervision = isSupervision(data);
    if (supervision) {
        dumpTraffic("Received", data);
        if (!admitSupervision(sender, senderPort))
            return;
    } else if (!acceptChunk(data)) {
        return;
    }
    const QHostAddress savedAddress = peerAddress;
    const quint16 savedPort = peerPort;
    peerAddress = sender;
    peerPort = senderPort;
    // A link test is parsed directly; submitMessage() would charge it a second time, under the
    // stream's key.
    if (supervision) {
        parse(data);
    } else {
        submitMessage(data);
    }
    peerAddress = savedAddress;
    peerPort = savedPort;
}

void InConnection::onEvent(GeneralData data)
{
    // A key means encryption: a plain event could come from anyone who can
    // reach the port. Plain link tests still check the path.
    if (settings.protocol.type == ProtocolType::Dc09 && !settings.protocol.key.isEmpty() &&
        !static_cast<Protocol_DC_09 *>(codec)->currentData().encrypted) {
        const QString from = peerAddress.isNull()
                                 ? QString()
                                 : QStringLiteral(" from %1:%2").arg(peerAddress.toString()).arg(peerPort);
        warnLimited(QStringLiteral("plain DC-09 event of account %1%2 refused: this input has a key and "
                                   "accepts encrypted events only")
                        .arg(QString::fromLatin1(data.account), from));
        // NAK rather than silence, and no id is taken, so nothing is tracked for a refused event.
        codec->sendNak();
        return;
    }
    QByteArray digest;
    // digest is filled only for encrypted DC-09 messages seen during parse(); otherwise it stays
    // empty and the replay memory is not told of the id.
    if (answeredAsRepeat(data, digest))
        return;
    if (ackReady) {
        // Ids start at 1, so a non-zero eventId tells the relayer a receipt is awaited; without
        // ackReady the event leaves with id 0.
        const quint64 id = takeEventId();
        data.eventId = id;
        PendingReceipt receipt;
        receipt.address = peerAddress;
        receipt.port = peerPort;
        if (settings.protocol.type == ProtocolType::Dc09)
            receipt.dc09 = static_cast<Protocol_DC_09 *>(codec)->currentData();
        pending.insert(id, receipt);
        pendingChanged();
        if (!digest.isEmpty())
            replays.taken(digest, id);
    }
    settings.metrics->received(data.eventId);
    emit getGeneralDataSignal(data);
}

bool InConnection::answeredAsRepeat(const GeneralData &data, QByteArray &digest)
{
    // submitting is set only during parse(), so without the raw message to hash nothing counts as
    // a repeat.
    if (settings.protocol.type != ProtocolType::Dc09 || !submitting)
        return false;
    auto *dc09 = static_cast<Protocol_DC_09 *>(codec);
    const DC09Data message = dc09->currentData();
    if (!message.encrypted)
        return false;
    // The digest is taken over the raw bytes as received.
    digest = ReplayGuard::digest(*submitting);
    const ReplayGuard::Seen seen = replays.find(digest);
    if (seen == ReplayGuard::Seen::New)
        return false;
    const QString what =
        QStringLiteral("repeat of DC-09 message %1 of account %2")
            .arg(QString::fromLatin1(DC09Data::text(message.sequence)), QString::fromLatin1(data.account));
    // A repeat of a delivered message gets ACK at once. A repeat whose first copy still waits is
    // held, and deliveryResultSlot() later answers it with the same result.
    if (seen == ReplayGuard::Seen::Delivered) {
        warnLimited(what + QStringLiteral(" that reached the station already: answered ACK, not forwarded"));
        dc09->sendAck();
    } else {
        Log::write(Log::Both, spdlog::level::info,
                   "{} {} whose first copy waits for the station: not forwarded, answered with its result",
                   prefix(), what);
        PendingReceipt receipt;
        receipt.address = peerAddress;
        receipt.port = peerPort;
        receipt.dc09 = message;
        replays.hold(digest, receipt);
    }
    return true;
}

QString InConnection::explained(const char *diagnostic) const
{
    QString text = QString::fromUtf8(diagnostic);
    if (!submitting || settings.protocol.type != ProtocolType::Dc09)
        return text;
    int bodyStart = 0;
    int bodyLength = 0;
    if (!Protocol_DC_09::checkFrame(*submitting, bodyStart, bodyLength))
        return text;
    const QByteArray body = submitting->mid(bodyStart, bodyLength);
    const int open = body.indexOf('[');
    // Only a body starting with "* that holds a [ is treated as encrypted; anything else keeps the
    // codec's text unchanged.
    if (!body.startsWith("\"*") || open < 0)
        return text;
    const QByteArray &key = settings.protocol.key;
    if (key.isEmpty())
        return text + QStringLiteral(": it is encrypted and this input has no key");
    // Deciphered with another key, the text is noise: empty, or not printable.
    const QByteArray cipher = body.mid(open + 1);
    const QByteArray plain = Protocol_DC_09::decrypt(cipher.constData(), cipher.size(), key);
    const bool noise =
        plain.isEmpty() || std::any_of(plain.cbegin(), plain.cend(), [](char c) {
            // Printable ASCII is 0x20 to 0x7E; a single byte outside it marks the whole text as
            // noise.
            return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E;
        });
    return noise ? text + QStringLiteral(": it cannot be decrypted with this input's key") : text;
}

void InConnection::writeReceipt(const QByteArray &bytes)
{
    // The dump comes first, so bytes are logged even when there is no transport to send them.
    dumpTraffic("Sending", bytes);
    if (!transport)
        return;
    if (settings.connection.type == ConnectionType::Udp)
        static_cast<UdpConnection *>(transport)->sendTo(bytes, peerAddress, peerPort);
    else
        transport->writeData(bytes);
}

void InConnection::clearStream()
{
    if (framer)
        framer->reset();
    // The stream's next device is a new sender (a dialler connects anew for each message).
    supervisionCounts.remove(qMakePair(QHostAddress(), quint16(0)));
}

void InConnection::refusePending()
{
    // In ascending ids, the order in which the device sent the messages.
    QList<quint64> ids = pending.keys();
    std::sort(ids.begin(), ids.end());
    // Each call erases its entry, which is why the ids are copied out first rather than iterating
    // pending itself.
    for (quint64 id : ids)
        deliveryResultSlot(id, false);
}

void InConnection::dropPending()
{
    // Entries are dropped without an answer; callers that must answer call refusePending() first.
    pending.clear();
    replays.linkEnded();
    pendingChanged();
}

void InConnection::pendingChanged()
{
    // The TCP transport is told whether any receipt is still owed, so every change to pending must
    // come through here.
    if (transport && settings.connection.type == ConnectionType::Tcp)
        static_cast<TcpConnection *>(transport)->setAwaitingAnswer(!pending.isEmpty());
}

void InConnection::onTcpConnected()
{
    // A new client drops whatever was owed on the previous link, without answers.
    clearStream();
    dropPending();
    settings.metrics->setConnected(true);
    Log::write(Log::Both, spdlog::level::info, "{} TCP client connected", prefix());
}

void InConnection::onTcpDisconnected()
{
    clearStream();
    dropPending();
    settings.metrics->setConnected(false);
    Log::write(Log::Both, spdlog::level::info, "{} TCP client disconnected; waiting for a client", prefix());
}

void InConnection::onSerialOpened()
{
    clearStream();
    // Opening a serial port keeps pending receipts, unlike a TCP connect.
    settings.metrics->setConnected(true);
    reportSerialState(true);
}

void InConnection::onSerialClosed()
{
    clearStream();
    dropPending();
    settings.metrics->setConnected(false);
    reportSerialState(false);
}

void InConnection::reportSerialState(bool open)
{
    // Reports changes only. For example, the first close gives InputLost, a second close gives
    // nothing, and the next open gives InputRestored; an open before any close is not reported.
    if (!started || lostReported != open)
        return;
    lostReported = !open;
    if (settings.eventCallback)
        settings.eventCallback(open ? RelayerEvent::InputRestored : RelayerEvent::InputLost);
}

void InConnection::onUdpStopped()
{
    settings.metrics->setConnected(false);
    dropPending();
    peerAddress = QHostAddress();
    peerPort = 0;
}

bool InConnection::acceptChunk(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return false;
    dumpTraffic("Received", chunk);
    // Fixed windows of rateWindowMs start with the first chunk after the previous window ended;
    // this is not a sliding window.
    if (!rateWindow.isValid() || rateWindow.elapsed() >= rateWindowMs) {
        rateWindow.start();
        windowBytes = 0;
        windowMessages = 0;
        overLimit = false;
    }
    // Written as a subtraction so the sum cannot overflow. Once the limit is crossed, every chunk
    // is refused until the window ends, even a small one.
    if (overLimit || chunk.size() > maxWindowBytes - windowBytes) {
        ++discardedChunks;
        // Refused bytes are counted for the summary, not kept.
        discardedBytes += quint64(chunk.size());
        overLimit = true;
        settings.metrics->flooded();
        warnLimited(
            QStringLiteral("input rate limit exceeded; discarding data until the next one-second window"));
        return false;
    }
    windowBytes += chunk.size();
    return true;
}

void InConnection::submitMessage(const QByteArray &message)
{
    // Link tests of the stream's device do not use up the budget of its events.
    if (!overLimit && isSupervision(message)) {
        if (admitSupervision(QHostAddress(), 0))
            parse(message);
        return;
    }
    if (overLimit || windowMessages >= maxWindowMessages) {
        ++discardedMessages;
        overLimit = true;
        settings.metrics->flooded();
        warnLimited(QStringLiteral("input frame limit exceeded; discarding messages without ACK"));
        return;
    }
    ++windowMessages;
    // Beyond maxPending the message is not parsed, so the device gets no receipt at all.
    if (pending.size() >= maxPending) {
        ++discardedMessages;
        settings.metrics->flooded();
        warnLimited(QStringLiteral("pending delivery limit reached; discarding messages without ACK"));
        return;
    }
    parse(message);
}

void InConnection::parse(const QByteArray &message)
{
    if (!codec)
        return;
    // submitting points at the message only while the codec parses it; handlers of its direct
    // signals read the raw bytes through it.
    submitting = &message;
    codec->toProtocolData(message);
    submitting = nullptr;
}

bool InConnection::isSupervision(const QByteArray &message) const
{
    switch (settings.protocol.type) {
    case ProtocolType::Surgard:
        return Protocol_Surgard::isHeartbeat(message);
    case ProtocolType::Dc09: {
        // The link-test body follows the fixed header and is either plain "NULL" or encrypted
        // "*NULL".
        if (message.size() <= Protocol_DC_09::headerLength || message.at(0) != Protocol_DC_09::LF)
            return false;
        // fromRawData shares the message's bytes without copying, so body is valid only within
        // this call.
        const QByteArray body = QByteArray::fromRawData(message.constData() + Protocol_DC_09::headerLength,
                                                        message.size() - Protocol_DC_09::headerLength);
        return body.startsWith("\"NULL\"") || body.startsWith("\"*NULL\"");
    }
    default:
        return false;
    }
}

bool InConnection::admitSupervision(const QHostAddress &sender, quint16 senderPort)
{
    // All per-sender counts are cleared together each window. At most maxSupervisionSenders
    // senders are tracked, and a new sender beyond that is refused like one over its count.
    if (!supervisionWindow.isValid() || supervisionWindow.elapsed() >= rateWindowMs) {
        supervisionWindow.start();
        supervisionCounts.clear();
    }
    const QPair<QHostAddress, quint16> key(sender, senderPort);
    auto count = supervisionCounts.find(key);
    if (count == supervisionCounts.end() && supervisionCounts.size() < maxSupervisionSenders)
        count = supervisionCounts.insert(key, 0);
    if (count == supervisionCounts.end() || count.value() >= maxSupervisionPerSender) {
        ++discardedMessages;
        settings.metrics->flooded();
        const QString from = sender.isNull()
                                 ? QString()
                                 : QStringLiteral(" from %1:%2").arg(sender.toString()).arg(senderPort);
        warnLimited(
            QStringLiteral("link test limit exceeded%1; discarding link tests without ACK").arg(from));
        return false;
    }
    ++count.value();
    return true;
}

void InConnection::warnLimited(const QString &text)
{
    // The timer starts with the first problem and is not restarted, so the summary follows the
    // first problem, not the last.
    if (!summaryTimer->isActive())
        summaryTimer->start();
    // At most one warning per warnIntervalMs is written; the rest are only counted.
    if (warnWindow.isValid() && warnWindow.elapsed() < warnIntervalMs) {
        ++suppressedWarnings;
        return;
    }
    warnWindow.start();
    Log::write(Log::Both, spdlog::level::warn, "{} {}", prefix(), text);
}

void InConnection::dumpTraffic(const char *action, const QByteArray &bytes)
{
    if (!TrafficDump::enabled())
        return;
    // Refused dumps are counted for the summary too.
    if (!dumps.admit()) {
        ++suppressedDumps;
        if (!summaryTimer->isActive())
            summaryTimer->start();
        return;
    }
    TrafficDump::writeCut(relayerNumber, "Incoming", label(), action, bytes);
}

void InConnection::writeSummary()
{
    // Also called directly by the destructor, so the timer is stopped either way.
    summaryTimer->stop();
    if (discardedChunks || discardedMessages || suppressedWarnings || suppressedDumps) {
        // Suppressed dumps alone are logged as info; anything discarded or any hidden warning
        // raises the summary to a warning.
        const auto level = (discardedChunks || discardedMessages || suppressedWarnings) ? spdlog::level::warn
                                                                                        : spdlog::level::info;
        Log::write(
            Log::Both, level,
            "{} Input protection summary: discarded {} data chunks ({} bytes) and {} complete messages; "
            "suppressed {} warnings and {} data dumps",
            prefix(), discardedChunks, discardedBytes, discardedMessages, suppressedWarnings,
            suppressedDumps);
    }
    // Counts restart after each summary, and the next problem starts the timer again.
    discardedChunks = 0;
    discardedBytes = 0;
    discardedMessages = 0;
    suppressedWarnings = 0;
    suppressedDumps = 0;
}
