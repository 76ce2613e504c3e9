#include "core/SurgardReceiptDebt.h"

void SurgardReceiptDebt::attemptSent()
{
    ++headUnanswered;
    lastAttempt.start();
}

void SurgardReceiptDebt::headAnswered()
{
    if (headUnanswered > 0)
        --headUnanswered;
}

void SurgardReceiptDebt::headStarts()
{
    if (owedEarlier > 0 && owedSince.elapsed() >= lifetimeMs)
        owedEarlier = 0;
    if (headUnanswered == 0)
        return;
    owedEarlier += headUnanswered;
    headUnanswered = 0;
    // Older debts take the later deadline: in doubt, absorb and repeat.
    owedSince = lastAttempt;
}

bool SurgardReceiptDebt::absorb()
{
    if (owedEarlier == 0)
        return false;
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
