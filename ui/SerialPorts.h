#pragma once

#include <QString>
#include <QVector>
#include <functional>

// The serial ports present on this machine, as the connection forms offer
// them. QSerialPortInfo does not list pseudo-terminals, so tests (and any
// host that knows better) can replace the source of the list.
class SerialPorts
{
public:
    struct Port
    {
        QString name;
        QString description;
    };
    using Source = std::function<QVector<Port>()>;

    // The ports from the installed source, QSerialPortInfo by default.
    static QVector<Port> available();
    static bool isPresent(const QString &name);
    // A port the operator typed: listed, or a device file at that path (a
    // pseudo-terminal or a /dev/serial/by-id link, which the list lacks).
    // A bare name is looked for under /dev as the serial port opens it.
    static bool exists(const QString &name);

    // Replaces the source; an empty function restores QSerialPortInfo.
    static void setSource(Source source);
};
