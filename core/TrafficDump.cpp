/*
 * Formats and writes traffic lines. write checks that a log is at trace, then escapes the bytes
 * and hex-dumps them, and writeCut trims them to maxShownBytes first. Limiter allows a fixed
 * number of dumps per window; for owners without a summary of their own, it counts the held-back
 * dumps and reports them later at info.
 */
#include "core/TrafficDump.h"

#include "core/Log.h"

#include <spdlog/spdlog.h>

namespace TrafficDump {

namespace {
const char digits[] = "0123456789abcdef";

bool atTrace(const std::shared_ptr<spdlog::logger> &logger)
{
    // A journal logger that is not registered comes back null from spdlog::get and counts as not
    // tracing.
    return logger && logger->should_log(spdlog::level::trace);
}

// `line` at `level` to each of the two logs that is at trace.
void toTracingLogs(spdlog::level::level_enum level, const std::string &line)
{
    const auto program = spdlog::default_logger();
    const auto journal = spdlog::get(Log::journalName);
    if (atTrace(program))
        program->log(level, line);
    if (atTrace(journal))
        journal->log(level, line);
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
                // Example: byte 0xC3 becomes \xc3, high nibble first, then the low one.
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
    // Checked before any formatting, so with tracing off neither escaped nor hex is built.
    if (!enabled())
        return;
    toTracingLogs(spdlog::level::trace,
                  fmt::format("Relayer {}. {} connection {}. {}: {} bytes; data=\"{}\"; hex={}",
                              relayerNumber, direction, label, shown, bytes.size(), escaped(bytes),
                              hex(bytes)));
}

void writeCut(int relayerNumber, const char *direction, const QByteArray &label, const char *action,
              const QByteArray &bytes)
{
    // A chunk of exactly maxShownBytes is still shown whole, without the note.
    if (bytes.size() <= Limiter::maxShownBytes) {
        write(relayerNumber, direction, label, action, bytes);
        return;
    }
    write(relayerNumber, direction, label,
          fmt::format("{} (first {} of {} bytes)", action, Limiter::maxShownBytes, bytes.size()),
          bytes.left(Limiter::maxShownBytes));
}

Limiter::~Limiter()
{
    writeSummary();
}

bool Limiter::admit()
{
    // An invalid stopwatch means no dump yet. The window restarts at the first admit call after
    // windowMs, not on a fixed grid.
    if (!window.isValid() || window.elapsed() >= windowMs) {
        window.start();
        inWindow = 0;
    }
    // Example: the eleventh call within one window returns false until the window restarts.
    if (inWindow >= maxPerWindow)
        return false;
    ++inWindow;
    return true;
}

void Limiter::write(int relayerNumber, const char *direction, const QByteArray &label, const char *action,
                    const QByteArray &bytes)
{
    if (!enabled())
        return;
    // The summary is flushed only on the next dump attempt, so a connection that falls silent
    // reports its count only when the limiter is destroyed.
    if (suppressed > 0 && sinceSuppressed.elapsed() >= summaryDelayMs)
        writeSummary();
    if (admit()) {
        writeCut(relayerNumber, direction, label, action, bytes);
        return;
    }
    // The prefix names the connection and direction of the first held-back dump; later ones only
    // add to the count.
    if (suppressed++ == 0) {
        sinceSuppressed.start();
        summaryPrefix = fmt::format("Relayer {}. {} connection {}.", relayerNumber, direction, label);
    }
}

void Limiter::writeSummary()
{
    if (suppressed == 0)
        return;
    toTracingLogs(spdlog::level::info, fmt::format("{} Traffic dump summary: suppressed {} data dumps",
                                                   summaryPrefix, suppressed));
    // Reset, so the next held-back dump restarts sinceSuppressed and takes a new prefix.
    suppressed = 0;
}

} // namespace TrafficDump
