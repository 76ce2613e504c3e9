#pragma once

#include <spdlog/common.h>
#include <string>

// Whether a standard stream is systemd's journal, and the priority prefix
// journald reads there. systemd names the stream it connected in
// JOURNAL_STREAM as "<device>:<inode>"; a stream that was redirected since
// (a shell in between, a pipe to a file) has another device or inode, so
// both are compared as sd-daemon(3) describes.
class JournalStream
{
public:
    // True when `fd` is the stream named in JOURNAL_STREAM.
    static bool isJournal(int fd);
    // The syslog priority of a level: critical 2, error 3, warning 4, info 6,
    // debug and trace 7.
    static int priority(spdlog::level::level_enum level);
    // "<N>" before a line written to `fd` when it is the journal, else empty.
    static std::string prefix(int fd, spdlog::level::level_enum level);
};
