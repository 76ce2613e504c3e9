/*
 * A single TCP transport that acts as either a one-device server or a reconnecting client, chosen
 * by setServerMode. As a server it listens on the local endpoint and keeps one accepted peer at a
 * time, admitting a newcomer only from an allowed address and only when no peer is connected or
 * the current one has closed or gone idle. As a client it binds, dials under a timeout and retries
 * on a timer while wanted is set. Both modes share one current socket, swapped in through
 * setSocket, whose signals drive connected, disconnected, dataReceived and errorOccurred.
 */
#include "transport/TcpConnection.h"

#include "core/Log.h"
#include "transport/SocketPortState.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <cerrno>
#include <sys/socket.h>

namespace {
std::atomic<int> reconnectIntervalSetting{TcpConnection::reconnectIntervalMs};
std::atomic<int> connectTimeoutSetting{TcpConnection::connectTimeoutMs};
std::atomic<int> idleTakeoverSetting{TcpConnection::idleTakeoverMs};
} // namespace

// Stores all three waits together; a transport already constructed keeps the intervals it copied
// into its timers and idleTakeover.
void TcpConnection::setTiming(const Timing &timing)
{
    reconnectIntervalSetting.store(timing.reconnectIntervalMs);
    connectTimeoutSetting.store(timing.connectTimeoutMs);
    idleTakeoverSetting.store(timing.idleTakeoverMs);
}

TcpConnection::Timing TcpConnection::timing()
{
    return {reconnectIntervalSetting.load(), connectTimeoutSetting.load(), idleTakeoverSetting.load()};
}

// The server object exists in both modes, and an unconnected socket is installed at once, so
// socket is non-null from here on.
TcpConnection::TcpConnection(QObject *parent)
    : Connection(parent), server(new QTcpServer(this)), idleTakeover(timing().idleTakeoverMs)
{
    const Timing waits = timing();
    reconnectTimer.setSingleShot(true);
    reconnectTimer.setInterval(waits.reconnectIntervalMs);
    connectTimeoutTimer.setSingleShot(true);
    connectTimeoutTimer.setInterval(waits.connectTimeoutMs);
    connect(&reconnectTimer, &QTimer::timeout, this, &TcpConnection::attemptConnection);
    connect(&connectTimeoutTimer, &QTimer::timeout, this, &TcpConnection::onConnectTimeout);

    // The listener bypasses any system proxy, as the sockets do.
    server->setProxy(QNetworkProxy::NoProxy);
    connect(server, &QTcpServer::newConnection, this, &TcpConnection::onNewConnection);
    // Accept failures are only reported; no retry is scheduled for them.
    connect(server, &QTcpServer::acceptError, this, [this] { emit errorOccurred(server->errorString()); });

    setSocket(new QTcpSocket(this));
}

TcpConnection::~TcpConnection()
{
    // No retry may be scheduled while the sockets go down.
    wanted = false;
    reconnectTimer.stop();
    connectTimeoutTimer.stop();
    if (socket) {
        // Cutting the socket's connections first means the abort below reaches no slot of this
        // object during destruction.
        disconnect(socket, nullptr, this, nullptr);
        flushPending();
        socket->abort();
    }
    server->close();
}

void TcpConnection::flushPending()
{
    // Receipts written just before a stop (the negative ones of a shutdown
    // above all) must reach the peer rather than die in the write buffer.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->flush();
}

void TcpConnection::setServerMode(bool on)
{
    serverMode = on;
}

void TcpConnection::setRemoteAddress(const QString &address)
{
    remoteAddress = address;
}

void TcpConnection::setRemotePort(quint16 port)
{
    remotePort = port;
}

void TcpConnection::setLocalAddress(const QString &address, quint16 port)
{
    // An address that does not parse gives a null QHostAddress, which attemptConnection reports as
    // an invalid local address instead of binding.
    localAddress = QHostAddress(address);
    localPort = port;
}

