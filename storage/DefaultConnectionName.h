#pragma once

#include "transport/ConnectionSettings.h"

#include <QString>

// The name a connection goes by when the user gave none.
enum class ConnectionRole
{
    Input,
    Output,
};

QString defaultConnectionName(const ConnectionSettings &settings, ConnectionRole role);

// Whether `name` is blank or the name `settings` get when the user gives
// none: such a name follows the settings when they change.
bool isDefaultConnectionName(const QString &name, const ConnectionSettings &settings, ConnectionRole role);
