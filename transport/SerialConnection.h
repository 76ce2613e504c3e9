#pragma once

#include "transport/Connection.h"

#include <QSerialPort>
#include <QTimer>

// COM-port transport, a thin layer over QSerialPort. While the owner wants it
// up, a port that cannot be opened or has gone (a USB adapter unplugged) is
// opened again every reopenIntervalMs; the first failure is reported, the
// retries are not, and the journal says when the port is open again. Lives
// in, and is used only from, the thread that created it.
class SerialConnection : public Connection
{
    Q_OBJECT
public:
    static constexpr int reopenIntervalMs = 3000;
    // The retry interval of transports created from now on; only tests change it.
    static void setReopenInterval(int ms);
    static int reopenInterval();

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
    void open();
    void scheduleReopen();
    static int openFailureState(QSerialPort::SerialPortError error);

    QSerialPort *port;
    // Read failed for good; the port is closed on the next turn of the loop.
    bool portLost = false;
    // The owner wants the port open (between connectToDevice and disconnectFromDevice).
    bool wanted = false;
    // A failure has been reported and the port has not been open since:
    // the errors of the retries are not reported again.
    bool unavailable = false;
    QTimer reopenTimer{this}; // a child, so that it follows the transport into its thread
};