// Replaces the current socket. The old one loses its connections before the abort, so its
// disconnected signal reaches no slot here, and deleteLater defers its deletion to the event loop.
void TcpConnection::setSocket(QTcpSocket *newSocket)
{
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    socket = newSocket;
    socket->setParent(this);
    // System proxy settings must never redirect alarm traffic.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Capping the read buffer at readBufferLimit stops the socket reading once that much is held,
    // so a flooding peer is slowed by TCP flow control instead of growing memory.
    socket->setReadBufferSize(readBufferLimit);
    connect(socket, &QTcpSocket::connected, this, &TcpConnection::onSocketConnected);
    connect(socket, &QTcpSocket::disconnected, this, &TcpConnection::onSocketDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &TcpConnection::onSocketReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpConnection::onSocketError);
    // Of the sockets passed in here, only an accepted peer is already connected. A client socket
    // gets keep-alive later, in onSocketConnected, and lastHeard starts timing a peer's silence
    // from its acceptance.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // A device that vanished behind a NAT or a dead mobile link is found out.
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        lastHeard.start();
    }
    // A new socket never inherits the previous peer's pending-answer flag.
    awaitingAnswer = false;
}

// Does nothing more while a connection exists, the server is listening or a dial is under way;
// otherwise it cancels any pending retry and tries at once.
void TcpConnection::connectToDevice()
{
    wanted = true;
    if (isConnected() || server->isListening() || connectTimeoutTimer.isActive())
        return;
    reconnectTimer.stop();
    attemptConnection();
}

