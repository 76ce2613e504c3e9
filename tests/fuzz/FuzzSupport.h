#pragma once

// Shared by the libFuzzer targets: silence the logs and turn fuzz input into
// frames that get past the CRC check and the decryption.

#include "protocol/Protocol_DC_09.h"
#include "protocol/aes/CAES.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <spdlog/spdlog.h>

namespace fuzz {

// Keeps the optimiser from dropping what the targets compute.
inline volatile long sink = 0;

// A logger without sinks: diagnostics are formatted but go nowhere.
inline void silenceLogs()
{
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("logger"));
}

// The keys of tests/data/dc09_vectors.json, so its frames and receipts decrypt.
inline const QByteArray &testKey()
{
    static const QByteArray key = "0123456789ABCDEF0123456789ABCDEF";
    return key;
}

// Bits 3 and 4 of byte 0 pick the key of the codec: AES-128, AES-192,
// AES-256 or none.
inline QByteArray keyFor(const uint8_t *data, size_t size)
{
    static const QByteArray keys[] = {testKey(), "8E73B0F7DA0E6452C810F32B809079E562F8EAD2522C6B7B",
                                      "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4",
                                      QByteArray()};
    return size == 0 ? testKey() : keys[(data[0] >> 3) & 3];
}

// Byte 0 picks the mode for the rest of the input:
// bit 2: what follows the first '[' is plaintext; it is zero-filled to whole
//        blocks and replaced by its AES CBC ciphertext in hex under the key
//        of keyFor() (AES-128 when it is none), so mutations reach the code
//        behind the decryption;
// bit 0: a correct frame is put around it, so mutations reach the code behind
//        the CRC check; otherwise it is used as it stands.
inline QByteArray prepare(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QByteArray();
    QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int bracket = rest.indexOf('[');
    if ((data[0] & 4) && bracket >= 0 && bracket + 1 < rest.size()) {
        QByteArray plain = rest.mid(bracket + 1);
        plain.append(QByteArray((16 - plain.size() % 16) % 16, '\0'));
        const QByteArray key = keyFor(data, size);
        const QByteArray rawKey = QByteArray::fromHex(key.isEmpty() ? testKey() : key);
        AES::CAES aes;
        aes.SetKey(reinterpret_cast<const unsigned char *>(rawKey.constData()), size_t(rawKey.size()));
        auto *p = reinterpret_cast<unsigned char *>(plain.data());
        aes.EncryptCBC(p, p, size_t(plain.size()));
        rest = rest.left(bracket + 1) + plain.toHex().toUpper();
    }
    if (data[0] & 1) {
        const QByteArray framed = Protocol_DC_09::frame(rest);
        return framed.isEmpty() ? rest : framed;
    }
    return rest;
}

} // namespace fuzz
