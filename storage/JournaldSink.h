#pragma once

#include <cstdio>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

// Journal lines for journald on a standard stream: each line of a message
// with its "<N>" priority (sd-daemon(3)) and without a timestamp of its own,
// as journald stamps every line itself. A message of several lines gives
// every line the prefix, or journald would file the rest at its default
// priority.
class JournaldSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    explicit JournaldSink(std::FILE *stream = stdout) : stream(stream) {}

protected:
    void sink_it_(const spdlog::details::log_msg &message) override;
    void flush_() override;

private:
    std::FILE *stream;
};
