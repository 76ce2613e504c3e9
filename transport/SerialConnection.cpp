#include "transport/SerialConnection.h"

#include "core/Log.h"

#include <QThread>
#include <QTimer>
#include <atomic>

namespace {
std::atomic<int> reopenIntervalSetting{SerialConnection::reopenIntervalMs};

void logThread(const char *what)
{
    const QString line = QLatin1String(what) + QString::number(quintptr(QThread::currentThreadId()));
    Log::write(Log::Program, spdlog::level::trace, line);
}
} // namespace

void SerialConnection::setReopenInterval(int ms)
{
    reopenIntervalSetting.store(ms);
}

int SerialConnection::reopenInterval()
{
    return reopenIntervalSetting.load();
}

SerialConnection::SerialConnection(QObject *parent) : Connection(parent), port(new QSerialPort(this))
{
    logThread("SerialConnection thread: ");
    connect(port, &QSerialPort::readyRead, this, &SerialConnection::readAvailable);
    connect(port, &QSerialPort::errorOccurred, this, &SerialConnection::onPortError);
    reopenTimer.setSingleShot(true);
    reopenTimer.setInterval(reopenInterval());
    connect(&reopenTimer, &QTimer::timeout, this, &SerialConnection::open);
}

SerialConnection::~SerialConnection()
{
    wanted = false;
    reopenTimer.stop();
    closePort();
    emit disconnected();
    logThread("~SerialConnection thread: ");
}

void SerialConnection::setPortName(const QString &name)
{
    port->setPortName(name);
}

void SerialConnection::setBaudRate(qint32 baudRate)
{
    port->setBaudRate(baudRate, QSerialPort::AllDirections);
}

void SerialConnection::setDataBits(QSerialPort::DataBits dataBits)
{
    port->setDataBits(dataBits);
}

void SerialConnection::setParity(QSerialPort::Parity parity)
{
    port->setParity(parity);
}

void SerialConnection::setStopBits(QSerialPort::StopBits stopBits)
{
    port->setStopBits(stopBits);
}

void SerialConnection::closePort()
{
    // Closing a closed port raises "Device is not open": not worth an error.
    if (port->isOpen()) {
        // Write out what is still buffered (last receipts) before closing.
        port->flush();
        port->close();
    }
}

void SerialConnection::connectToDevice()
{
    portLost = false;
    wanted = true;
    unavailable = false;
    reopenTimer.stop();
    open();
}

void SerialConnection::open()
{
    if (!wanted || port->isOpen())
        return;
    // On failure the port raises its error signal, handled in onPortError.
    if (!port->open(QIODevice::ReadWrite)) {
        setPortState(openFailureState(port->error()));
        if (!unavailable)
            Log::write(Log::Both, spdlog::level::warn,
                       "Serial port {} cannot be opened; trying again every {} s", port->portName(),
                       reopenTimer.interval() / 1000.0);
        unavailable = true;
        scheduleReopen();
        return;
    }
    // Bytes left from before the port was ours would start a broken frame.
    port->clear(QSerialPort::AllDirections);
    if (unavailable) {
        unavailable = false;
        Log::write(Log::Both, spdlog::level::info, "Serial port {} is open again", port->portName());
    }
    setPortState(PortState::Open);
    emit connected();
}

int SerialConnection::openFailureState(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return PortState::Missing;
    // A port locked or opened by another program reads as a permission error.
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return PortState::Busy;
    default:
        return PortState::Refused;
    }
}

void SerialConnection::scheduleReopen()
{
    if (wanted && !reopenTimer.isActive())
        reopenTimer.start();
}

void SerialConnection::disconnectFromDevice()
{
    portLost = false;
    wanted = false;
    unavailable = false;
    reopenTimer.stop();
    closePort();
    setPortState(PortState::Stopped);
    emit disconnected();
}

bool SerialConnection::isConnected() const
{
    return port->isOpen();
}

void SerialConnection::readAvailable()
{
    // One allocation of the buffered size, not readAll()'s 16 KiB per read.
    emit dataReceived(port->read(port->bytesAvailable()));
}

void SerialConnection::writeData(QByteArray data)
{
    if (!port->isOpen())
        return;
    if (port->write(data) == data.size()) {
        emit dataQueued();
        Log::write(Log::Program, spdlog::level::trace,
                   QStringLiteral("WriteData serial: %1").arg(QString::fromLatin1(data)));
        return;
    }
    emit errorOccurred(
        QStringLiteral("Failed to queue complete serial message: %1").arg(port->errorString()));
}

void SerialConnection::onPortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || portLost)
        return;
    // A retry of a port already reported as unavailable.
    if (unavailable && !port->isOpen())
        return;
    Log::write(Log::Program, spdlog::level::err,
               QStringLiteral("QSerial port error: %1").arg(port->errorString()));
    emit errorOccurred(port->errorString());

    // A device that is gone (a hung-up tty reads as end of file) keeps the
    // port readable, and every read fails again: report it once and close.
    // Not from inside this signal: the port still uses its buffers after it.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        portLost = true;
        QTimer::singleShot(0, this, [this] {
            if (!portLost)
                return;
            portLost = false;
            closePort();
            unavailable = true;
            setPortState(PortState::Missing);
            Log::write(Log::Both, spdlog::level::warn, "Serial port {} is gone; trying again every {} s",
                       port->portName(), reopenTimer.interval() / 1000.0);
            emit disconnected();
            scheduleReopen();
        });
    }
}
