// Any byte string given to parseReceipt yields a result from 0 to 3.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Protocol_DC_09 codec;
    static const bool keyed = [] {
        codec.setKey("0123456789ABCDEF0123456789ABCDEF");
        return true;
    }();
    Q_UNUSED(keyed);
    const bool sentEncrypted = size > 0 && (data[0] & 2);
    QDateTime stationTime;
    const int result =
        codec.parseReceipt(fuzz::frameOrRaw(data, size), 1, "1234", sentEncrypted, stationTime);
    if (result < 0 || result > 3)
        __builtin_trap();
    if (result == 2)
        codec.setTimeOffset(stationTime);
    return 0;
}
