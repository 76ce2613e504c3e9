#pragma once

// Shared by the two framer targets: byte 0 picks how the rest is cut into
// chunks, as a socket or a COM port would cut it, and whether the owner
// drops bytes (resync) between chunks. Whatever comes out, a framer never
// keeps more than its longest frame between chunks and hands out only whole
// frames of its protocol.

#include "FileFuzz.h"
#include "protocol/StreamFramer.h"

#include <functional>

namespace fuzz {

inline void feedFramer(StreamFramer &framer, const uint8_t *data, size_t size, int maxFrameLength,
                       const std::function<void(const QByteArray &)> &checkFrame)
{
    if (size == 0)
        return;
    const int step = 1 + (data[0] & 0x3f);
    const bool resyncs = data[0] & 0x40;
    const bool resets = data[0] & 0x80;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));
    for (int at = 0, chunk = 0; at < stream.size(); at += step, ++chunk) {
        framer.append(stream.mid(at, step));
        StreamFramer::Piece piece;
        while (framer.next(piece)) {
            if (piece.problem == StreamFramer::Problem::None)
                checkFrame(piece.frame);
            else
                check(piece.text != nullptr && piece.frame.isEmpty());
        }
        check(framer.buffered() >= 0 && framer.buffered() <= maxFrameLength);
        if (resyncs && chunk % 3 == 2)
            framer.resync();
        if (resets && chunk % 5 == 4) {
            framer.reset();
            check(framer.buffered() == 0);
        }
    }
}

} // namespace fuzz
