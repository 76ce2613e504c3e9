#pragma once

#include <cstddef>

namespace AES {

// Cryptographically secure random bytes for the pads of encrypted messages.
// The system's generator behind QRandomGenerator::system() costs microseconds
// per call on some machines (RDSEED), which dominated an encrypted message;
// libsodium's generator (getrandom) is well kept and a few hundred
// nanoseconds per pad.
class SecureRandom
{
public:
    static void fill(unsigned char *out, std::size_t n);
};

} // namespace AES
