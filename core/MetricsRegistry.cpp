/*
 * Keeps relayer figures and account registries in id-ordered maps behind one mutex; callers get
 * shared pointers, so a scrape can keep using the figures of a relayer removed after it listed
 * them.
 */
#include "core/MetricsRegistry.h"

std::shared_ptr<RelayerMetrics> MetricsRegistry::add(int relayerId)
{
    // Made before the lock is taken, so the lock covers only the map write; an entry already under
    // this id is replaced, not reused, which restarts its counters.
    auto figures = std::make_shared<RelayerMetrics>(relayerId);
    std::lock_guard<std::mutex> guard(lock);
    byId[relayerId] = figures;
    return figures;
}

void MetricsRegistry::remove(int relayerId)
{
    std::lock_guard<std::mutex> guard(lock);
    // Accounts are erased together with the figures, so a removed relayer drops out of both lists.
    byId.erase(relayerId);
    accountsById.erase(relayerId);
}

void MetricsRegistry::setAccounts(int relayerId, std::shared_ptr<const AccountRegistry> accounts)
{
    std::lock_guard<std::mutex> guard(lock);
    accountsById[relayerId] = std::move(accounts);
}

std::vector<std::pair<int, std::shared_ptr<const AccountRegistry>>> MetricsRegistry::accounts() const
{
    std::lock_guard<std::mutex> guard(lock);
    // The pairs are copied while locked; std::map iteration order gives the ascending ids.
    return {accountsById.begin(), accountsById.end()};
}

std::shared_ptr<RelayerMetrics> MetricsRegistry::find(int relayerId) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto it = byId.find(relayerId);
    return it == byId.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const RelayerMetrics>> MetricsRegistry::relayers() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::shared_ptr<const RelayerMetrics>> list;
    list.reserve(byId.size());
    for (const auto &entry : byId)
        list.push_back(entry.second);
    return list;
}
