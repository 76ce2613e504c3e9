#pragma once

#include "storage/AccountsFile.h"

#include <QString>

// What `relayerd --status` prints: the accounts table of accounts.json as the
// running service last saved it (once a minute, and at stop), one block per
// relayer.
class StatusReport
{
public:
    static QString text(const QString &path, const AccountsFile::Content &content);
};
