/*
 * Chooses the login-start backend. An installed object takes precedence; otherwise a
 * function-local static XDG implementation is used, and a destroyed installed object unregisters
 * itself.
 */
#include "storage/platform/LaunchAtLogin.h"

#include "storage/platform/XdgLaunchAtLogin.h"

namespace {
LaunchAtLogin *installed = nullptr; // GUI thread
} // namespace

LaunchAtLogin::~LaunchAtLogin()
{
    if (installed == this)
        installed = nullptr;
}

LaunchAtLogin &LaunchAtLogin::instance()
{
    if (installed)
        return *installed;
    static XdgLaunchAtLogin platform;
    return platform;
}

void LaunchAtLogin::install(LaunchAtLogin *entries)
{
    installed = entries;
}
