#pragma once

#include "core/AccountRegistry.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <memory>

class InConnection;

// One relayer's events on their way to the station, by event id: which input
// waits for each result and what the account figures need of it. The
// relayer adds events in its thread; each output hands its results here in
// its own thread, so a result wakes only the input whose device waits for
// it, not every input and the relayer besides. One mutex guards everything;
// it is held while a receipt is posted to an input, so an input removed here
// is never posted to afterwards.
class DeliveryTracker
{
public:
    explicit DeliveryTracker(std::shared_ptr<AccountRegistry> registry);

    // `input` gets the receipts of the events tracked for `id` until it is removed.
    void addInput(int id, InConnection *input);
    // From now on results for the input's events only count in the figures.
    void removeInput(int id);
    void removeAllInputs();

    // An event that gets its result later through result().
    void track(quint64 eventId, int input, const QByteArray &account, qint64 heardMs,
               AccountRegistry::Generated generated = AccountRegistry::Generated::None);
    // The first result for an id counts, as it does for the device; later
    // ones are dropped. The waiting input gets its receipt posted.
    void result(quint64 eventId, bool delivered);

private:
    struct Tracked
    {
        int input = 0;
        QByteArray account;
        qint64 heardMs = 0;
        AccountRegistry::Generated generated = AccountRegistry::Generated::None;
    };
    static constexpr int maxTracked = 100000;

    void post(InConnection *input, quint64 eventId, bool delivered) const;

    const std::shared_ptr<AccountRegistry> registry;
    QMutex lock;
    QHash<quint64, Tracked> tracked;
    QHash<int, InConnection *> inputs;
    // The table was cleared once to stay bounded: a result it does not know
    // may still have a waiting device, so it goes to every input.
    bool forgotten = false;
};
