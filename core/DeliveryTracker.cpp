/*
 * Keeps a table from event id to the input, account, hearing time and kind of each event the
 * relayer forwards, and turns each output's result into account figures plus a queued receipt for
 * the waiting input. track() must come before result() for the same id. Inputs are registered and
 * removed under the same mutex as the table.
 */
#include "core/DeliveryTracker.h"

#include "core/Clock.h"
#include "core/InConnection.h"

#include <QMutexLocker>

DeliveryTracker::DeliveryTracker(std::shared_ptr<AccountRegistry> registry) : registry(std::move(registry))
{
}

void DeliveryTracker::addInput(int id, InConnection *input)
{
    QMutexLocker locker(&lock);
    inputs.insert(id, input);
}

void DeliveryTracker::removeInput(int id)
{
    QMutexLocker locker(&lock);
    inputs.remove(id);
}

void DeliveryTracker::removeAllInputs()
{
    QMutexLocker locker(&lock);
    inputs.clear();
}

void DeliveryTracker::track(quint64 eventId, int input, const QByteArray &account, qint64 heardMs,
                            AccountRegistry::Generated generated)
{
    QMutexLocker locker(&lock);
    // At maxTracked entries the whole table is dropped rather than one entry. forgotten stays set
    // for the rest of the tracker's life, so from then on every unknown id is broadcast.
    if (tracked.size() >= maxTracked) {
        // Only figures are lost; every device still gets its answer.
        tracked.clear();
        forgotten = true;
    }
    tracked.insert(eventId, {input, account, heardMs, generated});
}

void DeliveryTracker::result(quint64 eventId, bool delivered)
{
    QMutexLocker locker(&lock);
    const auto it = tracked.constFind(eventId);
    if (it == tracked.constEnd()) {
        // Without forgotten, an unknown id (such as a second result for the same id) is simply
        // dropped. With it, each registered input gets the result and looks the id up among its
        // own receipts.
        if (forgotten)
            for (InConnection *input : qAsConst(inputs))
                post(input, eventId, delivered);
        return;
    }
    // Copied before erasing, since the iterator is invalid afterwards. Erasing makes any later
    // result for this id unknown.
    const Tracked t = it.value();
    tracked.erase(it);
    const qint64 now = Clock::steadyMs();
    if (t.generated != AccountRegistry::Generated::None) {
        registry->generatedResult(t.input, t.account, t.generated, delivered, now);
        return; // no device waits for a generated event
    }
    registry->deviceResult(t.input, t.account, delivered, t.heardMs, now);
    // value() yields nullptr for a removed input, so the figures still count but no receipt is
    // posted.
    if (InConnection *input = inputs.value(t.input))
        post(input, eventId, delivered);
}

void DeliveryTracker::post(InConnection *input, quint64 eventId, bool delivered) const
{
    // Queued, so the call runs later in the input's own thread through its event loop rather than
    // in the output's thread.
    QMetaObject::invokeMethod(
        input, [input, eventId, delivered] { input->deliveryResultSlot(eventId, delivered); },
        Qt::QueuedConnection);
}
