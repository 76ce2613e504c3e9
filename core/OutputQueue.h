#pragma once

#include "core/GeneralData.h"

#include <QList>

// The events an output still has to send, oldest first, and the rules for
// which goes next. Plain data: the owner locks it and owns the thread.
//
// A sender is one input together with the identity the event carries
// (receiver, line, account). A sender's events reach the station in the
// order they came: only the oldest queued event of a sender can go next, and
// nothing is ever replaced by a different event, since the station must end
// in the state the device sent last (an alarm and then its restore).
//
// An event identical to its sender's last queued one, which was answered NAK
// already (the station could not be reached), is that device sending it
// again: it takes over the queued copy, even one in flight, and so reaches
// the station once. A repetition of a copy whose device still waits is
// queued as an event of its own: every ACK stands for a copy the station got.
//
// What goes next: first the senders whose device still waits for one of
// their events, then those nobody waits for any more (answered NAK while the
// station could not be reached, kept to be sent later); within each, the
// inputs in turn after the input served last, so that a busy input holds
// back each other input by one event at most.
class OutputQueue
{
public:
    struct Entry
    {
        GeneralData event;
        // DC-09 sequence number, 1 to 9999; 0 for other protocols.
        quint16 sequence = 0;
        // Tells entries apart whatever their ids; given by the queue.
        quint64 serial = 0;

        // A device still waits for the result of this entry.
        bool waited() const { return event.eventId != 0; }
        QList<quint64> ids() const { return waited() ? QList<quint64>{event.eventId} : QList<quint64>{}; }
    };

    static bool sameSender(const GeneralData &a, const GeneralData &b);
    // Same sender and the same event (qualifier, code, group, zone).
    static bool sameEvent(const GeneralData &a, const GeneralData &b);

    bool isEmpty() const { return entries.isEmpty(); }
    int size() const { return entries.size(); }
    const Entry &first() const { return entries.first(); }
    const Entry &at(int i) const { return entries.at(i); }

    // The index of the answered copy a repetition would take over, or -1.
    int mergeTarget(const GeneralData &event) const;
    // Lets `event` take over its answered queued copy (returns true), or
    // appends `entry` made from it (returns false).
    bool add(const GeneralData &event, const Entry &entry);
    // Whether an input has an event queued whose device waits for it.
    bool hasWaitedFrom(int input) const;
    // While the station has confirmed nothing since a give-up, each input
    // may have one event queued that its device waits for; a repetition of
    // a refused queued event is taken as well.
    bool admitsWhileUnconfirmed(const GeneralData &event) const;
    // Entries nobody waits for.
    int unwaitedCount() const;

    // Brings the entry that should go next to the front; `lastServed` is
    // the input whose event went (or failed) last. Only while nothing is in flight.
    void chooseHead(int lastServed);
    // The same after the input whose event was taken or given up last.
    void chooseHead() { chooseHead(served); }
    // The input whose event was taken or given up last; -1 before any.
    int lastServed() const { return served; }
    Entry takeFirst();
    // Forgets every id (their results are given now) and returns them; the events stay.
    QList<quint64> forgetIds();
    // The head failed: removes it and every other entry except the oldest
    // waited-for entry of each other input, which stay to try the station in
    // turn. Returns the removed entries.
    QList<Entry> giveUpHead();

private:
    QList<Entry> entries;
    quint64 nextSerial = 0;
    int served = -1;
};
