/*
 * Runs AES block work on the processor's AES instructions in x86 builds. supported reports once
 * whether the instructions exist, and expandKey128 builds an AES-128 schedule. makeDecryptionKeys
 * turns that schedule into the one the decrypt functions need. The ECB and CBC functions process
 * whole 16-byte blocks using a schedule passed as a byte pointer. Only functions marked AES_NI are
 * compiled for the instructions, so they must not be called unless supported returned true. On
 * other architectures supported returns false and every other function aborts.
 */
#include "protocol/aes/AesNi.h"

#if defined(__x86_64__) || defined(__i386__)

#include <wmmintrin.h>

// Only the functions marked so use the AES instructions; the rest of the
// program stays built for the generic processor.
#define AES_NI __attribute__((target("aes,sse2")))

namespace AES {
namespace detail {
namespace ni {

namespace {

// This is an unaligned load, so schedules and data buffers need no 16-byte alignment.
AES_NI inline __m128i load(const std::uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

AES_NI inline void store(std::uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Round keys are read from the schedule where they are used, so no copy of
// them is left on the stack.
using Keys = const std::uint8_t *;

// Round key r occupies bytes 16r to 16r + 15 of the schedule.
AES_NI inline __m128i roundKey(Keys k, int r)
{
    return load(k + 16 * r);
}

// The steps are a plain xor with key 0, then rounds - 1 full rounds, then a last round without
// MixColumns; for AES-128, rounds is 10.
AES_NI inline __m128i encrypt1(Keys k, int rounds, __m128i b)
{
    b = _mm_xor_si128(b, roundKey(k, 0));
    for (int r = 1; r < rounds; ++r)
        b = _mm_aesenc_si128(b, roundKey(k, r));
    return _mm_aesenclast_si128(b, roundKey(k, rounds));
}

// aesdec expects the keys of the equivalent inverse cipher, so k must be a schedule from
// makeDecryptionKeys, not the encryption schedule.
AES_NI inline __m128i decrypt1(Keys k, int rounds, __m128i b)
{
    b = _mm_xor_si128(b, roundKey(k, 0));
    for (int r = 1; r < rounds; ++r)
        b = _mm_aesdec_si128(b, roundKey(k, r));
    return _mm_aesdeclast_si128(b, roundKey(k, rounds));
}

// Four independent blocks at once hide the latency of the instructions.
// Named variables, not an array, so the blocks stay in registers.
AES_NI inline void encrypt4(Keys k, int rounds, __m128i &b0, __m128i &b1, __m128i &b2, __m128i &b3)
{
    __m128i key = roundKey(k, 0);
    b0 = _mm_xor_si128(b0, key);
    b1 = _mm_xor_si128(b1, key);
    b2 = _mm_xor_si128(b2, key);
    b3 = _mm_xor_si128(b3, key);
    for (int r = 1; r < rounds; ++r) {
        key = roundKey(k, r);
        b0 = _mm_aesenc_si128(b0, key);
        b1 = _mm_aesenc_si128(b1, key);
        b2 = _mm_aesenc_si128(b2, key);
        b3 = _mm_aesenc_si128(b3, key);
    }
    key = roundKey(k, rounds);
    b0 = _mm_aesenclast_si128(b0, key);
    b1 = _mm_aesenclast_si128(b1, key);
    b2 = _mm_aesenclast_si128(b2, key);
    b3 = _mm_aesenclast_si128(b3, key);
}

AES_NI inline void decrypt4(Keys k, int rounds, __m128i &b0, __m128i &b1, __m128i &b2, __m128i &b3)
{
    __m128i key = roundKey(k, 0);
    b0 = _mm_xor_si128(b0, key);
    b1 = _mm_xor_si128(b1, key);
    b2 = _mm_xor_si128(b2, key);
    b3 = _mm_xor_si128(b3, key);
    for (int r = 1; r < rounds; ++r) {
        key = roundKey(k, r);
        b0 = _mm_aesdec_si128(b0, key);
        b1 = _mm_aesdec_si128(b1, key);
        b2 = _mm_aesdec_si128(b2, key);
        b3 = _mm_aesdec_si128(b3, key);
    }
    key = roundKey(k, rounds);
    b0 = _mm_aesdeclast_si128(b0, key);
    b1 = _mm_aesdeclast_si128(b1, key);
    b2 = _mm_aesdeclast_si128(b2, key);
    b3 = _mm_aesdeclast_si128(b3, key);
}

// One step of the AES-128 key expansion: `assist` holds
// SubWord(RotWord(w3)) ^ rcon in its top word.
AES_NI inline __m128i expandStep(__m128i key, __m128i assist)
{
    // This broadcasts the top word, the one aeskeygenassist derived from the last key word, into
    // all four words.
    assist = _mm_shuffle_epi32(assist, 0xFF);
    // After three shift-and-xor steps, word j holds w0 ^ ... ^ wj; xoring in the broadcast then
    // gives the next round key, so for example the new word 1 is w0 ^ w1 ^ assist.
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

} // namespace

bool supported()
{
    // A function-local static is initialized once, even across threads, so the CPU is probed on
    // the first call only and later calls return the cached answer.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("aes") != 0;
    }();
    return has;
}

// Writes 11 round keys (176 bytes) to enc; each round constant is the previous one doubled in the
// field, with 0x80 doubling to 0x1B.
AES_NI void expandKey128(const std::uint8_t *key, std::uint8_t *enc)
{
    // The round constant is an immediate operand, hence no loop.
    __m128i k = load(key);
    store(enc, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x01));
    store(enc + 16, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x02));
    store(enc + 32, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x04));
    store(enc + 48, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x08));
    store(enc + 64, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x10));
    store(enc + 80, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x20));
    store(enc + 96, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x40));
    store(enc + 112, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x80));
    store(enc + 128, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x1B));
    store(enc + 144, k);
    k = expandStep(k, _mm_aeskeygenassist_si128(k, 0x36));
    store(enc + 160, k);
}