// Shared by the first attempt and every timer retry; checking wanted and the connection again
// makes a late call harmless.
void TcpConnection::attemptConnection()
{
    if (!wanted || isConnected())
        return;
    if (localAddress.isNull()) {
        emit errorOccurred(QStringLiteral("Invalid local TCP address"));
        // Only server mode has a local port state to show; a client reports the error alone.
        if (serverMode)
            setPortState(PortState::Refused);
        return;
    }

    if (serverMode) {
        // An empty device IP means any device, while a non-empty one must parse, so "abc" is
        // refused and "" passes. Neither configuration failure schedules a retry.
        if (localPort == 0 || (!remoteAddress.isEmpty() && QHostAddress(remoteAddress).isNull())) {
            emit errorOccurred(QStringLiteral("TCP server requires a local port and a valid device IP"));
            setPortState(PortState::Refused);
            return;
        }
        if (server->isListening())
            return;
        if (server->listen(localAddress, localPort)) {
            Log::write(Log::Both, spdlog::level::info, "TCP server listening on {}:{}",
                       server->serverAddress().toString(), server->serverPort());
            setPortState(PortState::Open);
        } else {
            emit errorOccurred(server->errorString());
            // A busy or missing address is shown as such and tried again after the reconnect
            // interval.
            setPortState(socketPortState(server->serverError()));
            scheduleRetry();
        }
        return;
    }

    // A client with no target fails once, without a retry.
    if (remoteAddress.isEmpty() || remotePort == 0) {
        emit errorOccurred(QStringLiteral("TCP client requires a remote address and port"));
        return;
    }
    // Each attempt uses a fresh socket, and setSocket drops the previous one.
    setSocket(new QTcpSocket(this));
    bool bound;
    {
        // Signals are blocked during bind, so a bind failure does not pass through onSocketError,
        // which would also report and retry. The else branch reports it with both endpoints
        // instead.
        const QSignalBlocker blocker(socket);
        bound = socket->bind(localAddress, localPort);
    }
    if (bound) {
        // The timeout runs from the dial. onSocketConnected, onSocketError and
        // onSocketDisconnected stop it; if none of them runs first, onConnectTimeout aborts the
        // dial and retries.
        connectTimeoutTimer.start();
        socket->connectToHost(remoteAddress, remotePort, QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
    } else {
        emit errorOccurred(QStringLiteral("TCP bind failed on %1:%2 before connecting to %3:%4: %5")
                               .arg(localAddress.toString())
                               .arg(localPort)
                               .arg(remoteAddress)
                               .arg(remotePort)
                               .arg(socket->errorString()));
        scheduleRetry();
    }
}

void TcpConnection::scheduleRetry()
{
    // A listening server needs no retry: it simply waits for the next device.
    if (wanted && !server->isListening() && !reconnectTimer.isActive())
        reconnectTimer.start();
}

// Client sockets get keep-alive here, once the dial succeeds; accepted peers get it in setSocket.
void TcpConnection::onSocketConnected()
{
    reconnectTimer.stop();
    connectTimeoutTimer.stop();
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    emit connected();
}

// While the server is listening, scheduleRetry does nothing, so a lost device simply leaves the
// server waiting for the next one.
void TcpConnection::onSocketDisconnected()
{
    connectTimeoutTimer.stop();
    emit disconnected();
    scheduleRetry();
}

void TcpConnection::onSocketReadyRead()
{
    // What the socket has buffered, in one allocation of its size: readAll()
    // would allocate 16 KiB for each read and shrink it again.
    const QByteArray data = socket->read(socket->bytesAvailable());
    // A read with nothing buffered emits nothing; onNewConnection and readPendingData may call
    // this before any data arrives.
    if (data.isEmpty())
        return;
    // Only server mode records when the peer last spoke; yieldsTo uses this to judge idleness.
    if (serverMode)
        lastHeard.start();
    emit dataReceived(data);
}

void TcpConnection::onSocketError(QAbstractSocket::SocketError error)
{
    // Client errors carry both endpoints, so the log shows which configured link failed.
    const QString text = serverMode ? socket->errorString()
                                    : QStringLiteral("TCP client %1:%2 -> %3:%4: %5")
                                          .arg(localAddress.toString())
                                          .arg(localPort)
                                          .arg(remoteAddress)
                                          .arg(remotePort)
                                          .arg(socket->errorString());
    // A device that hangs up has ended its session, not failed: the input
    // says so on `disconnected`.
    if (!(serverMode && error == QAbstractSocket::RemoteHostClosedError))
        emit errorOccurred(text);
    connectTimeoutTimer.stop();
    // After a remote close the socket is not aborted; any other error aborts it at once, and
    // scheduleRetry then starts the reconnect timer for a client.
    if (error != QAbstractSocket::RemoteHostClosedError)
        socket->abort();
    scheduleRetry();
}

// Acts only on a client dial that got no answer in time; after a stop, in server mode or once
// connected, it does nothing.
void TcpConnection::onConnectTimeout()
{
    if (!wanted || serverMode || isConnected())
        return;
    emit errorOccurred(QStringLiteral("TCP connection timed out"));
    socket->abort();
    scheduleRetry();
}

bool TcpConnection::anyDeviceAllowed() const
{
    if (remoteAddress.isEmpty())
        return true;
    const QHostAddress allowed(remoteAddress);
    return allowed == QHostAddress(QHostAddress::AnyIPv4);
}

bool TcpConnection::allowedPeer(const QTcpSocket *peer) const
{
    if (anyDeviceAllowed())
        return true;
    return peer->peerAddress().isEqual(QHostAddress(remoteAddress), QHostAddress::ConvertV4MappedToIPv4);
}

// Inspects the current peer without consuming data or blocking. One peeked byte means unread data,
// and zero means end of stream. A would-block or interrupted call means the link is open and
// quiet. Any other failure, or a missing descriptor, counts as closed.
TcpConnection::PeerState TcpConnection::peekPeer() const
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return PeerState::Closed;
    char byte = 0;
    const auto n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return PeerState::Closed; // only the end of the stream waits
    if (n > 0)
        return PeerState::Unread;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return PeerState::Open;
    return PeerState::Closed; // reset or failed
}

// The current peer gives way if it has already closed, or if it has been silent for idleTakeover
// while no answer is awaited. A peer that has unread data still waiting, or that is owed an
// answer, keeps the connection.
bool TcpConnection::yieldsTo(const QTcpSocket *newcomer)
{
    // Diallers close after each receipt and connect again at once: the new
    // connection may be seen before the old one's end of stream.
    PeerState state = peekPeer();
    if (state == PeerState::Unread) {
        // What the device sent before it closed is served first. The data is
        // there, so this returns at once; it may end the connection itself.
        socket->waitForReadyRead(0);
        // If serving the data left the socket connected, the peer is peeked again to see whether
        // an end of stream follows it.
        state = isConnected() ? peekPeer() : PeerState::Closed;
    }
    if (state == PeerState::Closed) {
        Log::write(Log::Both, spdlog::level::info, "TCP client {}:{} has closed; serving {}:{}",
                   socket->peerAddress().toString(), socket->peerPort(), newcomer->peerAddress().toString(),
                   newcomer->peerPort());
        return true;
    }
    // With idleTakeover at 30000 ms and nothing heard for 31 s, the newcomer wins. While
    // setAwaitingAnswer(true) is in force, this rule never applies.
    if (!awaitingAnswer && lastHeard.isValid() && lastHeard.elapsed() >= idleTakeover) {
        Log::write(Log::Both, spdlog::level::warn,
                   "TCP client {}:{} sent nothing for {} s; replaced by {}:{}",
                   socket->peerAddress().toString(), socket->peerPort(), idleTakeover / 1000,
                   newcomer->peerAddress().toString(), newcomer->peerPort());
        return true;
    }
    return false;
}

