#pragma once

// Shared by the libFuzzer targets: silence the logs and turn fuzz input into
// frames that get past the CRC check.

#include "protocol/Protocol_DC_09.h"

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

// Byte 0 picks the mode: odd = the rest is a body and gets a correct frame
// around it (so mutations reach the parser behind the CRC), even = the rest
// is used as it stands.
inline QByteArray frameOrRaw(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QByteArray();
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] & 1) {
        const QByteArray framed = Protocol_DC_09::frame(rest);
        return framed.isEmpty() ? rest : framed;
    }
    return rest;
}

} // namespace fuzz
