#pragma once

#include <QByteArray>
#include <QMetaType>

// Codec settings. Known to the rest of the program as Protocol::ProtocolSettings.
struct ProtocolSettings
{
    int type = 0; // ProtocolType
    // DC-09: AES key as 32, 48 or 64 hexadecimal digits (AES-128, -192, -256);
    // empty when encryption is off.
    QByteArray key;
    bool encryption = false;
    bool timestamp = false;
    // Inputs only: convert the received account from decimal to hexadecimal.
    bool accountDecToHex = false;
    // DC-09 inputs only: seconds an encrypted message's time stamp may lie
    // before and after our clock.
    static constexpr int defaultTimeWindowBefore = 40;
    static constexpr int defaultTimeWindowAfter = 20;
    int timeWindowBefore = defaultTimeWindowBefore;
    int timeWindowAfter = defaultTimeWindowAfter;

    bool operator==(const ProtocolSettings &o) const
    {
        return type == o.type && key == o.key && encryption == o.encryption && timestamp == o.timestamp &&
               accountDecToHex == o.accountDecToHex && timeWindowBefore == o.timeWindowBefore &&
               timeWindowAfter == o.timeWindowAfter;
    }
    bool operator!=(const ProtocolSettings &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(ProtocolSettings)
