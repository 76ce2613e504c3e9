/*
 * Checks that SurgardFramer cuts a byte stream into DC4-terminated frames of the accepted lengths
 * and reports every other run as a problem. Each stream is fed in every chunking through FramerKit
 * and compared with the frames and problem names it must give. Two further tests drive append,
 * next, buffered, resync and reset by hand. The fixtures show accepted frames of 21, 23 and 25
 * bytes, counting the DC4.
 */
#include "FramerKit.h"
#include "protocol/SurgardFramer.h"

#include <QtTest>

namespace {

// Terminator byte that closes every frame; each fixture ends with it.
constexpr char DC4 = 0x14;

// Lets fixtures be written as their text only; e.g. the 20 text bytes of m21 become a 21-byte
// frame.
QByteArray line(const char *text)
{
    return QByteArray(text) + DC4;
}

const QByteArray m21 = line("5011 181234E13001015");
const QByteArray m23 = line("5011 18123456E13001015");
const QByteArray m25 = line("5011 1812345678E13001015");
// The heartbeat has 20 text bytes too, so it is a 21-byte frame like m21.
const QByteArray heartbeat = line("1011           @    ");

// Renders frames with FramerKit::shown so expected lists compare text for text with what the
// framer yields.
QStringList shown(const QList<QByteArray> &frames)
{
    QStringList out;
    for (const QByteArray &f : frames)
        out << FramerKit::shown(f);
    return out;
}

// Builds n copies of one expected problem, for streams where a long run of DC4s gives one problem
// each.
QStringList repeated(int n, const QString &text)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << text;
    return out;
}

} // namespace

class tst_SurgardFramer : public QObject
{
    Q_OBJECT
private slots:
    void cutsEveryChunking_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // What the whole stream gives, frames and problems in order; frames
        // are the same for every chunking.
        QTest::addColumn<QStringList>("pieces");
        const QString badLength = QStringLiteral("!bad length");
        const QString tooLong = QStringLiteral("!too long");

        QTest::newRow("one frame") << m21 << shown({m21});
        QTest::newRow("every length") << m21 + m23 + m25 << shown({m21, m23, m25});
        QTest::newRow("heartbeat beside an event") << heartbeat + m21 << shown({heartbeat, m21});
        // 19 text bytes plus DC4 make 20, one short of the shortest accepted length; the frame
        // after it is still cut cleanly.
        QTest::newRow("20 bytes") << line("5011 18123E13001015") + m21
                                  << QStringList{badLength} + shown({m21});
        // 25 text bytes plus DC4 make 26, one past the longest accepted length.
        QTest::newRow("26 bytes") << line("5011 18123456789E13001015") + m25
                                  << QStringList{badLength} + shown({m25});
        // "noise" plus DC4 is a 6-byte run: reported as bad length, and the frame after it is
        // intact.
        QTest::newRow("garbage up to DC4 before")
            << "noise" + QByteArray(1, DC4) + m21 << QStringList{badLength} + shown({m21});
        QTest::newRow("garbage between") << m21 + "noise" + QByteArray(1, DC4) + m23
                                         << shown({m21}) + QStringList{badLength} + shown({m23});
        // A lone DC4 is a run of one byte, reported like any other bad length.
        QTest::newRow("DC4 alone") << QByteArray(1, DC4) + m21 << QStringList{badLength} + shown({m21});
        // A few bytes without DC4 join the next frame; the codec refuses it.
        QTest::newRow("short garbage joins the next frame") << "xy" + m21 << shown({"xy" + m21});
        // Each of the 300 DC4s ends its own one-byte run, so 300 problems come before the frame.
        QTest::newRow("many DC4s") << QByteArray(300, DC4) + m21 << repeated(300, badLength) + shown({m21});
    }
    void cutsEveryChunking()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, pieces);
        FramerKit::checkEveryChunking<SurgardFramer>(stream, pieces, SurgardFramer::maxFrameLength + 1);
    }

    // More than 25 bytes without DC4 are dropped, and so is the rest up to
    // the next DC4: its start is lost. Whatever a device sends, no more than
    // one frame's bytes wait between chunks.
    void overLongRunIsDroppedUpToTheNextDc4_data()
    {
        QTest::addColumn<int>("garbage");
        QTest::newRow("26 bytes") << 26;
        QTest::newRow("a megabyte") << (1 << 20);
    }
    void overLongRunIsDroppedUpToTheNextDc4()
    {
        QFETCH(int, garbage);
        SurgardFramer framer;
        QStringList pieces;
        StreamFramer::Piece piece;
        // Garbage goes in 1000-byte chunks; a megabyte takes 1049 appends, the last of 576 bytes,
        // and after each the buffer must stay within one frame.
        for (int sent = 0; sent < garbage; sent += 1000) {
            framer.append(QByteArray(qMin(1000, garbage - sent), 'x'));
            while (framer.next(piece))
                pieces << FramerKit::problemName(piece.problem);
            QVERIFY(framer.buffered() <= SurgardFramer::maxFrameLength);
        }
        // m21 follows the garbage with no DC4 between, split at byte 10, so its bytes continue the
        // dropped run up to its own DC4 and come out as bad length; only m23 survives.
        framer.append(m21.left(10));
        framer.append(m21.mid(10) + m23);
        while (framer.next(piece))
            pieces << (piece.problem == StreamFramer::Problem::None ? FramerKit::shown(piece.frame)
                                                                    : FramerKit::problemName(piece.problem));
        // Each chunk of garbage is one problem; the frame after it is cut.
        QVERIFY(pieces.size() >= 3);
        QCOMPARE(pieces.mid(pieces.size() - 2), QStringList{QStringLiteral("!bad length")} + shown({m23}));
        // Every piece before the last two must be "!too long".
        QCOMPARE(pieces.mid(0, pieces.size() - 2).filter(QStringLiteral("!too long")).size(),
                 pieces.size() - 2);
    }

    // The owner refused bytes of the stream: the frame they cut is dropped.
    // A new link starts clean.
    void resyncDropsTheCutFrameAndResetStartsClean_data()
    {
        QTest::addColumn<bool>("resync");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("bytes lost") << true << (QStringList{QStringLiteral("!bad length")} + shown({m23}));
        QTest::newRow("new link") << false << shown({m21, m23});
    }
    void resyncDropsTheCutFrameAndResetStartsClean()
    {
        QFETCH(bool, resync);
        SurgardFramer framer;
        // Twelve bytes of m25 with no DC4 yet: next has nothing to give and the partial frame
        // waits in the buffer.
        framer.append(m25.left(12));
        StreamFramer::Piece piece;
        QVERIFY(!framer.next(piece));
        if (resync)
            framer.resync();
        else
            framer.reset();
        // Both resync and reset must empty the buffer.
        QCOMPARE(framer.buffered(), 0);
        // After resync the stream resumes mid-frame: m21 without its first 5 bytes is a 16-byte
        // run ending in DC4, reported as bad length; after reset whole frames follow.
        framer.append(resync ? m21.mid(5) + m23 : m21 + m23);
        QStringList pieces;
        while (framer.next(piece))
            pieces << (piece.problem == StreamFramer::Problem::None ? FramerKit::shown(piece.frame)
                                                                    : FramerKit::problemName(piece.problem));
        QTEST(pieces, "pieces");
    }
};

QTEST_GUILESS_MAIN(tst_SurgardFramer)
#include "tst_SurgardFramer.moc"
