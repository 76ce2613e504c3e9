#pragma once

// Internal to the AES classes: FIPS-197 tables, key expansion and the
// portable block routines. The tables are generated at compile time from the
// field arithmetic, so no table literal can hold a typo.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace AES {
namespace detail {

using Table = std::array<std::uint8_t, 256>;

constexpr std::uint8_t xtime(std::uint8_t a)
{
    return std::uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int s)
{
    return std::uint8_t((x << s) | (x >> (8 - s)));
}

// Walks the multiplicative group with generator 3 and its inverse 0xF6 side by
// side, so each step yields x and 1/x; then the affine transform.
constexpr Table makeSbox()
{
    Table s{};
    std::uint8_t p = 1, q = 1;
    do {
        p = std::uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
        q ^= std::uint8_t(q << 1);
        q ^= std::uint8_t(q << 2);
        q ^= std::uint8_t(q << 4);
        if (q & 0x80)
            q ^= 0x09;
        s[p] = std::uint8_t(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    s[0] = 0x63;
    return s;
}

constexpr Table makeInverse(const Table &t)
{
    Table inv{};
    for (int i = 0; i < 256; ++i)
        inv[t[i]] = std::uint8_t(i);
    return inv;
}

constexpr Table makeMul(std::uint8_t factor)
{
    Table m{};
    for (int i = 0; i < 256; ++i)
        m[i] = gmul(std::uint8_t(i), factor);
    return m;
}

inline constexpr Table sbox = makeSbox();
inline constexpr Table invSbox = makeInverse(sbox);
inline constexpr Table mul2 = makeMul(2);
inline constexpr Table mul3 = makeMul(3);
inline constexpr Table mul9 = makeMul(9);
inline constexpr Table mul11 = makeMul(11);
inline constexpr Table mul13 = makeMul(13);
inline constexpr Table mul14 = makeMul(14);

static_assert(sbox[0x00] == 0x63 && sbox[0x53] == 0xED && sbox[0xFF] == 0x16, "S-box");
static_assert(invSbox[0x63] == 0x00 && invSbox[0x16] == 0xFF, "inverse S-box");

constexpr int blockSize = 16;
constexpr int maxRounds = 14;
constexpr int maxScheduleBytes = 16 * (maxRounds + 1);

// Clears key material in a way the compiler may not drop as a dead store.
inline void volatileZero(void *p, std::size_t n)
{
#if defined(__GNUC__)
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile std::uint8_t *v = static_cast<std::uint8_t *>(p);
    while (n--)
        *v++ = 0;
#endif
}

// FIPS-197 key expansion for a key of nk 32-bit words (4, 6 or 8) into
// 16 * (nk + 7) bytes: round key r is bytes 16r to 16r + 15, the layout the
// processor's AES instructions use as well.
template <int nk> void expandKey(const std::uint8_t *key, std::uint8_t *w)
{
    constexpr int words = 4 * (nk + 7);
    std::memcpy(w, key, std::size_t(nk) * 4);
    std::uint8_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        std::uint8_t t[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
        if (i % nk == 0) {
            const std::uint8_t first = t[0];
            t[0] = std::uint8_t(sbox[t[1]] ^ rcon);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (auto &b : t)
                b = sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = std::uint8_t(w[4 * (i - nk) + j] ^ t[j]);
    }
}

// A constant nk turns the i % nk of the expansion into cheap arithmetic.
inline void expandKey(const std::uint8_t *key, int nk, std::uint8_t *w)
{
    if (nk == 4)
        expandKey<4>(key, w);
    else if (nk == 6)
        expandKey<6>(key, w);
    else
        expandKey<8>(key, w);
}

// The state is kept as four column words, byte r of a column in bits 8r..8r+7
// (byte r + 4c of the FIPS-197 block), which avoids the store-forwarding
// stalls of byte-wise state arrays.
inline std::uint32_t load32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void store32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline std::uint8_t byteOf(std::uint32_t w, int r)
{
    return std::uint8_t(w >> (8 * r));
}

inline std::uint32_t pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return std::uint32_t(b0) | std::uint32_t(b1) << 8 | std::uint32_t(b2) << 16 | std::uint32_t(b3) << 24;
}

// One column of a cipher round: SubBytes and ShiftRows (row r taken from x_r),
// then MixColumns unless it is the last round.
inline std::uint32_t encryptColumn(std::uint32_t x0, std::uint32_t x1, std::uint32_t x2, std::uint32_t x3,
                                   bool last)
{
    const std::uint8_t a0 = sbox[byteOf(x0, 0)], a1 = sbox[byteOf(x1, 1)];
    const std::uint8_t a2 = sbox[byteOf(x2, 2)], a3 = sbox[byteOf(x3, 3)];
    if (last)
        return pack(a0, a1, a2, a3);
    return pack(std::uint8_t(mul2[a0] ^ mul3[a1] ^ a2 ^ a3), std::uint8_t(a0 ^ mul2[a1] ^ mul3[a2] ^ a3),
                std::uint8_t(a0 ^ a1 ^ mul2[a2] ^ mul3[a3]), std::uint8_t(mul3[a0] ^ a1 ^ a2 ^ mul2[a3]));
}

// One column of an inverse round: InvShiftRows and InvSubBytes (row r taken
// from x_r), AddRoundKey, then InvMixColumns unless it is the last round.
inline std::uint32_t decryptColumn(std::uint32_t x0, std::uint32_t x1, std::uint32_t x2, std::uint32_t x3,
                                   std::uint32_t roundKey, bool last)
{
    const std::uint32_t t =
        pack(invSbox[byteOf(x0, 0)], invSbox[byteOf(x1, 1)], invSbox[byteOf(x2, 2)], invSbox[byteOf(x3, 3)]) ^
        roundKey;
    if (last)
        return t;
    const std::uint8_t b0 = byteOf(t, 0), b1 = byteOf(t, 1), b2 = byteOf(t, 2), b3 = byteOf(t, 3);
    return pack(std::uint8_t(mul14[b0] ^ mul11[b1] ^ mul13[b2] ^ mul9[b3]),
                std::uint8_t(mul9[b0] ^ mul14[b1] ^ mul11[b2] ^ mul13[b3]),
                std::uint8_t(mul13[b0] ^ mul9[b1] ^ mul14[b2] ^ mul11[b3]),
                std::uint8_t(mul11[b0] ^ mul13[b1] ^ mul9[b2] ^ mul14[b3]));
}

// One block with the expanded key `w` of `rounds` rounds; in and out may be
// the same block.
inline void encryptBlock(const std::uint8_t *w, int rounds, const std::uint8_t *in, std::uint8_t *out)
{
    std::uint32_t s0 = load32(in) ^ load32(w), s1 = load32(in + 4) ^ load32(w + 4);
    std::uint32_t s2 = load32(in + 8) ^ load32(w + 8), s3 = load32(in + 12) ^ load32(w + 12);
    for (int round = 1; round <= rounds; ++round) {
        const bool last = round == rounds;
        const std::uint8_t *k = w + 16 * round;
        // Row r of column c comes from column c + r.
        const std::uint32_t n0 = encryptColumn(s0, s1, s2, s3, last) ^ load32(k);
        const std::uint32_t n1 = encryptColumn(s1, s2, s3, s0, last) ^ load32(k + 4);
        const std::uint32_t n2 = encryptColumn(s2, s3, s0, s1, last) ^ load32(k + 8);
        const std::uint32_t n3 = encryptColumn(s3, s0, s1, s2, last) ^ load32(k + 12);
        s0 = n0;
        s1 = n1;
        s2 = n2;
        s3 = n3;
    }
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}

inline void decryptBlock(const std::uint8_t *w, int rounds, const std::uint8_t *in, std::uint8_t *out)
{
    const std::uint8_t *k = w + 16 * rounds;
    std::uint32_t s0 = load32(in) ^ load32(k), s1 = load32(in + 4) ^ load32(k + 4);
    std::uint32_t s2 = load32(in + 8) ^ load32(k + 8), s3 = load32(in + 12) ^ load32(k + 12);
    for (int round = rounds - 1; round >= 0; --round) {
        const bool last = round == 0;
        k = w + 16 * round;
        // Row r of column c comes from column c - r.
        const std::uint32_t n0 = decryptColumn(s0, s3, s2, s1, load32(k), last);
        const std::uint32_t n1 = decryptColumn(s1, s0, s3, s2, load32(k + 4), last);
        const std::uint32_t n2 = decryptColumn(s2, s1, s0, s3, load32(k + 8), last);
        const std::uint32_t n3 = decryptColumn(s3, s2, s1, s0, load32(k + 12), last);
        s0 = n0;
        s1 = n1;
        s2 = n2;
        s3 = n3;
    }
    store32(out, s0);
    store32(out + 4, s1);
    store32(out + 8, s2);
    store32(out + 12, s3);
}

// Whole buffers of `blocks` blocks. Each block is read before its place in
// `out` is written, so in and out may be the same buffer (not a shifted one).
inline void encryptECB(const std::uint8_t *w, int rounds, const std::uint8_t *in, std::uint8_t *out,
                       std::size_t blocks)
{
    for (std::size_t i = 0; i < blocks; ++i)
        encryptBlock(w, rounds, in + 16 * i, out + 16 * i);
}

inline void decryptECB(const std::uint8_t *w, int rounds, const std::uint8_t *in, std::uint8_t *out,
                       std::size_t blocks)
{
    for (std::size_t i = 0; i < blocks; ++i)
        decryptBlock(w, rounds, in + 16 * i, out + 16 * i);
}

// CBC with an all-zero vector; each call is a chain of its own.
inline void encryptCBC(const std::uint8_t *w, int rounds, const std::uint8_t *in, std::uint8_t *out,
                       std::size_t blocks)
{
    std::uint8_t chain[16] = {};
    for (std::size_t i = 0; i < blocks; ++i) {
        for (int j = 0; j < 16; ++j)
            chain[j] = std::uint8_t(in[16 * i + j] ^ chain[j]);
        encryptBlock(w, rounds, chain, chain);
        std::memcpy(out + 16 * i, chain, 16);
    }
}

inline void decryptCBC(const std::uint8_t *w, int rounds, const std::uint8_t *in, std::uint8_t *out,
                       std::size_t blocks)
{
    std::uint8_t previous[16] = {}, cipher[16], block[16];
    for (std::size_t i = 0; i < blocks; ++i) {
        std::memcpy(cipher, in + 16 * i, 16); // kept before out overwrites it
        decryptBlock(w, rounds, cipher, block);
        for (int j = 0; j < 16; ++j)
            out[16 * i + j] = std::uint8_t(block[j] ^ previous[j]);
        std::memcpy(previous, cipher, 16);
    }
    volatileZero(block, sizeof block);
}

} // namespace detail
} // namespace AES
