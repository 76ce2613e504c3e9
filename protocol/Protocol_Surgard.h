#pragma once

#include "protocol/Protocol.h"
#include "protocol/SurgardFramer.h"

// The codec's current message: one Surgard receiver line with Contact ID content.
struct SurgardData
{
    char prefix = '5';
    char receiver[2] = {'0', '0'};
    char line = '0';
    char separator = ' ';
    char format[2] = {'1', '8'};
    QByteArray account = "000000"; // 4 to 8 characters
    char qualifier = '0';
    char eventCode[3] = {'0', '0', '0'};
    char group[2] = {'0', '0'};
    char zone[3] = {'0', '0', '0'};
    char terminator = 0x14; // DC4
};

// Surgard codec: "5RRL 18AAAAQEEEGGZZZ" + DC4, 21 to 25 bytes; receipts 0x06 / 0x15.
class Protocol_Surgard : public Protocol
{
    Q_OBJECT
public:
    static constexpr char DC4 = SurgardFramer::DC4;
    static constexpr char ACK = 0x06;
    static constexpr char NAK = 0x15;
    static constexpr int minMessageLength = SurgardFramer::minFrameLength;
    static constexpr int maxMessageLength = SurgardFramer::maxFrameLength;

    // A receiver's heartbeat on its automation port: "1RRL", 11 spaces, '@',
    // 4 spaces, DC4 (receiver RR and line L digits, as in "1011").
    static bool isHeartbeat(const QByteArray &message);
    // The heartbeat line an output sends to check its station link:
    // "1011", 11 spaces, '@', 4 spaces, DC4. Stations answer it like any line.
    static QByteArray heartbeatLine();

    explicit Protocol_Surgard(QObject *parent = nullptr);

    void setData(const SurgardData &data) { current = data; }
    const SurgardData &data() const { return current; }

    void fromProtocolData() override;
    void sendAck() override;
    void sendNak() override;
    void getGeneralData() override;

public slots:
    void toProtocolData(QByteArray array) override;

private:
    SurgardData current;
};
