/*
 * Keeps the receipt counts of one output. attemptSent and headAnswered count the head event's
 * receipts, and headDone or headStarts turn what is left into debt timed from the last attempt.
 * absorb then lets an arriving receipt pay that debt until it expires.
 */
#include "core/SurgardReceiptDebt.h"

void SurgardReceiptDebt::attemptSent()
{
    ++headUnanswered;
    lastAttempt.start();
}

bool SurgardReceiptDebt::headAnswered()
{
    if (headUnanswered == 0)
        return false;
    --headUnanswered;
    return true;
}

void SurgardReceiptDebt::headDone()
{
    if (headUnanswered == 0)
        return;
    owedEarlier += headUnanswered;
    headUnanswered = 0;
    // Older debts take the later deadline: in doubt, absorb and repeat.
    owedSince = lastAttempt;
}

void SurgardReceiptDebt::headStarts()
{
    if (owedEarlier > 0 && owedSince.elapsed() >= lifetimeMs)
        owedEarlier = 0;
    headDone();
}

void SurgardReceiptDebt::expectSpare()
{
    if (owedEarlier > 0 && owedSince.elapsed() >= lifetimeMs)
        owedEarlier = 0;
    ++owedEarlier;
    owedSince.start();
}

bool SurgardReceiptDebt::absorb()
{
    if (owedEarlier == 0)
        return false;
    // An expired debt is dropped here, so this receipt goes to the head instead.
    if (owedSince.elapsed() >= lifetimeMs) {
        owedEarlier = 0;
        return false;
    }
    --owedEarlier;
    return true;
}

void SurgardReceiptDebt::forget()
{
    headUnanswered = 0;
    owedEarlier = 0;
}
