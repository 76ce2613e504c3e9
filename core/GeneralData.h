#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One alarm event, independent of the protocol it arrived in. The fixed-size
// character fields hold exactly their characters, with no terminating NUL.
struct GeneralData
{
    char receiver[2] = {'0', '0'};
    char line = '0';
    QByteArray account = "000000";
    char qualifier = '0';
    char eventCode[3] = {'0', '0', '0'};
    char group[2] = {'0', '0'};
    char zone[3] = {'0', '0', '0'};
    // 0 means that no delivery result is expected for this event.
    quint64 eventId = 0;
    // The relayer's id of the input the event came from, so that an output
    // can serve its inputs in turn. Routing only: not part of the event and
    // not compared.
    int input = 0;
    // Made by the relayer (an account's supervision), not sent by a device:
    // the output's queue never lets it take the place of a device's event,
    // nor a device's event take its place. Not compared.
    bool generated = false;

    void setReceiver(const QByteArray &v) { copyField(receiver, sizeof receiver, v); }
    void setEventCode(const QByteArray &v) { copyField(eventCode, sizeof eventCode, v); }
    void setGroup(const QByteArray &v) { copyField(group, sizeof group, v); }
    void setZone(const QByteArray &v) { copyField(zone, sizeof zone, v); }

    QByteArray receiverText() const { return QByteArray(receiver, sizeof receiver); }
    QByteArray eventCodeText() const { return QByteArray(eventCode, sizeof eventCode); }
    QByteArray groupText() const { return QByteArray(group, sizeof group); }
    QByteArray zoneText() const { return QByteArray(zone, sizeof zone); }

    // Readable form for logs and failed test comparisons.
    QString toString() const;

    bool operator==(const GeneralData &o) const;
    bool operator!=(const GeneralData &o) const { return !(*this == o); }

private:
    // Copies at most n characters; a shorter value leaves the rest of the field untouched.
    static void copyField(char *dst, int n, const QByteArray &v)
    {
        for (int i = 0; i < n && i < v.size(); ++i)
            dst[i] = v.at(i);
    }
};

Q_DECLARE_METATYPE(GeneralData)
