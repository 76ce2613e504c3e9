#include "core/OutputQueue.h"

#include <QHash>
#include <QSet>
#include <cstring>
#include <tuple>

namespace {

// A sender as a hash key; the account's bytes are shared, not copied.
struct SenderKey
{
    int input;
    char receiver[2];
    char line;
    QByteArray account;

    explicit SenderKey(const GeneralData &e)
        : input(e.input), receiver{e.receiver[0], e.receiver[1]}, line(e.line), account(e.account)
    {
    }
    // The account on its input, whatever receiver and line: a generated
    // event may carry others than the device's (none heard before it).
    static SenderKey ofAccount(const GeneralData &e)
    {
        SenderKey k(e);
        k.receiver[0] = k.receiver[1] = k.line = 0;
        return k;
    }
    bool operator==(const SenderKey &o) const
    {
        return input == o.input && receiver[0] == o.receiver[0] && receiver[1] == o.receiver[1] &&
               line == o.line && account == o.account;
    }
};

uint qHash(const SenderKey &k, uint seed = 0)
{
    return qHash(k.account, seed) ^ uint(k.input) ^ (uint(uchar(k.receiver[0])) << 8) ^
           (uint(uchar(k.receiver[1])) << 16) ^ (uint(uchar(k.line)) << 24);
}

// Lower goes first: a device waits; device events nobody waits for; generated events alone.
enum SenderClass
{
    DeviceWaits = 0,
    DeviceAnswered = 1,
    GeneratedOnly = 2,
};

SenderClass classOf(const OutputQueue::Entry &e)
{
    return e.waited() ? DeviceWaits : e.event.generated ? GeneratedOnly : DeviceAnswered;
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
    // Generated events are each sent as they are: the relayer learns their fate by their own id.
    if (event.generated)
        return -1;
    // Only the sender's last device event: an older copy with another event
    // of the same device behind it would be a new event, not a repetition.
    for (int i = entries.size() - 1; i >= 0; --i) {
        const GeneralData &queued = entries.at(i).event;
        if (!queued.generated && sameSender(queued, event))
            return sameEvent(queued, event) && !entries.at(i).waited() ? i : -1;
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
    if (event.generated) {
        for (const Entry &e : entries) {
            if (e.event.input == event.input && e.event.generated && e.event.eventId != 0)
                return false;
        }
        return true;
    }
    return !hasWaitedFrom(event.input) || mergeTarget(event) >= 0;
}

int OutputQueue::unwaitedCount() const
{
    int n = 0;
    for (const Entry &e : entries)
        n += classOf(e) == DeviceAnswered ? 1 : 0;
    return n;
}

bool OutputQueue::chooseHead(int lastServed)
{
    if (entries.isEmpty())
        return true;
    // The class of the senders that have device events, and of their
    // accounts (a generated event ranks with its account's device events);
    // every other sender has generated events alone. Few as a rule, so
    // thousands of generated events cost one pass and no look-up each.
    QHash<SenderKey, SenderClass> deviceSenders;
    QHash<SenderKey, SenderClass> deviceAccounts;
    const auto lower = [](QHash<SenderKey, SenderClass> &classes, const SenderKey &key, SenderClass c) {
        auto it = classes.find(key);
        if (it == classes.end())
            classes.insert(key, c);
        else if (c < *it)
            *it = c;
    };
    for (const Entry &e : qAsConst(entries)) {
        if (e.event.generated)
            continue;
        lower(deviceSenders, SenderKey(e.event), classOf(e));
        lower(deviceAccounts, SenderKey::ofAccount(e.event), classOf(e));
    }
    // All events of a sender share its rank, so the first entry of the best
    // rank is its sender's oldest, as the order of a sender's events asks;
    // a restore queued before its account's event goes first as well.
    int best = -1;
    std::tuple<int, int, int> bestRank;
    for (int i = 0; i < entries.size(); ++i) {
        const GeneralData &e = entries.at(i).event;
        SenderClass c = classOf(entries.at(i));
        if (c == GeneratedOnly && !deviceAccounts.isEmpty())
            c = std::min(c, deviceAccounts.value(SenderKey::ofAccount(e), GeneratedOnly));
        else if (c == DeviceAnswered)
            c = std::min(c, deviceSenders.value(SenderKey(e), GeneratedOnly));
        // The inputs after `lastServed` in turn.
        const std::tuple<int, int, int> rank(c, e.input > lastServed ? 0 : 1, e.input);
        // Strictly better only, so that the oldest wins a tie.
        if (best < 0 || rank < bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    const bool generatedOnly = std::get<0>(bestRank) == GeneratedOnly;
    if (generatedOnly && generatedSlot) {
        generatedSlot = false;
        return false;
    }
    generatedSlot = generatedOnly;
    if (best > 0)
        entries.move(best, 0);
    return true;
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
        if (!e.waited())
            continue;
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
    // The oldest waited-for entry of each other input stays...
    QHash<int, int> keptAt; // input -> index
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries.at(i);
        if (e.event.input != failed && e.waited() && !keptAt.contains(e.event.input))
            keptAt.insert(e.event.input, i);
    }
    // ... and with it the generated events its sender has before it (a
    // restore goes ahead of the event that ended the silence).
    QSet<int> kept;
    for (const int at : qAsConst(keptAt)) {
        kept.insert(at);
        for (int i = 0; i < at; ++i) {
            const GeneralData &e = entries.at(i).event;
            if (e.generated && e.input == entries.at(at).event.input &&
                e.account == entries.at(at).event.account)
                kept.insert(i);
        }
    }
    QList<Entry> rest;
    for (int i = 0; i < entries.size(); ++i)
        (kept.contains(i) ? rest : removed) << entries.at(i);
    entries = rest;
    return removed;
}
