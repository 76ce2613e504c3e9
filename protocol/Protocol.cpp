/*
 * Holds what every codec shares: one-time metatype registration, the optional
 * decimal-to-hexadecimal account conversion, and the routing of diagnostics to a handler or to the
 * logs.
 */
#include "protocol/Protocol.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QMetaType>

Protocol::Protocol(QObject *parent) : QObject(parent)
{
    // Only the records a codec itself carries; the relaying records are
    // registered by the classes that send them between threads.
    static const bool registered = [] {
        qRegisterMetaType<GeneralData>("GeneralData");
        qRegisterMetaType<ProtocolSettings>("Protocol::ProtocolSettings");
        qRegisterMetaType<ProtocolSettings>("ProtocolSettings");
        return true;
    }();
    Q_UNUSED(registered);
}

QByteArray Protocol::decToHexAccount(const QByteArray &account)
{
    if (!decToHex)
        return account;

    bool ok = !account.isEmpty();
    for (char c : account)
        ok = ok && c >= '0' && c <= '9';
    quint64 value = 0;
    if (ok)
        value = account.toULongLong(&ok, 10); // fails on overflow
    // Example: account 0042 is 42, hexadecimal 2A, padded back to its four characters as 002A.
    if (ok)
        return QByteArray::number(value, 16).toUpper().rightJustified(account.size(), '0');

    const QByteArray text =
        "Cannot convert account number " + QByteArray::fromStdString(OutsideText::escaped(account)) +
        " from DEC to HEX: the value is not a decimal number; the original number is used";
    logMessage(text.constData());
    return account;
}

void Protocol::logMessage(const char *text)
{
    // An installed handler replaces the log entirely; nothing is then written there.
    if (logHandler) {
        logHandler(text);
        return;
    }
    Log::writeLine(Log::Both, spdlog::level::warn, text);
}
