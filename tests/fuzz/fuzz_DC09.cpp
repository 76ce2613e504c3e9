// Any byte string given to the DC-09 parser yields an event, a negative
// receipt or a diagnostic; the receipts built from what was parsed are sound.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Protocol_DC_09 codec;
    static const bool connected = [] {
        codec.setLogHandler([](const char *text) { fuzz::sink = fuzz::sink + (text[0]); });
        QObject::connect(&codec, &Protocol::getGeneralDataSignal, [](const GeneralData &g) {
            fuzz::sink = fuzz::sink + (g.account.size() + g.zone[2]);
        });
        QObject::connect(&codec, &Protocol::receiptResponseSignal, [](const QByteArray &out) {
            int start = 0, length = 0;
            // Whatever we answer must itself be a well-formed frame.
            if (!Protocol_DC_09::checkFrame(out, start, length))
                __builtin_trap();
            fuzz::sink = fuzz::sink + (length);
        });
        return true;
    }();
    Q_UNUSED(connected);
    if (size > 0)
        codec.setDecToHex(data[0] & 2);
    codec.setKey(fuzz::keyFor(data, size));
    const DC09Data before = codec.currentData();
    codec.toProtocolData(fuzz::prepare(data, size));
    if (codec.currentData() != before) {
        codec.sendAck();
        codec.sendReceipt(before, true);
    }
    return 0;
}
