/*
 * Cursor helpers for the framers: frame copies the bytes at pos and advances it, problem empties
 * the frame, and both return true so next can return them directly.
 */
#include "protocol/StreamFramer.h"

void StreamFramer::reset()
{
    buffer.clear();
    pos = 0;
}

void StreamFramer::compact()
{
    buffer.remove(0, pos);
    pos = 0;
}

bool StreamFramer::problem(Piece &piece, Problem kind, const char *text)
{
    piece.frame.clear();
    piece.problem = kind;
    piece.text = text;
    return true;
}

bool StreamFramer::frame(Piece &piece, int length)
{
    piece.frame = buffer.mid(pos, length);
    piece.problem = Problem::None;
    piece.text = nullptr;
    pos += length;
    return true;
}
