// AES on one core: 64-byte CBC messages (the size of an encrypted DC-09
// event) on the processor's AES instructions and on the portable code, the
// key expansion, and the generator of the DC-09 pads.
#include "protocol/aes/CAES128.h"
#include "protocol/aes/CAES192.h"
#include "protocol/aes/CAES256.h"
#include "protocol/aes/KeySchedule.h"
#include "protocol/aes/SecureRandom.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
const unsigned char key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                               0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                               0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

std::unique_ptr<AES::CAES> cipherFor(int keyBytes)
{
    if (keyBytes == 16)
        return std::make_unique<AES::CAES128>();
    if (keyBytes == 24)
        return std::make_unique<AES::CAES192>();
    return std::make_unique<AES::CAES256>();
}

// Chooses the engine for one benchmark and restores the default after it.
class Engine
{
public:
    Engine(benchmark::State &state, bool hardware)
        : usable(!hardware || AES::KeySchedule::hardwareSupported())
    {
        if (!usable)
            state.SkipWithError("this processor has no AES instructions");
        AES::KeySchedule::setHardwareAllowed(hardware);
        state.SetLabel(hardware ? "hardware" : "portable");
    }
    ~Engine() { AES::KeySchedule::setHardwareAllowed(true); }
    const bool usable;
};
} // namespace

// A kept key (as the DC-09 codec keeps it): the cipher alone.
static void AesCbc64(benchmark::State &state)
{
    const int keyBytes = int(state.range(0));
    const bool decrypt = state.range(1) != 0;
    Engine engine(state, state.range(2) != 0);
    if (!engine.usable)
        return;
    auto aes = cipherFor(keyBytes);
    aes->SetKey(key, size_t(keyBytes));
    unsigned char buffer[64] = {};
    for (auto _ : state) {
        if (decrypt)
            aes->DecryptCBC(buffer, buffer, sizeof buffer);
        else
            aes->EncryptCBC(buffer, buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof buffer));
}
BENCHMARK(AesCbc64)->ArgNames({"key", "decrypt", "hw"})->ArgsProduct({{16, 24, 32}, {0, 1}, {1, 0}});

// A fresh object per message, key expansion included (the base class works so).
static void AesCbc64NewKey(benchmark::State &state)
{
    const int keyBytes = int(state.range(0));
    Engine engine(state, state.range(1) != 0);
    if (!engine.usable)
        return;
    unsigned char buffer[64] = {};
    for (auto _ : state) {
        auto aes = cipherFor(keyBytes);
        aes->SetKey(key, size_t(keyBytes));
        aes->EncryptCBC(buffer, buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(AesCbc64NewKey)->ArgNames({"key", "hw"})->ArgsProduct({{16, 24, 32}, {1, 0}});

// 16 pad bytes from the pad generator and, for comparison, from the system's
// generator (RDSEED or a system call per draw).
static void PadBytes(benchmark::State &state)
{
    const bool system = state.range(0) != 0;
    unsigned char pad[16];
    quint32 words[16];
    for (auto _ : state) {
        if (system)
            QRandomGenerator::system()->fillRange(words);
        else
            AES::SecureRandom::fill(pad, sizeof pad);
        benchmark::DoNotOptimize(pad);
        benchmark::DoNotOptimize(words);
    }
    state.SetLabel(system ? "QRandomGenerator::system, 16 words" : "SecureRandom (libsodium), 16 bytes");
}
BENCHMARK(PadBytes)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