AES_NI void makeDecryptionKeys(const std::uint8_t *enc, int rounds, std::uint8_t *dec)
{
    // Decryption keys are the encryption keys in reverse order, with aesimc (InvMixColumns)
    // applied to every key except the first and last; for AES-128, decryption key 1 is aesimc of
    // encryption key 9.
    store(dec, load(enc + 16 * rounds));
    for (int r = 1; r < rounds; ++r)
        store(dec + 16 * r, _mm_aesimc_si128(load(enc + 16 * (rounds - r))));
    store(dec + 16 * rounds, load(enc));
}

AES_NI void encryptECB(Keys k, int rounds, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks)
{
    std::size_t i = 0;
    // Blocks go in groups of four, then the rest one at a time; 10 blocks run as 0-3 and 4-7, then
    // 8 and 9 singly. All four blocks are loaded before any store, so in may equal out.
    for (; i + 4 <= blocks; i += 4) {
        const std::uint8_t *p = in + 16 * i;
        __m128i b0 = load(p), b1 = load(p + 16), b2 = load(p + 32), b3 = load(p + 48);
        encrypt4(k, rounds, b0, b1, b2, b3);
        std::uint8_t *o = out + 16 * i;
        store(o, b0);
        store(o + 16, b1);
        store(o + 32, b2);
        store(o + 48, b3);
    }
    for (; i < blocks; ++i)
        store(out + 16 * i, encrypt1(k, rounds, load(in + 16 * i)));
}

AES_NI void decryptECB(Keys k, int rounds, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks)
{
    std::size_t i = 0;
    // Same grouping as encryptECB; k is the decryption schedule.
    for (; i + 4 <= blocks; i += 4) {
        const std::uint8_t *p = in + 16 * i;
        __m128i b0 = load(p), b1 = load(p + 16), b2 = load(p + 32), b3 = load(p + 48);
        decrypt4(k, rounds, b0, b1, b2, b3);
        std::uint8_t *o = out + 16 * i;
        store(o, b0);
        store(o + 16, b1);
        store(o + 32, b2);
        store(o + 48, b3);
    }
    for (; i < blocks; ++i)
        store(out + 16 * i, decrypt1(k, rounds, load(in + 16 * i)));
}

// Each block needs the one before it, so encryption is one block at a time.
AES_NI void encryptCBC(Keys k, int rounds, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks)
{
    // The chain starts from a zero vector, as in the portable CBC, so every call begins a new
    // chain.
    __m128i chain = _mm_setzero_si128();
    for (std::size_t i = 0; i < blocks; ++i) {
        chain = encrypt1(k, rounds, _mm_xor_si128(load(in + 16 * i), chain));
        store(out + 16 * i, chain);
    }
}

AES_NI void decryptCBC(Keys k, int rounds, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks)
{
    __m128i previous = _mm_setzero_si128();
    std::size_t i = 0;
    // Decrypting a block needs only ciphertext, so four blocks run together. Each result is xored
    // with the ciphertext before it, and previous carries the last ciphertext of one group into
    // the next.
    for (; i + 4 <= blocks; i += 4) {
        const std::uint8_t *p = in + 16 * i;
        // Read before out overwrites them.
        const __m128i c0 = load(p), c1 = load(p + 16), c2 = load(p + 32), c3 = load(p + 48);
        __m128i b0 = c0, b1 = c1, b2 = c2, b3 = c3;
        decrypt4(k, rounds, b0, b1, b2, b3);
        std::uint8_t *o = out + 16 * i;
        store(o, _mm_xor_si128(b0, previous));
        store(o + 16, _mm_xor_si128(b1, c0));
        store(o + 32, _mm_xor_si128(b2, c1));
        store(o + 48, _mm_xor_si128(b3, c2));
        previous = c3;
    }
    for (; i < blocks; ++i) {
        const __m128i c = load(in + 16 * i);
        store(out + 16 * i, _mm_xor_si128(decrypt1(k, rounds, c), previous));
        previous = c;
    }
}

} // namespace ni
} // namespace detail
} // namespace AES

#else // no AES instructions on this architecture: only the portable code runs

#include <cstdlib>

namespace AES {
namespace detail {
namespace ni {

bool supported()
{
    return false;
}

void expandKey128(const std::uint8_t *, std::uint8_t *)
{
    // Each of these stops the program if called; callers test supported() first, and here it is
    // always false.
    std::abort();
}
void makeDecryptionKeys(const std::uint8_t *, int, std::uint8_t *)
{
    std::abort();
}
void encryptECB(const std::uint8_t *, int, const std::uint8_t *, std::uint8_t *, std::size_t)
{
    std::abort();
}
void decryptECB(const std::uint8_t *, int, const std::uint8_t *, std::uint8_t *, std::size_t)
{
    std::abort();
}
void encryptCBC(const std::uint8_t *, int, const std::uint8_t *, std::uint8_t *, std::size_t)
{
    std::abort();
}
void decryptCBC(const std::uint8_t *, int, const std::uint8_t *, std::uint8_t *, std::size_t)
{
    std::abort();
}

} // namespace ni
} // namespace detail
} // namespace AES

#endif
