#include "protocol/Protocol.h"

#include "core/Log.h"
#include "core/MetaTypes.h"

Protocol::Protocol(QObject *parent) : QObject(parent)
{
    registerRelayerMetaTypes();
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
    if (ok)
        return QByteArray::number(value, 16).toUpper().rightJustified(account.size(), '0');

    const QByteArray text = "Cannot convert account number " + account +
                            " from DEC to HEX: the value is not a decimal number; the original number is used";
    logMessage(text.constData());
    return account;
}

void Protocol::logMessage(const char *text)
{
    if (logHandler) {
        logHandler(text);
        return;
    }
    Log::writeLine(Log::Both, spdlog::level::warn, text);
}
