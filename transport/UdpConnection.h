#pragma once

#include "transport/Connection.h"

#include <QHostAddress>
#include <QMetaType>

// Carried by datagramReceived, also through queued connections and spies.
Q_DECLARE_METATYPE(QHostAddress)

class QUdpSocket;

// UDP transport: one bound socket. writeData sends to the fixed remote end
// (outputs); sendTo answers whoever the owner names (inputs answer each
// datagram's sender). Nothing is retried. Lives in, and is used only from, the
// thread that created it.
class UdpConnection : public Connection
{
    Q_OBJECT
public:
    explicit UdpConnection(QObject *parent = nullptr);

    // Unparsable text gives a null address: binding to it fails, sending to
    // it does nothing.
    void setLocalAddress(const QString &address, quint16 port);
    void setRemoteAddress(const QString &address, quint16 port);

    void connectToDevice() override;
    void disconnectFromDevice() override;
    bool isConnected() const override;

    // Bound, with no local port configured: binds a fresh socket on a new
    // port and closes the old one, so that nothing sent to the old port is
    // received any more. False, with the old socket kept, when it cannot.
    bool reopenOnNewPort();
    quint16 boundPort() const;

    // One datagram to the given destination; silently nothing while unbound
    // or without a destination.
    void sendTo(const QByteArray &data, const QHostAddress &address, quint16 port);

public slots:
    void writeData(QByteArray data) override;

signals:
    // Right after dataReceived(data), for every datagram.
    void datagramReceived(QByteArray data, QHostAddress senderAddress, quint16 senderPort);
    // Right after dataQueued(), once a datagram went out whole.
    void datagramSent();

private:
    void readDatagrams();
    void watch(QUdpSocket *s);

    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    QHostAddress localAddress{QHostAddress::AnyIPv4};
    quint16 localPort = 0;
    QUdpSocket *socket;
};
