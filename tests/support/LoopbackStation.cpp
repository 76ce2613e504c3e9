/*
 * Fakes an alarm-receiving station for tests. Kind, chosen in the constructor, makes it either a
 * TCP server or a UDP socket. It reads what the output sends and splits it into messages. It then
 * passes each message to handle(), which records it, asks the current policy for a Reply and
 * carries that Reply out. To do so it uses a write function and a close function that the TCP or
 * UDP reader builds for the message's own connection or sender. TCP sockets are numbered in accept
 * order and kept in tcpPeers until they disconnect. The last UDP sender is kept for send().
 */
#include "support/LoopbackStation.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

namespace {
// Dynamic property names set on each accepted socket: its connection number, and the bytes after
// its last terminator that wait for the rest of a frame.
const char *numberProperty = "stationConnection";
const char *pendingProperty = "stationPending";
} // namespace

LoopbackStation::Policy LoopbackStation::answer(const QByteArray &bytes)
{
    return [bytes](const QByteArray &) { return Reply{bytes, false}; };
}

LoopbackStation::Policy LoopbackStation::silence()
{
    return [](const QByteArray &) { return Reply{}; };
}

LoopbackStation::Policy LoopbackStation::silentFirst(const QByteArray &bytes)
{
    // The counter lives in a shared_ptr, so every copy of the returned policy shares one count.
    // Call 1 gets empty bytes, so no reply is sent; calls 2, 3 and later get `bytes`.
    auto seen = std::make_shared<int>(0);
    return [seen, bytes](const QByteArray &) { return Reply{++*seen == 1 ? QByteArray() : bytes, false}; };
}

LoopbackStation::Policy LoopbackStation::closeConnection()
{
    return [](const QByteArray &) { return Reply{{}, true}; };
}

LoopbackStation::LoopbackStation(Kind kind, const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent), kind(kind)
{
    if (kind == Tcp) {
        server = new QTcpServer(this);
        server->setProxy(QNetworkProxy::NoProxy);
        connect(server, &QTcpServer::newConnection, this, &LoopbackStation::acceptConnections);
        // With port 0 the system picks a port. The result of listen() is not checked here; callers
        // ask isListening().
        server->listen(address, port);
    } else {
        udp = new QUdpSocket(this);
        udp->setProxy(QNetworkProxy::NoProxy);
        connect(udp, &QUdpSocket::readyRead, this, &LoopbackStation::readUdp);
        udp->bind(address, port);
    }
}

LoopbackStation::~LoopbackStation()
{
    // Cuts each open socket's signals to the station before the station's members go away, so a
    // disconnected signal during tear-down cannot run the lambda that edits tcpPeers.
    for (QTcpSocket *peer : qAsConst(tcpPeers))
        disconnect(peer, nullptr, this, nullptr);
}

bool LoopbackStation::isListening() const
{
    return kind == Tcp ? server->isListening() : udp->state() == QAbstractSocket::BoundState;
}

QHostAddress LoopbackStation::address() const
{
    return kind == Tcp ? server->serverAddress() : udp->localAddress();
}

quint16 LoopbackStation::port() const
{
    return kind == Tcp ? server->serverPort() : udp->localPort();
}

QList<QByteArray> LoopbackStation::payloads() const
{
    QList<QByteArray> out;
    for (const Received &r : received)
        out << r.data;
    return out;
}

void LoopbackStation::acceptConnections()
{
    // Takes every pending connection in one call, since one newConnection signal may stand for
    // several. Numbering starts at 1: the first socket gets ++accepted, which is 1.
    while (QTcpSocket *peer = server->nextPendingConnection()) {
        peer->setProperty(numberProperty, ++accepted);
        tcpPeers << peer;
        connect(peer, &QTcpSocket::readyRead, this, [this, peer] { readTcp(peer); });
        connect(peer, &QTcpSocket::disconnected, this, [this, peer] {
            // Once the socket is out of tcpPeers, delayed replies drop their bytes and send()
            // skips it.
            tcpPeers.removeAll(peer);
            peer->deleteLater();
            emit connectionClosed();
        });
        emit connectionAccepted();
        // Reads once at once, in case bytes arrived before readyRead was connected.
        readTcp(peer);
    }
}

