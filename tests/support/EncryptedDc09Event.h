#pragma once

#include "core/GeneralData.h"
#include "protocol/Protocol_DC_09.h"

#include <QByteArray>
#include <QSignalSpy>

// An encrypted ADM-CID event as a device sends it, made with our own codec
// (its cipher is checked elsewhere against independent ones).
inline QByteArray encryptedDc09Event(quint16 sequence, const QByteArray &account, const QByteArray &key)
{
    Protocol_DC_09 codec;
    QSignalSpy built(&codec, &Protocol::fromProtocolDataSignal);
    GeneralData event;
    event.account = account;
    event.qualifier = '1';
    event.setEventCode("130");
    event.setGroup("01");
    event.setZone("015");
    if (!codec.sendGeneralData(event, sequence, key, true, false) || built.isEmpty())
        return QByteArray();
    return built.first().first().toByteArray();
}
