/*
 * Runs AES by the length of the stored key. SetKey keeps the key in a zero-padded buffer of 16, 24
 * or 32 bytes plus a trailing zero. Each public operation goes through run, which checks the key
 * and the length, takes the mutex and builds a fresh CAES128, CAES192 or CAES256 keyed with the
 * same bytes for that one call. Key bytes are zeroed before they are released.
 */
#include "protocol/aes/CAES.h"

#include "protocol/aes/CAES128.h"
#include "protocol/aes/CAES192.h"
#include "protocol/aes/CAES256.h"

#include <cstring>

namespace AES {

namespace {
// Passed to runWith as an int; any value other than the first three falls to the default branch
// and decrypts CBC.
enum Operation
{
    EncryptEcb,
    DecryptEcb,
    EncryptCbc,
    DecryptCbc,
};

// Writing through a volatile pointer keeps the compiler from dropping the zeroing as a dead store
// just before delete[].
void wipe(unsigned char *p, std::size_t n)
{
    volatile unsigned char *v = p;
    while (n--)
        *v++ = 0;
}

// The length handed over is the stored size of 16, 24 or 32, so the temporary's SetKey keeps the
// bytes as they are, with no padding or cut.
template <class Cipher>
void runWith(const unsigned char *key, std::size_t keyLength, int op, const unsigned char *in,
             unsigned char *out, std::size_t length)
{
    Cipher cipher;
    cipher.SetKey(key, keyLength);
    switch (op) {
    case EncryptEcb:
        cipher.EncryptECB(in, out, length);
        break;
    case DecryptEcb:
        cipher.DecryptECB(in, out, length);
        break;
    case EncryptCbc:
        cipher.EncryptCBC(in, out, length);
        break;
    default:
        cipher.DecryptCBC(in, out, length);
        break;
    }
}
} // namespace

CAES::~CAES()
{
    if (keyBytes) {
        wipe(keyBytes, storedLength + 1);
        delete[] keyBytes;
    }
}

// Examples: a length of 20 gives 24 bytes with bytes 20 to 23 zero, 40 keeps the first 32, and a
// null key gives all zeros of the chosen size.
void CAES::SetKey(const unsigned char *key, std::size_t length)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::size_t size = length <= 16 ? 16 : length <= 24 ? 24 : 32;
    // The buffer is reallocated only when the size class changes; otherwise the memset below
    // overwrites the old key in place.
    if (!keyBytes || storedLength != size) {
        if (keyBytes) {
            wipe(keyBytes, storedLength + 1);
            delete[] keyBytes;
        }
        keyBytes = new unsigned char[size + 1];
        storedLength = size;
    }
    std::memset(keyBytes, 0, size + 1);
    if (key)
        std::memcpy(keyBytes, key, length < size ? length : size);
    // Drops the expansion of the previous key, so scheduleOfSize expands the new one on its next
    // call.
    schedule.clear();
}

const unsigned char *CAES::keyOfSize(std::size_t needed) const
{
    if (!keyBytes)
        throw aes_exception("AES hasn't key.");
    // A longer stored key passes this check, so a 32-byte key also serves a caller that needs 16.
    if (storedLength < needed)
        throw aes_exception("Invalid size of key.");
    return keyBytes;
}

const KeySchedule &CAES::scheduleOfSize(std::size_t needed)
{
    const unsigned char *key = keyOfSize(needed);
    // Expands again when the schedule is empty, when setHardwareAllowed has switched the engine
    // since the last expansion, or when it was expanded for another length.
    if (!schedule.isCurrent() || schedule.keyLength() != needed)
        schedule.expand(key, needed);
    return schedule;
}

void CAES::run(int op, const unsigned char *in, unsigned char *out, std::size_t length)
{
    if (!keyBytes)
        throw aes_exception("AES hasn't key.");
    // A length of 0 passes this check.
    if (length % 16 != 0)
        throw aes_exception("Number of characters in message must be multiple 16.");
    std::lock_guard<std::mutex> guard(lock);
    switch (storedLength) {
    case 16:
        runWith<CAES128>(keyBytes, storedLength, op, in, out, length);
        break;
    case 24:
        runWith<CAES192>(keyBytes, storedLength, op, in, out, length);
        break;
    case 32:
        runWith<CAES256>(keyBytes, storedLength, op, in, out, length);
        break;
    // SetKey stores only 16, 24 or 32, so this branch is reached only if storedLength holds some
    // other value.
    default:
        throw aes_exception("Invalid size of key.");
    }
}

// CAES128, CAES192 and CAES256 override these four, so their objects bypass run and its length
// check.
void CAES::EncryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    run(EncryptEcb, in, out, length);
}

void CAES::DecryptECB(const unsigned char *in, unsigned char *out, std::size_t length)
{
    run(DecryptEcb, in, out, length);
}

void CAES::EncryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    run(EncryptCbc, in, out, length);
}

void CAES::DecryptCBC(const unsigned char *in, unsigned char *out, std::size_t length)
{
    run(DecryptCbc, in, out, length);
}

} // namespace AES