void LoopbackStation::readTcp(QTcpSocket *peer)
{
    // Joins the bytes left over from the previous read with those that just arrived.
    QByteArray pending = peer->property(pendingProperty).toByteArray() + peer->readAll();
    QList<QByteArray> messages;
    // Without a terminator the whole chunk is one message and nothing carries over.
    if (!terminator) {
        if (!pending.isEmpty())
            messages << pending;
        pending.clear();
    } else {
        int end;
        // Example with terminator 0x14: pending A, B, 0x14, C, D gives the message A, B, 0x14 (the
        // terminator is kept) and leaves C, D for the next read.
        while ((end = pending.indexOf(*terminator)) >= 0) {
            messages << pending.left(end + 1);
            pending.remove(0, end + 1);
        }
    }
    peer->setProperty(pendingProperty, pending);

    const int number = peer->property(numberProperty).toInt();
    for (const QByteArray &m : qAsConst(messages)) {
        if (!tcpPeers.contains(peer))
            return; // closed by an earlier reply
        // The guard lets a delayed write notice that the socket has since been deleted by
        // deleteLater after it disconnected.
        const QPointer<QTcpSocket> guard(peer);
        handle(
            {number, m, peer->peerAddress(), peer->peerPort()},
            [this, guard](const QByteArray &bytes) {
                // A late reply finds its connection closed or gone: nothing is sent.
                if (!guard || !tcpPeers.contains(guard.data()))
                    return;
                guard->write(bytes);
                guard->flush();
            },
            [peer] { peer->disconnectFromHost(); });
    }
}

void LoopbackStation::readUdp()
{
    // Handles every waiting datagram in one pass, each as its own message with connection 0.
    while (udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp->receiveDatagram();
        if (!d.isValid())
            continue;
        // Every valid datagram replaces the last sender, which send() uses for unsolicited bytes.
        lastUdpSender = d.senderAddress();
        lastUdpSenderPort = quint16(d.senderPort());
        // Copied per datagram, so a delayed reply still goes to the sender of its own message
        // rather than to a later one. Over UDP the close function does nothing.
        const QHostAddress to = lastUdpSender;
        const quint16 toPort = lastUdpSenderPort;
        handle(
            {0, d.data(), to, toPort},
            [this, to, toPort](const QByteArray &bytes) { udp->writeDatagram(bytes, to, toPort); }, [] {});
    }
}

void LoopbackStation::handle(const Received &message, const std::function<void(const QByteArray &)> &write,
                             const std::function<void()> &close)
{
    // Recorded before the policy runs, so the message is in messages() even when the reply closes
    // the connection.
    received << message;
    // A null policy acts as silence.
    const Reply reply = policy ? policy(message.data) : Reply{};
    // Empty bytes send nothing, delayed or not. A positive delay schedules the write on a timer
    // owned by this object, so the write is dropped if the station is destroyed first.
    if (!reply.bytes.isEmpty() && reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, [write, bytes = reply.bytes] { write(bytes); });
    else if (!reply.bytes.isEmpty())
        write(reply.bytes);
    // Repeat times count from when the message was handled, not from a delayed first reply. With
    // delayMs 500 and againAfterMs {200}, the repeat goes at 200 ms and the first copy at 500 ms.
    for (int ms : reply.againAfterMs)
        if (!reply.bytes.isEmpty())
            QTimer::singleShot(ms, this, [write, bytes = reply.bytes] { write(bytes); });
    if (reply.close)
        close();
    // Emitted last, after any immediate write and close have been issued.
    emit messageReceived(message.data);
}

bool LoopbackStation::send(const QByteArray &bytes)
{
    if (kind == Udp) {
        if (lastUdpSender.isNull())
            return false;
        // True only when the whole datagram was written. It is false before any datagram has
        // arrived.
        return udp->writeDatagram(bytes, lastUdpSender, lastUdpSenderPort) == bytes.size();
    }
    for (QTcpSocket *peer : qAsConst(tcpPeers)) {
        peer->write(bytes);
        peer->flush(); // on its way even if this thread does not return to its event loop
    }
    // True when at least one connection was open; the write results are not checked.
    return !tcpPeers.isEmpty();
}

void LoopbackStation::closeConnections()
{
    // Iterates a copy, because disconnectFromHost() may emit disconnected at once, and that
    // handler removes the socket from tcpPeers.
    const QList<QTcpSocket *> peers = tcpPeers;
    for (QTcpSocket *peer : peers)
        peer->disconnectFromHost();
}
