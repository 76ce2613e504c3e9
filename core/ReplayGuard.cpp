/*
 * Tracks taken frames by digest in entries. byEvent maps open events back to their digests, and
 * order lists digests oldest first for expiry. find expires before it looks; taken adds a digest
 * and then trims. decided either marks an entry delivered or drops it, and hands back the repeats
 * held for it.
 */
#include "core/ReplayGuard.h"

#include "core/Clock.h"

#include <QCryptographicHash>

QByteArray ReplayGuard::digest(const QByteArray &frame)
{
    return QCryptographicHash::hash(frame, QCryptographicHash::Sha256);
}

void ReplayGuard::expire()
{
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    while (!order.empty()) {
        const auto entry = entries.constFind(order.front());
        // Stops at the oldest live entry only when the count is within maxEntries. An entry beyond
        // the cap goes even if it has not expired, and names already forgotten are simply popped.
        if (entry != entries.constEnd() && entry->expiresAt > now && entries.size() <= maxEntries)
            break;
        if (entry != entries.constEnd())
            forget(order.front());
        order.pop_front();
    }
}

void ReplayGuard::forget(const QByteArray &digest)
{
    const auto entry = entries.constFind(digest);
    if (entry == entries.constEnd())
        return;
    if (!entry->delivered)
        byEvent.remove(entry->eventId);
    entries.erase(entry);
}

ReplayGuard::Seen ReplayGuard::find(const QByteArray &digest)
{
    expire();
    const auto entry = entries.constFind(digest);
    if (entry == entries.constEnd())
        return Seen::New;
    return entry->delivered ? Seen::Delivered : Seen::Open;
}

void ReplayGuard::taken(const QByteArray &digest, quint64 eventId)
{
    // Drops any earlier entry for the same digest, together with its link in byEvent.
    forget(digest);
    Entry e;
    e.eventId = eventId;
    e.expiresAt = Clock::nowUtc().toSecsSinceEpoch() + keepSecs;
    entries.insert(digest, e);
    byEvent.insert(eventId, digest);
    order.push_back(digest);
    expire(); // keeps the count bounded
}

void ReplayGuard::hold(const QByteArray &digest, const PendingReceipt &receipt)
{
    const auto entry = entries.find(digest);
    if (entry != entries.end() && !entry->delivered)
        entry->repeats.append(receipt);
}

QList<PendingReceipt> ReplayGuard::decided(quint64 eventId, bool delivered)
{
    const auto found = byEvent.constFind(eventId);
    if (found == byEvent.constEnd())
        return {};
    const QByteArray digest = found.value();
    byEvent.erase(found);
    const auto entry = entries.find(digest);
    if (entry == entries.end())
        return {};
    QList<PendingReceipt> repeats;
    repeats.swap(entry->repeats);
    // A delivered entry stays, so later repeats get ACK. An undelivered one is erased, so the
    // device's retry is found as New.
    if (delivered)
        entry->delivered = true;
    else
        entries.erase(entry);
    return repeats;
}

void ReplayGuard::linkEnded()
{
    // Only the held receipts go; the digests stay known.
    for (Entry &entry : entries)
        entry.repeats.clear();
}

void ReplayGuard::clear()
{
    entries.clear();
    byEvent.clear();
    order.clear();
}
