#pragma once

#include "core/RelayerMetrics.h"
#include "tools/relayerd/ProcessFigures.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

// Renders relayer figures in the Prometheus text exposition format 0.0.4
// ("text/plain; version=0.0.4"), each family with its HELP and TYPE lines.
class MetricsExposition
{
public:
    static constexpr const char *contentType = "text/plain; version=0.0.4; charset=utf-8";

    // One supervised account of one input, as the account registry reports it.
    struct AccountSeries
    {
        int relayerId = 0;
        int inputId = 0;
        QByteArray account;
        double lastHeardSeconds = 0; // Unix time of the last message; 0 when never heard
        bool silent = false;
    };

    static std::string render(const std::vector<RelayerMetrics::Snapshot> &relayers, const QString &version,
                              const ProcessFigures &process);
    // Appends the families of the supervised accounts; nothing for an empty list.
    static void appendAccounts(std::string &out, const std::vector<AccountSeries> &accounts);

    // Whether every started relayer's output can deliver; otherwise one line
    // naming the first (lowest id) that cannot.
    static bool healthy(const std::vector<RelayerMetrics::Snapshot> &relayers, std::string *problem);

    // A label value with backslash, double quote and line feed escaped.
    static std::string escaped(const QString &value);
};
