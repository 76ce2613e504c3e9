#pragma once

// The rule of station link supervision, without sockets or timers: when an
// idle output sends a link check (Surgard heartbeat line, DC-09 NULL), what
// counts as the station's answer, and when the link counts as lost or back.
//
// Two states, independent of each other. pending: a check is on the wire and
// its answer awaited; nothing else goes to the station meanwhile, so a
// receipt is never taken for the wrong message. silent: a check went
// unanswered or was refused, and neither a check nor an event has been
// answered since; the output then counts as unable to deliver. A silent
// link is checked again.
//
// Plain data; used in the output's thread, which owns the timers.
class StationLinkCheck
{
public:
    // What the output does when its idle time is up.
    enum class IdleAction
    {
        Nothing,   // not connected, or a check is out: a connection begins the idle time anew
        WaitAgain, // the station has something else to answer first: idle time anew
        SendCheck, // send a check now and call checkSent()
    };
    // `connected`: the output runs and its link is up. `quiet`: no attempt is
    // in flight, no receipt is owed and no event is queued.
    IdleAction idleTimeUp(bool connected, bool quiet) const;
    void checkSent() { checkPending = true; }

    // How a DC-09 frame relates to a pending check.
    enum class Dc09Answer
    {
        None,          // not an answer to the check
        Ack,           // answered
        Nak,           // refused: the link counts as lost
        NotUnderstood, // DUH: the station is there, it only does not take the form
    };
    // `receiptVerdict` is Protocol_DC_09::parseReceipt's result for the frame.
    static Dc09Answer dc09Answer(int receiptVerdict);

    // What an answer, a time-out or an answered event did to the link.
    enum class Outcome
    {
        Ignored,   // no check was pending (a late time-out)
        Answered,  // the station answers, as it did before
        Regained,  // the station answers again after it fell silent
        Lost,      // the link just fell silent
        LostAgain, // a silent link's check failed again
    };
    // The station answered the pending check: positively (ACK, DUH) or with NAK.
    Outcome answered(bool positive);
    // The pending check's time is up without an answer.
    Outcome timedOut();
    // The station answered an event.
    Outcome eventAnswered();
    // The link dropped: a pending check gets no answer; the next link is checked anew.
    void linkDropped() { checkPending = false; }
    // The output stops: everything starts afresh.
    void reset();

    bool pending() const { return checkPending; }
    bool silent() const { return stationSilent; }

private:
    Outcome failed();

    bool checkPending = false;
    bool stationSilent = false;
};
