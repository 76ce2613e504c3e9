#include "protocol/aes/CAES128.h"

#include "protocol/aes/AesCore.h"

namespace AES {

void CAES128::EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    detail::encryptECB<4>(keyOfSize(keySize), in, out, length);
}

void CAES128::DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    detail::decryptECB<4>(keyOfSize(keySize), in, out, length);
}

void CAES128::EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    const unsigned char *k = keyOfSize(keySize);
    detail::encryptCBC<4>(k, in, out, length);
    firstBlock = true; // the next call starts a new chain
}

void CAES128::DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    const unsigned char *k = keyOfSize(keySize);
    detail::decryptCBC<4>(k, in, out, length);
    firstBlock = true; // the next call starts a new chain
}

} // namespace AES
