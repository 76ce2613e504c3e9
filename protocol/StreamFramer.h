#pragma once

#include <QByteArray>

// Cuts a byte stream (TCP, COM port) into the frames of one protocol. The
// owner appends each chunk as it comes and then takes pieces until none is
// left: a whole frame, or a problem with the stream that the owner reports.
// What cannot start a frame is dropped, so the buffer never holds more than
// the longest frame of the protocol between chunks (a device cannot make it
// grow). Plain data, no signals: used in its owner's thread.
//
// Pieces are taken one at a time, so the owner may reset the framer while it
// handles one (a link change); the next call then finds nothing.
class StreamFramer
{
public:
    enum class Problem
    {
        None,
        // Bytes without any frame start: all dropped.
        NoFrameStart,
        // Bytes before the next frame start: dropped.
        BytesBeforeFrameStart,
        // A frame start whose header cannot be read: one byte dropped.
        BadHeader,
        // The announced length does not end at the end mark: one byte dropped.
        BadEnd,
        // A candidate outside the protocol's lengths: dropped.
        BadLength,
        // More bytes than the longest frame without an end mark: dropped,
        // and the rest up to the next end mark with them.
        TooLong,
    };

    struct Piece
    {
        QByteArray frame; // set when problem is None
        Problem problem = Problem::None;
        const char *text = nullptr; // the problem in words, for the log
    };

    virtual ~StreamFramer() = default;

    void append(const QByteArray &chunk) { buffer.append(chunk); }
    // The next piece; false when what is left must wait for more bytes.
    virtual bool next(Piece &piece) = 0;
    // A new link: nothing of the old stream is kept.
    virtual void reset();
    // Bytes of the stream were lost (refused by the owner): what is
    // buffered is dropped, and so is what follows up to the next frame boundary.
    virtual void resync() { reset(); }
    // Bytes kept for the next chunk.
    int buffered() const { return buffer.size() - pos; }

protected:
    // Drops the bytes before the cursor at once, so each byte is moved once
    // per chunk however many frames or bad bytes it held.
    void compact();
    static bool problem(Piece &piece, Problem kind, const char *text);
    bool frame(Piece &piece, int length);

    QByteArray buffer;
    int pos = 0; // bytes before it are consumed
};
