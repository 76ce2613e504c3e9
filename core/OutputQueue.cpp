#include "core/OutputQueue.h"

#include <QHash>
#include <QSet>
#include <cstring>
#include <tuple>

namespace {

QByteArray senderKey(const GeneralData &e)
{
    return QByteArray::number(e.input) + '|' + e.receiverText() + e.line + '|' + e.account;
}

} // namespace

bool OutputQueue::sameSender(const GeneralData &a, const GeneralData &b)
{
    return a.input == b.input && std::memcmp(a.receiver, b.receiver, sizeof a.receiver) == 0 &&
           a.line == b.line && a.account == b.account;
}

bool OutputQueue::sameEvent(const GeneralData &a, const GeneralData &b)
{
    return sameSender(a, b) && a.generated == b.generated && a.qualifier == b.qualifier &&
           std::memcmp(a.eventCode, b.eventCode, sizeof a.eventCode) == 0 &&
           std::memcmp(a.group, b.group, sizeof a.group) == 0 &&
           std::memcmp(a.zone, b.zone, sizeof a.zone) == 0;
}

int OutputQueue::mergeTarget(const GeneralData &event) const
{
    // Only the sender's last event: an older copy with something else of the
    // same sender behind it would be a new event, not a repetition.
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (sameSender(entries.at(i).event, event))
            return sameEvent(entries.at(i).event, event) && !entries.at(i).waited() ? i : -1;
    }
    return -1;
}

bool OutputQueue::add(const GeneralData &event, const Entry &entry)
{
    const int target = mergeTarget(event);
    if (target < 0) {
        entries.append(entry);
        entries.last().event = event;
        entries.last().serial = ++nextSerial;
        return false;
    }
    entries[target].event.eventId = event.eventId;
    return true;
}

bool OutputQueue::hasWaitedFrom(int input) const
{
    for (const Entry &e : entries) {
        if (e.event.input == input && e.waited())
            return true;
    }
    return false;
}

bool OutputQueue::admitsWhileUnconfirmed(const GeneralData &event) const
{
    return !hasWaitedFrom(event.input) || mergeTarget(event) >= 0;
}

int OutputQueue::unwaitedCount() const
{
    int n = 0;
    for (const Entry &e : entries)
        n += e.waited() ? 0 : 1;
    return n;
}

void OutputQueue::chooseHead(int lastServed)
{
    if (entries.size() < 2)
        return;
    QSet<QByteArray> waitedSenders;
    for (const Entry &e : qAsConst(entries)) {
        if (e.waited())
            waitedSenders.insert(senderKey(e.event));
    }
    QSet<QByteArray> seen;
    int best = -1;
    auto rank = [&](int i) {
        const GeneralData &e = entries.at(i).event;
        // Lower is better: waited-for senders first, then the inputs after `lastServed` in turn.
        const int unwaited = waitedSenders.contains(senderKey(e)) ? 0 : 1;
        const int wrapped = e.input > lastServed ? 0 : 1;
        return std::tuple(unwaited, wrapped, e.input);
    };
    for (int i = 0; i < entries.size(); ++i) {
        if (!seen.contains(senderKey(entries.at(i).event))) {
            seen.insert(senderKey(entries.at(i).event));
            // Strictly better only, so that the oldest wins a tie.
            if (best < 0 || rank(i) < rank(best))
                best = i;
        }
    }
    if (best > 0)
        entries.move(best, 0);
}

OutputQueue::Entry OutputQueue::takeFirst()
{
    served = entries.first().event.input;
    return entries.takeFirst();
}

QList<quint64> OutputQueue::forgetIds()
{
    QList<quint64> out;
    for (Entry &e : entries) {
        out += e.ids();
        e.event.eventId = 0;
    }
    return out;
}

QList<OutputQueue::Entry> OutputQueue::giveUpHead()
{
    QList<Entry> removed;
    if (entries.isEmpty())
        return removed;
    const int failed = entries.first().event.input;
    served = failed;
    removed << entries.takeFirst();
    QSet<int> kept;
    QList<Entry> rest;
    for (const Entry &e : qAsConst(entries)) {
        if (e.event.input != failed && e.waited() && !kept.contains(e.event.input)) {
            kept.insert(e.event.input);
            rest << e;
        } else {
            removed << e;
        }
    }
    entries = rest;
    return removed;
}
