#pragma once

#include <QThread>
#include <memory>

// Owner of a worker thread. Dropping it asks the thread to quit and waits for
// it, so every object that lives there (deleted through finished ->
// deleteLater) is gone once the owner is.
struct ThreadDeleter
{
    void operator()(QThread *thread) const;
};
using ThreadPtr = std::unique_ptr<QThread, ThreadDeleter>;

// Moves `object` into a new started thread that deletes it when it finishes.
ThreadPtr runInOwnThread(QObject *object);

// Ends the thread of `object` only after everything already posted to it has
// run, then waits for the thread. A plain quit() would leave those calls (a
// delivery result, an event on its way) unhandled.
void finishAfterPending(QObject *object, ThreadPtr &thread);

// The first half of finishAfterPending, for stopping several threads at once:
// call it for each, then wait for each.
void quitAfterPending(QObject *object);
