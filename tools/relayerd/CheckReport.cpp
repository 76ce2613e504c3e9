/*
 * Builds the text of a configuration check from a ServiceConfig: a fatal error ends it at once,
 * otherwise it lists each relayer with its inputs, then every recorded problem, then one verdict
 * line. The exit code follows the same usability test as that verdict.
 */
#include "tools/relayerd/CheckReport.h"

#include "tools/relayerd/ServiceConfig.h"

#include <QTextStream>

QString CheckReport::text(const ServiceConfig &config)
{
    QString result;
    QTextStream out(&result);
    // With a fatal error there is no relayer list worth printing, so two lines are written and the
    // text returned.
    if (!config.fatalError().isEmpty()) {
        out << "error: " << config.fatalError() << '\n';
        out << config.configPath() << ": not usable\n";
        return result;
    }
    int inputs = 0;
    for (const RelayerRecord &relayer : config.relayers()) {
        out << "relayer " << relayer.id << " \"" << relayer.output.name
            << "\": " << ServiceConfig::transportText(relayer.output.connection, false) << ", "
            << ServiceConfig::protocolText(relayer.output.protocol) << ", launch "
            << (relayer.launch ? "yes" : "no") << '\n';
        for (int n = 0; n < relayer.inputs.size(); ++n) {
            const InputSettings &input = relayer.inputs.at(n).settings;
            out << "  input " << n << " \"" << input.name
                << "\": " << ServiceConfig::transportText(input.connection, true) << ", "
                << ServiceConfig::protocolText(input.protocol);
            // Supervision is shown only when positive, in seconds.
            if (input.supervision > 0)
                out << ", supervision " << input.supervision << " s";
            out << '\n';
        }
        // Summed over all relayers for the closing "usable" line.
        inputs += relayer.inputs.size();
    }
    for (const ServiceConfig::Problem &problem : config.problems())
        out << (problem.error ? "error: " : "warning: ") << problem.text << '\n';
    if (config.isUsable())
        out << config.configPath() << ": usable, " << config.relayers().size() << " relayers, " << inputs
            << " inputs\n";
    else
        out << config.configPath() << ": not usable, " << config.errorCount() << " errors\n";
    return result;
}

int CheckReport::exitCode(const ServiceConfig &config)
{
    // Uses the same test as the verdict line, so the printed text and the exit code never
    // disagree.
    return config.isUsable() ? 0 : 1;
}
