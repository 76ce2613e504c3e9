/*
 * Binds one UDP socket to the configured local end and turns each received datagram into two
 * signals: dataReceived, then datagramReceived with the sender. connectToDevice binds and reports
 * the port state, and disconnectFromDevice closes the socket. writeData forwards to sendTo with
 * the fixed remote end, and sendTo sends only while bound. When no local port was configured,
 * reopenOnNewPort swaps in a freshly bound socket; it keeps the old one if the new bind fails or
 * lands on the same port.
 */
#include "transport/UdpConnection.h"

#include "core/Log.h"
#include "transport/SocketPortState.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

// The socket is a child, so it is deleted with the transport and moves with it to another thread.
UdpConnection::UdpConnection(QObject *parent) : Connection(parent), socket(new QUdpSocket(this))
{
    // datagramReceived may cross threads in a queued connection.
    qRegisterMetaType<QHostAddress>("QHostAddress");
    watch(socket);
}

// Applied to the first socket and to each one reopenOnNewPort creates, so reading and error
// reporting always follow the socket in use.
void UdpConnection::watch(QUdpSocket *s)
{
    s->setProxy(QNetworkProxy::NoProxy);
    connect(s, &QUdpSocket::readyRead, this, &UdpConnection::readDatagrams);
    connect(s, &QUdpSocket::errorOccurred, this, [this] { emit errorOccurred(socket->errorString()); });
}

bool UdpConnection::reopenOnNewPort()
{
    // Only a bound socket whose port was chosen by the system can move; a configured port would
    // just be bound again.
    if (!isConnected() || localPort != 0)
        return false;
    auto *fresh = new QUdpSocket(this);
    fresh->setProxy(QNetworkProxy::NoProxy);
    // Not shared: the system must not hand out the port the old socket still holds.
    if (!fresh->bind(localAddress, 0, QAbstractSocket::DontShareAddress) ||
        fresh->localPort() == socket->localPort()) {
        delete fresh;
        return false;
    }
    // The old socket is detached first, so none of its pending readyRead or error signals reach
    // this transport. It is deleted later rather than at once, because events may still be queued
    // for it.
    disconnect(socket, nullptr, this, nullptr);
    socket->close();
    socket->deleteLater();
    socket = fresh;
    watch(socket);
    return true;
}

// Gives 0 while unbound. With a configured port of 0, it gives the port the system chose.
quint16 UdpConnection::boundPort() const
{
    return isConnected() ? socket->localPort() : 0;
}

void UdpConnection::setLocalAddress(const QString &address, quint16 port)
{
    localAddress = QHostAddress(address);
    localPort = port;
}

void UdpConnection::setRemoteAddress(const QString &address, quint16 port)
{
    remoteAddress = QHostAddress(address);
    remotePort = port;
}

void UdpConnection::connectToDevice()
{
    // Already bound: nothing is bound or emitted a second time.
    if (isConnected())
        return;
    // The socket would take a null address for "any": a garbled setting must
    // not open the port on every interface.
    if (localAddress.isNull()) {
        const QString text = QStringLiteral("Invalid local UDP address");
        Log::write(Log::Program, spdlog::level::warn, "Failed to bind UDP socket: {}", text);
        emit errorOccurred(text);
        setPortState(PortState::Refused);
        return;
    }
    if (socket->bind(localAddress, localPort)) {
        Log::write(Log::Program, spdlog::level::trace, "UDP bound to {}:{}",
                   socket->localAddress().toString(), socket->localPort());
        setPortState(PortState::Open);
        emit connected();
    } else {
        // On failure no connected() follows, and the port state is mapped from the socket's error
        // code.
        Log::write(Log::Program, spdlog::level::warn, "Failed to bind UDP socket: {}", socket->errorString());
        setPortState(socketPortState(socket->error()));
    }
}

void UdpConnection::disconnectFromDevice()
{
    // Read before closing, so disconnected() comes only when a bound socket was really closed. A
    // second call emits nothing, though the state is still set to Stopped.
    const bool wasBound = isConnected();
    socket->close();
    setPortState(PortState::Stopped);
    if (wasBound)
        emit disconnected();
}

bool UdpConnection::isConnected() const
{
    return socket->state() == QAbstractSocket::BoundState;
}

void UdpConnection::readDatagrams()
{
    // Drains every waiting datagram, since one readyRead may cover several. An invalid one is
    // logged and skipped without ending the loop.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) {
            Log::write(Log::Program, spdlog::level::warn,
                       QStringLiteral("UdpConnection: Invalid receive datagram "));
            continue;
        }
        const QByteArray data = datagram.data();
        emit dataReceived(data);
        emit datagramReceived(data, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void UdpConnection::writeData(QByteArray data)
{
    sendTo(data, remoteAddress, remotePort);
}

void UdpConnection::sendTo(const QByteArray &data, const QHostAddress &address, quint16 port)
{
    // An unparsable address gives a null one; that, or port 0, means no destination, and the data
    // is dropped without any signal.
    if (!isConnected() || address.isNull() || port == 0)
        return;
    Log::write(Log::Program, spdlog::level::trace,
               QStringLiteral("WriteData Udp: %1").arg(QString::fromLatin1(data)));
    // Both signals come only when the whole datagram was written; a short write or a failure (-1)
    // emits nothing.
    if (socket->writeDatagram(data, address, port) == data.size()) {
        emit dataQueued();
        emit datagramSent();
    }
}
