// Any byte string given to parseReceipt yields a result from 0 to 3, and an
// acknowledgement of an encrypted event always carries a station time inside
// the accepted window.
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
    codec.setKey(fuzz::keyFor(data, size));
    // Encrypted acknowledgements are judged against the clock: keep it where
    // the seed receipts were made.
    const QDateTime now(QDate(2026, 12, 14), QTime(4, 34, 18), Qt::UTC);
    Clock::setCurrentUtc(now);
    const bool sentEncrypted = size > 0 && (data[0] & 2);
    QDateTime stationTime;
    const int result = codec.parseReceipt(fuzz::prepare(data, size), 1, "1234", sentEncrypted, stationTime);
    if (result < 0 || result > 3)
        __builtin_trap();
    if (result == Protocol_DC_09::ReceiptAck && sentEncrypted) {
        const qint64 age = now.toSecsSinceEpoch() + codec.timeOffset() - stationTime.toSecsSinceEpoch();
        if (!stationTime.isValid() || age > 40 || age < -20)
            __builtin_trap();
    }
    if (result == 2)
        codec.setTimeOffset(stationTime);
    return 0;
}
