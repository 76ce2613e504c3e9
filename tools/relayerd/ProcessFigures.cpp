#include "tools/relayerd/ProcessFigures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <sys/resource.h>
#include <unistd.h>

namespace {
QByteArray readProc(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // /proc files report size 0: read what is there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Seconds since the epoch at which the machine booted ("btime" of /proc/stat).
double bootTime()
{
    for (const QByteArray &line : readProc("/proc/stat").split('\n')) {
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toDouble();
    }
    return -1;
}
} // namespace

ProcessFigures ProcessFigures::read()
{
    ProcessFigures f;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const double page = double(sysconf(_SC_PAGESIZE));
    // The command name in parentheses may hold spaces; the fields follow the last ')'.
    const QByteArray stat = readProc("/proc/self/stat");
    const int close = stat.lastIndexOf(')');
    if (close > 0 && ticks > 0) {
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // Numbered from field 3 (state) of proc(5): utime 14, stime 15, starttime 22, vsize 23, rss 24.
        auto field = [&fields](int number) { return fields.value(number - 3).toDouble(); };
        if (fields.size() > 24 - 3) {
            f.cpuSeconds = (field(14) + field(15)) / ticks;
            const double boot = bootTime();
            if (boot >= 0)
                f.startTimeSeconds = boot + field(22) / ticks;
            f.virtualBytes = field(23);
            f.residentBytes = field(24) * page;
        }
    }
    QDir fds(QStringLiteral("/proc/self/fd"));
    if (fds.exists())
        f.openFds = double(fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        f.maxFds = limit.rlim_cur == RLIM_INFINITY ? -1 : double(limit.rlim_cur);
    return f;
}
