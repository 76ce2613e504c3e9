#pragma once

#include "core/RelayerMetrics.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class AccountRegistry;

// The relayers whose figures a scrape reports, by relayer id. The relayer
// manager adds and removes them in its thread; a scrape lists them from
// another. The lock is held only to copy the list, never while relaying.
class MetricsRegistry
{
public:
    // The figures of relayer `relayerId`, fresh: a relayer made again under
    // an id starts its counters anew.
    std::shared_ptr<RelayerMetrics> add(int relayerId);
    void remove(int relayerId);
    std::shared_ptr<RelayerMetrics> find(int relayerId) const;
    // In ascending relayer ids.
    std::vector<std::shared_ptr<const RelayerMetrics>> relayers() const;

    // The relayer's accounts, for the per-account series; forgotten with its figures.
    void setAccounts(int relayerId, std::shared_ptr<const AccountRegistry> accounts);
    // In ascending relayer ids.
    std::vector<std::pair<int, std::shared_ptr<const AccountRegistry>>> accounts() const;

private:
    mutable std::mutex lock;
    std::map<int, std::shared_ptr<RelayerMetrics>> byId;
    std::map<int, std::shared_ptr<const AccountRegistry>> accountsById;
};
