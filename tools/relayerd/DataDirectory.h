#pragma once

#include <QString>

// The data directory relayerd works on: the one given on the command line, or
// the desktop program's (settings key "path", then its default location).
class DataDirectory
{
public:
    enum Use
    {
        Run,   // the desktop program's directory is created and stored as it does
        Check, // nothing is created or stored
    };

    // The absolute directory, or empty with one sentence in `error`. A given
    // directory must exist and be readable and writable (the program log is
    // written there); it is never stored in the settings.
    static QString resolve(const QString &given, QString *error, Use use = Run);
};
