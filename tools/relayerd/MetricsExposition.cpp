/*
 * Writes relayer snapshots, the build version and process figures as Prometheus text, one family
 * at a time. family() emits a family's HELP and TYPE lines and sample() emits one series line, so
 * each family's samples follow its header. appendAccounts adds the account families to a rendered
 * text, and healthy() judges the same snapshots for a health check. Label values taken from
 * configuration pass through escaped(), while numeric ids are written as they are.
 */
#include "tools/relayerd/MetricsExposition.h"

#include "core/OutsideText.h"
#include <fmt/format.h>
#include <iterator>

namespace {
// The help text is written exactly as given, after the name.
void family(std::string &out, const char *name, const char *type, const char *help)
{
    fmt::format_to(std::back_inserter(out), "# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// Without labels the braces are left out, giving "name value"; the doubled braces in the format
// string write literal braces, giving name{labels} value.
template <typename Value>
void sample(std::string &out, const char *name, const std::string &labels, Value value)
{
    if (labels.empty())
        fmt::format_to(std::back_inserter(out), "{} {}\n", name, value);
    else
        fmt::format_to(std::back_inserter(out), "{}{{{}}} {}\n", name, labels, value);
}

std::string relayerLabel(const RelayerMetrics::Snapshot &s)
{
    return fmt::format("relayer=\"{}\"", s.relayerId);
}

std::string inputLabels(const RelayerMetrics::Snapshot &s, int input)
{
    return fmt::format("relayer=\"{}\",input=\"{}\"", s.relayerId, input);
}

// A negative figure means it could not be read, so the whole family, header included, is left out
// rather than published without samples.
void processFamily(std::string &out, const char *name, const char *type, const char *help, double value)
{
    if (value < 0)
        return;
    family(out, name, type, help);
    sample(out, name, std::string(), value);
}
} // namespace

std::string MetricsExposition::escaped(const QString &value)
{
    // Control characters first by the rule of every outside text, then the
    // exposition format's own escapes (which double that rule's backslashes).
    std::string text;
    // OutsideText's escapes come first, and any backslash they produce is doubled here, so a
    // reader of the exposition gets OutsideText's form back; a quote becomes \", a line feed \n.
    for (char c : OutsideText::escaped(value).toStdString()) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '"')
            text += "\\\"";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

std::string MetricsExposition::render(const std::vector<RelayerMetrics::Snapshot> &relayers,
                                      const QString &version, const ProcessFigures &process)
{
    using Refusal = RelayerMetrics::Refusal;
    std::string out;
    // A rough size guess that avoids repeated growth; the string still grows past it when needed.
    out.reserve(1024 + relayers.size() * 2048);

    family(out, "relayer_events_received_total", "counter",
           "Events an input received from its device and handed on to the output.");
    for (const auto &s : relayers)
        for (const auto &input : s.inputs)
            sample(out, "relayer_events_received_total", inputLabels(s, input.inputId), input.received);

    family(out, "relayer_events_delivered_total", "counter",
           "Events the station confirmed (or took, without receipt confirmation).");
    for (const auto &s : relayers)
        sample(out, "relayer_events_delivered_total", relayerLabel(s), s.delivered);

    family(out, "relayer_events_refused_total", "counter",
           "Events a device got a negative receipt for, or no receipt (flood), by reason.");
    // Every reason gets a sample for each relayer, zero included, so all series exist before the
    // first refusal.
    for (const auto &s : relayers)
        for (int r = 0; r < int(Refusal::Count); ++r)
            sample(out, "relayer_events_refused_total",
                   fmt::format("{},reason=\"{}\"", relayerLabel(s), RelayerMetrics::refusalName(Refusal(r))),
                   s.refused[size_t(r)]);

    family(out, "relayer_link_tests_total", "counter",
           "Link tests and receiver heartbeats an input answered, by answer.");
    for (const auto &s : relayers)
        for (const auto &input : s.inputs) {
            const std::string labels = inputLabels(s, input.inputId);
            sample(out, "relayer_link_tests_total", labels + ",answer=\"ack\"", input.linkTestsAcked);
            sample(out, "relayer_link_tests_total", labels + ",answer=\"nak\"", input.linkTestsNaked);
        }

    family(out, "relayer_repeats_total", "counter", "Attempts the output repeated for want of a receipt.");
    for (const auto &s : relayers)
        sample(out, "relayer_repeats_total", relayerLabel(s), s.repeats);

    family(out, "relayer_output_up", "gauge", "1 while the relayer's output can deliver, 0 otherwise.");
    for (const auto &s : relayers)
        sample(out, "relayer_output_up", relayerLabel(s), s.outputUp ? 1 : 0);

    family(out, "relayer_queue_length", "gauge", "Events queued at the output, the one in flight included.");
    for (const auto &s : relayers)
        sample(out, "relayer_queue_length", relayerLabel(s), s.queueLength);

    family(out, "relayer_inputs_connected", "gauge",
           "Inputs whose device link is up (TCP client connected, COM port open, UDP socket bound).");
    // Counts the inputs whose connected flag is set.
    for (const auto &s : relayers) {
        int connected = 0;
        for (const auto &input : s.inputs)
            connected += input.connected ? 1 : 0;
        sample(out, "relayer_inputs_connected", relayerLabel(s), connected);
    }

    family(out, "relayer_delivery_seconds", "histogram",
           "Time from a device's message in to the station's receipt in, for events a device waited for.");
    // Buckets are cumulative: each le line adds its bucket's count to those before it. The last
    // element of deliveryCounts goes only into +Inf, and _count repeats that total. With two
    // bounds and counts 2, 3, 1, the lines read 2, 5, +Inf 6, count 6.
    for (const auto &s : relayers) {
        const std::string label = relayerLabel(s);
        quint64 cumulative = 0;
        for (size_t b = 0; b < RelayerMetrics::deliveryBuckets.size(); ++b) {
            cumulative += s.deliveryCounts[b];
            sample(out, "relayer_delivery_seconds_bucket",
                   fmt::format("{},le=\"{}\"", label, RelayerMetrics::deliveryBuckets[b]), cumulative);
        }
        cumulative += s.deliveryCounts.back();
        sample(out, "relayer_delivery_seconds_bucket", label + ",le=\"+Inf\"", cumulative);
        sample(out, "relayer_delivery_seconds_sum", label, s.deliverySeconds);
        sample(out, "relayer_delivery_seconds_count", label, cumulative);
    }

    family(out, "relayer_started", "gauge",
           "1 while the relayer runs (started by \"launch\" or a reload), 0 while it is stopped on purpose.");
    for (const auto &s : relayers)
        sample(out, "relayer_started", relayerLabel(s), s.started ? 1 : 0);

    family(out, "relayer_info", "gauge", "The relayer's name and description; always 1.");
    // Name and description come from the configuration and are escaped; the value is always 1
    // because the labels carry the information.
    for (const auto &s : relayers)
        sample(out, "relayer_info",
               fmt::format("{},name=\"{}\",description=\"{}\"", relayerLabel(s), escaped(s.name),
                           escaped(s.description)),
               1);

    family(out, "relayer_build_info", "gauge", "The version of relayerd; always 1.");
    sample(out, "relayer_build_info", fmt::format("version=\"{}\"", escaped(version)), 1);

    // The process families come last, each written only when its figure is not negative.
    processFamily(out, "process_cpu_seconds_total", "counter",
                  "Total user and system CPU time spent in seconds.", process.cpuSeconds);
    processFamily(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
                  process.residentBytes);
    processFamily(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
                  process.virtualBytes);
    processFamily(out, "process_start_time_seconds", "gauge",
                  "Start time of the process since unix epoch in seconds.", process.startTimeSeconds);
    processFamily(out, "process_open_fds", "gauge", "Number of open file descriptors.", process.openFds);
    processFamily(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
                  process.maxFds);
    return out;
}

void MetricsExposition::appendAccounts(std::string &out, const std::vector<AccountSeries> &accounts)
{
    // An empty list adds no families at all, not even their headers.
    if (accounts.empty())
        return;
    // The account bytes are read as Latin-1, one character per byte, before escaping.
    auto labels = [](const AccountSeries &a) {
        return fmt::format("relayer=\"{}\",input=\"{}\",account=\"{}\"", a.relayerId, a.inputId,
                           escaped(QString::fromLatin1(a.account)));
    };
    family(out, "relayer_account_last_heard_timestamp_seconds", "gauge",
           "Unix time of the last message of a supervised account; 0 when never heard.");
    for (const auto &a : accounts)
        sample(out, "relayer_account_last_heard_timestamp_seconds", labels(a), a.lastHeardSeconds);
    family(out, "relayer_account_silent", "gauge", "1 while a supervised account is overdue, 0 otherwise.");
    for (const auto &a : accounts)
        sample(out, "relayer_account_silent", labels(a), a.silent ? 1 : 0);
}

bool MetricsExposition::healthy(const std::vector<RelayerMetrics::Snapshot> &relayers, std::string *problem)
{
    for (const auto &s : relayers) {
        // A relayer stopped on purpose does not count against health; only a started relayer whose
        // output is down fails.
        if (!s.started || s.outputUp)
            continue;
        // problem may be null when only the verdict is wanted. The first failing relayer in the
        // vector's order is named, by id and also by name when it has one.
        if (problem)
            *problem = s.name.isEmpty() ? fmt::format("relayer {}: the output cannot deliver\n", s.relayerId)
                                        : fmt::format("relayer {} ({}): the output cannot deliver\n",
                                                      s.relayerId, s.name.toStdString());
        return false;
    }
    return true;
}
