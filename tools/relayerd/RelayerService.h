#pragma once

#include "core/AccountRegistry.h"
#include "tools/relayerd/ServiceConfig.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

class MetricsRegistry;
class RelayerManager;
class QTimer;

// The relayers of one data directory, run without a window: every relayer of
// config.json is created with its output through the relayer manager, and
// those marked to launch start as the desktop program starts them (all inputs
// enabled, then the relayer started, then its replacement table loaded).
// Lives in the main thread.
class RelayerService : public QObject
{
    Q_OBJECT
public:
    // `metrics` receives every relayer's figures (and their names) as they are built.
    explicit RelayerService(const QString &dataDirectory, std::shared_ptr<MetricsRegistry> metrics = nullptr,
                            QObject *parent = nullptr);
    ~RelayerService() override;

    // Builds the relayers of `config`; relayers with a configuration error,
    // and those the open-file limit leaves no room for, are reported and left
    // out. Returns how many relayers were started.
    int start(const ServiceConfig &config);
    // Stops and deletes every relayer. Returns only when their threads have
    // ended: queued events have been reported as not delivered, and the
    // devices waiting for them have had their negative receipts.
    void stop();
    // Reads config.json and the tables again and rebuilds the relayers whose
    // settings changed; unchanged relayers keep their connections and the
    // events they hold (a changed table is handed to them). A file that cannot
    // be loaded, a zero-byte one included, leaves the running relayers alone;
    // returns false then.
    bool reload();

    int relayerCount() const { return int(running.size()); }

    // Writes accounts.json with every relayer's accounts now (also done once
    // a minute while relayers run, and at stop). Nothing is written while no
    // account has been heard and no file exists yet.
    void saveAccounts();

private:
    // One relayer the manager holds: what it was built from.
    struct Running
    {
        QByteArray settings; // digest of the relayer's record as config.json holds it
        bool started = false;
        ServiceConfig::Table table;
        QString name; // the output's, which names the relayer in audit lines
    };

    void onOccurredEvent(int idRelayer, int event);
    void startRelayer(const ServiceConfig &config, const RelayerRecord &relayer);
    void applyTable(int relayerId, const ServiceConfig::Table &table);
    static void reportBusyPorts(const RelayerRecord &relayer);
    void loadAccounts();
    // Hands a new relayer the supervised accounts kept for it.
    void restoreAccounts(const RelayerRecord &relayer);

    QString dataDirectory;
    std::shared_ptr<MetricsRegistry> metrics;
    std::unique_ptr<RelayerManager> manager;
    QHash<int, Running> running; // by relayer id; main thread
    // Accounts read from accounts.json or kept from a relayer being rebuilt,
    // by relayer id, until a relayer with that id is created; main thread.
    QHash<int, QVector<AccountRegistry::Account>> carried;
    bool accountsLoaded = false;
    bool saveFailureReported = false;
    QTimer *saveTimer = nullptr;
};
