#pragma once

#include "storage/UserNotifier.h"

#include <QStringList>

// Records the file store's messages instead of showing them; installed for
// the life of the object.
class RecordingNotifier : public UserNotifier
{
public:
    RecordingNotifier() { UserNotifier::install(this); }
    ~RecordingNotifier() override { UserNotifier::install(nullptr); }

    void critical(QObject *, const QString &title, const QString &text) override
    {
        titles.append(title);
        messages.append(text);
    }
    void clear()
    {
        titles.clear();
        messages.clear();
    }

    QStringList titles;
    QStringList messages;
};
