#pragma once

#include "core/InputSettings.h"

#include <QString>

// One input of a relayer as config.json keeps it. settings.name is the name
// the input is shown under: the stored name, or the default name when that is blank.
struct InputRecord
{
    InputSettings settings;
    QString description;
};
