#include "core/TrafficDump.h"

#include "core/Log.h"

#include <spdlog/spdlog.h>

namespace TrafficDump {

namespace {
const char digits[] = "0123456789abcdef";

bool atTrace(const std::shared_ptr<spdlog::logger> &logger)
{
    return logger && logger->should_log(spdlog::level::trace);
}
} // namespace

bool enabled()
{
    return atTrace(spdlog::default_logger()) || atTrace(spdlog::get(Log::journalName));
}

std::string escaped(const QByteArray &bytes)
{
    std::string out;
    out.reserve(size_t(bytes.size()) + 16);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (b < 0x20 || b > 0x7E) {
                out += "\\x";
                out += digits[b >> 4];
                out += digits[b & 0x0F];
            } else {
                out += char(b);
            }
        }
    }
    return out;
}

std::string hex(const QByteArray &bytes)
{
    std::string out;
    out.reserve(size_t(bytes.size()) * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if (i > 0)
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

void write(int relayerNumber, const char *direction, const QByteArray &label, const std::string &shown,
           const QByteArray &bytes)
{
    const auto program = spdlog::default_logger();
    const auto journal = spdlog::get(Log::journalName);
    const bool toProgram = atTrace(program);
    const bool toJournal = atTrace(journal);
    if (!toProgram && !toJournal)
        return;
    const std::string line =
        fmt::format("Relayer {}. {} connection {}. {}: {} bytes; data=\"{}\"; hex={}", relayerNumber,
                    direction, label, shown, bytes.size(), escaped(bytes), hex(bytes));
    if (toProgram)
        program->trace(line);
    if (toJournal)
        journal->trace(line);
}

} // namespace TrafficDump
