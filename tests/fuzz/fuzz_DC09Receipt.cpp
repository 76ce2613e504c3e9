// Any byte string given to parseReceipt yields a result from 0 to 3.
#include "FuzzSupport.h"
#include "core/Clock.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Protocol_DC_09 codec;
    static const bool keyed = [] {
        codec.setKey(fuzz::testKey());
        return true;
    }();
    Q_UNUSED(keyed);
    // Encrypted acknowledgements are judged against the clock: keep it where
    // the seed receipts were made.
    Clock::setCurrentUtc(QDateTime(QDate(2026, 12, 14), QTime(4, 34, 18), Qt::UTC));
    const bool sentEncrypted = size > 0 && (data[0] & 2);
    QDateTime stationTime;
    const int result = codec.parseReceipt(fuzz::prepare(data, size), 1, "1234", sentEncrypted, stationTime);
    if (result < 0 || result > 3)
        __builtin_trap();
    if (result == 2)
        codec.setTimeOffset(stationTime);
    return 0;
}
