#pragma once

#include <QSignalSpy>
#include <QStringList>

// The first argument of every recorded emission, as text (error strings, data).
inline QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}
