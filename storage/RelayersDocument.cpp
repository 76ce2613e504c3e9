#include "storage/RelayersDocument.h"

#include "core/RelayerTypes.h"
#include "storage/RelayerChecks.h"

#include <QCoreApplication>

bool RelayersDocument::load(QObject *parent)
{
    RelayersConfig::Content content;
    if (!RelayersConfig::load(&content, parent))
        return false;
    // An unreadable file is kept from being saved over until the operator agrees.
    adopt(content,
          content.fileState == RelayersConfig::FileState::Unreadable ? content.fileProblem : QString());
    return true;
}

void RelayersDocument::adopt(const RelayersConfig::Content &content, const QString &unreadableProblem)
{
    loaded = content;
    lastId = content.lastId;
    kept.clear();
    for (const RelayerRecord &relayer : content.relayers)
        kept.insert(relayer.id, relayer);
    unreadable = !unreadableProblem.isEmpty();
    problem = unreadableProblem;
    replaceAgreed = false;
}

RelayerRecord RelayersDocument::complete(const RelayerRecord &shown, const QVector<int> &loadedInputs) const
{
    RelayerRecord record;
    const auto loadedRecord = kept.constFind(shown.id);
    const bool known = loadedRecord != kept.constEnd();
    if (known) {
        record = *loadedRecord;
        // A key entered anew replaces the one that could not be read.
        if (record.output.protocol != shown.output.protocol)
            record.outputKeyError.clear();
    }
    record.id = shown.id;
    record.output = shown.output;
    record.outputReadErrors.clear();
    record.description = shown.description;
    record.launch = shown.launch;
    record.inputs.clear();

    for (int n = 0; n < shown.inputs.size(); ++n) {
        const InputRecord &now = shown.inputs.at(n);
        InputRecord input;
        const int index = loadedInputs.value(n, -1);
        // The forms do not show the DC-09 time window: it stays as the file had it.
        ProtocolSettings protocol = now.settings.protocol;
        if (known && index >= 0 && index < loadedRecord->inputs.size()) {
            const ProtocolSettings &loaded = loadedRecord->inputs.at(index).settings.protocol;
            protocol.timeWindowBefore = loaded.timeWindowBefore;
            protocol.timeWindowAfter = loaded.timeWindowAfter;
            if (loaded == protocol) {
                input = loadedRecord->inputs.at(index);
                input.readErrors.clear();
            }
        }
        // A supervision time set in the form replaces whatever the file held.
        if (input.settings.supervision != now.settings.supervision)
            input.storedSupervision = QJsonValue(QJsonValue::Undefined);
        input.settings = now.settings;
        if (!input.storedTimeWindow.isUndefined())
            input.settings.protocol = protocol;
        input.description = now.description;
        record.inputs.append(input);
    }
    return record;
}

void RelayersDocument::forget(int id)
{
    kept.remove(id);
    lastId = qMax(lastId, id);
}

int RelayersDocument::newId(const QList<int> &inUse) const
{
    // Not taken until the relayer is kept: a wizard left half-way, whose
    // relayer never ran, gives its id back.
    int highest = lastId;
    for (int id : inUse)
        highest = qMax(highest, id);
    return highest + 1;
}

RelayersDocument::SaveResult RelayersDocument::save(const QVector<RelayerRecord> &relayers, QObject *parent)
{
    if (unreadable && !replaceAgreed)
        return SaveResult::NeedsConsent;
    const auto file =
        replaceAgreed ? RelayersConfig::UnreadableFile::Replace : RelayersConfig::UnreadableFile::Keep;
    for (const RelayerRecord &relayer : relayers)
        lastId = qMax(lastId, relayer.id);
    if (!RelayersConfig::save(relayers, parent, file, lastId))
        return SaveResult::NotSaved;
    // Replaced with a copy kept: the file is the page's again.
    unreadable = false;
    replaceAgreed = false;
    return SaveResult::Saved;
}

QStringList RelayersDocument::runProblems(const RelayerRecord &record)
{
    QStringList problems;
    for (const RelayerChecks::KeyFault &fault : RelayerChecks::keyFaults(record))
        problems << QCoreApplication::translate("Relayers", "%1: the stored DC-09 key cannot be read (%2).")
                        .arg(fault.who, fault.error);
    if (record.output.protocol.type != ProtocolType::Dc09 || record.outputKeyError.isEmpty()) {
        // An output that cannot deliver would be shown running while every
        // event fails: an unknown protocol, an unusable key, no station.
        QString problem = RelayerChecks::protocolProblem(record.output.protocol);
        if (problem.isEmpty())
            problem = RelayerChecks::connectionProblem(record.output.connection, false);
        if (!problem.isEmpty())
            problems << QCoreApplication::translate("Relayers", "%1: the output cannot deliver: it %2.")
                            .arg(RelayerChecks::who(record), problem);
    }
    return problems;
}
