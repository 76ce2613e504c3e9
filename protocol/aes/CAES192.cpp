/*
 * AES-192 operations on the stored key bytes, which go unexpanded to the AesCore.h routines with
 * template argument 6. keyOfSize throws aes_exception before anything is written when no key or
 * too short a key is stored.
 */
#include "protocol/aes/CAES192.h"

#include "protocol/aes/AesCore.h"

namespace AES {

void CAES192::EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    detail::encryptECB<6>(keyOfSize(keySize), in, out, length);
}

void CAES192::DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    detail::decryptECB<6>(keyOfSize(keySize), in, out, length);
}

void CAES192::EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    const unsigned char *k = keyOfSize(keySize);
    detail::encryptCBC<6>(k, in, out, length);
    // Each CBC call starts from the zero vector, so nothing of this chain carries into the next
    // call.
    firstBlock = true; // the next call starts a new chain
}

void CAES192::DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    const unsigned char *k = keyOfSize(keySize);
    detail::decryptCBC<6>(k, in, out, length);
    firstBlock = true; // the next call starts a new chain
}

} // namespace AES
