/*
 * AES-256 operations on the stored key bytes, passed unexpanded to the AesCore.h routines with
 * template argument 8 (keySize / 4).
 */
#include "protocol/aes/CAES256.h"

#include "protocol/aes/AesCore.h"

namespace AES {

void CAES256::EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    detail::encryptECB<8>(keyOfSize(keySize), in, out, length);
}

void CAES256::DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    detail::decryptECB<8>(keyOfSize(keySize), in, out, length);
}

void CAES256::EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    // Throws aes_exception unless at least 32 key bytes are stored; no output is written in that
    // case.
    const unsigned char *k = keyOfSize(keySize);
    detail::encryptCBC<8>(k, in, out, length);
    firstBlock = true; // the next call starts a new chain
}

void CAES256::DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    const unsigned char *k = keyOfSize(keySize);
    detail::decryptCBC<8>(k, in, out, length);
    firstBlock = true; // the next call starts a new chain
}

} // namespace AES
