#pragma once

// Shared by the libFuzzer targets: silence the logs and turn fuzz input into
// frames that get past the CRC check and the decryption.

#include "protocol/Protocol_DC_09.h"
#include "protocol/aes/CAES128.h"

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

inline const QByteArray &testKey()
{
    static const QByteArray key = "0123456789ABCDEF0123456789ABCDEF";
    return key;
}

// Byte 0 picks the mode for the rest of the input:
// bit 2: what follows the first '[' is plaintext; it is zero-filled to whole
//        blocks and replaced by its AES-128 CBC ciphertext under testKey() in
//        hex, so mutations reach the code behind the decryption;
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
        const QByteArray rawKey = QByteArray::fromHex(testKey());
        AES::CAES128 aes;
        aes.SetKey(reinterpret_cast<const unsigned char *>(rawKey.constData()), 16);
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
