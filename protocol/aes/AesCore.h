#pragma once

// Internal to the AES classes: FIPS-197 tables and the block routines they
// share. The tables are generated at compile time from the field arithmetic,
// so no table literal can hold a typo.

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

// Expanded key for Nk 32-bit words of key: 4 * (Nk + 7) words as bytes.
template <int Nk> struct Schedule
{
    static constexpr int rounds = Nk + 6;
    static constexpr int words = 4 * (rounds + 1);
    std::uint8_t w[words * 4];

    explicit Schedule(const std::uint8_t *key)
    {
        std::memcpy(w, key, Nk * 4);
        std::uint8_t rcon = 0x01;
        for (int i = Nk; i < words; ++i) {
            std::uint8_t t[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
            if (i % Nk == 0) {
                const std::uint8_t first = t[0];
                t[0] = std::uint8_t(sbox[t[1]] ^ rcon);
                t[1] = sbox[t[2]];
                t[2] = sbox[t[3]];
                t[3] = sbox[first];
                rcon = xtime(rcon);
            } else if (Nk > 6 && i % Nk == 4) {
                for (auto &b : t)
                    b = sbox[b];
            }
            for (int j = 0; j < 4; ++j)
                w[4 * i + j] = std::uint8_t(w[4 * (i - Nk) + j] ^ t[j]);
        }
    }
    ~Schedule() { volatileZero(w, sizeof w); }
    Schedule(const Schedule &) = delete;
    Schedule &operator=(const Schedule &) = delete;

    static void volatileZero(std::uint8_t *p, std::size_t n)
    {
        volatile std::uint8_t *v = p;
        while (n--)
            *v++ = 0;
    }
};

inline void addRoundKey(std::uint8_t *s, const std::uint8_t *k)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= k[i];
}

// State is column-major as in FIPS-197: byte r + 4c is row r, column c.
template <int Nk> void encryptBlock(const Schedule<Nk> &ks, const std::uint8_t *in, std::uint8_t *out)
{
    constexpr int Nr = Schedule<Nk>::rounds;
    std::uint8_t s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = std::uint8_t(in[i] ^ ks.w[i]);
    for (int round = 1; round <= Nr; ++round) {
        // SubBytes and ShiftRows in one pass.
        std::uint8_t t[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                t[r + 4 * c] = sbox[s[r + 4 * ((c + r) & 3)]];
        if (round != Nr) {
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t a0 = t[4 * c], a1 = t[4 * c + 1], a2 = t[4 * c + 2], a3 = t[4 * c + 3];
                s[4 * c] = std::uint8_t(mul2[a0] ^ mul3[a1] ^ a2 ^ a3);
                s[4 * c + 1] = std::uint8_t(a0 ^ mul2[a1] ^ mul3[a2] ^ a3);
                s[4 * c + 2] = std::uint8_t(a0 ^ a1 ^ mul2[a2] ^ mul3[a3]);
                s[4 * c + 3] = std::uint8_t(mul3[a0] ^ a1 ^ a2 ^ mul2[a3]);
            }
        } else {
            std::memcpy(s, t, 16);
        }
        addRoundKey(s, ks.w + 16 * round);
    }
    std::memcpy(out, s, 16);
}

template <int Nk> void decryptBlock(const Schedule<Nk> &ks, const std::uint8_t *in, std::uint8_t *out)
{
    constexpr int Nr = Schedule<Nk>::rounds;
    std::uint8_t s[16];
    for (int i = 0; i < 16; ++i)
        s[i] = std::uint8_t(in[i] ^ ks.w[16 * Nr + i]);
    for (int round = Nr - 1; round >= 0; --round) {
        // InvShiftRows and InvSubBytes in one pass.
        std::uint8_t t[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                t[r + 4 * ((c + r) & 3)] = invSbox[s[r + 4 * c]];
        addRoundKey(t, ks.w + 16 * round);
        if (round != 0) {
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t a0 = t[4 * c], a1 = t[4 * c + 1], a2 = t[4 * c + 2], a3 = t[4 * c + 3];
                s[4 * c] = std::uint8_t(mul14[a0] ^ mul11[a1] ^ mul13[a2] ^ mul9[a3]);
                s[4 * c + 1] = std::uint8_t(mul9[a0] ^ mul14[a1] ^ mul11[a2] ^ mul13[a3]);
                s[4 * c + 2] = std::uint8_t(mul13[a0] ^ mul9[a1] ^ mul14[a2] ^ mul11[a3]);
                s[4 * c + 3] = std::uint8_t(mul11[a0] ^ mul13[a1] ^ mul9[a2] ^ mul14[a3]);
            }
        } else {
            std::memcpy(s, t, 16);
        }
    }
    std::memcpy(out, s, 16);
}

// Output goes to a scratch buffer first so that in and out may overlap.
class Scratch
{
public:
    explicit Scratch(std::size_t n) : data(n <= sizeof local ? local : new std::uint8_t[n]), size(n) {}
    ~Scratch()
    {
        Schedule<4>::volatileZero(data, size);
        if (data != local)
            delete[] data;
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::uint8_t *data;

private:
    std::uint8_t local[512];
    std::size_t size;
};

template <int Nk>
void encryptECB(const std::uint8_t *key, const std::uint8_t *in, std::uint8_t *out, std::size_t length)
{
    const Schedule<Nk> ks(key);
    const std::size_t n = length / blockSize * blockSize;
    Scratch tmp(n);
    for (std::size_t i = 0; i < n; i += blockSize)
        encryptBlock(ks, in + i, tmp.data + i);
    std::memcpy(out, tmp.data, n);
}

template <int Nk>
void decryptECB(const std::uint8_t *key, const std::uint8_t *in, std::uint8_t *out, std::size_t length)
{
    const Schedule<Nk> ks(key);
    const std::size_t n = length / blockSize * blockSize;
    Scratch tmp(n);
    for (std::size_t i = 0; i < n; i += blockSize)
        decryptBlock(ks, in + i, tmp.data + i);
    std::memcpy(out, tmp.data, n);
}

// CBC with an all-zero vector; each call is a chain of its own.
template <int Nk>
void encryptCBC(const std::uint8_t *key, const std::uint8_t *in, std::uint8_t *out, std::size_t length)
{
    const Schedule<Nk> ks(key);
    const std::size_t n = length / blockSize * blockSize;
    Scratch tmp(n);
    std::uint8_t block[16];
    std::uint8_t previous[16] = {};
    for (std::size_t i = 0; i < n; i += blockSize) {
        for (int j = 0; j < 16; ++j)
            block[j] = std::uint8_t(in[i + j] ^ previous[j]);
        encryptBlock(ks, block, previous);
        std::memcpy(tmp.data + i, previous, 16);
    }
    std::memcpy(out, tmp.data, n);
}

template <int Nk>
void decryptCBC(const std::uint8_t *key, const std::uint8_t *in, std::uint8_t *out, std::size_t length)
{
    const Schedule<Nk> ks(key);
    const std::size_t n = length / blockSize * blockSize;
    Scratch tmp(n);
    std::uint8_t block[16];
    const std::uint8_t zero[16] = {};
    const std::uint8_t *previous = zero;
    for (std::size_t i = 0; i < n; i += blockSize) {
        decryptBlock(ks, in + i, block);
        for (int j = 0; j < 16; ++j)
            tmp.data[i + j] = std::uint8_t(block[j] ^ previous[j]);
        previous = in + i; // input is untouched until the final copy
    }
    std::memcpy(out, tmp.data, n);
}

} // namespace detail
} // namespace AES
