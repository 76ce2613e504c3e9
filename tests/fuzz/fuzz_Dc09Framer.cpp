// Any stream cut into any chunks gives DC-09 frames from LF to CR whose
// length is the one their header announces, or problems with words for the log.
#include "FramerFuzz.h"
#include "protocol/Dc09Framer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Dc09Framer framer;
    fuzz::feedFramer(framer, data, size, Dc09Framer::maxFrameLength, [](const QByteArray &frame) {
        fuzz::check(frame.size() > Dc09Framer::headerLength && frame.startsWith(Dc09Framer::LF) &&
                    frame.endsWith(Dc09Framer::CR));
        const int body = Dc09Framer::bodyLength(frame.constData());
        fuzz::check(body >= 1 && body <= Dc09Framer::maxBodyLength &&
                    frame.size() == Dc09Framer::frameLength(body));
    });
    return 0;
}
