/*
 * Drives a single StationLinkCheck with a small script language in which each word calls one
 * method. Words whose method returns an IdleAction or Outcome add its name to a list, and that
 * list must equal the row's decisions. The final silent() must match the row, and a script ending
 * in "sent" must also leave a check pending. A second table maps DC-09 receipt verdicts to
 * Dc09Answer values.
 */
#include "core/StationLinkCheck.h"
#include "protocol/Protocol_DC_09.h"

#include <QtTest>

// The station link rule without an output: a script of steps, each written
// down as what the rule decided.
// Steps and what they write:
//   "idle"  idle time up on a quiet connected output  -> send / wait / nothing
//   "busy"  idle time up while the station owes an answer -> send / wait / nothing
//   "down"  idle time up while the link is down       -> send / wait / nothing
//   "sent"  the check goes out                         -> (nothing)
//   "ack" / "nak" the station answers the check       -> an outcome
//   "late"  the check's time is up                     -> an outcome
//   "event" the station answers an event               -> an outcome
//   "drop"  the link drops; "stop" the output stops   -> (nothing)
// Outcomes: ignored, answered, regained, lost, again (lost again).
class tst_StationLinkCheck : public QObject
{
    Q_OBJECT
private slots:
    void followsTheScript_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("decisions");
        QTest::addColumn<bool>("silent");

        QTest::newRow("a quiet output is checked") << "idle"
                                                   << "send" << false;
        QTest::newRow("a busy output waits") << "busy"
                                             << "wait" << false;
        QTest::newRow("a link that is down waits for its connection") << "down"
                                                                      << "nothing" << false;
        // While a check is out, neither an idle tick nor a busy one sends another: both give
        // nothing until the check is settled.
        QTest::newRow("one check at a time") << "idle sent idle busy"
                                             << "send nothing nothing" << false;
        // After an ACK the next idle tick sends a fresh check.
        QTest::newRow("answered check") << "idle sent ack idle"
                                        << "send answered send" << false;
        QTest::newRow("unanswered check loses the link") << "idle sent late"
                                                         << "send lost" << true;
        QTest::newRow("refused check loses the link") << "idle sent nak"
                                                      << "send lost" << true;
        // A second loss while still silent is reported as LostAgain, written "again", not as a
        // fresh loss.
        QTest::newRow("a silent link is checked again") << "idle sent late idle sent late"
                                                        << "send lost send again" << true;
        // Only an answer that follows a loss reports regained and clears silent.
        QTest::newRow("an answered check brings it back") << "idle sent nak idle sent ack"
                                                          << "send lost send regained" << false;
        // An event answered by the station also ends the silence; the next one is an ordinary
        // answer.
        QTest::newRow("an answered event brings it back") << "idle sent late event event"
                                                          << "send lost regained answered" << false;
        QTest::newRow("a time-out after the answer is ignored") << "idle sent ack late"
                                                                << "send answered ignored" << false;
        // linkDropped makes the time-out of the check already out report ignored, and the next
        // idle tick sends again.
        QTest::newRow("a dropped link's check gets no time-out") << "idle sent drop late idle"
                                                                 << "send ignored send" << false;
        // A drop does not clear the silence: the loss stays until a later check is acknowledged.
        QTest::newRow("a dropped link stays silent until answered") << "idle sent late drop idle sent ack"
                                                                    << "send lost send regained" << false;
        // reset clears the loss, so the event after it is merely answered rather than regained.
        QTest::newRow("a stop forgets everything") << "idle sent late stop idle event"
                                                   << "send lost send answered" << false;
        // An event answered while the check is pending does not settle the check, which still
        // times out as lost.
        QTest::newRow("an event answered meanwhile is no answer to the check")
            << "idle sent event late"
            << "send answered lost" << true;
    }
    void followsTheScript()
    {
        QFETCH(QString, script);
        QFETCH(QString, decisions);
        QFETCH(bool, silent);
        StationLinkCheck check;
        QStringList written;
        // Maps the IdleAction for the given connected and quiet flags to its word; Nothing breaks
        // out of the switch to the final return, so every path returns a value.
        const auto idle = [&](bool connected, bool quiet) {
            switch (check.idleTimeUp(connected, quiet)) {
            case StationLinkCheck::IdleAction::SendCheck:
                return QStringLiteral("send");
            case StationLinkCheck::IdleAction::WaitAgain:
                return QStringLiteral("wait");
            case StationLinkCheck::IdleAction::Nothing:
                break;
            }
            return QStringLiteral("nothing");
        };
        // Same for outcomes, with LostAgain breaking out to "again".
        const auto outcome = [](StationLinkCheck::Outcome o) {
            switch (o) {
            case StationLinkCheck::Outcome::Ignored:
                return QStringLiteral("ignored");
            case StationLinkCheck::Outcome::Answered:
                return QStringLiteral("answered");
            case StationLinkCheck::Outcome::Regained:
                return QStringLiteral("regained");
            case StationLinkCheck::Outcome::Lost:
                return QStringLiteral("lost");
            case StationLinkCheck::Outcome::LostAgain:
                break;
            }
            return QStringLiteral("again");
        };
        // Words are split on single spaces with empty parts skipped; an unknown word fails the
        // row.
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("idle"))
                written << idle(true, true);
            else if (step == QLatin1String("busy"))
                written << idle(true, false);
            else if (step == QLatin1String("down"))
                written << idle(false, true);
            else if (step == QLatin1String("sent"))
                check.checkSent();
            else if (step == QLatin1String("ack"))
                written << outcome(check.answered(true));
            else if (step == QLatin1String("nak"))
                written << outcome(check.answered(false));
            else if (step == QLatin1String("late"))
                written << outcome(check.timedOut());
            else if (step == QLatin1String("event"))
                written << outcome(check.eventAnswered());
            else if (step == QLatin1String("drop"))
                check.linkDropped();
            else if (step == QLatin1String("stop"))
                check.reset();
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // Only decisions and outcomes are written, so "sent", "drop" and "stop" leave no word in
        // the list.
        QCOMPARE(written.join(QLatin1Char(' ')), decisions);
        QCOMPARE(check.silent(), silent);
        // pending() is checked just for scripts whose last step sent a check.
        if (script.endsWith(QLatin1String("sent")))
            QVERIFY(check.pending());
    }

    // What a DC-09 frame means for a pending check.
    void dc09Answers_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("answer");
        QTest::newRow("ACK") << int(Protocol_DC_09::ReceiptAck) << int(StationLinkCheck::Dc09Answer::Ack);
        QTest::newRow("NAK") << int(Protocol_DC_09::ReceiptNak) << int(StationLinkCheck::Dc09Answer::Nak);
        QTest::newRow("DUH") << int(Protocol_DC_09::ReceiptDuh)
                             << int(StationLinkCheck::Dc09Answer::NotUnderstood);
        // The row expects verdict 0 to map to None.
        QTest::newRow("not a receipt") << 0 << int(StationLinkCheck::Dc09Answer::None);
    }
    void dc09Answers()
    {
        QFETCH(int, verdict);
        QFETCH(int, answer);
        // Both sides are cast to int so the enum class value compares with the int data column.
        QCOMPARE(int(StationLinkCheck::dc09Answer(verdict)), answer);
    }
};

QTEST_GUILESS_MAIN(tst_StationLinkCheck)
#include "tst_StationLinkCheck.moc"
