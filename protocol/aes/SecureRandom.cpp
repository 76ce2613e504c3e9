#include "protocol/aes/SecureRandom.h"

#include <sodium.h>

#include <cstdlib>

namespace AES {

void SecureRandom::fill(unsigned char *out, std::size_t n)
{
    // sodium_init picks the generator once and is safe to call from any thread;
    // without it no pad may be made at all.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        std::abort();
    randombytes_buf(out, n);
}

} // namespace AES
