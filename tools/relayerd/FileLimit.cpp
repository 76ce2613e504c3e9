/*
 * Reads and raises the process's open-file limit, prices each relayer in descriptors, and picks,
 * in order, the relayers that do not fit.
 */
#include "tools/relayerd/FileLimit.h"

#include <limits>
#include <sys/resource.h>

qint64 FileLimit::raise()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited hard limit is still capped by the kernel (fs.nr_open):
        // then the soft limit stays as it was.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited soft limit becomes the largest qint64, so every comparison in leftOut passes.
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    return qint64(limit.rlim_cur);
}

int FileLimit::cost(const RelayerRecord &relayer)
{
    return relayer.startsAutomatically() ? 3 + 3 * relayer.inputs.size() : 2;
}

QVector<int> FileLimit::leftOut(const QVector<RelayerRecord> &relayers, qint64 limit)
{
    QVector<int> ids;
    qint64 used = reserved;
    for (const RelayerRecord &relayer : relayers) {
        const int needed = cost(relayer);
        // Greedy: a relayer that does not fit is skipped, but later cheaper ones still may fit.
        // With limit 80 and costs 9, 9, 2: 64 + 9 = 73 fits, 73 + 9 = 82 is left out, and 73 + 2 =
        // 75 fits.
        if (used + needed <= limit)
            used += needed;
        else
            ids.append(relayer.id);
    }
    return ids;
}
