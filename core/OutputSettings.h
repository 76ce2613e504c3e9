#pragma once

#include "core/RelayerMetrics.h"
#include "protocol/ProtocolSettings.h"
#include "transport/ConnectionSettings.h"

#include <QMetaType>
#include <QString>
#include <functional>

// Everything needed to create a relayer's output. Known as OutConnection::OutputSettings.
struct OutputSettings
{
    QString name;
    ConnectionSettings connection;
    ProtocolSettings protocol;
    bool confirmation = true;
    int repeatLimit = 3;
    int repeatTimeout = 1; // seconds
    bool eventQualifiers = false;
    int accountNumberLength = 6;
    int objectNumberShift = 0;
    QString dictionary;
    // Seconds without sending after which the output checks the station
    // link; 0 is off. Values outside the range are taken as off.
    int heartbeat = 0;
    std::function<void(int)> eventCallback;
    // The relayer's figures for monitoring; set by the relayer manager.
    std::shared_ptr<RelayerMetrics> metrics = RelayerMetrics::unattached();

    static constexpr int maxShift = 99999999;
    static constexpr int minHeartbeat = 5;
    static constexpr int maxHeartbeat = 3600;

    // Values the output actually uses: lengths other than 4, 6 or 8 are 6, the
    // shift is clamped to its range.
    int effectiveAccountNumberLength() const
    {
        return (accountNumberLength == 4 || accountNumberLength == 6 || accountNumberLength == 8)
                   ? accountNumberLength
                   : 6;
    }
    int effectiveObjectNumberShift() const { return qBound(-maxShift, objectNumberShift, maxShift); }
    int effectiveHeartbeat() const
    {
        return heartbeat >= minHeartbeat && heartbeat <= maxHeartbeat ? heartbeat : 0;
    }
};

Q_DECLARE_METATYPE(OutputSettings)
