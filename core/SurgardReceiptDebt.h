#pragma once

#include "core/Clock.h"

#include <QtGlobal>

// A Surgard receipt names no event, so an output matches receipts to its
// attempts by counting. Every attempt owes one receipt. Receipts still owed
// when the head event is done (the station answered a repeat, or was late)
// would otherwise be taken for the next event's receipt: they become a debt
// that later receipts pay first, for three times the longest wait for one
// event after the last attempt that owes them. Absorbing too many makes the
// output repeat (a duplicate at the station); crediting one to the wrong
// event would answer a device for an alarm that was lost, so in doubt a
// receipt pays the debt.
//
// Plain data on the monotonic clock (Clock::steadyMs); used in the output's thread.
class SurgardReceiptDebt
{
public:
    // The longest wait for one event (attempts × wait per attempt); debts
    // last three times as long.
    void setLongestWait(qint64 ms) { lifetimeMs = 3 * ms; }

    // An attempt for the head event left.
    void attemptSent();
    // A receipt answered the head, or came while nothing was outstanding
    // (most likely the late answer to an attempt of an event that is done).
    // False when no attempt of the head owed it: the station answered
    // something twice.
    bool headAnswered();
    // The head is done: the receipts it still owes become debt, which lasts
    // from its last attempt on.
    void headDone();
    // The first attempt for a new head starts: receipts its predecessors
    // still owe become debt, and a debt past its lifetime is forgotten.
    void headStarts();
    // One more receipt is owed from now on: the station answered something
    // twice, and the link it may do so again on cannot be replaced.
    void expectSpare();
    // True when a receipt that just came pays the debt instead of answering
    // the head; the caller gives the head one more attempt, as the receipt
    // may have been its own.
    bool absorb();
    // Receipts owed at all, by the head or by earlier events.
    bool owesAny() const { return headUnanswered > 0 || owedEarlier > 0; }
    // Receipts still expected now: owed by the head, or by earlier events
    // within the debt's lifetime.
    bool owesNow() const
    {
        // The head's share too lasts no longer than a debt: an event whose
        // last receipt never came must not keep the link unchecked for good.
        return (headUnanswered > 0 && lastAttempt.elapsed() < lifetimeMs) ||
               (owedEarlier > 0 && owedSince.elapsed() < lifetimeMs);
    }
    // The link they could come on is gone.
    void forget();

    quint32 owedByHead() const { return headUnanswered; }
    quint32 owedByEarlier() const { return owedEarlier; }

private:
    qint64 lifetimeMs = 0;
    quint32 headUnanswered = 0; // attempts for the current head without a receipt yet
    quint32 owedEarlier = 0;    // receipts owed to attempts of events already done
    Clock::Stopwatch lastAttempt;
    Clock::Stopwatch owedSince; // last attempt of those events
};
