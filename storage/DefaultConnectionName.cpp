/*
 * Builds the automatic name of a connection from its type and role, and tells whether a given name
 * is such an automatic name. Only the TCP input text and the fallback text are translatable.
 * defaultName can build them translated or as source text, so isDefaultConnectionName accepts the
 * automatic name in either form.
 */
#include "storage/DefaultConnectionName.h"

#include "core/RelayerTypes.h"

#include <QCoreApplication>

namespace {
const char *const context = "ConnectionSettingsForm";
// QT_TRANSLATE_NOOP only marks the texts for translation. The lookup itself happens in text().
const char *const tcpServerName = QT_TRANSLATE_NOOP("ConnectionSettingsForm", "TCP server %1:%2");
const char *const plainName = QT_TRANSLATE_NOOP("ConnectionSettingsForm", "Connection");

QString text(const char *source, bool translated)
{
    return translated ? QCoreApplication::translate(context, source) : QString::fromUtf8(source);
}

QString defaultName(const ConnectionSettings &settings, ConnectionRole role, bool translated)
{
    switch (settings.type) {
    case ConnectionType::Serial: {
        const QString port = settings.portNameText().trimmed();
        // A serial connection with no port name is called "COM".
        return port.isEmpty() ? QStringLiteral("COM") : port;
    }
    case ConnectionType::Tcp:
        if (role == ConnectionRole::Input)
            return text(tcpServerName, translated)
                .arg(settings.tcpLocalAddress)
                .arg(settings.tcpLocalPort != 0 ? settings.tcpLocalPort : settings.tcpRemotePort);
        return QStringLiteral("TCP %1:%2").arg(settings.tcpRemoteAddressText()).arg(settings.tcpRemotePort);
    case ConnectionType::Udp:
        if (role == ConnectionRole::Input)
            return QStringLiteral("UDP %1:%2").arg(settings.udpLocalAddress).arg(settings.udpLocalPort);
        return QStringLiteral("UDP %1:%2").arg(settings.udpRemoteAddress).arg(settings.udpRemotePort);
    default:
        return text(plainName, translated);
    }
}
} // namespace

QString defaultConnectionName(const ConnectionSettings &settings, ConnectionRole role)
{
    return defaultName(settings, role, true);
}

bool isDefaultConnectionName(const QString &name, const ConnectionSettings &settings, ConnectionRole role)
{
    // Named in another interface language, it is still the automatic name.
    const QString trimmed = name.trimmed();
    // An empty or all-blank name counts as automatic too.
    return trimmed.isEmpty() || trimmed == defaultName(settings, role, true) ||
           trimmed == defaultName(settings, role, false);
}
