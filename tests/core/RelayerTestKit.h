#pragma once

// What the relayer tests share: settings for inputs and outputs on loopback,
// message builders and a DC-09 station that answers through the codec.

#include "core/InputSettings.h"
#include "core/OutputSettings.h"
#include "core/RelayerTypes.h"
#include "protocol/Protocol_DC_09.h"
#include "support/AlarmMessages.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LongWait.h"
#include "support/LoopbackStation.h"
#include "support/RecordBuilder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <memory>

namespace RelayerTestKit {

using namespace AlarmMessages;

using ::longWait;
inline const QByteArray aesKey = "0123456789ABCDEF0123456789ABCDEF";

inline InputSettings tcpInput(quint16 port, int protocol, const QString &name = QStringLiteral("Panel"))
{
    return RecordBuilder::inputSettings(name, RecordBuilder::tcp(QStringLiteral("127.0.0.1"), port),
                                        RecordBuilder::protocol(protocol));
}

inline InputSettings udpInput(quint16 port, int protocol, const QString &name = QStringLiteral("Radio"))
{
    return RecordBuilder::inputSettings(name, RecordBuilder::udp(QStringLiteral("127.0.0.1"), port),
                                        RecordBuilder::protocol(protocol));
}

inline OutputSettings tcpOutput(quint16 stationPort, int protocol)
{
    const QString loopback = QStringLiteral("127.0.0.1");
    OutputSettings s = RecordBuilder::outputSettings(QStringLiteral("Station"),
                                                     RecordBuilder::tcp(loopback, 0, loopback, stationPort),
                                                     RecordBuilder::protocol(protocol));
    s.confirmation = true;
    s.repeatLimit = 2;
    s.repeatTimeout = 1;
    return s;
}

// Connects a TCP device once the input listens (the start is queued).
inline bool connectWhenListening(Device &device, quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        if (device.connectTo(port, QHostAddress::LocalHost, 2000))
            return true;
        QTest::qWait(50);
    }
    return false;
}

inline QJsonArray replacementTable(int inCode, int outCode)
{
    return QJsonArray{
        QJsonObject{{"isActive", true}, {"inCode", inCode}, {"outCode", outCode}, {"name", "test"}}};
}

// A DC-09 station's answer: parse the frame with an input-side codec and let
// it build the acknowledgement (encrypted when the frame was).
inline LoopbackStation::Policy dc09Ack(const QByteArray &key)
{
    auto codec = std::make_shared<Protocol_DC_09>();
    codec->setKey(key);
    auto reply = std::make_shared<QByteArray>();
    QObject::connect(codec.get(), &Protocol::receiptResponseSignal,
                     [reply](const QByteArray &bytes) { *reply = bytes; });
    Protocol_DC_09 *raw = codec.get(); // the codec owns this connection: no shared_ptr cycle
    QObject::connect(raw, &Protocol::getGeneralDataSignal, [raw](const GeneralData &) { raw->sendAck(); });
    return [codec, reply](const QByteArray &message) {
        reply->clear();
        codec->toProtocolData(message);
        return LoopbackStation::Reply{*reply, false};
    };
}

} // namespace RelayerTestKit
