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

    // Replaces the source; an empty function restores QSerialPortInfo.
    static void setSource(Source source);
};
