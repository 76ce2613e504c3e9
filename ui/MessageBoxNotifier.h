#pragma once

#include "storage/UserNotifier.h"

// The desktop program's notifier: the file store's errors as a critical
// message box over `parent` (when that is a widget), so the operator sees them.
class MessageBoxNotifier : public UserNotifier
{
public:
    void critical(QObject *parent, const QString &title, const QString &text) override;
};
