/*
 * Lists the machine's serial ports and checks a port name against that list. By default the list
 * comes from QSerialPortInfo; a function set through setSource replaces it for every later call,
 * and an empty function brings the default back.
 */
#include "ui/SerialPorts.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {
// One source for the whole process, kept in a function-local static so it exists before its first
// use.
SerialPorts::Source &installedSource()
{
    static SerialPorts::Source source;
    return source;
}
} // namespace

QVector<SerialPorts::Port> SerialPorts::available()
{
    // An empty std::function tests false, so the system list is used.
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

bool SerialPorts::exists(const QString &name)
{
    if (name.isEmpty())
        return false;
    if (isPresent(name))
        return true;
#ifdef Q_OS_UNIX
    // A bare name is looked for under /dev: "ttyS1" becomes "/dev/ttyS1", while an absolute path
    // is checked as given.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QLatin1String("/dev/") + name;
    return QFileInfo::exists(path);
#else
    return false;
#endif
}

void SerialPorts::setSource(Source source)
{
    installedSource() = std::move(source);
}
