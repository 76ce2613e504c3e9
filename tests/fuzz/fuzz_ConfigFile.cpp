// Any config.json gives relayer records and the checks' sentences, and a
// save of those records reads back as the same relayers.
#include "FileFuzz.h"
#include "FuzzSupport.h"
#include "storage/ConfigFile.h"
#include "storage/RelayerChecks.h"
#include "storage/RelayersConfig.h"

// Runs once before the first input; the folder and the silenced logs serve every later input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::folder();
    fuzz::silenceLogs();
    fuzz::silenceQt();
    return 0;
}

namespace {
// True only when the output key and the key of every input were read without error; only such
// records get their digests compared after the round trip.
bool keysRead(const RelayerRecord &r)
{
    if (!r.outputKeyError.isEmpty())
        return false;
    for (const InputRecord &input : r.inputs)
        if (!input.keyError.isEmpty())
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ConfigFile::Result file =
        ConfigFile::read(fuzz::fileWith(QStringLiteral("config.json"), data, size));
    // Any state but Readable must come with a problem text, unless the file has zero bytes.
    if (file.state != ConfigFile::State::Readable) {
        fuzz::check(!file.problem.isEmpty() || file.state == ConfigFile::State::ZeroBytes);
        return 0;
    }
    // Each record goes through all four checks; problems() also gets the whole list, so checks
    // across relayers are reached too.
    const RelayersConfig::Content content = RelayersConfig::fromStoredJson(file.root);
    for (const RelayerRecord &relayer : content.relayers) {
        fuzz::sink = fuzz::sink + RelayerChecks::problems(relayer, content.relayers).size() +
                     RelayerChecks::warnings(relayer).size() +
                     RelayerChecks::heartbeatWarning(relayer).size() +
                     RelayerChecks::keyFaults(relayer).size();
    }
    // What a save writes is what the next start reads.
    const RelayersConfig::Content again = RelayersConfig::fromJson(RelayersConfig::toJson(content.relayers));
    // The round trip keeps count and order: the record at index i after must have the id and input
    // count of the one at index i before.
    fuzz::check(again.relayers.size() == content.relayers.size());
    for (int i = 0; i < content.relayers.size(); ++i) {
        const RelayerRecord &before = content.relayers.at(i);
        const RelayerRecord &after = again.relayers.at(i);
        fuzz::check(before.id == after.id && before.inputs.size() == after.inputs.size());
        // A record with a key error is left out of the digest comparison; only its id and input
        // count are checked.
        if (keysRead(before))
            fuzz::check(RelayersConfig::digest(before) == RelayersConfig::digest(after));
    }
    return 0;
}
