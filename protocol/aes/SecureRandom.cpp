#include "protocol/aes/SecureRandom.h"

#include "protocol/aes/AesCore.h"
#include "protocol/aes/KeySchedule.h"

#include <QRandomGenerator>
#include <cstring>

namespace AES {

namespace {

constexpr std::size_t keyBytes = 32;
constexpr std::size_t outputBytes = 256; // served per refill
constexpr std::size_t reseedAfter = 1 << 20;

class Stream
{
public:
    ~Stream() { detail::volatileZero(buffer, sizeof buffer); }

    void fill(unsigned char *out, std::size_t n)
    {
        while (n > 0) {
            if (available == 0)
                refill();
            const std::size_t take = n < available ? n : available;
            unsigned char *from = buffer + keyBytes + outputBytes - available;
            std::memcpy(out, from, take);
            detail::volatileZero(from, take); // served bytes do not stay behind
            available -= take;
            out += take;
            n -= take;
        }
    }

private:
    void refill()
    {
        if (!seeded || served >= reseedAfter) {
            quint32 seed[keyBytes / 4];
            QRandomGenerator::system()->fillRange(seed);
            schedule.expand(reinterpret_cast<const unsigned char *>(seed), keyBytes);
            detail::volatileZero(seed, sizeof seed);
            seeded = true;
            served = 0;
        }
        // Counter blocks 0, 1, 2, ... under a key used for this refill only.
        std::memset(buffer, 0, sizeof buffer);
        for (std::size_t i = 0; i < sizeof buffer / detail::blockSize; ++i)
            buffer[i * detail::blockSize] = static_cast<unsigned char>(i);
        schedule.encryptECB(buffer, buffer, sizeof buffer);
        // The first blocks become the next key and are erased.
        schedule.expand(buffer, keyBytes);
        detail::volatileZero(buffer, keyBytes);
        available = outputBytes;
        served += outputBytes;
    }

    KeySchedule schedule;
    unsigned char buffer[keyBytes + outputBytes];
    std::size_t available = 0;
    std::size_t served = 0;
    bool seeded = false;
};

static_assert((keyBytes + outputBytes) / detail::blockSize <= 256, "one counter byte");

} // namespace

void SecureRandom::fill(unsigned char *out, std::size_t n)
{
    thread_local Stream stream;
    stream.fill(out, n);
}

} // namespace AES
