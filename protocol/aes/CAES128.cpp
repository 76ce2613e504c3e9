#include "protocol/aes/CAES128.h"

namespace AES {

void CAES128::EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    scheduleOfSize(keySize).encryptECB(in, out, length);
}

void CAES128::DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    scheduleOfSize(keySize).decryptECB(in, out, length);
}

void CAES128::EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    scheduleOfSize(keySize).encryptCBC(in, out, length);
    firstBlock = true; // the next call starts a new chain
}

void CAES128::DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    scheduleOfSize(keySize).decryptCBC(in, out, length);
    firstBlock = true; // the next call starts a new chain
}

} // namespace AES
