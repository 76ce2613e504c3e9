#include "tools/relayerd/ProcessFigures.h"

#include <QByteArray>
#include <QList>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Plain reads: a scrape should cost the service as little as possible.
QByteArray readProc(const char *path)
{
    QByteArray text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, int(n));
    ::close(fd);
    return text;
}

// Seconds since the epoch at which the machine booted, as the kernel works
// out "btime": the wall clock less the time since boot. Taken from the
// clocks, not /proc/stat, which the unit hides (ProcSubset=pid). Read once.
double bootTime()
{
    static const double seconds = [] {
        timespec now{};
        timespec sinceBoot{};
        if (clock_gettime(CLOCK_REALTIME, &now) != 0 || clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
            return -1.0;
        return std::floor(double(now.tv_sec - sinceBoot.tv_sec) +
                          double(now.tv_nsec - sinceBoot.tv_nsec) / 1e9);
    }();
    return seconds;
}

double openFiles()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count - 1; // the directory's own descriptor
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
    f.openFds = openFiles();
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        f.maxFds = limit.rlim_cur == RLIM_INFINITY ? -1 : double(limit.rlim_cur);
    return f;
}
