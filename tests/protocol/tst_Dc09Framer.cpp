#include "FramerKit.h"
#include "protocol/Dc09Framer.h"
#include "protocol/Protocol_DC_09.h"

#include <QtTest>

namespace {

const QByteArray adm = Protocol_DC_09::frame("\"ADM-CID\"0001L0#1234[#1234|1130 01 015]");
const QByteArray linkTest = Protocol_DC_09::frame("\"NULL\"0002L0#1234[]");
const QByteArray other = Protocol_DC_09::frame("\"ADM-CID\"0003R12L3#12345678[#12345678|3401 02 007]");

// `frame` with its length field changed by `delta`.
QByteArray lengthOff(const QByteArray &frame, int delta)
{
    const int length = frame.mid(5, 4).toInt(nullptr, 16) + delta;
    return frame.left(5) + QByteArray::number(length, 16).toUpper().rightJustified(4, '0') + frame.mid(9);
}

QStringList shown(const QList<QByteArray> &frames)
{
    QStringList out;
    for (const QByteArray &f : frames)
        out << FramerKit::shown(f);
    return out;
}

QStringList problems(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QLatin1Char('!') + QLatin1String(n);
    return out;
}

QStringList problems(int n, const char *name)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QLatin1Char('!') + QLatin1String(name);
    return out;
}

} // namespace

class tst_Dc09Framer : public QObject
{
    Q_OBJECT
private slots:
    void cutsEveryChunking_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // What the whole stream gives, frames and problems in order; frames
        // are the same for every chunking.
        QTest::addColumn<QStringList>("pieces");

        QTest::newRow("one frame") << adm << shown({adm});
        QTest::newRow("three frames") << adm + linkTest + other << shown({adm, linkTest, other});
        QTest::newRow("longest body") << Protocol_DC_09::frame(QByteArray(4095, 'a')) + adm
                                      << shown({Protocol_DC_09::frame(QByteArray(4095, 'a')), adm});
        QTest::newRow("lower-case header")
            << Protocol_DC_09::frame(QByteArray(42, 'a')).toLower() + adm
            << shown({Protocol_DC_09::frame(QByteArray(42, 'a')).toLower(), adm});
        QTest::newRow("garbage before") << "noise" + adm << problems({"before start"}) + shown({adm});
        QTest::newRow("garbage between")
            << adm + "\r\r noise" + other << shown({adm}) + problems({"before start"}) + shown({other});
        QTest::newRow("garbage after") << adm + "noise" << shown({adm}) + problems({"no start"});
        QTest::newRow("length one too large")
            << lengthOff(adm, 1) + other << problems({"bad end", "before start"}) + shown({other});
        QTest::newRow("length one too small")
            << lengthOff(adm, -1) + other << problems({"bad end", "before start"}) + shown({other});
        QTest::newRow("no CR") << adm.chopped(1) + "x" + other
                               << problems({"bad end", "before start"}) + shown({other});
        QTest::newRow("length 0") << "\n12340000" + other
                                  << problems({"bad header", "before start"}) + shown({other});
        QTest::newRow("length over 4095")
            << "\n12341000" + other << problems({"bad header", "before start"}) + shown({other});
        QTest::newRow("CRC not hexadecimal")
            << "\nZZZZ0010yy" + other << problems({"bad header", "before start"}) + shown({other});
        // The torn frame's claimed length would swallow the next one: given up at the next LF.
        QTest::newRow("torn frame") << Protocol_DC_09::frame(QByteArray(200, 'a')).left(20) + adm
                                    << problems({"bad end", "before start"}) + shown({adm});
        QTest::newRow("LF in the header")
            << "\n\n" + adm.mid(1) + other << problems({"bad header"}) + shown({"\n" + adm.mid(1), other});
    }
    void cutsEveryChunking()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, pieces);
        FramerKit::checkEveryChunking<Dc09Framer>(stream, pieces, Dc09Framer::maxFrameLength);
    }

    // A header that claims the longest body holds the bytes after it until
    // the claim is met, never more; a device that sends no LF again cannot
    // make the buffer grow.
    void bufferStaysBelowTheLongestFrame()
    {
        Dc09Framer framer;
        framer.append("\n1234" + QByteArray("0FFF"));
        StreamFramer::Piece piece;
        QStringList pieces;
        for (int i = 0; i < 1000; ++i) {
            framer.append(QByteArray(100, 'x'));
            while (framer.next(piece))
                pieces << FramerKit::problemName(piece.problem);
            QVERIFY2(framer.buffered() < Dc09Framer::maxFrameLength, qPrintable(QString::number(i)));
        }
        // Once the claim is met without a CR: given up, and nothing after it starts a frame.
        QCOMPARE(pieces, problems({"bad end", "no start"}) + problems(959, "no start"));
        framer.append(adm);
        QVERIFY(framer.next(piece));
        QCOMPARE(piece.frame, adm);
    }

    // Bytes lost or a new link: what was buffered is dropped; the next LF starts afresh.
    void resyncAndResetDropTheBuffer_data()
    {
        QTest::addColumn<bool>("resync");
        QTest::newRow("bytes lost") << true;
        QTest::newRow("new link") << false;
    }
    void resyncAndResetDropTheBuffer()
    {
        QFETCH(bool, resync);
        Dc09Framer framer;
        framer.append(adm.left(30));
        StreamFramer::Piece piece;
        QVERIFY(!framer.next(piece));
        if (resync)
            framer.resync();
        else
            framer.reset();
        QCOMPARE(framer.buffered(), 0);
        framer.append(adm.mid(30) + other);
        QStringList pieces;
        while (framer.next(piece))
            pieces << (piece.problem == StreamFramer::Problem::None ? FramerKit::shown(piece.frame)
                                                                    : FramerKit::problemName(piece.problem));
        QCOMPARE(pieces, problems({"before start"}) + shown({other}));
    }

    // One rule for the frame's length: what the codec builds and accepts is
    // what the framer cuts.
    void frameLengthIsTheCodecs_data()
    {
        QTest::addColumn<int>("body");
        QTest::newRow("1") << 1;
        QTest::newRow("39") << 39;
        QTest::newRow("4095") << 4095;
    }
    void frameLengthIsTheCodecs()
    {
        QFETCH(int, body);
        const QByteArray frame = Protocol_DC_09::frame(QByteArray(body, 'a'));
        QCOMPARE(frame.size(), Dc09Framer::frameLength(body));
        QCOMPARE(Dc09Framer::bodyLength(frame.constData()), body);
        int start = 0, length = 0;
        QVERIFY(Protocol_DC_09::checkFrame(frame, start, length));
        QCOMPARE(length, body);
        QVERIFY(!Protocol_DC_09::checkFrame(frame + "x", start, length));
    }
};

QTEST_GUILESS_MAIN(tst_Dc09Framer)
#include "tst_Dc09Framer.moc"
