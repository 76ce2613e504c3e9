#pragma once

#include "core/OutputSettings.h"
#include "storage/InputRecord.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

// One relayer of config.json: its output, inputs in list order, description
// and whether it starts with the program. output.name is never blank after
// reading (the default output name stands in).
struct RelayerRecord
{
    int id = 0;
    OutputSettings output;
    QVector<InputRecord> inputs;
    QString description;
    bool launch = false;
    // The output's counterparts of InputRecord::keyError, storedKey and readErrors.
    QString outputKeyError;
    QString outputStoredKey;
    QStringList outputReadErrors;
    // A "heartbeat" the output could not take (not a whole number of seconds)
    // or 0, as the file held it: written back unchanged while
    // output.heartbeat stays 0. Undefined when the file had none.
    QJsonValue outputHeartbeatKept{QJsonValue::Undefined};

    // A relayer without inputs is loaded stopped whatever "launch" says.
    bool startsAutomatically() const { return launch && !inputs.isEmpty(); }
};
