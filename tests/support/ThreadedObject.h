#pragma once

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <utility>

// Runs one object in a thread of its own, the way a relayer runs its inputs
// and outputs: the object is created here, moved into a fresh thread, driven
// only through queued invocations by name, and deleted by its thread's
// finished signal. Destroying the holder (or stop()) quits and joins the
// thread, so the object's destructor has run when stop() returns.
//
// The object pointer may be used from the test thread only to connect
// signals; everything else must go through invoke() or run().
template <typename T> class ThreadedObject
{
public:
    template <typename... Args> explicit ThreadedObject(Args &&...args)
    {
        thread = new QThread;
        object = new T(std::forward<Args>(args)...);
        object->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, object.data(), &QObject::deleteLater);
        thread->start();
    }

    ~ThreadedObject()
    {
        stop();
        delete thread;
    }

    ThreadedObject(const ThreadedObject &) = delete;
    ThreadedObject &operator=(const ThreadedObject &) = delete;

    T *get() const { return object.data(); }
    T *operator->() const { return object.data(); }
    QThread *objectThread() const { return thread; }

    // Queued invocation by name, exactly as the relayer does it, for example
    // invoke("deliveryResultSlot", Q_ARG(qulonglong, id), Q_ARG(bool, true)).
    // False when the object has no such slot (or is gone).
    bool invoke(const char *member, QGenericArgument a0 = QGenericArgument(nullptr),
                QGenericArgument a1 = QGenericArgument(), QGenericArgument a2 = QGenericArgument(),
                QGenericArgument a3 = QGenericArgument())
    {
        if (!object)
            return false;
        return QMetaObject::invokeMethod(object.data(), member, Qt::QueuedConnection, a0, a1, a2, a3);
    }

    // Runs fn with the object in the object's thread, after everything queued before it.
    void run(std::function<void(T *)> fn)
    {
        if (!object)
            return;
        QPointer<T> target = object;
        QMetaObject::invokeMethod(
            object.data(),
            [target, fn = std::move(fn)] {
                if (target)
                    fn(target.data());
            },
            Qt::QueuedConnection);
    }

    // The same, waiting until fn has returned: a barrier behind all queued work.
    void runAndWait(std::function<void(T *)> fn)
    {
        if (!object || !thread->isRunning())
            return;
        QPointer<T> target = object;
        QMetaObject::invokeMethod(
            object.data(),
            [target, &fn] {
                if (target)
                    fn(target.data());
            },
            Qt::BlockingQueuedConnection);
    }

    // Quits and joins the thread; the object is deleted in its own thread as
    // the thread finishes. Safe to call more than once.
    void stop()
    {
        if (thread->isRunning()) {
            thread->quit();
            thread->wait();
        }
        // A thread that never ran leaves the deferred deletion pending.
        if (object) {
            delete object.data();
            object = nullptr;
        }
    }

    // Whether the class declares a slot with this normalized signature, e.g.
    // "deliveryResultSlot(qulonglong,bool)". Slots invoked by name are part of
    // the interface.
    static bool hasSlot(const char *signature)
    {
        const int index =
            T::staticMetaObject.indexOfSlot(QMetaObject::normalizedSignature(signature).constData());
        return index >= 0 && T::staticMetaObject.method(index).methodType() == QMetaMethod::Slot;
    }

private:
    QThread *thread = nullptr;
    QPointer<T> object;
};
