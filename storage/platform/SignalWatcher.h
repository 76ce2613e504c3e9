#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

// Turns POSIX signals into a Qt signal in the thread that created the watcher.
// The handler only writes the signal number to a pipe (async-signal-safe);
// everything else happens when the event loop reads it. One watcher per process.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isValid() const { return notifier != nullptr; }

signals:
    void signalReceived(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
};
