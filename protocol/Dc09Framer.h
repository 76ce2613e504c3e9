#pragma once

#include "protocol/StreamFramer.h"

#include <array>

// SIA DC-09 frames: LF, 4 CRC digits, length 0LLL (hexadecimal, 1 to 4095),
// body, CR; so a frame is its body length + 10 bytes. This class is the one
// place of that rule. The stream is resynchronised on the next LF after any
// fault; the CRC is the codec's to check.
class Dc09Framer : public StreamFramer
{
public:
    static constexpr char LF = 0x0A;
    static constexpr char CR = 0x0D;
    static constexpr int headerLength = 9; // LF, 4 CRC digits, 4 length characters
    static constexpr int maxBodyLength = 4095;
    static constexpr int overhead = headerLength + 1; // the header and the CR: 10 bytes
    static constexpr int frameLength(int bodyLength) { return bodyLength + overhead; }
    static constexpr int maxFrameLength = maxBodyLength + overhead;

    // The body length announced by the `headerLength` bytes at `header` (LF,
    // hexadecimal CRC, length 0LLL), or 0 when they are no valid header.
    static int bodyLength(const char *header);
    // The value of a hexadecimal digit, -1 for any other byte; the codec
    // reads the CRC and its other hexadecimal fields with it too.
    static int hexDigit(char c) { return hexDigits[static_cast<unsigned char>(c)]; }

    bool next(Piece &piece) override;

private:
    static const std::array<signed char, 256> hexDigits;
};
