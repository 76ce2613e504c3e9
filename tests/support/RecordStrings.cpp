/*
 * Turns each settings record into one line of braced text that nests the text of its parts. A
 * RelayerRecord embeds its output settings and each input record, and those embed their connection
 * and protocol text. The toString() overloads turn the same text into a heap-allocated C string
 * for QtTest's failure messages.
 */
#include "support/RecordStrings.h"

#include <QtTest>

namespace {
// Copies the UTF-8 text with qstrdup(), which allocates with new[]; QtTest frees each string that
// toString() returns.
char *toText(const QString &text)
{
    return qstrdup(text.toUtf8().constData());
}
QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}
} // namespace

QString recordText(const ConnectionSettings &s)
{
    // Prints every serial and network field whatever the type, so two records that differ only in
    // a field their type does not use still print differently.
    return QStringLiteral(
               "{type %1; com \"%2\" %3,%4,%5,%6; tcp %7:%8 from %9:%10; udp %11:%12 from %13:%14}")
        .arg(s.type)
        .arg(s.portNameText())
        .arg(s.baudRate)
        .arg(s.parity)
        .arg(s.dataBits)
        .arg(s.stopBits)
        .arg(s.tcpRemoteAddressText())
        .arg(s.tcpRemotePort)
        .arg(s.tcpLocalAddress)
        .arg(s.tcpLocalPort)
        .arg(s.udpRemoteAddress)
        .arg(s.udpRemotePort)
        .arg(s.udpLocalAddress)
        .arg(s.udpLocalPort);
}

QString recordText(const ProtocolSettings &s)
{
    return QStringLiteral("{protocol %1; key \"%2\"; encryption %3; timestamp %4; account dec to hex %5}")
        .arg(s.type)
        .arg(QString::fromLatin1(s.key))
        .arg(yesNo(s.encryption), yesNo(s.timestamp), yesNo(s.accountDecToHex));
}

QString recordText(const InputSettings &s)
{
    // The multi-argument arg() fills %1 to %3 in one pass.
    return QStringLiteral("{name \"%1\"; %2; %3}")
        .arg(s.name, recordText(s.connection), recordText(s.protocol));
}

QString recordText(const OutputSettings &s)
{
    return QStringLiteral("{name \"%1\"; %2; %3; confirmation %4; repeats %5 every %6 s; qualifiers %7; "
                          "account length %8; shift %9; dictionary \"%10\"}")
        .arg(s.name, recordText(s.connection), recordText(s.protocol), yesNo(s.confirmation))
        .arg(s.repeatLimit)
        .arg(s.repeatTimeout)
        .arg(yesNo(s.eventQualifiers))
        .arg(s.accountNumberLength)
        .arg(s.objectNumberShift)
        .arg(s.dictionary);
}

QString recordText(const InputRecord &r)
{
    // Read errors are joined with "; " inside the brackets, so an empty list prints as [].
    return QStringLiteral("{%1; description \"%2\"; key error \"%3\"; stored key \"%4\"; read errors [%5]}")
        .arg(recordText(r.settings), r.description, r.keyError, r.storedKey,
             r.readErrors.join(QStringLiteral("; ")));
}

QString recordText(const RelayerRecord &r)
{
    QStringList inputs;
    // Inputs are printed in list order and joined with ", ".
    for (const InputRecord &input : r.inputs)
        inputs << recordText(input);
    return QStringLiteral("{id %1; output %2; inputs [%3]; description \"%4\"; launch %5; output key error "
                          "\"%6\"; output stored key \"%7\"; output read errors [%8]}")
        .arg(r.id)
        .arg(recordText(r.output), inputs.join(QStringLiteral(", ")), r.description, yesNo(r.launch),
             r.outputKeyError, r.outputStoredKey, r.outputReadErrors.join(QStringLiteral("; ")));
}

char *toString(const ConnectionSettings &s)
{
    return toText(recordText(s));
}
char *toString(const ProtocolSettings &s)
{
    return toText(recordText(s));
}
char *toString(const InputSettings &s)
{
    return toText(recordText(s));
}
char *toString(const OutputSettings &s)
{
    return toText(recordText(s));
}
char *toString(const InputRecord &r)
{
    return toText(recordText(r));
}
char *toString(const RelayerRecord &r)
{
    return toText(recordText(r));
}
