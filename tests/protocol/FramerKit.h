#pragma once

#include "protocol/StreamFramer.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTest>

// Feeds streams to a framer in chunks, as a TCP socket or a COM port cuts
// them, and writes down what comes out: each frame in printable form, each
// problem as "!" and its kind.
namespace FramerKit {

inline QString problemName(StreamFramer::Problem p)
{
    switch (p) {
    case StreamFramer::Problem::None:
        return QStringLiteral("none");
    case StreamFramer::Problem::NoFrameStart:
        return QStringLiteral("!no start");
    case StreamFramer::Problem::BytesBeforeFrameStart:
        return QStringLiteral("!before start");
    case StreamFramer::Problem::BadHeader:
        return QStringLiteral("!bad header");
    case StreamFramer::Problem::BadEnd:
        return QStringLiteral("!bad end");
    case StreamFramer::Problem::BadLength:
        return QStringLiteral("!bad length");
    case StreamFramer::Problem::TooLong:
        return QStringLiteral("!too long");
    }
    return QStringLiteral("!?");
}

inline QString shown(const QByteArray &frame)
{
    return QString::fromLatin1(frame.toPercentEncoding(" \"#[]|-*@"));
}

struct Run
{
    QStringList pieces;    // frames and problems in order
    QStringList frames;    // frames only
    int maxBuffered = 0;   // most bytes kept between chunks
    bool textless = false; // a problem came without words for the log
};

template <class Framer> Run feed(const QList<QByteArray> &chunks)
{
    Framer framer;
    Run run;
    for (const QByteArray &chunk : chunks) {
        framer.append(chunk);
        StreamFramer::Piece piece;
        while (framer.next(piece)) {
            if (piece.problem == StreamFramer::Problem::None) {
                run.pieces << shown(piece.frame);
                run.frames << shown(piece.frame);
            } else {
                run.pieces << problemName(piece.problem);
                run.textless = run.textless || !piece.text || !*piece.text;
            }
        }
        run.maxBuffered = qMax(run.maxBuffered, framer.buffered());
    }
    return run;
}

// The ways a stream can arrive: whole, byte by byte, in two parts split at
// every position, and in a few hundred random cuts (a fixed seed, so a
// failure repeats).
inline QList<QPair<QString, QList<QByteArray>>> chunkings(const QByteArray &stream)
{
    QList<QPair<QString, QList<QByteArray>>> out;
    out.append({QStringLiteral("whole"), {stream}});
    QList<QByteArray> bytes;
    for (char c : stream)
        bytes << QByteArray(1, c);
    out.append({QStringLiteral("byte by byte"), bytes});
    for (int k = 1; k < stream.size(); ++k)
        out.append({QStringLiteral("split at %1").arg(k), {stream.left(k), stream.mid(k)}});
    QRandomGenerator random(23);
    for (int n = 0; n < 200 && stream.size() > 2; ++n) {
        QList<QByteArray> parts;
        for (int at = 0; at < stream.size();) {
            const int length = 1 + int(random.bounded(quint32(qMin(stream.size(), 64))));
            parts << stream.mid(at, length);
            at += length;
        }
        out.append({QStringLiteral("random cut %1").arg(n), parts});
    }
    return out;
}

// `stream` fed whole gives `pieces` (frames and "!" problems); every other
// chunking gives the same frames, a problem where the whole stream had one,
// words for every problem, and never keeps `bufferLimit` or more bytes.
template <class Framer>
void checkEveryChunking(const QByteArray &stream, const QStringList &pieces, int bufferLimit)
{
    QStringList frames;
    bool problems = false;
    for (const QString &p : pieces) {
        if (p.startsWith(QLatin1Char('!')))
            problems = true;
        else
            frames << p;
    }
    QCOMPARE(feed<Framer>({stream}).pieces, pieces);
    for (const auto &[name, chunks] : chunkings(stream)) {
        const Run run = feed<Framer>(chunks);
        if (run.frames != frames || (run.pieces.size() > run.frames.size()) != problems || run.textless ||
            run.maxBuffered >= bufferLimit)
            QFAIL(qPrintable(QStringLiteral("%1: %2 (kept up to %3 bytes)")
                                 .arg(name, run.pieces.join(QLatin1Char(' ')))
                                 .arg(run.maxBuffered)));
    }
}

} // namespace FramerKit
