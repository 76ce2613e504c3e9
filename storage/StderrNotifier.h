#pragma once

#include "storage/UserNotifier.h"

// Messages as lines on standard error, for programs without a window.
class StderrNotifier : public UserNotifier
{
public:
    void critical(QObject *parent, const QString &title, const QString &text) override;
};
