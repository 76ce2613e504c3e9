#pragma once

#include <QString>

class ServiceConfig;

// What `relayerd --check` prints: one line per relayer and per input, then
// every problem, then the verdict.
class CheckReport
{
public:
    static QString text(const ServiceConfig &config);
    // 0 when the configuration is usable, 1 otherwise.
    static int exitCode(const ServiceConfig &config);
};
