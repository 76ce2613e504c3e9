// Codec throughput on one core: parsing, acknowledging and building messages.
#include "core/Clock.h"
#include "protocol/Protocol_DC_09.h"
#include "protocol/Protocol_Surgard.h"
#include "protocol/aes/CAES128.h"
#include "protocol/aes/KeySchedule.h"

#include <benchmark/benchmark.h>

namespace {
// Thirty-two hex digits. Aes128Cbc turns them into the 16 raw bytes of an AES-128 key with
// fromHex, while the codecs are given the text unchanged.
const QByteArray key = "0123456789ABCDEF0123456789ABCDEF";

// Its account "1234" has four characters, which is where the per-message figure of 4 in the checks
// below comes from.
GeneralData sampleEvent()
{
    GeneralData g;
    g.account = "1234";
    g.qualifier = 'E';
    g.setEventCode("130");
    g.setGroup("01");
    g.setZone("015");
    return g;
}

// Consumes every signal the way a directly connected owner would.
struct Sink
{
    // bytes adds up event account lengths and receipt sizes. last keeps only the most recent frame
    // the codec emitted, which is what outgoing and Dc09Build read back.
    explicit Sink(Protocol &codec)
    {
        QObject::connect(&codec, &Protocol::getGeneralDataSignal,
                         [this](const GeneralData &g) { bytes += g.account.size(); });
        QObject::connect(&codec, &Protocol::receiptResponseSignal,
                         [this](const QByteArray &b) { bytes += b.size(); });
        QObject::connect(&codec, &Protocol::fromProtocolDataSignal,
                         [this](const QByteArray &b) { last = b; });
    }
    long bytes = 0;
    QByteArray last;
};

// Builds a frame with a throwaway codec and captures it from the codec's signal rather than from
// the return value, so callers get the exact bytes the codec emits.
QByteArray outgoing(bool encrypted)
{
    Protocol_DC_09 codec;
    Sink sink(codec);
    codec.sendGeneralData(sampleEvent(), 1, key, encrypted, false);
    return sink.last;
}
} // namespace

static void SurgardParse(benchmark::State &state)
{
    Protocol_Surgard codec;
    Sink sink(codec);
    // The message ends with byte 0x14, ASCII DC4, which closes a Surgard message.
    const QByteArray message = QByteArray("5011 181234E13001015") + char(0x14);
    for (auto _ : state)
        codec.toProtocolData(message);
    // Each pass must add exactly 4, one event with account "1234" and nothing else. A receipt on
    // the signal would push the total above 4 per pass, and an unparsed message would leave it
    // below.
    if (sink.bytes != 4 * long(state.iterations()))
        state.SkipWithError("Surgard message not parsed");
}
BENCHMARK(SurgardParse);

// An input's work per message: parse, emit the event, answer the device.
// Encrypted messages run on the processor's AES instructions (hw:1, where it
// has them) and on the portable code (hw:0).
static void Dc09ParseAndAck(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    const bool hardware = state.range(1) != 0;
    // This returns before the engine choice below, so a skipped run leaves the process-wide
    // setting untouched.
    if (hardware && !AES::KeySchedule::hardwareSupported()) {
        state.SkipWithError("this processor has no AES instructions");
        return;
    }
    AES::KeySchedule::setHardwareAllowed(hardware);
    Protocol_DC_09 codec;
    codec.setKey(key);
    Sink sink(codec);
    // The frame is built once, outside the loop, so only parsing and acknowledging are timed.
    const QByteArray frame = outgoing(encrypted);
    for (auto _ : state) {
        codec.toProtocolData(frame);
        codec.sendAck();
    }
    // Events alone give exactly 4 per pass, for example 4000 after 1000 passes, so the total must
    // be larger, which means receipts were emitted too.
    if (sink.bytes <= 4 * long(state.iterations()))
        state.SkipWithError("DC-09 message not parsed or acknowledged");
    state.SetLabel(encrypted ? (hardware ? "encrypted, hardware AES" : "encrypted, portable AES") : "plain");
    // Restores hardware AES, so benchmarks that run after the hw:0 case do not inherit the
    // portable engine.
    AES::KeySchedule::setHardwareAllowed(true);
}
BENCHMARK(Dc09ParseAndAck)->ArgNames({"encrypted", "hw"})->Args({0, 1})->Args({1, 1})->Args({1, 0});

static void Dc09Build(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    Protocol_DC_09 codec;
    Sink sink(codec);
    const GeneralData event = sampleEvent();
    for (auto _ : state)
        benchmark::DoNotOptimize(codec.sendGeneralData(event, 1, key, encrypted, false));
    if (sink.last.isEmpty())
        state.SkipWithError("DC-09 message not built");
    state.SetLabel(encrypted ? "encrypted" : "plain");
}
BENCHMARK(Dc09Build)->Arg(0)->Arg(1);

static void Dc09ParseReceipt(benchmark::State &state)
{
    const bool encrypted = state.range(0) != 0;
    Protocol_DC_09 input;
    input.setKey(key);
    Sink sink(input);
    input.toProtocolData(outgoing(encrypted));
    QByteArray receipt;
    // This connects after the parse but before sendAck, so receipt holds the acknowledgement of
    // the frame parsed above.
    QObject::connect(&input, &Protocol::receiptResponseSignal,
                     [&receipt](const QByteArray &b) { receipt = b; });
    input.sendAck();
    Protocol_DC_09 output;
    output.setKey(key);
    QDateTime stationTime;
    for (auto _ : state)
        benchmark::DoNotOptimize(output.parseReceipt(receipt, 1, "1234", encrypted, stationTime));
    // One extra, untimed call checks that the receipt is actually accepted.
    if (output.parseReceipt(receipt, 1, "1234", encrypted, stationTime) != 1)
        state.SkipWithError("receipt not accepted");
    state.SetLabel(encrypted ? "encrypted" : "plain");
}
BENCHMARK(Dc09ParseReceipt)->Arg(0)->Arg(1);

// The cipher alone: one 64-byte message with a fresh object, key expansion
// included (bench_aes has both engines and a kept key).
static void Aes128Cbc(benchmark::State &state)
{
    const bool decrypt = state.range(0) != 0;
    const QByteArray rawKey = QByteArray::fromHex(key);
    // 64 bytes is four AES blocks. The buffer is processed in place, so each pass works on the
    // previous pass's output, which does not change the amount of work.
    unsigned char buffer[64] = {};
    for (auto _ : state) {
        AES::CAES128 aes;
        aes.SetKey(reinterpret_cast<const unsigned char *>(rawKey.constData()), 16);
        if (decrypt)
            aes.DecryptCBC(buffer, buffer, sizeof buffer);
        else
            aes.EncryptCBC(buffer, buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetLabel(decrypt ? "decrypt 64 bytes" : "encrypt 64 bytes");
}
BENCHMARK(Aes128Cbc)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
