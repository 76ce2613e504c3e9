#pragma once

#include "protocol/aes/CAES.h"

namespace AES {

// AES-256 (14 rounds). No argument checks beyond the key's presence: the
// caller supplies a 32-byte key and whole blocks (a partial last block is
// left out). The key is expanded at the first operation after SetKey and kept
// for the later ones.
class CAES256 : public CAES
{
public:
    static constexpr std::size_t keySize = 32;

    void EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length) override;
    void DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length) override;
    void EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length) override;
    void DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length) override;
};

} // namespace AES
