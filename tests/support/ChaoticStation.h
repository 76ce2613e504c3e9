#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QRandomGenerator>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A station receiver on 127.0.0.1 that answers like a bad one: at random it
// acknowledges at once or late, stays silent, refuses, answers twice, or
// (TCP) drops the connection. Surgard lines or DC-09 messages, over TCP or
// UDP. It remembers which events it acknowledged at least once, so a test
// can tell a device's ACK the station never gave.
//
// An event is known by its content without the parts an output changes per
// copy (the DC-09 sequence): the Surgard line from the account on, or the
// DC-09 account and data. Link checks are answered by the same dice and
// count for nothing.
class ChaoticStation : public QObject
{
    Q_OBJECT
public:
    enum Kind
    {
        Tcp,
        Udp,
    };
    enum Protocol
    {
        Surgard,
        Dc09,
    };
    // What the station did with a message; weights in percent of messages.
    enum Behaviour
    {
        Ack,        // at once
        Slow,       // ACK after 0.2 to 2.5 s, often past the sender's time-out
        Silent,     // no answer
        Nak,        // refused at once
        Double,     // ACK at once and again up to secondAnswerWithin() later
        Disconnect, // TCP: closes the connection unanswered; UDP: silent
        Behaviours,
    };

    ChaoticStation(Kind kind, Protocol protocol, quint32 seed, QObject *parent = nullptr);
    ~ChaoticStation() override;

    bool isListening() const;
    // How late the second answer of a double one may come, 100 ms unless
    // set. One that comes after the next event left cannot be told from
    // that event's receipt (a Surgard receipt names nothing).
    void setSecondAnswerWithin(int ms) { secondAnswerMs = ms; }
    quint16 port() const;

    // The event's key, or empty for a link check or what the station cannot read.
    static QByteArray eventKey(Protocol protocol, const QByteArray &message);

    // Whether the station sent (wrote) an ACK for some copy of the event.
    bool acknowledged(const QByteArray &key) const { return acked.contains(key); }
    int messages() const { return received; }
    int count(Behaviour behaviour) const { return done[behaviour]; }

private:
    void acceptConnections();
    void readTcp(QTcpSocket *peer);
    void readUdp();
    void handle(const QByteArray &message, QTcpSocket *peer, const QHostAddress &sender, quint16 senderPort);
    QByteArray receipt(const QByteArray &message, bool positive) const;
    void write(QTcpSocket *peer, const QHostAddress &sender, quint16 senderPort, const QByteArray &bytes,
               const QByteArray &key, bool positive, int delayMs);

    Kind kind;
    Protocol protocol;
    QRandomGenerator random;
    QTcpServer *server = nullptr;
    QUdpSocket *udp = nullptr;
    QHash<QTcpSocket *, QByteArray> buffers;
    QHash<QByteArray, bool> acked;
    int received = 0;
    int secondAnswerMs = 100;
    int done[Behaviours] = {};
};
