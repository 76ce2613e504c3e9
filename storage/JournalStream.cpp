/*
 * Tells whether a descriptor is still the stream systemd named in JOURNAL_STREAM, and turns spdlog
 * levels into the syslog priorities of the "<N>" prefix.
 */
#include "storage/JournalStream.h"

#include <QByteArray>
#include <QList>
#include <sys/stat.h>

bool JournalStream::isJournal(int fd)
{
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = named.split(':');
    // Anything other than exactly one colon, such as an unset variable or "8:1:2", means no
    // journal.
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts.at(0).toULongLong(&deviceOk);
    const qulonglong inode = parts.at(1).toULongLong(&inodeOk);
    struct stat st
    {
    };
    // Both numbers must parse and fstat must succeed before device and inode are compared;
    // "8:12345" matches only a descriptor on device 8, inode 12345.
    if (!deviceOk || !inodeOk || ::fstat(fd, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == device && qulonglong(st.st_ino) == inode;
}

int JournalStream::priority(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::critical:
        return 2;
    case spdlog::level::err:
        return 3;
    case spdlog::level::warn:
        return 4;
    case spdlog::level::info:
        return 6;
    default:
        return 7;
    }
}

std::string JournalStream::prefix(int fd, spdlog::level::level_enum level)
{
    if (!isJournal(fd))
        return std::string();
    return "<" + std::to_string(priority(level)) + ">";
}
