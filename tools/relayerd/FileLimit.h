#pragma once

#include "storage/RelayerRecord.h"

#include <QVector>

// The open-file limit of the process and what relayers cost of it. Every
// thread of a relayer runs an event loop that needs a descriptor of its own
// (a relayer with n inputs has n + 2 threads), and an event loop that cannot
// get one aborts the whole process; so the service starts only the relayers
// that fit.
class FileLimit
{
public:
    // Open files relayerd keeps for itself: standard streams, logs, the signal
    // pipe, name look-ups, port probes and a margin.
    static constexpr int reserved = 64;

    // Raises the soft limit to the hard limit (systemd's default soft limit
    // is 1024 whatever the hard limit allows). Returns the soft limit in
    // force afterwards; 0 when it cannot be read.
    static qint64 raise();

    // Open files one relayer needs at most: started, one per thread, the
    // output's socket, and per input its port and the device's connection
    // (3 + 3n); created but not started, its two threads (2).
    static int cost(const RelayerRecord &relayer);

    // The ids of `relayers`, in order, that do not fit under `limit` once
    // the relayers before them are counted.
    static QVector<int> leftOut(const QVector<RelayerRecord> &relayers, qint64 limit);
};
