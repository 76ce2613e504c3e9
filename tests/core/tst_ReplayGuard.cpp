#include "core/Clock.h"
#include "core/ReplayGuard.h"

#include <QtTest>

namespace {
const QDateTime start(QDate(2026, 12, 14), QTime(4, 34, 18), Qt::UTC);

PendingReceipt from(quint16 port)
{
    PendingReceipt r;
    r.address = QHostAddress::LocalHost;
    r.port = port;
    return r;
}
} // namespace

// What an input does with an exact copy of an encrypted message depends on
// what became of the first copy, for as long as the copy could pass the window.
class tst_ReplayGuard : public QObject
{
    Q_OBJECT
private slots:
    void init() { Clock::setCurrentUtc(start); }
    void cleanup() { Clock::reset(); }

    // A copy waits for the first copy's result and gets it; after a delivery
    // further copies are answered ACK; after a refusal the retry is new.
    void copiesFollowTheFirstCopysResult_data()
    {
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("afterwards"); // ReplayGuard::Seen
        QTest::newRow("delivered") << true << int(ReplayGuard::Seen::Delivered);
        QTest::newRow("refused") << false << int(ReplayGuard::Seen::New);
    }
    void copiesFollowTheFirstCopysResult()
    {
        QFETCH(bool, delivered);
        ReplayGuard guard;
        guard.setWindow(40, 20);
        const QByteArray digest = ReplayGuard::digest("frame");
        QCOMPARE(guard.find(digest), ReplayGuard::Seen::New);
        guard.taken(digest, 7);
        QCOMPARE(guard.find(digest), ReplayGuard::Seen::Open);
        QCOMPARE(guard.find(ReplayGuard::digest("frame ")), ReplayGuard::Seen::New);
        guard.hold(digest, from(1001));
        guard.hold(digest, from(1002));
        QCOMPARE(guard.decided(8, delivered).size(), 0); // another event
        const QList<PendingReceipt> repeats = guard.decided(7, delivered);
        QCOMPARE(repeats.size(), 2);
        QCOMPARE(repeats.at(0).port, quint16(1001));
        QCOMPARE(repeats.at(1).port, quint16(1002));
        QTEST(int(guard.find(digest)), "afterwards");
        QCOMPARE(guard.decided(7, delivered).size(), 0); // answered once
    }

    // Kept for the whole window (before + after + 1 s), then forgotten.
    void keptForTheWindow()
    {
        ReplayGuard guard;
        guard.setWindow(40, 20);
        const QByteArray digest = ReplayGuard::digest("frame");
        guard.taken(digest, 1);
        guard.decided(1, true);
        Clock::setCurrentUtc(start.addSecs(60));
        QCOMPARE(guard.find(digest), ReplayGuard::Seen::Delivered);
        Clock::setCurrentUtc(start.addSecs(61));
        QCOMPARE(guard.find(digest), ReplayGuard::Seen::New);
    }

    // A link that ends takes the held copies with it, but the message stays
    // known: its copy on the next link is not forwarded again.
    void linkEndDropsHeldCopiesOnly()
    {
        ReplayGuard guard;
        const QByteArray digest = ReplayGuard::digest("frame");
        guard.taken(digest, 3);
        guard.hold(digest, from(1001));
        guard.linkEnded();
        QCOMPARE(guard.find(digest), ReplayGuard::Seen::Open);
        guard.hold(digest, from(1002));
        const QList<PendingReceipt> repeats = guard.decided(3, true);
        QCOMPARE(repeats.size(), 1);
        QCOMPARE(repeats.at(0).port, quint16(1002));
    }

    // A flood of distinct messages cannot grow the memory past its cap; the
    // oldest go first.
    void boundedByTheCap()
    {
        ReplayGuard guard;
        for (int i = 0; i < ReplayGuard::maxEntries + 10; ++i)
            guard.taken(ReplayGuard::digest(QByteArray::number(i)), quint64(i + 1));
        QCOMPARE(guard.find(ReplayGuard::digest("0")), ReplayGuard::Seen::New);
        QCOMPARE(guard.find(ReplayGuard::digest("9")), ReplayGuard::Seen::New);
        QCOMPARE(guard.find(ReplayGuard::digest("10")), ReplayGuard::Seen::Open);
        QCOMPARE(guard.find(ReplayGuard::digest(QByteArray::number(ReplayGuard::maxEntries + 9))),
                 ReplayGuard::Seen::Open);
    }
};

QTEST_GUILESS_MAIN(tst_ReplayGuard)
#include "tst_ReplayGuard.moc"
