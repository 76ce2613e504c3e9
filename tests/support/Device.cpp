/*
 * Wraps either one QTcpSocket or one QUdpSocket, chosen by kind, and binds it at construction to
 * the given address on a port the system picks. connectTo() opens the TCP connection or only
 * stores the UDP destination, and send() writes to it. readAll() appends every incoming chunk or
 * datagram to one byte buffer, keeps UDP datagrams in a list as well, and emits dataReceived for
 * each one.
 */
#include "support/Device.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUdpSocket>

Device::Device(Kind kind, const QHostAddress &localAddress, QObject *parent)
    : QObject(parent), kind(kind), bindAddress(localAddress)
{
    if (kind == Tcp) {
        tcp = new QTcpSocket(this);
        // NoProxy keeps an application or environment proxy setting from routing the loopback
        // traffic.
        tcp->setProxy(QNetworkProxy::NoProxy);
        connect(tcp, &QTcpSocket::readyRead, this, &Device::readAll);
        connect(tcp, &QTcpSocket::disconnected, this, [this] {
            ended = true;
            emit disconnected();
        });
        tcp->bind(bindAddress, 0);
        // The port is stored now, so localPort() still answers after the socket has closed.
        boundPort = tcp->localPort();
    } else {
        udp = new QUdpSocket(this);
        udp->setProxy(QNetworkProxy::NoProxy);
        connect(udp, &QUdpSocket::readyRead, this, &Device::readAll);
        udp->bind(bindAddress, 0);
        boundPort = udp->localPort();
    }
}

bool Device::connectTo(quint16 port, const QHostAddress &host, int timeoutMs)
{
    if (kind == Udp) {
        destination = host;
        destinationPort = port;
        // UDP counts as connected only when the socket is bound, the host is not null and the port
        // is non-zero, so connectTo(0) returns false.
        return isConnected();
    }
    tcp->connectToHost(host, port);
    return tcp->waitForConnected(timeoutMs);
}

bool Device::send(const QByteArray &data)
{
    if (kind == Udp)
        return udp->writeDatagram(data, destination, destinationPort) == data.size();
    if (tcp->write(data) != data.size())
        return false;
    // Hand the bytes to the kernel now, so that they are on their way even
    // while this thread does not return to its event loop.
    return tcp->waitForBytesWritten(5000);
}

QByteArray Device::takeReceived()
{
    QByteArray out;
    // swap() empties the buffer, and together with the cleared datagram list the next received()
    // holds only data that arrives later.
    out.swap(bytes);
    udpDatagrams.clear();
    return out;
}

bool Device::isConnected() const
{
    if (kind == Udp)
        return udp->state() == QAbstractSocket::BoundState && !destination.isNull() && destinationPort != 0;
    return tcp->state() == QAbstractSocket::ConnectedState;
}

QHostAddress Device::localAddress() const
{
    return socket()->localAddress();
}

quint16 Device::localPort() const
{
    return boundPort;
}

QAbstractSocket *Device::socket() const
{
    return kind == Tcp ? static_cast<QAbstractSocket *>(tcp) : static_cast<QAbstractSocket *>(udp);
}

void Device::close()
{
    // A UDP device has nothing to close, so this does nothing for it; abort() below is the same.
    if (tcp)
        tcp->disconnectFromHost();
}

void Device::abort()
{
    if (tcp)
        tcp->abort();
}

void Device::readAll()
{
    if (kind == Tcp) {
        const QByteArray data = tcp->readAll();
        // A readyRead that yields no bytes emits no signal.
        if (data.isEmpty())
            return;
        bytes += data;
        emit dataReceived(data);
        return;
    }
    while (udp->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp->receiveDatagram();
        // An invalid datagram is skipped, so it adds nothing to the buffer or the list.
        if (!d.isValid())
            continue;
        bytes += d.data();
        udpDatagrams << d.data();
        emit dataReceived(d.data());
    }
}
