#pragma once

#include <QString>

// Starting the program when the user logs on: an entry per name that can be
// added, removed and tested. The Linux form is an XDG autostart file; a
// Windows form would use the current user's Run key.
class LaunchAtLogin
{
public:
    virtual ~LaunchAtLogin();

    // `programPath` is the program file, in native separators, started without
    // arguments. False when the entry could not be written or the name is not
    // usable as an entry name.
    virtual bool add(const QString &name, const QString &programPath) = 0;
    // True when no entry of that name is left (also when there was none).
    virtual bool remove(const QString &name) = 0;
    virtual bool contains(const QString &name) const = 0;

    // The platform's implementation unless another one is installed (tests).
    static LaunchAtLogin &instance();
    static void install(LaunchAtLogin *entries); // not owned; null restores the default
};
