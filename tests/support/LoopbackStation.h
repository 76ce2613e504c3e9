#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// A station receiver on 127.0.0.1 for output tests: a TCP server or a UDP
// socket on a port chosen by the system. It records every message it receives
// (with the connection it came on and the sender) and answers each one by a
// policy, a function from the received message to a reply.
//
//   LoopbackStation station(LoopbackStation::Tcp);
//   station.setTerminator(0x14);                       // Surgard frames
//   station.setPolicy(LoopbackStation::surgardAck());  // answer 0x06
//   ... point the output at station.address():station.port() ...
//   QTRY_COMPARE_WITH_TIMEOUT(station.messages().size(), 1, 5000);
//
// Without a terminator every chunk read from a TCP connection is one message
// (chunks can merge or split under load; set a terminator when that matters).
// Over UDP every datagram is one message and replies go to its sender. A DC-09
// station uses a policy that builds its receipts with the codec, and
// setTerminator('\r'). The station lives in the thread that created it.
class LoopbackStation : public QObject
{
    Q_OBJECT
public:
    enum Kind
    {
        Tcp,
        Udp,
    };

    struct Received
    {
        int connection = 0; // TCP: 1 for the first accepted connection, 2 ...; UDP: 0
        QByteArray data;
        QHostAddress sender;
        quint16 senderPort = 0;
    };

    // What the station does with one message: send `bytes` (nothing when
    // empty), then, over TCP, close the connection if `close` is set. With
    // `delayMs` the bytes go `delayMs` later, on the connection (or to the
    // sender) the message came from, if that connection is still open: a slow
    // station.
    struct Reply
    {
        QByteArray bytes;
        bool close = false;
        int delayMs = 0;
        // The same bytes again this many ms after the message, on the same
        // connection or to the same sender: a station that answers twice.
        QList<int> againAfterMs = {};
    };
    using Policy = std::function<Reply(const QByteArray &message)>;

    // Presets. Surgard receipts are single bytes: ACK 0x06, NAK 0x15.
    static Policy answer(const QByteArray &bytes);
    static Policy surgardAck() { return answer(QByteArray(1, '\x06')); }
    static Policy surgardNak() { return answer(QByteArray(1, '\x15')); }
    static Policy silence();
    // Leaves the first message unanswered, then answers every one with
    // `bytes`: a station whose first receipt was lost or comes late.
    static Policy silentFirst(const QByteArray &bytes);
    // Bytes that no codec takes for a receipt.
    static Policy garbage() { return answer(QByteArrayLiteral("\xff\x00garbage\xfe")); }
    // TCP: close the connection without answering.
    static Policy closeConnection();

    // Starts listening (TCP) or binds (UDP) on `address`, port chosen by the
    // system unless `port` is given; check isListening().
    explicit LoopbackStation(Kind kind, const QHostAddress &address = QHostAddress::LocalHost,
                             quint16 port = 0, QObject *parent = nullptr);
    ~LoopbackStation() override;

    bool isListening() const;
    QHostAddress address() const;
    quint16 port() const;

    void setPolicy(Policy policy) { this->policy = std::move(policy); }
    // Split the TCP stream into messages after every `terminator` byte
    // (kept in the message). Bytes after the last terminator wait.
    void setTerminator(char terminator) { this->terminator = terminator; }

    QList<Received> messages() const { return received; }
    QList<QByteArray> payloads() const;
    // TCP connections accepted so far, and those still open.
    int connectionCount() const { return accepted; }
    int openConnections() const { return tcpPeers.size(); }

    // Unsolicited bytes: to every open TCP connection, or as a datagram to the
    // last UDP sender. Returns false when there is nobody to send to.
    bool send(const QByteArray &bytes);
    // Closes every open TCP connection (the station keeps listening).
    void closeConnections();
    void clear() { received.clear(); }

signals:
    void messageReceived(QByteArray data);
    void connectionAccepted();
    void connectionClosed();

private:
    void acceptConnections();
    void readTcp(QTcpSocket *peer);
    void readUdp();
    void handle(const Received &message, const std::function<void(const QByteArray &)> &write,
                const std::function<void()> &close);

    Kind kind;
    QTcpServer *server = nullptr;
    QUdpSocket *udp = nullptr;
    Policy policy = silence();
    std::optional<char> terminator;
    QList<Received> received;
    QList<QTcpSocket *> tcpPeers;
    int accepted = 0;
    QHostAddress lastUdpSender;
    quint16 lastUdpSenderPort = 0;
};
