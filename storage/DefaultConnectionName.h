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
