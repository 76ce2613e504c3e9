#pragma once

#include "storage/CodeInfo.h"

#include <QJsonArray>
#include <QJsonObject>

// The sample replacement table as earlier versions installed it, with
// three-digit codes that never matched an event; written here independently
// of the program's own copy, which it must recognise and replace.
inline QJsonObject earlierSampleTable()
{
    QJsonArray rows;
    for (const CodeInfo &code : {CodeInfo{"Kestra: intrusion alarm", "Burglary", 130, 130, true},
                                 CodeInfo{"Kestra: panic button", "Panic alarm", 123, 120, true},
                                 CodeInfo{"Kestra: fire loop alarm", "Fire alarm", 115, 110, true},
                                 CodeInfo{"Kestra: mains failure", "AC loss", 342, 301, true},
                                 CodeInfo{"Kestra: low battery", "Low system battery", 311, 302, true},
                                 CodeInfo{"Kestra: case opened", "Tamper", 383, 137, true},
                                 CodeInfo{"Kestra: armed by user", "Close by user", 402, 401, false}})
        rows.append(code.toJson());
    return {{"info", "Sample table: Kestra panel codes to CNord"},
            {"title", QJsonObject{{"inTitle", "Kestra event"}, {"outTitle", "CNord event"}}},
            {"codes", rows}};
}
