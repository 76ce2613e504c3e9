#pragma once

#include <QString>

class QObject;

// Where the file store's error messages go. The GUI installs one that shows a
// critical message box parented to `parent` (a widget, or null); a headless
// program writes to standard error; tests record. Without an installed
// notifier messages go to standard error.
class UserNotifier
{
public:
    virtual ~UserNotifier();

    virtual void critical(QObject *parent, const QString &title, const QString &text) = 0;

    // Not owned; pass null to go back to standard error. GUI thread only.
    static void install(UserNotifier *notifier);
    static UserNotifier &current();

    // The title of every message of the file store.
    static QString title() { return QStringLiteral("RelayStation"); }
    static void showCritical(QObject *parent, const QString &text)
    {
        current().critical(parent, title(), text);
    }
};
