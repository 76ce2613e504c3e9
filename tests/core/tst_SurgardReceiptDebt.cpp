#include "core/Clock.h"
#include "core/SurgardReceiptDebt.h"

#include <QtTest>

// The receipt debt without an output: a script of steps on a held clock.
// Steps: "s" an attempt is sent, "a" a receipt answers the head (or comes
// while nothing is outstanding), "h" a new head starts, "r" a receipt comes
// (1 written down when it pays the debt, 0 when it is the head's), "f" the
// link is gone, "+N" N ms pass. "q" a receipt comes while nothing is
// outstanding, judged as the output does: written "d" when it pays the debt,
// "h" when an earlier attempt of the last head owed it, "s" when nothing owed
// it (a spare answer). "d" the head is done, "x" a spare answer is expected.
class tst_SurgardReceiptDebt : public QObject
{
    Q_OBJECT
private slots:
    void init() { Clock::holdSteady(); }
    void cleanup() { Clock::reset(); }

    void followsTheScript_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("absorbed"); // one digit per "r"
        QTest::addColumn<int>("owedByHead");
        QTest::addColumn<int>("owedByEarlier");
        // Longest wait 1000 ms, so a debt lasts 3000 ms after its last attempt.
        QTest::newRow("answered at once: nothing owed") << "h s a h s r"
                                                        << "0" << 1 << 0;
        QTest::newRow("late answer to a repeated event pays the debt") << "h s s a h s r r"
                                                                       << "10" << 1 << 0;
        QTest::newRow("two silent attempts: two receipts absorbed") << "h s s h s r r r"
                                                                    << "110" << 1 << 0;
        QTest::newRow("head's own attempts are no debt") << "h s s s r"
                                                         << "0" << 3 << 0;
        QTest::newRow("repeats of the head do not carry it over") << "h s s a"
                                                                  << "" << 1 << 0;
        QTest::newRow("still owed just before three longest waits") << "h s h +2999 r"
                                                                    << "1" << 0 << 0;
        QTest::newRow("forgotten after three longest waits") << "h s h +3000 r"
                                                             << "0" << 0 << 0;
        QTest::newRow("runs from the last attempt, not from the next head") << "h s +2000 h +1000 r"
                                                                            << "0" << 0 << 0;
        QTest::newRow("forgotten when the next head starts late") << "h s h +3000 h s r"
                                                                  << "0" << 1 << 0;
        QTest::newRow("older debt takes the later deadline") << "h s h +2000 s h +2000 r r"
                                                             << "11" << 0 << 0;
        QTest::newRow("late receipt while nothing is outstanding pays the head's share") << "h s s a a h r"
                                                                                         << "0" << 0 << 0;
        QTest::newRow("a new link owes nothing") << "h s s h s f r"
                                                 << "0" << 0 << 0;
        QTest::newRow("answers never go below zero") << "h a a a s h r"
                                                     << "1" << 0 << 0;
        QTest::newRow("a second answer to one attempt is spare") << "h s a q"
                                                                 << "s" << 0 << 0;
        QTest::newRow("the late answer to a repeat is owed, one more is spare") << "h s s a q q"
                                                                                << "hs" << 0 << 0;
        QTest::newRow("an unanswered link check is owed like an attempt") << "s q q"
                                                                          << "hs" << 0 << 0;
        QTest::newRow("owed by a head that is done: a debt") << "h s s a d q q"
                                                             << "ds" << 0 << 0;
        QTest::newRow("a done head's share lasts three longest waits") << "h s d +3000 q"
                                                                       << "s" << 0 << 0;
        QTest::newRow("an expected spare answer is absorbed once") << "x q q"
                                                                   << "ds" << 0 << 0;
        QTest::newRow("an expected spare answer costs the head a receipt") << "x h s r r"
                                                                           << "10" << 1 << 0;
        QTest::newRow("an expected spare answer is forgotten after three longest waits") << "x +3000 q"
                                                                                         << "s" << 0 << 0;
        QTest::newRow("expected twice: two absorbed") << "x +2000 x +2000 r r r"
                                                      << "110" << 0 << 0;
    }
    void followsTheScript()
    {
        QFETCH(QString, script);
        SurgardReceiptDebt debt;
        debt.setLongestWait(1000);
        QString absorbed;
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("s"))
                debt.attemptSent();
            else if (step == QLatin1String("a"))
                debt.headAnswered();
            else if (step == QLatin1String("h"))
                debt.headStarts();
            else if (step == QLatin1String("r"))
                absorbed += debt.absorb() ? QLatin1Char('1') : QLatin1Char('0');
            else if (step == QLatin1String("f"))
                debt.forget();
            else if (step == QLatin1String("d"))
                debt.headDone();
            else if (step == QLatin1String("x"))
                debt.expectSpare();
            else if (step == QLatin1String("q"))
                absorbed += debt.absorb()         ? QLatin1Char('d')
                            : debt.headAnswered() ? QLatin1Char('h')
                                                  : QLatin1Char('s');
            else if (step.startsWith(QLatin1Char('+')))
                Clock::advanceSteady(step.mid(1).toInt());
            else
                QFAIL(qPrintable(step));
        }
        QTEST(absorbed, "absorbed");
        QTEST(int(debt.owedByHead()), "owedByHead");
        QTEST(int(debt.owedByEarlier()), "owedByEarlier");
        QCOMPARE(debt.owesAny(), debt.owedByHead() + debt.owedByEarlier() > 0);
    }

    // An event whose last receipt never came leaves its share owed; it keeps
    // the link from being checked only as long as a debt would last.
    void headShareIsExpectedOnlyForADebtsLifetime()
    {
        SurgardReceiptDebt debt;
        debt.setLongestWait(1000);
        debt.headStarts();
        debt.attemptSent();
        QVERIFY(debt.owesNow());
        Clock::advanceSteady(2999);
        QVERIFY(debt.owesNow());
        Clock::advanceSteady(1);
        QVERIFY(!debt.owesNow());
        QVERIFY(debt.owesAny());
    }
};

QTEST_GUILESS_MAIN(tst_SurgardReceiptDebt)
#include "tst_SurgardReceiptDebt.moc"
