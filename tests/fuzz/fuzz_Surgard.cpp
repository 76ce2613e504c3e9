// Any byte string given to the Surgard parser yields an event or a diagnostic.
#include "FuzzSupport.h"
#include "protocol/Protocol_Surgard.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static Protocol_Surgard codec;
    static const bool connected = [] {
        codec.setLogHandler([](const char *text) { fuzz::sink = fuzz::sink + (text[0]); });
        QObject::connect(&codec, &Protocol::getGeneralDataSignal, [](const GeneralData &g) {
            fuzz::sink = fuzz::sink + (g.account.size() + g.zone[2]);
        });
        QObject::connect(&codec, &Protocol::fromProtocolDataSignal,
                         [](const QByteArray &out) { fuzz::sink = fuzz::sink + (out.size()); });
        return true;
    }();
    Q_UNUSED(connected);
    codec.setDecToHex(data[0] & 1);
    codec.toProtocolData(QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1)));
    // What was parsed can be sent on again.
    codec.fromProtocolData();
    return 0;
}
