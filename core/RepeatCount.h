#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>

// Counts a line that would repeat (the same transport error every reconnect,
// the same unreplaced code in every event) so that it is written once and
// then only as a summary: at the 10th, 100th, 1,000th ... occurrence, each
// with the count and the time of the first. Used in one thread.
class RepeatCount
{
public:
    struct Tick
    {
        quint64 count = 0; // this one included
        bool say = false;  // the first, or a summary is due
        QDateTime first;   // UTC, from Clock
    };

    Tick add(const QByteArray &key);
    // The condition ended (the link is back, the table changed): the next
    // occurrence is a first one again.
    void clear() { counts.clear(); }

private:
    struct Entry
    {
        quint64 count = 0;
        quint64 next = 1;
        QDateTime first;
    };
    QHash<QByteArray, Entry> counts;
};
