/*
 * Runs a test alarm station on a free localhost port that answers each received message with a
 * randomly chosen behaviour. The generator is seeded, so a run with the same seed repeats. Over
 * TCP, bytes are buffered per peer and split at the protocol's terminator, DC4 for Surgard and CR
 * for DC-09; over UDP, each datagram is one message. handle counts the message, picks a behaviour,
 * builds the receipt and passes it to write, which sends it at once or after a delay. A positive
 * receipt's event key is recorded in acked only once the receipt has actually been sent.
 */
#include "support/ChaoticStation.h"

#include "support/AlarmMessages.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

ChaoticStation::ChaoticStation(Kind kind, Protocol protocol, quint32 seed, QObject *parent)
    : QObject(parent), kind(kind), protocol(protocol), random(seed)
{
    if (kind == Tcp) {
        server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, &ChaoticStation::acceptConnections);
        // Port 0 lets the system choose a free port; port() reports it.
        server->listen(QHostAddress::LocalHost, 0);
    } else {
        udp = new QUdpSocket(this);
        connect(udp, &QUdpSocket::readyRead, this, &ChaoticStation::readUdp);
        udp->bind(QHostAddress::LocalHost, 0);
    }
}

ChaoticStation::~ChaoticStation() = default;

bool ChaoticStation::isListening() const
{
    // server is null for a UDP station, so this picks the socket kind.
    return server ? server->isListening() : udp->state() == QAbstractSocket::BoundState;
}

quint16 ChaoticStation::port() const
{
    return server ? server->serverPort() : udp->localPort();
}

// A Surgard key drops the "5011 18" prefix and the trailing DC4, so the default surgard() message
// gives "1234E13001015". Messages without that prefix, such as heartbeats, give an empty key.
QByteArray ChaoticStation::eventKey(Protocol protocol, const QByteArray &message)
{
    if (protocol == Surgard) {
        // "5011 18" + account + event + DC4; a heartbeat starts "1011".
        if (!message.startsWith("5011 18"))
            return QByteArray();
        return message.mid(7).chopped(1);
    }
    if (!message.contains("\"ADM-CID\""))
        return QByteArray();
    // Account and data, without a time stamp.
    const int hash = message.indexOf('#');
    const int end = message.indexOf(']', hash);
    // An empty key is returned when no ']' follows.
    return end < 0 ? QByteArray() : message.mid(hash, end - hash + 1);
}

void ChaoticStation::acceptConnections()
{
    // Takes every pending connection, not just one per signal.
    while (QTcpSocket *peer = server->nextPendingConnection()) {
        // Parented to the station so open sockets are deleted with it.
        peer->setParent(this);
        connect(peer, &QTcpSocket::readyRead, this, [this, peer] { readTcp(peer); });
        connect(peer, &QTcpSocket::disconnected, this, [this, peer] {
            buffers.remove(peer);
            peer->deleteLater();
        });
    }
}

void ChaoticStation::readTcp(QTcpSocket *peer)
{
    // operator[] creates an empty buffer for a peer's first bytes.
    QByteArray &buffer = buffers[peer];
    buffer += peer->readAll();
    const char end = protocol == Surgard ? AlarmMessages::DC4 : '\r';
    int at;
    while ((at = buffer.indexOf(end)) >= 0) {
        // Each message keeps its terminator; any partial tail stays buffered for the next read.
        const QByteArray message = buffer.left(at + 1);
        buffer.remove(0, at + 1);
        handle(message, peer, QHostAddress(), 0);
        // Stops when a Disconnect behaviour has closed the socket, so no further messages are
        // handled for it.
        if (peer->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void ChaoticStation::readUdp()
{
    while (udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp->receiveDatagram();
        if (datagram.isValid())
            handle(datagram.data(), nullptr, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

QByteArray ChaoticStation::receipt(const QByteArray &message, bool positive) const
{
    if (protocol == Surgard)
        return QByteArray(1, positive ? AlarmMessages::ACK : AlarmMessages::NAK);
    // The receipt names the message's sequence, route and account.
    const int quote = message.indexOf('"', message.indexOf('"') + 1);
    const int hash = message.indexOf('#');
    const int bracket = message.indexOf('[');
    // Malformed messages get an empty receipt.
    if (quote < 0 || hash < quote || bracket < hash)
        return QByteArray();
    const QByteArray sequenceAndRoute = message.mid(quote + 1, hash - quote - 1);
    const QByteArray account = message.mid(hash + 1, bracket - hash - 1);
    // For dc09Event("0001", "1234"), the receipt body is "\"ACK\"0001L0#1234[]", framed with its
    // own CRC and length.
    return AlarmMessages::dc09Frame((positive ? "\"ACK\"" : "\"NAK\"") + sequenceAndRoute + "#" + account +
                                    "[]");
}

void ChaoticStation::write(QTcpSocket *peer, const QHostAddress &sender, quint16 senderPort,
                           const QByteArray &bytes, const QByteArray &key, bool positive, int delayMs)
{
    // The QPointer notices if the socket is deleted during a delay; the raw pointer still tells
    // TCP from UDP.
    QPointer<QTcpSocket> target(peer);
    auto send = [this, target, peer, sender, senderPort, bytes, key, positive] {
        if (peer) {
            if (!target || target->state() != QAbstractSocket::ConnectedState)
                return;
            target->write(bytes);
        } else {
            udp->writeDatagram(bytes, sender, senderPort);
        }
        // Written: the station stands by this answer.
        if (positive && !key.isEmpty())
            acked.insert(key, true);
    };
    if (delayMs <= 0)
        send();
    else
        QTimer::singleShot(delayMs, this, send);
}

void ChaoticStation::handle(const QByteArray &message, QTcpSocket *peer, const QHostAddress &sender,
                            quint16 senderPort)
{
    ++received;
    const QByteArray key = eventKey(protocol, message);
    // Percentages: ACK 45, slow 12, silent 10, NAK 10, double 15, disconnect 8.
    static constexpr int weights[Behaviours] = {45, 12, 10, 10, 15, 8};
    int roll = int(random.bounded(100));
    int behaviour = 0;
    while (roll >= weights[behaviour]) {
        roll -= weights[behaviour];
        ++behaviour;
    }
    ++done[behaviour];
    const QByteArray ack = receipt(message, true);
    switch (Behaviour(behaviour)) {
    case Ack:
        write(peer, sender, senderPort, ack, key, true, 0);
        break;
    case Slow:
        // A slow answer waits between 200 and 2499 ms.
        write(peer, sender, senderPort, ack, key, true, 200 + int(random.bounded(2300)));
        break;
    case Silent:
        break;
    case Nak:
        write(peer, sender, senderPort, receipt(message, false), key, false, 0);
        break;
    case Double:
        write(peer, sender, senderPort, ack, key, true, 0);
        // The second answer follows after 0 to secondAnswerMs ms inclusive.
        write(peer, sender, senderPort, ack, key, true, int(random.bounded(quint32(secondAnswerMs) + 1)));
        break;
    case Disconnect:
        // Over UDP, Disconnect sends nothing, which acts like Silent.
        if (peer)
            peer->disconnectFromHost();
        break;
    // Behaviours is the count of behaviours and is never rolled.
    case Behaviours:
        break;
    }
}
