#pragma once

#include "protocol/aes/KeySchedule.h"
#include "protocol/aes/aes_exception.h"

#include <cstddef>
#include <mutex>

namespace AES {

// AES for 128-, 192- and 256-bit keys over whole 16-byte blocks, ECB or CBC
// with an all-zero vector. This base class checks its arguments, throws
// aes_exception on misuse and hands the work to the class for its key size.
// Its operations are serialised by its own mutex.
class CAES
{
public:
    CAES() = default;
    virtual ~CAES();
    CAES(const CAES &) = delete;
    CAES &operator=(const CAES &) = delete;

    // Stores 16, 24 or 32 bytes: shorter keys are padded with zeros, longer
    // ones cut to 32.
    void SetKey(const unsigned char *key, std::size_t length);

    virtual void EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length);
    virtual void DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length);
    // Every call is a chain of its own starting from a zero vector.
    virtual void EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length);
    virtual void DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length);

    const unsigned char *key() const { return keyBytes; }
    std::size_t keyLength() const { return keyBytes ? storedLength : 0; }

protected:
    // For the size-specific classes: throws unless a key of at least `needed`
    // bytes is stored, so a misused object can never read past its key.
    const unsigned char *keyOfSize(std::size_t needed) const;
    // The first `needed` bytes of the key expanded, once per key: an object
    // kept with its key (as the DC-09 codec does) skips the expansion on
    // every later call. Throws as keyOfSize().
    const KeySchedule &scheduleOfSize(std::size_t needed);

    unsigned char *keyBytes = nullptr; // storedLength + 1 bytes, the last one zero
    std::size_t storedLength = 0;
    bool firstBlock = true;
    KeySchedule schedule; // of the current key, or empty

private:
    void run(int op, const unsigned char *in, unsigned char *out, std::size_t length);

    std::mutex lock;
};

} // namespace AES
