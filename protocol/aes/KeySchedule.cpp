/*
 * Expands a key once for the engine that hardwareInUse() reports, and runs whole blocks on it.
 * expand records the number of rounds and the engine. The public operations go through
 * runAnyOverlap, which cuts the length down to whole blocks and sends shifted overlaps through a
 * scratch buffer. run then picks the routine. isCurrent compares the recorded engine with the
 * process-wide flag, so flipping the flag makes existing schedules stale.
 */
#include "protocol/aes/KeySchedule.h"

#include "protocol/aes/AesCore.h"
#include "protocol/aes/AesNi.h"

#include <atomic>
#include <memory>

namespace AES {

namespace {
// Relaxed ordering is enough because only this value is read, with no other data published
// alongside it. A change affects only schedules expanded afterwards.
std::atomic<bool> hardwareAllowed{true};
} // namespace

KeySchedule::~KeySchedule()
{
    clear();
}

bool KeySchedule::hardwareSupported()
{
    return detail::ni::supported();
}

bool KeySchedule::hardwareInUse()
{
    return hardwareAllowed.load(std::memory_order_relaxed) && detail::ni::supported();
}

void KeySchedule::setHardwareAllowed(bool allowed)
{
    hardwareAllowed.store(allowed, std::memory_order_relaxed);
}

void KeySchedule::clear()
{
    // An empty schedule has nothing to wipe, which keeps the destructor cheap.
    if (rounds == 0)
        return;
    detail::volatileZero(encryption, sizeof encryption);
    // decryption is filled only for the hardware engine, so it is wiped only then.
    if (hardware)
        detail::volatileZero(decryption, sizeof decryption);
    rounds = 0;
    hardware = false;
}

void KeySchedule::expand(const unsigned char *key, std::size_t length)
{
    clear();
    // After clear, rounds is 0, so every operation on this schedule does nothing.
    if (length != 16 && length != 24 && length != 32)
        return;
    const int nk = int(length / 4);
    // For example, 16 bytes give nk 4 and 10 rounds, 24 give 12 and 32 give 14; keyLength()
    // reverses this as (rounds - 6) * 4.
    rounds = nk + 6;
    hardware = hardwareInUse();
    // Only 16-byte keys use the instruction-based expansion; 24- and 32-byte keys are expanded by
    // the portable code even when the hardware engine will run them.
    if (hardware && length == 16)
        detail::ni::expandKey128(key, encryption);
    else
        detail::expandKey(key, nk, encryption);
    if (hardware)
        detail::ni::makeDecryptionKeys(encryption, rounds, decryption);
}

void KeySchedule::run(Operation op, const unsigned char *in, unsigned char *out, std::size_t blocks) const
{
    namespace ni = detail::ni;
    switch (op) {
    case EncryptEcb:
        return hardware ? ni::encryptECB(encryption, rounds, in, out, blocks)
                        : detail::encryptECB(encryption, rounds, in, out, blocks);
    case DecryptEcb:
        // The portable decryptors take the encryption schedule; only the hardware path uses the
        // separate inverse-cipher keys.
        return hardware ? ni::decryptECB(decryption, rounds, in, out, blocks)
                        : detail::decryptECB(encryption, rounds, in, out, blocks);
    case EncryptCbc:
        return hardware ? ni::encryptCBC(encryption, rounds, in, out, blocks)
                        : detail::encryptCBC(encryption, rounds, in, out, blocks);
    case DecryptCbc:
        return hardware ? ni::decryptCBC(decryption, rounds, in, out, blocks)
                        : detail::decryptCBC(encryption, rounds, in, out, blocks);
    }
}

// The block routines read each block before they write its place, which is
// enough for in == out; a shifted overlap goes through a scratch buffer.
void KeySchedule::runAnyOverlap(Operation op, const unsigned char *in, unsigned char *out,
                                std::size_t length) const
{
    const std::size_t blocks = length / detail::blockSize;
    const std::size_t n = blocks * detail::blockSize;
    // Example: a length of 40 gives 2 blocks and n 32, leaving the last 8 bytes of out untouched.
    // An empty schedule, or fewer than 16 bytes, writes nothing.
    if (rounds == 0 || n == 0)
        return;
    // Example: with n 32 and in == out + 16 the ranges overlap without being equal, so the scratch
    // path is taken.
    const bool shifted = in != out && in < out + n && out < in + n;
    if (!shifted) {
        run(op, in, out, blocks);
        return;
    }
    std::unique_ptr<unsigned char[]> scratch(new unsigned char[n]);
    run(op, in, scratch.get(), blocks);
    std::memcpy(out, scratch.get(), n);
    // The scratch holds the result, which is plaintext after a decryption, so it is zeroed before
    // it is freed.
    detail::volatileZero(scratch.get(), n);
}

void KeySchedule::encryptECB(const unsigned char *in, unsigned char *out, std::size_t length) const
{
    runAnyOverlap(EncryptEcb, in, out, length);
}

void KeySchedule::decryptECB(const unsigned char *in, unsigned char *out, std::size_t length) const
{
    runAnyOverlap(DecryptEcb, in, out, length);
}

void KeySchedule::encryptCBC(const unsigned char *in, unsigned char *out, std::size_t length) const
{
    runAnyOverlap(EncryptCbc, in, out, length);
}

void KeySchedule::decryptCBC(const unsigned char *in, unsigned char *out, std::size_t length) const
{
    runAnyOverlap(DecryptCbc, in, out, length);
}

} // namespace AES
