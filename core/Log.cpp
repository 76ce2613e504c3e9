/*
 * Routes each line by the target's bits to the program log, the journal or both, and builds the
 * relayer and connection prefixes that input and output lines begin with.
 */
#include "core/Log.h"

namespace Log {

void writeLine(Target target, spdlog::level::level_enum level, fmt::string_view text)
{
    if (target & Program) {
        if (auto logger = spdlog::default_logger())
            logger->log(level, text);
    }
    if (target & Journal) {
        // Looking the journal up on each call means lines written while it is not registered reach
        // only the program log.
        if (auto journal = spdlog::get(journalName))
            journal->log(level, text);
    }
}

std::string inputPrefix(int relayerNumber, const QByteArray &label)
{
    return fmt::format("Relayer {}. Incoming connection {}.", relayerNumber, label);
}

std::string outputPrefix(int relayerNumber, const QByteArray &label)
{
    return fmt::format("Relayer {}. Outgoing connection {}.", relayerNumber, label);
}

} // namespace Log
