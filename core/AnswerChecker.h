#pragma once

#include <QObject>

class QTimer;

// Times the wait for a station's receipt and counts the attempts for the event
// at the head of an output's queue. A running timer means an attempt is
// outstanding. Child of its OutConnection and used only in that thread.
class AnswerChecker : public QObject
{
    Q_OBJECT
public:
    explicit AnswerChecker(QObject *parent = nullptr);

    // Wait per attempt, in milliseconds.
    void setInterval(int msec);
    int interval() const;
    // Repeats allowed after the first attempt.
    void setLimit(unsigned int value) { mLimit = value; }
    unsigned int limit() const { return mLimit; }
    unsigned int count() const { return mCount; }

    bool isRunning() const;
    // Ends the outstanding attempt without a signal.
    void stop();

    // First attempt for a new head event, unless one is outstanding.
    void begin();
    // Negative receipt: another attempt at once with a full new interval, or give the event up.
    void repeatOrReject();
    // One more repeat for the outstanding event: a receipt that may have been
    // its own was taken for an earlier attempt's.
    void grantRepeat();

signals:
    // Send the head (again).
    void repeatSignal();
    // No receipt after all attempts.
    void timeoutSignal();
    // Negative receipts for all attempts.
    void rejectedSignal();
    // Positive receipt for the outstanding attempt.
    void success();

public slots:
    void responseHasArrived();

private slots:
    void timeout();

private:
    QTimer *timer;
    unsigned int mCount = 0;
    unsigned int mLimit = 2;
    unsigned int mGranted = 0; // extra repeats for the current head event
};
