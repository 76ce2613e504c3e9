#pragma once

#include <QCoreApplication>
#include <QString>

// The name and version every program of the installation gives itself: the
// service shares the desktop program's identity, so both find the same data
// directory and settings store.
namespace AppIdentity {
constexpr const char *name = "Relayer";
constexpr const char *displayName = "RelayStation"; // window and message-box titles
constexpr const char *version = "1.00.84";

inline void apply()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
}
} // namespace AppIdentity
