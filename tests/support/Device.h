#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QTcpSocket;
class QUdpSocket;

// An alarm device on loopback for input tests: a TCP client or a UDP socket
// that sends bytes and collects what comes back (the receipts).
//
//   Device device(Device::Tcp, QHostAddress("127.0.0.5")); // bound source address
//   QVERIFY(device.connectTo(port));
//   device.send(message);
//   QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray("\x06"), 5000);
//
// Any 127.x.y.z address can be the source on Linux, which makes allowed-IP
// checks testable. Lives in the thread that created it.
class Device : public QObject
{
    Q_OBJECT
public:
    enum Kind
    {
        Tcp,
        Udp,
    };

    // Binds the socket to `localAddress` (port chosen by the system) at once.
    explicit Device(Kind kind, const QHostAddress &localAddress = QHostAddress::LocalHost,
                    QObject *parent = nullptr);

    // TCP: connect and wait up to `timeoutMs` for the handshake (the kernel
    // completes it, so the server's thread need not run). UDP: remember the
    // destination. Returns whether the device can send now.
    bool connectTo(quint16 port, const QHostAddress &host = QHostAddress::LocalHost, int timeoutMs = 5000);
    // TCP: write to the stream. UDP: one datagram to the destination.
    bool send(const QByteArray &data);

    // Everything received so far, in order (UDP: the datagrams joined).
    QByteArray received() const { return bytes; }
    // UDP: every datagram on its own.
    QList<QByteArray> datagrams() const { return udpDatagrams; }
    QByteArray takeReceived();

    bool isConnected() const;
    // The TCP connection ended (closed or reset by either side).
    bool wasDisconnected() const { return ended; }
    QHostAddress localAddress() const;
    // The source port, kept after the connection has ended.
    quint16 localPort() const;
    QAbstractSocket *socket() const;
    // TCP: orderly close / reset.
    void close();
    void abort();

signals:
    void dataReceived(QByteArray data);
    void disconnected();

private:
    void readAll();

    Kind kind;
    QTcpSocket *tcp = nullptr;
    QUdpSocket *udp = nullptr;
    QHostAddress bindAddress;
    QHostAddress destination;
    quint16 destinationPort = 0;
    quint16 boundPort = 0;
    QByteArray bytes;
    QList<QByteArray> udpDatagrams;
    bool ended = false;
};
