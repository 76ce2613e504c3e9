#pragma once

#include <QCoreApplication>
#include <QString>

// The name and version every program of the installation gives itself: the
// service shares the desktop program's identity, so both find the same data
// directory and settings store.
namespace AppIdentity {
constexpr const char *name = "Relayer";
constexpr const char *displayName = "RelayStation"; // window and message-box titles
// The project version of CMakeLists.txt, in a source file the build generates.
extern const char *const version;

inline void apply()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
}
} // namespace AppIdentity
