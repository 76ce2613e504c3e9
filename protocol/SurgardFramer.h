#pragma once

#include "protocol/StreamFramer.h"

// Surgard frames: everything up to and including DC4 (0x14), 21 to 25
// bytes. A candidate of another length is a problem; after more than 25
// bytes without DC4, or after lost bytes, the next candidate is dropped as
// well, since its start is unknown.
class SurgardFramer : public StreamFramer
{
public:
    static constexpr char DC4 = 0x14;
    static constexpr int minFrameLength = 21;
    static constexpr int maxFrameLength = 25;

    bool next(Piece &piece) override;
    void reset() override;
    void resync() override;

private:
    bool discardUntilDc4 = false;
};
