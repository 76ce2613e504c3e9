/*
 * Takes each stretch from the cursor up to the next DC4 as a frame when it is 21 to 25 bytes long,
 * and otherwise as a BadLength problem. After an overflow or a resync, discardUntilDc4 turns the
 * next candidate into that problem whatever its length.
 */
#include "protocol/SurgardFramer.h"

bool SurgardFramer::next(Piece &piece)
{
    const int end = buffer.indexOf(DC4, pos);
    if (end >= 0) {
        const int length = end - pos + 1;
        if (discardUntilDc4 || length < minFrameLength || length > maxFrameLength) {
            discardUntilDc4 = false;
            pos = end + 1;
            return problem(piece, Problem::BadLength, "invalid Surgard message length");
        }
        return frame(piece, length);
    }
    // With no DC4 ahead, consumed bytes are dropped first, so the size test below counts only the
    // pending ones.
    compact();
    if (buffer.size() > maxFrameLength) {
        buffer.clear();
        discardUntilDc4 = true;
        return problem(piece, Problem::TooLong, "Surgard message exceeds 25 bytes; discarding until DC4");
    }
    return false;
}

void SurgardFramer::reset()
{
    StreamFramer::reset();
    discardUntilDc4 = false;
}

void SurgardFramer::resync()
{
    StreamFramer::reset();
    discardUntilDc4 = true;
}
