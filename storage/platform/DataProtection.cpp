#include "storage/platform/DataProtection.h"

#include "storage/platform/SodiumDataProtection.h"

#include <sodium.h>

namespace {
DataProtection *installed = nullptr; // GUI thread
} // namespace

DataProtection::~DataProtection()
{
    if (installed == this)
        installed = nullptr;
}

DataProtection &DataProtection::instance()
{
    if (installed)
        return *installed;
    static SodiumDataProtection platform;
    return platform;
}

void DataProtection::install(DataProtection *protection)
{
    installed = protection;
}

void DataProtection::wipe(QByteArray &bytes)
{
    // A shared array is detached first, so only the caller's own copy is wiped;
    // callers keep secrets in arrays nobody else holds.
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}
