#pragma once

// Internal to the AES classes: the block routines on the processor's AES
// instructions (AES-NI). Only this file pair is compiled for them; callers ask
// supported() first, and on other processors and architectures nothing here
// but supported() may be called.

#include <cstddef>
#include <cstdint>

namespace AES {
namespace detail {
namespace ni {

// The processor has the AES instructions (asked once, at the first call).
bool supported();

// AES-128 key expansion into 11 round keys, the same bytes as expandKey().
void expandKey128(const std::uint8_t *key, std::uint8_t *enc);
// Round keys of the equivalent inverse cipher from the expanded key.
void makeDecryptionKeys(const std::uint8_t *enc, int rounds, std::uint8_t *dec);

// As the portable routines of AesCore.h: whole blocks, in and out may be the
// same buffer (not a shifted one), CBC with an all-zero vector.
void encryptECB(const std::uint8_t *enc, int rounds, const std::uint8_t *in, std::uint8_t *out,
                std::size_t blocks);
void decryptECB(const std::uint8_t *dec, int rounds, const std::uint8_t *in, std::uint8_t *out,
                std::size_t blocks);
void encryptCBC(const std::uint8_t *enc, int rounds, const std::uint8_t *in, std::uint8_t *out,
                std::size_t blocks);
void decryptCBC(const std::uint8_t *dec, int rounds, const std::uint8_t *in, std::uint8_t *out,
                std::size_t blocks);

} // namespace ni
} // namespace detail
} // namespace AES
