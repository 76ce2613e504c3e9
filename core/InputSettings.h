#pragma once

#include "core/InputMetrics.h"
#include "protocol/ProtocolSettings.h"
#include "transport/ConnectionSettings.h"

#include <QMetaType>
#include <QString>
#include <functional>

// Everything needed to create one input. Known as InConnection::InputSettings.
struct InputSettings
{
    QString name;
    ConnectionSettings connection;
    ProtocolSettings protocol;
    // Seconds an account heard on this input may stay quiet before the
    // relayer reports it silent; 0 is off.
    int supervision = 0;
    // Receives RelayerEvent codes in the input's thread; set by the relayer manager.
    std::function<void(int)> eventCallback;
    // Receives each PortState the input's port goes through, in the input's
    // thread; set by the relayer manager.
    std::function<void(int)> stateCallback;
    // The input's figures for monitoring; set by the relayer manager.
    std::shared_ptr<InputMetrics> metrics = InputMetrics::unattached();
};

Q_DECLARE_METATYPE(InputSettings)
