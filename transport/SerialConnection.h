#pragma once

#include "transport/Connection.h"

#include <QSerialPort>

// COM-port transport, a thin layer over QSerialPort. It never retries: a port
// that cannot be opened stays closed until the owner starts it again. Lives
// in, and is used only from, the thread that created it.
class SerialConnection : public Connection
{
    Q_OBJECT
public:
    explicit SerialConnection(QObject *parent = nullptr);
    ~SerialConnection() override;

    // Passed straight to the port; flow control stays at the port's default.
    void setPortName(const QString &name);
    void setBaudRate(qint32 baudRate);
    void setDataBits(QSerialPort::DataBits dataBits);
    void setParity(QSerialPort::Parity parity);
    void setStopBits(QSerialPort::StopBits stopBits);

    void connectToDevice() override;
    void disconnectFromDevice() override;
    bool isConnected() const override;

public slots:
    void writeData(QByteArray data) override;

private:
    void readAvailable();
    void onPortError(QSerialPort::SerialPortError error);
    void closePort();

    QSerialPort *port;
    // Read failed for good; the port is closed on the next turn of the loop.
    bool portLost = false;
};