void TcpConnection::onNewConnection()
{
    // Drains every pending connection in one call, because one newConnection signal may stand for
    // several.
    while (server->hasPendingConnections()) {
        QTcpSocket *peer = server->nextPendingConnection();
        if (!peer)
            break;
        // An allowed newcomer first gets the chance to displace the current peer; the abort makes
        // isConnected false, so the check below admits the newcomer.
        if (serverMode && allowedPeer(peer) && isConnected() && yieldsTo(peer)) {
            // Goes down as any lost device does: the owner hears disconnected() first.
            socket->abort();
        }
        // Refuses and discards the rest: a newcomer in client mode, one that arrives while the
        // server still has its device, or one from a disallowed address.
        if (!serverMode || isConnected() || !allowedPeer(peer)) {
            emit errorOccurred(QStringLiteral("TCP client rejected: %1:%2")
                                   .arg(peer->peerAddress().toString())
                                   .arg(peer->peerPort()));
            peer->abort();
            peer->deleteLater();
            continue;
        }
        // setSocket adopts the peer, turns on keep-alive and starts its idle clock.
        setSocket(peer);
        emit connected();
        // A device may speak at once; its first bytes must not wait for the
        // next readyRead.
        onSocketReadyRead();
    }
}

// Leaving the awaiting state restarts the idle clock, so time spent waiting for an answer does not
// count towards a takeover.
void TcpConnection::setAwaitingAnswer(bool awaiting)
{
    if (awaitingAnswer && !awaiting)
        lastHeard.start();
    awaitingAnswer = awaiting;
}

// Lets the owner take bytes already buffered without waiting for the next readyRead.
void TcpConnection::readPendingData()
{
    if (socket && socket->bytesAvailable() > 0)
        onSocketReadyRead();
}

// Client only: drops the current socket without it signalling disconnected, then dials again at
// once instead of waiting for the retry interval.
void TcpConnection::reconnect()
{
    if (serverMode || !wanted)
        return;
    reconnectTimer.stop();
    connectTimeoutTimer.stop();
    if (socket) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    attemptConnection();
}

void TcpConnection::writeData(QByteArray data)
{
    if (!isConnected()) {
        emit errorOccurred(QStringLiteral("Cannot send TCP data: socket is disconnected"));
        return;
    }
    // The limit counts what the socket still holds plus the new bytes; a write that would pass it
    // is refused whole and never partly queued.
    if (socket->bytesToWrite() + data.size() > sendQueueLimit) {
        emit errorOccurred(QStringLiteral("TCP send queue exceeds 1 MiB"));
        return;
    }
    // A short write is treated as a broken link: the socket is aborted, and a client then retries.
    if (socket->write(data) == data.size()) {
        Log::write(Log::Program, spdlog::level::trace, "WriteData Tcp: {}", data.toHex());
        emit dataQueued();
        return;
    }
    emit errorOccurred(QStringLiteral("Failed to queue complete TCP message: %1").arg(socket->errorString()));
    socket->abort();
    scheduleRetry();
}

void TcpConnection::disconnectFromDevice()
{
    // Stopping also closes the listener, so a later connectToDevice listens afresh; buffered
    // writes are flushed before the abort.
    wanted = false;
    reconnectTimer.stop();
    connectTimeoutTimer.stop();
    server->close();
    if (socket) {
        flushPending();
        socket->abort();
    }
    setPortState(PortState::Stopped);
}

// A socket that is still connecting or already closing counts as not connected.
bool TcpConnection::isConnected() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}
