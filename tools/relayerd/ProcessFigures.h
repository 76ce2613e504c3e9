#pragma once

#include <QtGlobal>

// The standard process_* figures of a Prometheus client, read from /proc for
// this process. A figure that cannot be read is negative and left out.
struct ProcessFigures
{
    double cpuSeconds = -1;
    double residentBytes = -1;
    double virtualBytes = -1;
    double startTimeSeconds = -1; // since the Unix epoch
    double openFds = -1;
    double maxFds = -1;

    static ProcessFigures read();
};
