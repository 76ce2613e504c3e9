#pragma once

#include "storage/platform/LaunchAtLogin.h"

// Autostart through "<name>.desktop" files in the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, normally ~/.config/autostart).
class XdgLaunchAtLogin : public LaunchAtLogin
{
public:
    // An empty folder means the user's autostart folder, looked up at each call.
    explicit XdgLaunchAtLogin(const QString &folder = QString());

    bool add(const QString &name, const QString &programPath) override;
    bool remove(const QString &name) override;
    bool contains(const QString &name) const override;

    QString entryPath(const QString &name) const; // empty for an unusable name
    // The desktop entry's Exec value for a program started without arguments.
    static QString execValue(const QString &programPath);

private:
    QString folder() const;

    QString fixedFolder;
};
