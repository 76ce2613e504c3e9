/*
 * Drives an AnswerChecker through its real timer and through begin, repeatOrReject and
 * responseHasArrived, and counts its repeat, timeout, rejected and success signals with
 * QSignalSpy. Once the checker has finished, each test expects isRunning to be false and further
 * input to be ignored.
 */
#include "core/AnswerChecker.h"

#include <QSignalSpy>
#include <QtTest>

// The checker's arithmetic and signal order, driven through its real timer.
class tst_AnswerChecker : public QObject
{
    Q_OBJECT
private slots:
    void silentStationGivesUpAfterLimitRepeats_data()
    {
        // limit counts the repeats after the first attempt, so repeatSignal fires limit + 1 times
        // before the timeout: once for 0, three times for 2.
        QTest::addColumn<unsigned>("limit");
        QTest::newRow("one attempt") << 0U;
        QTest::newRow("three attempts") << 2U;
    }
    void silentStationGivesUpAfterLimitRepeats()
    {
        QFETCH(unsigned, limit);
        AnswerChecker checker;
        // A 50 ms interval lets the timeout arrive well within the 5 s wait below.
        checker.setInterval(50);
        checker.setLimit(limit);
        QSignalSpy repeats(&checker, &AnswerChecker::repeatSignal);
        QSignalSpy timeouts(&checker, &AnswerChecker::timeoutSignal);
        checker.begin();
        QCOMPARE(repeats.count(), 1); // the first attempt goes at once
        QVERIFY(checker.isRunning());
        checker.begin(); // outstanding attempt: no second start
        QCOMPARE(repeats.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(timeouts.count(), 1, 5000);
        QCOMPARE(repeats.count(), int(limit) + 1);
        QVERIFY(!checker.isRunning());
        QCOMPARE(checker.count(), limit);
    }

    void negativeReceiptsRepeatThenReject()
    {
        AnswerChecker checker;
        // A minute-long interval keeps the timer from firing, so only negative receipts drive the
        // repeats and timeouts stays at zero.
        checker.setInterval(60000);
        checker.setLimit(2);
        QSignalSpy repeats(&checker, &AnswerChecker::repeatSignal);
        QSignalSpy rejected(&checker, &AnswerChecker::rejectedSignal);
        QSignalSpy timeouts(&checker, &AnswerChecker::timeoutSignal);
        checker.begin();
        checker.repeatOrReject();
        checker.repeatOrReject();
        QCOMPARE(repeats.count(), 3);
        QCOMPARE(rejected.count(), 0);
        // With limit 2, begin's attempt and two repeats use up the budget, so this third negative
        // receipt rejects instead of repeating.
        checker.repeatOrReject();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(repeats.count(), 3);
        QVERIFY(!checker.isRunning());
        checker.repeatOrReject(); // no attempt outstanding: nothing
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(timeouts.count(), 0);
    }

    void positiveReceiptOnlyCountsWhileRunning()
    {
        AnswerChecker checker;
        QSignalSpy success(&checker, &AnswerChecker::success);
        checker.responseHasArrived();
        QCOMPARE(success.count(), 0);
        checker.begin();
        // A positive receipt ends the attempt and stops the checker.
        checker.responseHasArrived();
        QCOMPARE(success.count(), 1);
        QVERIFY(!checker.isRunning());
        checker.responseHasArrived(); // a late duplicate
        QCOMPARE(success.count(), 1);
    }

    void defaults()
    {
        AnswerChecker checker;
        QCOMPARE(checker.interval(), 1000);
        QCOMPARE(checker.limit(), 2U);
    }
};

QTEST_GUILESS_MAIN(tst_AnswerChecker)
#include "tst_AnswerChecker.moc"
