#include "storage/DefaultConnectionName.h"

#include "core/RelayerTypes.h"

#include <QCoreApplication>

QString defaultConnectionName(const ConnectionSettings &settings, ConnectionRole role)
{
    switch (settings.type) {
    case ConnectionType::Serial: {
        const QString port = settings.portNameText().trimmed();
        return port.isEmpty() ? QStringLiteral("COM") : port;
    }
    case ConnectionType::Tcp:
        if (role == ConnectionRole::Input)
            return QCoreApplication::translate("ConnectionSettingsForm", "TCP server %1:%2")
                .arg(settings.tcpLocalAddress)
                .arg(settings.tcpLocalPort != 0 ? settings.tcpLocalPort : settings.tcpRemotePort);
        return QStringLiteral("TCP %1:%2").arg(settings.tcpRemoteAddressText()).arg(settings.tcpRemotePort);
    case ConnectionType::Udp:
        if (role == ConnectionRole::Input)
            return QStringLiteral("UDP %1:%2").arg(settings.udpLocalAddress).arg(settings.udpLocalPort);
        return QStringLiteral("UDP %1:%2").arg(settings.udpRemoteAddress).arg(settings.udpRemotePort);
    default:
        return QCoreApplication::translate("ConnectionSettingsForm", "Connection");
    }
}
