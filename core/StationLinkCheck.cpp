/*
 * Applies the link-supervision rule. idleTimeUp decides whether a check goes out, and dc09Answer
 * maps a DC-09 receipt verdict. answered, timedOut and eventAnswered move the pending and silent
 * flags. A NAK and a time-out both go through failed, so only the first failure after an answer
 * reports Lost and later ones report LostAgain.
 */
#include "core/StationLinkCheck.h"

#include "protocol/Protocol_DC_09.h"

StationLinkCheck::IdleAction StationLinkCheck::idleTimeUp(bool connected, bool quiet) const
{
    if (!connected || checkPending)
        return IdleAction::Nothing;
    // An attempt in flight or receipts still owed would make the station's
    // answer ambiguous, and queued events go out at once anyway.
    return quiet ? IdleAction::SendCheck : IdleAction::WaitAgain;
}

StationLinkCheck::Dc09Answer StationLinkCheck::dc09Answer(int receiptVerdict)
{
    switch (receiptVerdict) {
    case Protocol_DC_09::ReceiptAck:
        return Dc09Answer::Ack;
    case Protocol_DC_09::ReceiptNak:
        return Dc09Answer::Nak;
    case Protocol_DC_09::ReceiptDuh:
        return Dc09Answer::NotUnderstood;
    default:
        return Dc09Answer::None;
    }
}

StationLinkCheck::Outcome StationLinkCheck::answered(bool positive)
{
    checkPending = false;
    return positive ? eventAnswered() : failed();
}

StationLinkCheck::Outcome StationLinkCheck::timedOut()
{
    // A time-out that comes after the answer, after linkDropped or after reset finds nothing
    // pending and changes no state.
    if (!checkPending)
        return Outcome::Ignored;
    checkPending = false;
    return failed();
}

StationLinkCheck::Outcome StationLinkCheck::eventAnswered()
{
    if (!stationSilent)
        return Outcome::Answered;
    stationSilent = false;
    return Outcome::Regained;
}

void StationLinkCheck::reset()
{
    checkPending = false;
    stationSilent = false;
}

StationLinkCheck::Outcome StationLinkCheck::failed()
{
    if (stationSilent)
        return Outcome::LostAgain;
    stationSilent = true;
    return Outcome::Lost;
}
