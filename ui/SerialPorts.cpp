#include "ui/SerialPorts.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace {
SerialPorts::Source &installedSource()
{
    static SerialPorts::Source source;
    return source;
}
} // namespace

QVector<SerialPorts::Port> SerialPorts::available()
{
    if (installedSource())
        return installedSource()();
    QVector<Port> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.description()});
    return ports;
}

bool SerialPorts::isPresent(const QString &name)
{
    const QVector<Port> ports = available();
    return std::any_of(ports.begin(), ports.end(), [&name](const Port &port) { return port.name == name; });
}

void SerialPorts::setSource(Source source)
{
    installedSource() = std::move(source);
}
