/*
 * Counts each key and flags its first occurrence, then the 10th, 100th and 1,000th, as next goes
 * 1, 10, 100, keeping the first occurrence's UTC time.
 */
#include "core/RepeatCount.h"

#include "core/Clock.h"

RepeatCount::Tick RepeatCount::add(const QByteArray &key)
{
    Entry &entry = counts[key];
    if (entry.count == 0)
        entry.first = Clock::nowUtc();
    ++entry.count;
    Tick tick;
    tick.count = entry.count;
    tick.first = entry.first;
    if (entry.count == entry.next) {
        tick.say = true;
        entry.next = entry.next == 1 ? 10 : entry.next * 10;
    }
    return tick;
}
