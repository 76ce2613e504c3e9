#pragma once

#include "core/InputSettings.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

// One input of a relayer as config.json keeps it. settings.name is the name
// the input is shown under: the stored name, or the default name when that is blank.
struct InputRecord
{
    InputSettings settings;
    QString description;
    // Why the protected "session" value could not be read (empty when it
    // could). The key then reads as empty, and the input must not run (as one
    // without encryption or at all): RelayerChecks names it.
    QString keyError;
    // The protected "session" value as the file held it, while keyError is
    // set: saving writes it back unchanged, so a key this user cannot read is
    // kept for the user who can. Clear both when a new key is entered.
    QString storedKey;
    // Members whose values no connection can use, each as "has "local_port"
    // 2.5, which is not a valid port"; the settings hold 0 in their place.
    QStringList readErrors;
    // The "supervision" member as the file held it (undefined when absent).
    // settings.supervision holds it only when RelayerChecks accepts it (0,
    // off, otherwise). Saving writes settings.supervision when it is set, and
    // otherwise a value that was not accepted back unchanged (a form that
    // turns supervision off clears this).
    QJsonValue storedSupervision = QJsonValue(QJsonValue::Undefined);
    // The "time_window" member as the file held it (undefined when absent);
    // written back unchanged, since no form edits it. settings.protocol holds
    // it only when RelayerChecks accepts it (the defaults otherwise).
    QJsonValue storedTimeWindow = QJsonValue(QJsonValue::Undefined);
};
