/*
 * Turns a connection's settings into display text. connectionDetailsText gives either a compact
 * summary or a full multi-line text for each connection type. connectionDetailsBox puts that text
 * into a frameless, read-only box without scroll bars, with the compact text as tooltip.
 * applyDetailsFont restyles such a box in a given font at normal weight.
 */
#include "ui/ConnectionDetails.h"

#include "core/RelayerTypes.h"

#include <QCoreApplication>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// A null box is ignored. The font is set on the widget, as the document default and on every
// existing character through a whole-document selection, so text already in the box changes too.
// Line wrapping is allowed again in every block.
void applyDetailsFont(QTextEdit *box, const QFont &font)
{
    if (!box)
        return;
    QFont normal = font;
    normal.setWeight(QFont::Normal);
    box->setFont(normal);
    box->document()->setDefaultFont(normal);

    QTextCursor cursor(box->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat characters;
    characters.setFont(normal);
    cursor.mergeCharFormat(characters);
    QTextBlockFormat blocks;
    blocks.setNonBreakableLines(false);
    cursor.mergeBlockFormat(blocks);
}

namespace {
const QString anyAddress = QStringLiteral("0.0.0.0");

QString fullNetworkText(const QString &type, const QString &localAddress, quint16 localPort,
                        const QString &remoteAddress, quint16 remotePort)
{
    if (localAddress != anyAddress || localPort != 0)
        return QCoreApplication::translate("Inputs", "Type %1\nLocal %2:%3\nRemote %4:%5")
            .arg(type, localAddress)
            .arg(localPort)
            .arg(remoteAddress)
            .arg(remotePort);
    return QCoreApplication::translate("Inputs", "Type %1\nRemote %2:%3")
        .arg(type, remoteAddress)
        .arg(remotePort);
}
} // namespace

QString connectionDetailsText(const ConnectionSettings &c, bool compact)
{
    switch (c.type) {
    case ConnectionType::Serial:
        return compact ? QStringLiteral("COM %1").arg(c.portNameText())
                       : QCoreApplication::translate("Inputs", "Type COM\nPort %1").arg(c.portNameText());
    case ConnectionType::Tcp: {
        if (!compact)
            return fullNetworkText(QStringLiteral("TCP"), c.tcpLocalAddress, c.tcpLocalPort,
                                   c.tcpRemoteAddressText(), c.tcpRemotePort);
        QString text = QStringLiteral("%1 %2:%3")
                           .arg(QCoreApplication::translate("Inputs", "TCP server"), c.tcpLocalAddress)
                           .arg(c.tcpLocalPort != 0 ? c.tcpLocalPort : c.tcpRemotePort);
        const QString device = c.tcpRemoteAddressText();
        if (!device.isEmpty() && device != anyAddress)
            text += QCoreApplication::translate("Inputs", "\nDevice IP %1").arg(device);
        return text;
    }
    case ConnectionType::Udp:
        if (!compact)
            return fullNetworkText(QStringLiteral("UDP"), c.udpLocalAddress, c.udpLocalPort,
                                   c.udpRemoteAddress, c.udpRemotePort);
        return QStringLiteral("%1 %2:%3").arg(QStringLiteral("UDP"), c.udpLocalAddress).arg(c.udpLocalPort);
    // Any other connection type gives empty text.
    default:
        return QString();
    }
}

QTextEdit *connectionDetailsBox(const ConnectionSettings &settings, bool compact)
{
    // Returned without a parent, so it belongs to whatever widget or layout the caller puts it in.
    auto *box = new QTextEdit;
    box->setReadOnly(true);
    box->setFrameShape(QFrame::NoFrame);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setProperty("connectionDetails", true);
    box->document()->setDocumentMargin(compact ? 1 : 4);
    box->setPlainText(connectionDetailsText(settings, compact));
    // The tooltip is always the compact text, even when the box shows the full one.
    box->setToolTip(connectionDetailsText(settings, true));
    return box;
}
