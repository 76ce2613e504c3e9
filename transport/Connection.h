#pragma once

#include "core/RelayerTypes.h"
#include "transport/ConnectionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Abstract byte transport under every input and output. It knows nothing of
// messages: it delivers chunks as they arrive and writes whole byte strings.
// Used only from the thread that created it.
class Connection : public QObject
{
    Q_OBJECT
public:
    using ConnectionSettings = ::ConnectionSettings;

    using QObject::QObject;

    virtual void connectToDevice() = 0;
    virtual void disconnectFromDevice() = 0;
    virtual bool isConnected() const = 0;
    // What the local end of a transport that waits for its peer does (TCP
    // server, UDP, COM): a PortState value. Client transports stay Stopped.
    int portState() const { return port; }

public slots:
    // Queue one byte string for sending.
    virtual void writeData(QByteArray data) = 0;

signals:
    void connected();
    void disconnected();
    void dataReceived(QByteArray data);
    // One writeData call handed its whole byte string to the operating system.
    void dataQueued();
    void errorOccurred(QString errorString);
    // portState() changed.
    void portStateChanged(int state);

protected:
    void setPortState(int state)
    {
        if (state == port)
            return;
        port = state;
        emit portStateChanged(state);
    }

private:
    int port = PortState::Stopped;
};
