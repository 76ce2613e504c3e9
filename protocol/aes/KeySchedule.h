#pragma once

#include <cstddef>

namespace AES {

// A key of 16, 24 or 32 bytes expanded once for the engine of this machine:
// the processor's AES instructions when it has them, the portable code
// otherwise. Both give the same bytes. The operations process length/16 whole
// blocks; in and out may be the same or overlapping buffers. Not shared
// between threads.
class KeySchedule
{
public:
    KeySchedule() = default;
    ~KeySchedule();
    KeySchedule(const KeySchedule &) = delete;
    KeySchedule &operator=(const KeySchedule &) = delete;

    // Any other length leaves the schedule empty.
    void expand(const unsigned char *key, std::size_t length);
    void clear();
    // The length of the expanded key, 0 when empty.
    std::size_t keyLength() const { return rounds ? std::size_t(rounds - 6) * 4 : 0; }
    bool usesHardware() const { return hardware; }
    // Expanded for the engine that is in use now.
    bool isCurrent() const { return rounds != 0 && hardware == hardwareInUse(); }

    void encryptECB(const unsigned char *in, unsigned char *out, std::size_t length) const;
    void decryptECB(const unsigned char *in, unsigned char *out, std::size_t length) const;
    // CBC with an all-zero vector; every call is a chain of its own.
    void encryptCBC(const unsigned char *in, unsigned char *out, std::size_t length) const;
    void decryptCBC(const unsigned char *in, unsigned char *out, std::size_t length) const;

    // The processor has AES instructions (always false off x86).
    static bool hardwareSupported();
    // Supported and allowed: what schedules expanded now will use.
    static bool hardwareInUse();
    // Test seam: with false, schedules expanded from then on use the portable
    // code, so it is tested on machines that have the instructions. Process-wide.
    static void setHardwareAllowed(bool allowed);

private:
    enum Operation
    {
        EncryptEcb,
        DecryptEcb,
        EncryptCbc,
        DecryptCbc,
    };
    void run(Operation op, const unsigned char *in, unsigned char *out, std::size_t blocks) const;
    void runAnyOverlap(Operation op, const unsigned char *in, unsigned char *out, std::size_t length) const;

    static constexpr int scheduleBytes = 240; // 15 round keys of AES-256
    alignas(16) unsigned char encryption[scheduleBytes];
    alignas(16) unsigned char decryption[scheduleBytes]; // hardware only: the inverse cipher's keys
    int rounds = 0;                                      // 0: empty
    bool hardware = false;
};

} // namespace AES
