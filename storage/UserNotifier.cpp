/*
 * Keeps the installed notifier, cleared by its own destructor, and otherwise falls back to a
 * standard-error notifier.
 */
#include "storage/UserNotifier.h"

#include "storage/StderrNotifier.h"

namespace {
UserNotifier *installed = nullptr; // GUI thread
} // namespace

UserNotifier::~UserNotifier()
{
    if (installed == this)
        installed = nullptr;
}

void UserNotifier::install(UserNotifier *notifier)
{
    installed = notifier;
}

UserNotifier &UserNotifier::current()
{
    static StderrNotifier fallback;
    return installed ? *installed : fallback;
}
