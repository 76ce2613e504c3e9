/*
 * Keeps, under one mutex, a hash of entries keyed by input and account, plus a list of the same
 * keys ordered by last heard, so the least recently heard can be dropped once maxAccounts is
 * reached. heardEvent and heardLinkTest move an entry to the list's end and may hand back a
 * restore to send first. due() turns supervised accounts silent after their time and returns
 * trouble events, or refused ones again after the retry delay. generatedResult clears or
 * reschedules the pending event, and restore() rebuilds saved entries by mapping wall-clock age
 * onto the monotonic clock.
 */
#include "core/AccountRegistry.h"

#include <QMutexLocker>
#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> unitMs{1000};
} // namespace

void AccountRegistry::setSupervisionUnit(int ms)
{
    // Clamped to at least 1, so a positive supervision time never becomes a zero-length window.
    unitMs.store(std::max(1, ms));
}

int AccountRegistry::supervisionUnit()
{
    return unitMs.load();
}

QByteArray AccountRegistry::keyOf(int input, const QByteArray &account)
{
    // The separator keeps input 1 with account "23" apart from input 12 with account "3": the keys
    // are "1|23" and "12|3".
    return QByteArray::number(input) + '|' + account;
}

qint64 AccountRegistry::supervisionMs(int seconds)
{
    // Widened before multiplying: maxSupervision 90000 at the default unit 1000 gives 90,000,000
    // ms.
    return qint64(seconds) * unitMs.load();
}

void AccountRegistry::setSupervision(int input, int seconds)
{
    QMutexLocker locker(&lock);
    // Zero or negative removes the input, so supervises() and due() treat it as unsupervised.
    if (seconds > 0)
        supervisionSecs.insert(input, seconds);
    else
        supervisionSecs.remove(input);
}

bool AccountRegistry::supervises() const
{
    QMutexLocker locker(&lock);
    return !supervisionSecs.isEmpty();
}

