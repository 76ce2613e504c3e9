/*
 * Runs a send-and-wait cycle on one timer: begin() resets the counts and asks for the first send,
 * each time-out or repeatOrReject() asks for another until mLimit plus the granted extras are
 * spent, then it emits timeoutSignal or rejectedSignal; responseHasArrived() ends it with success.
 */
#include "core/AnswerChecker.h"

#include <QTimer>

AnswerChecker::AnswerChecker(QObject *parent) : QObject(parent), timer(new QTimer(this))
{
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &AnswerChecker::timeout);
}

void AnswerChecker::setInterval(int msec)
{
    timer->setInterval(msec);
}

int AnswerChecker::interval() const
{
    return timer->interval();
}

bool AnswerChecker::isRunning() const
{
    return timer->isActive();
}

void AnswerChecker::stop()
{
    timer->stop();
}

void AnswerChecker::begin()
{
    // A running cycle is not restarted, so its counts carry on.
    if (timer->isActive())
        return;
    mCount = 0;
    mGranted = 0;
    timer->start();
    emit repeatSignal();
}

void AnswerChecker::grantRepeat()
{
    if (timer->isActive())
        ++mGranted;
}

void AnswerChecker::timeout()
{
    if (mCount < mLimit + mGranted) {
        // The timer keeps running, so the next time-out comes one interval later.
        ++mCount;
        emit repeatSignal();
        return;
    }
    timer->stop();
    emit timeoutSignal();
}

void AnswerChecker::responseHasArrived()
{
    if (!timer->isActive())
        return;
    timer->stop();
    emit success();
}

void AnswerChecker::repeatOrReject()
{
    if (!timer->isActive())
        return;
    if (mCount < mLimit + mGranted) {
        ++mCount;
        // Restarting gives the new send a full interval before the next time-out.
        timer->start();
        emit repeatSignal();
        return;
    }
    timer->stop();
    emit rejectedSignal();
}
