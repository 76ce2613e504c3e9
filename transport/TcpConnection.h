#pragma once

#include "core/Clock.h"
#include "transport/Connection.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QTimer>

class QTcpServer;
class QTcpSocket;

// TCP transport. Server mode (inputs): listen and serve exactly one device at
// a time, optionally only from one allowed IP. A newcomer from an allowed IP
// takes the place of a device whose end of the stream is already waiting
// unread, or that has sent nothing for idleTakeoverMs (measured on Clock's
// monotonic time) while the owner owed it no answer; otherwise it is refused. Client mode (outputs): bind the
// local end, connect to the station, give up an attempt after 10 s. Failed
// attempts are repeated every 3 s while the owner wants the transport up.
// Lives in, and is used only from, the thread that created it.
class TcpConnection : public Connection
{
    Q_OBJECT
public:
    // The socket never buffers more than this many received bytes.
    static constexpr qint64 readBufferLimit = 65536;
    // Data is refused once this much would wait in the socket's send buffer.
    static constexpr qint64 sendQueueLimit = 1024 * 1024;
    static constexpr int reconnectIntervalMs = 3000;
    static constexpr int connectTimeoutMs = 10000;
    static constexpr int idleTakeoverMs = 30000;

    // The waits of transports created from now on. Production keeps the
    // values above; only tests shorten them, so as not to wait them out.
    struct Timing
    {
        int reconnectIntervalMs = TcpConnection::reconnectIntervalMs;
        int connectTimeoutMs = TcpConnection::connectTimeoutMs;
        int idleTakeoverMs = TcpConnection::idleTakeoverMs;
    };
    static void setTiming(const Timing &timing);
    static Timing timing();

    explicit TcpConnection(QObject *parent = nullptr);
    ~TcpConnection() override;

    void setServerMode(bool on);
    // Client mode: host to connect to. Server mode: the allowed device IP
    // (empty or 0.0.0.0 = any).
    void setRemoteAddress(const QString &address);
    void setRemotePort(quint16 port);
    // Client mode: address and port to bind before connecting (port 0 = any).
    // Server mode: where to listen. Unparsable text gives a null address,
    // reported when the transport is started.
    void setLocalAddress(const QString &address, quint16 port);

    void connectToDevice() override;
    void disconnectFromDevice() override;
    bool isConnected() const override;

    // Emits whatever the current socket already holds, so that a late reply
    // is handled before the next request. Does nothing when nothing waits.
    void readPendingData();
    // Client mode, while wanted: drops the connection without a disconnected()
    // signal and connects again at once, so that nothing the peer still sends
    // on the old connection is read. connected() follows as on any connection.
    void reconnect();
    // Client mode: a connection attempt is under way.
    bool isConnecting() const { return !serverMode && connectTimeoutTimer.isActive(); }

    // Server mode: whether the owner still owes the device an answer. A
    // device waiting for its receipt is not idle, however long the station
    // takes; its silence counts from when nothing is owed any more.
    void setAwaitingAnswer(bool awaiting);

public slots:
    void writeData(QByteArray data) override;

private:
    void flushPending();
    void setSocket(QTcpSocket *newSocket);
    void attemptConnection();
    void scheduleRetry();
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectTimeout();
    void onNewConnection();
    bool allowedPeer(const QTcpSocket *peer) const;
    bool anyDeviceAllowed() const;
    // Server mode, a device is connected: whether `newcomer` may take its place.
    bool yieldsTo(const QTcpSocket *newcomer);
    // What waits unread on the device's connection, seen without reading:
    // nothing, data, or the end of the stream (or a failure) that the socket
    // has not noticed yet.
    enum class PeerState
    {
        Open,
        Unread,
        Closed,
    };
    PeerState peekPeer() const;

    QTcpSocket *socket = nullptr;
    QTcpServer *server = nullptr;
    // Children, so that they follow the transport into its thread.
    QTimer reconnectTimer{this};
    QTimer connectTimeoutTimer{this};
    bool wanted = false;
    bool serverMode = false;
    QString remoteAddress;
    quint16 remotePort = 0;
    QHostAddress localAddress{QHostAddress::AnyIPv4};
    quint16 localPort = 0;
    const int idleTakeover;
    Clock::Stopwatch lastHeard; // server mode: since the device last sent something or was last answered
    bool awaitingAnswer = false;
};
