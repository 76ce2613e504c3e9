#pragma once

#include "core/PendingReceipt.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <deque>

// The encrypted DC-09 messages an input has taken, by a digest of their exact
// bytes, for as long as their time stamp could still pass the input's window.
// An exact repeat (the device did not hear our receipt, or someone replays
// the frame) must not reach the station twice, and its device must get the
// first copy's true result: ACK again once that copy was delivered, the
// result itself while it is still open. A copy that was not delivered is
// forgotten, so the device's retry goes out like a new message.
// Used only in its input's thread.
class ReplayGuard
{
public:
    // More than an input admits in a window (100 messages a second).
    static constexpr int maxEntries = 8192;

    enum class Seen
    {
        New,       // not taken before (or forgotten): forward it
        Open,      // the first copy waits for its result: hold this one
        Delivered, // the first copy reached the station: ACK, do not forward
    };

    // How long a message is kept: the whole window, since a time stamp may lie
    // `afterSecs` ahead when taken and pass until `beforeSecs` behind.
    void setWindow(int beforeSecs, int afterSecs) { keepSecs = qint64(beforeSecs) + afterSecs + 1; }

    static QByteArray digest(const QByteArray &frame);

    Seen find(const QByteArray &digest);
    // The message went on as event `eventId`.
    void taken(const QByteArray &digest, quint64 eventId);
    // A repeat of an open message, answered with its result.
    void hold(const QByteArray &digest, const PendingReceipt &receipt);
    // The result of event `eventId`; returns the repeats that wait for it.
    QList<PendingReceipt> decided(quint64 eventId, bool delivered);
    // The device's link ended: nobody waits for the held repeats any more.
    // The messages stay known, so a copy sent again on a new link is not
    // forwarded a second time.
    void linkEnded();
    void clear();

private:
    struct Entry
    {
        quint64 eventId = 0;
        bool delivered = false;
        qint64 expiresAt = 0; // UTC seconds (Clock)
        QList<PendingReceipt> repeats;
    };
    void expire();
    void forget(const QByteArray &digest);

    qint64 keepSecs = 61;
    QHash<QByteArray, Entry> entries;
    QHash<quint64, QByteArray> byEvent; // open entries only
    std::deque<QByteArray> order;       // oldest first; may name forgotten entries
};
