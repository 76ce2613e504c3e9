/*
 * Starts and stops worker threads so that an object's queued calls and its deleteLater run before
 * the owning QThread is deleted.
 */
#include "core/ThreadPtr.h"

void ThreadDeleter::operator()(QThread *thread) const
{
    thread->quit();
    thread->wait();
    delete thread;
}

ThreadPtr runInOwnThread(QObject *object)
{
    ThreadPtr thread(new QThread);
    object->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, object, &QObject::deleteLater);
    thread->start();
    return thread;
}

void quitAfterPending(QObject *object)
{
    // Posted behind what is already queued, so quit runs in the object's own thread after those
    // calls.
    QMetaObject::invokeMethod(
        object, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
}

void finishAfterPending(QObject *object, ThreadPtr &thread)
{
    if (object)
        quitAfterPending(object);
    else
        thread->quit();
    thread->wait();
    thread.reset();
}