void AccountRegistry::removeInput(int input)
{
    QMutexLocker locker(&lock);
    supervisionSecs.remove(input);
    // Each erased entry's key is also unlinked from heardOrder through its stored iterator,
    // keeping list and hash in step; erase returns the next iterator.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->input == input) {
            heardOrder.erase(it->order);
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

GeneralData AccountRegistry::generatedEvent(const Entry &entry, char qualifier) const
{
    GeneralData event;
    // The sender's receiver and line, so the station files it with the account's own events.
    if (entry.hasEvent) {
        std::copy(std::begin(entry.lastEvent.receiver), std::end(entry.lastEvent.receiver), event.receiver);
        event.line = entry.lastEvent.line;
    }
    event.account = entry.account;
    event.qualifier = qualifier;
    // Trouble and restore share this code and differ only in the qualifier, '1' or '3'.
    event.setEventCode(QByteArray(troubleCode));
    event.setGroup(QByteArrayLiteral("00"));
    event.setZone(QByteArrayLiteral("000"));
    event.input = entry.input;
    event.generated = true;
    return event;
}

AccountRegistry::Entry &AccountRegistry::touch(int input, const QByteArray &account, qint64 steadyMs,
                                               const QDateTime &utc, Heard *heard)
{
    const QByteArray key = keyOf(input, account);
    auto it = entries.find(key);
    if (it == entries.end()) {
        // A device inventing accounts must not grow memory without end.
        while (entries.size() >= maxAccounts && !heardOrder.empty()) {
            entries.remove(heardOrder.front());
            heardOrder.pop_front();
            if (!evicted) {
                evicted = true;
                heard->firstEviction = true;
            }
        }
        Entry entry;
        entry.input = input;
        entry.account = account;
        entry.firstHeard = utc;
        it = entries.insert(key, entry);
        // The stored list iterator lets later touches move the key in constant time.
        it->order = heardOrder.insert(heardOrder.end(), key);
    } else {
        // splice relinks the existing node at the end, so the iterator kept in order stays valid.
        heardOrder.splice(heardOrder.end(), heardOrder, it->order);
    }
    it->lastHeard = utc;
    it->lastHeardMs = steadyMs;
    return *it;
}

void AccountRegistry::takeRestore(Entry &entry, Heard *heard)
{
    // A restore counts as refused when it is still pending but no longer in flight, because
    // generatedResult cleared inFlight; a restore still in flight produces nothing new.
    const bool refusedRestore = entry.pending == Generated::Restore && !entry.inFlight;
    if (!entry.silent && !refusedRestore)
        return;
    // A restore the station refused goes again ahead of the account's next
    // event, so the station never sees the event before the restore.
    Due due;
    due.kind = Generated::Restore;
    due.retry = refusedRestore;
    due.silentSince = entry.silentSince;
    due.event = generatedEvent(entry, '3');
    entry.silent = false;
    entry.pending = Generated::Restore;
    entry.inFlight = true;
    heard->restore = due;
}

AccountRegistry::Heard AccountRegistry::heardEvent(int input, const GeneralData &event, qint64 steadyMs,
                                                   const QDateTime &utc)
{
    QMutexLocker locker(&lock);
    Heard heard;
    Entry &entry = touch(input, event.account, steadyMs, utc, &heard);
    ++entry.events;
    // Group and zone of the restore follow the trouble event's, which came from the last event.
    takeRestore(entry, &heard);
    // Set after takeRestore, so the restore carries the previous event's receiver and line, as the
    // trouble event did.
    entry.hasEvent = true;
    entry.lastEvent = event;
    entry.lastEvent.eventId = 0;
    return heard;
}

AccountRegistry::Heard AccountRegistry::heardLinkTest(int input, const QByteArray &account, qint64 steadyMs,
                                                      const QDateTime &utc)
{
    QMutexLocker locker(&lock);
    Heard heard;
    Entry &entry = touch(input, account, steadyMs, utc, &heard);
    ++entry.linkTests;
    takeRestore(entry, &heard);
    return heard;
}

void AccountRegistry::deviceResult(int input, const QByteArray &account, bool delivered, qint64 heardMs,
                                   qint64 steadyMs)
{
    QMutexLocker locker(&lock);
    auto it = entries.find(keyOf(input, account));
    if (it == entries.end())
        return;
    if (delivered) {
        ++it->acknowledged;
        // The relay time is the span from hearing to delivery on the monotonic clock: heard at
        // 5000 and delivered at 5250 adds 250 ms.
        it->relay.add(steadyMs - heardMs, steadyMs);
    } else {
        ++it->refused;
    }
}

void AccountRegistry::generatedResult(int input, const QByteArray &account, Generated kind, bool delivered,
                                      qint64 steadyMs)
{
    {
        QMutexLocker locker(&lock);
        auto it = entries.find(keyOf(input, account));
        // A result for an event that has been overtaken (a trouble event's,
        // after the restore went) changes nothing.
        if (it == entries.end() || it->pending != kind)
            return;
        it->inFlight = false;
        if (!delivered) {
            // pending is kept, so due() resends after the delay, e.g. 30 × 1000 = 30000 ms later,
            // or takeRestore resends a refused restore sooner if the account is heard.
            it->retryAtMs = steadyMs + supervisionMs(retrySeconds);
            return;
        }
        it->pending = Generated::None;
    }
    // Called after the locked block ends, so a handler that calls back into the registry does not
    // wait on the lock held above.
    if (confirmed)
        confirmed();
}

void AccountRegistry::setConfirmationHandler(std::function<void()> handler)
{
    confirmed = std::move(handler);
}

QVector<AccountRegistry::Due> AccountRegistry::due(qint64 steadyMs)
{
    QMutexLocker locker(&lock);
    QVector<Due> out;
    if (supervisionSecs.isEmpty())
        return out;
    for (Entry &entry : entries) {
        const int seconds = supervisionSecs.value(entry.input);
        if (seconds <= 0)
            continue;
        // With supervision 60 and unit 1000, an account last heard at 10,000 ms turns silent at
        // the first call with steadyMs of 70,000 or more; once silent, no new trouble is made
        // until it is heard again.
        if (!entry.silent && steadyMs - entry.lastHeardMs >= supervisionMs(seconds)) {
            entry.silent = true;
            entry.silentSince = entry.lastHeard;
            entry.pending = Generated::Trouble;
            entry.inFlight = true;
            Due d;
            d.kind = Generated::Trouble;
            d.silentSince = entry.silentSince;
            d.event = generatedEvent(entry, '1');
            out.append(d);
        } else if (entry.pending != Generated::None && !entry.inFlight && steadyMs >= entry.retryAtMs) {
            entry.inFlight = true;
            Due d;
            d.kind = entry.pending;
            d.retry = true;
            d.silentSince = entry.silentSince;
            d.event = generatedEvent(entry, entry.pending == Generated::Trouble ? '1' : '3');
            out.append(d);
        }
    }
    return out;
}

QVector<AccountRegistry::Account> AccountRegistry::snapshot(qint64 steadyMs) const
{
    QMutexLocker locker(&lock);
    QVector<Account> out;
    out.reserve(entries.size());
    for (const Entry &e : entries) {
        Account a;
        a.input = e.input;
        a.account = e.account;
        a.firstHeard = e.firstHeard;
        a.lastHeard = e.lastHeard;
        a.hasEvent = e.hasEvent;
        a.lastEvent = e.lastEvent;
        a.events = e.events;
        a.linkTests = e.linkTests;
        a.acknowledged = e.acknowledged;
        a.refused = e.refused;
        a.sinceStart = e.relay.sinceStart();
        a.lastHour = e.relay.lastHour(steadyMs);
        a.supervision = supervisionSecs.value(e.input);
        a.silent = e.silent;
        a.silentSince = e.silentSince;
        a.pending = e.pending;
        out.append(a);
    }
    // QHash order is arbitrary, so the list is sorted by input, then account.
    std::sort(out.begin(), out.end(), [](const Account &a, const Account &b) {
        return a.input != b.input ? a.input < b.input : a.account < b.account;
    });
    return out;
}

int AccountRegistry::size() const
{
    QMutexLocker locker(&lock);
    return entries.size();
}

int AccountRegistry::silentCount() const
{
    QMutexLocker locker(&lock);
    int n = 0;
    for (const Entry &e : entries)
        n += e.silent ? 1 : 0;
    return n;
}

void AccountRegistry::restore(const QVector<Account> &accounts, qint64 steadyMs, const QDateTime &utc)
{
    QMutexLocker locker(&lock);
    for (const Account &s : accounts) {
        // Entries without an account or a valid last-heard time are skipped, and nothing more is
        // added once the limit is reached.
        if (s.account.isEmpty() || !s.lastHeard.isValid() || entries.size() >= maxAccounts)
            continue;
        const QByteArray key = keyOf(s.input, s.account);
        if (entries.contains(key))
            continue; // heard since the start: that is newer
        Entry entry;
        entry.input = s.input;
        entry.account = s.account;
        entry.firstHeard = s.firstHeard.isValid() ? s.firstHeard : s.lastHeard;
        entry.lastHeard = s.lastHeard;
        // Only the wall clock spans a restart. Bounded both ways: a clock set
        // back reads as "just heard", one set forward as at most one
        // supervision time (so the account is checked at once, not sooner).
        const qint64 wallMs = std::max<qint64>(0, s.lastHeard.msecsTo(utc));
        const qint64 maxMs = supervisionMs(maxSupervision);
        // Unit 1000 and saved 120 s ago gives steadyMs − 120000; saved two days ago, 172,800,000
        // ms is capped at 90,000,000, so the next due() checks it. A shorter unit scales the real
        // age down in proportion.
        entry.lastHeardMs = steadyMs - std::min(maxMs, wallMs * unitMs.load() / 1000);
        entry.hasEvent = s.hasEvent;
        entry.lastEvent = s.lastEvent;
        entry.silent = s.silent;
        entry.silentSince = s.silentSince;
        entry.pending = s.pending;
        // Not in flight and due now, so a restored pending event is sent at the next due() call.
        entry.retryAtMs = steadyMs;
        auto it = entries.insert(key, entry);
        it->order = heardOrder.insert(heardOrder.end(), key);
    }
    // The order of the list follows last heard.
    heardOrder.sort([this](const QByteArray &a, const QByteArray &b) {
        // std::list::sort relinks nodes rather than copying them, so every entry's order iterator
        // still points to its own key.
        return entries.constFind(a)->lastHeardMs < entries.constFind(b)->lastHeardMs;
    });
}
