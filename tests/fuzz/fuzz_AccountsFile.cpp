// Any accounts.json gives the accounts a relayer takes over at its start, and
// what is saved of them reads back the same.
#include "FileFuzz.h"
#include "FuzzSupport.h"
#include "core/AccountRegistry.h"
#include "storage/AccountsFile.h"

#include <QJsonObject>

// Runs once before the first input, so the folder and the quiet logging set up here are shared by
// every later call of LLVMFuzzerTestOneInput.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::folder();
    fuzz::silenceLogs();
    fuzz::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const AccountsFile::Result file =
        AccountsFile::read(fuzz::fileWith(QStringLiteral("accounts.json"), data, size));
    // A file that could not be read must give a problem text, unless it is flagged missing; an
    // unread file with neither fails the check.
    if (!file.read) {
        fuzz::check(!file.problem.isEmpty() || file.missing);
        return 0;
    }
    // A fixed instant keeps restore() and due() giving the same results for the same bytes, so a
    // crash found by the fuzzer repeats when the input is replayed.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1765600000, Qt::UTC);
    for (auto it = file.content.relayers.constBegin(); it != file.content.relayers.constEnd(); ++it) {
        // As a relayer takes them over at its start.
        AccountRegistry registry;
        registry.setSupervision(0, AccountRegistry::minSupervision);
        registry.restore(it.value(), 1000, now);
        // However many accounts a relayer lists in the file, restore must keep no more than
        // maxAccounts.
        fuzz::check(registry.size() <= AccountRegistry::maxAccounts);
        fuzz::sink = fuzz::sink + registry.due(1000).size() + registry.snapshot(1000).size();
        for (const AccountRegistry::Account &a : it.value())
            fuzz::sink = fuzz::sink + AccountsFile::eventText(a.lastEvent).size();
    }
    // Round trip through toJson and fromJson: the relayer keys must match and each relayer must
    // keep its number of accounts; the fields of the accounts are not compared.
    const AccountsFile::Content again = AccountsFile::fromJson(AccountsFile::toJson(file.content));
    fuzz::check(again.relayers.keys() == file.content.relayers.keys());
    for (auto it = file.content.relayers.constBegin(); it != file.content.relayers.constEnd(); ++it)
        fuzz::check(again.relayers.value(it.key()).size() == it.value().size());
    return 0;
}
