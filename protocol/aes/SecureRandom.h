#pragma once

#include <cstddef>

namespace AES {

// Cryptographically secure random bytes at the speed of the cipher, for the
// pads of encrypted messages. The system's generator costs microseconds per
// call on some machines (RDSEED, a system call), so it only seeds: each thread
// runs AES-256 in counter mode under a key from the system generator, replaces
// that key from its own output at every refill (fast key erasure: the state
// never reveals earlier output) and takes a fresh key from the system after
// every mebibyte.
class SecureRandom
{
public:
    static void fill(unsigned char *out, std::size_t n);
};

} // namespace AES
