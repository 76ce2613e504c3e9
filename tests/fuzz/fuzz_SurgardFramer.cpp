// Any stream cut into any chunks gives Surgard frames of 21 to 25 bytes that
// end in their only DC4, or problems with words for the log.
#include "FramerFuzz.h"
#include "protocol/SurgardFramer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SurgardFramer framer;
    fuzz::feedFramer(framer, data, size, SurgardFramer::maxFrameLength, [](const QByteArray &frame) {
        fuzz::check(frame.size() >= SurgardFramer::minFrameLength &&
                    frame.size() <= SurgardFramer::maxFrameLength);
        fuzz::check(frame.endsWith(SurgardFramer::DC4) && frame.count(SurgardFramer::DC4) == 1);
    });
    return 0;
}
