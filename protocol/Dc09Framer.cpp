/*
 * Cuts DC-09 frames out of the buffered stream. next looks for the LF at pos and reads the
 * announced length with bodyLength. When the claimed span ends at CR it hands out the whole frame;
 * otherwise it reports a problem and moves pos on, so the next call resynchronises on a later LF.
 */
#include "protocol/Dc09Framer.h"

namespace {

constexpr std::array<signed char, 256> makeHexDigits()
{
    std::array<signed char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = static_cast<signed char>(i >= '0' && i <= '9'   ? i - '0'
                                                : i >= 'A' && i <= 'F' ? i - 'A' + 10
                                                : i >= 'a' && i <= 'f' ? i - 'a' + 10
                                                                       : -1);
    return t;
}

} // namespace

const std::array<signed char, 256> Dc09Framer::hexDigits = makeHexDigits();

int Dc09Framer::bodyLength(const char *header)
{
    // Position 5 is the first length character; requiring '0' there caps the length at three
    // hexadecimal digits.
    if (header[0] != LF || header[5] != '0')
        return 0;
    int length = 0;
    for (int i = 1; i < headerLength; ++i) {
        const int digit = hexDigit(header[i]);
        if (digit < 0)
            return 0;
        // Positions 1 to 4 are the CRC, only checked to be hexadecimal; 6 to 8 build the length.
        // Example: length characters 002A give 2, then 2<<4|10 = 42. A length of 0 reads as
        // invalid.
        if (i > 5)
            length = length << 4 | digit;
    }
    return length;
}

bool Dc09Framer::next(Piece &piece)
{
    const int size = buffer.size();
    if (pos < size) {
        const int lf = buffer.indexOf(LF, pos);
        if (lf < 0) {
            pos = size;
            compact();
            return problem(piece, Problem::NoFrameStart, "DC-09 message has no LF header");
        }
        if (lf != pos) {
            pos = lf;
            return problem(piece, Problem::BytesBeforeFrameStart, "discarding bytes before DC-09 LF header");
        }
        if (size - pos >= headerLength) {
            const int length = bodyLength(buffer.constData() + pos);
            if (length == 0) {
                // Skipping only the LF lets the next call resynchronise on a later LF inside the
                // bad span.
                ++pos;
                return problem(piece, Problem::BadHeader, "invalid DC-09 length/CRC header");
            }
            const int total = frameLength(length);
            if (size - pos >= total && buffer.at(pos + total - 1) == CR)
                return frame(piece, total);
            // A body is printable text, so a line feed after the header of an
            // incomplete span means that frame was torn off: give it up now
            // rather than hold every later frame until its claimed length
            // has arrived.
            if (size - pos >= total || buffer.indexOf(LF, pos + 1) >= 0) {
                ++pos;
                return problem(piece, Problem::BadEnd, "DC-09 length does not end at CR");
            }
        }
    }
    compact();
    return false;
}
