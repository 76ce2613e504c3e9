#pragma once

#include "storage/JsonFile.h"

#include <QJsonObject>
#include <QString>

// config.json's envelope: a regular file of at most JsonFile::maxFileSize
// bytes holding a JSON object with a "config" array. What the array holds is
// RelayersConfig's. The service and the desktop program read the file here
// and differ only in what they make of an empty one.
class ConfigFile
{
public:
    enum class State
    {
        Readable,    // an object with a "config" array (possibly with no relayers)
        Missing,     // no such file
        ZeroBytes,   // the desktop program creates config.json empty
        EmptyObject, // "{}": no "config" array, but nothing to lose either
        Unreadable   // anything else: see problem
    };
    struct Result
    {
        State state = State::Missing;
        QJsonObject root;      // when Readable: the object as stored ("session" values protected)
        QString problem;       // unless Readable or ZeroBytes: a clause ("it has no \"config\" array")
        JsonFile::Result file; // the read underneath, for the desktop program's message boxes
    };

    static QString path(const QString &dataDirectory);
    // Never writes.
    static Result read(const QString &path);
};
