#include "storage/JournaldSink.h"

#include "storage/JournalStream.h"

#include <string>

void JournaldSink::sink_it_(const spdlog::details::log_msg &message)
{
    const std::string prefix = "<" + std::to_string(JournalStream::priority(message.level)) + ">";
    const fmt::string_view text(message.payload.data(), message.payload.size());
    std::string out;
    out.reserve(text.size() + 8);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n')
            ++end;
        // A message that ends with a line feed ("Start program\n") has no line after it.
        if (end == text.size() && start == end && start > 0)
            break;
        out += prefix;
        out.append(text.data() + start, end - start);
        out += '\n';
        start = end + 1;
    }
    std::fwrite(out.data(), 1, out.size(), stream);
    // One write per message, in order with the lines of other threads.
    std::fflush(stream);
}

void JournaldSink::flush_()
{
    std::fflush(stream);
}
