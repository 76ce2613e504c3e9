#pragma once

#include "core/MetricsRegistry.h"
#include "tools/relayerd/MetricsExposition.h"

#include <QHostAddress>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

struct MHD_Daemon;

// The HTTP endpoint of `relayerd --metrics`: GET /metrics (the figures in the
// Prometheus text format), GET /healthz (200 "ok" while every started
// relayer can deliver, 503 naming the first that cannot), 404 for any other
// path and 405 for any other method.
//
// Served by libmicrohttpd from one thread of its own, never a relaying
// thread. A scrape only reads atomics and copies the registry's list, so it
// cannot hold up relaying; what a client may cost is bounded: a few
// connections at once (more are closed at once), a time-out for idle or
// slow ones, and a small memory budget per request, so that a request with
// huge headers is refused instead of stored.
class MetricsServer
{
public:
    static constexpr unsigned connectionLimit = 8;
    static constexpr unsigned timeoutSeconds = 10;
    static constexpr size_t requestMemory = 16 * 1024;

    struct Address
    {
        QHostAddress host;
        quint16 port = 0;
    };
    // "ADDRESS:PORT", "[IPv6]:PORT" or a bare "PORT" (127.0.0.1); false with
    // a sentence in `error` otherwise.
    static bool parseAddress(const QString &text, Address *address, QString *error);
    // "127.0.0.1:9464", "[::1]:9464": an address as messages show it.
    static QString addressText(const QHostAddress &host, quint16 port);
    // Whether figures served there reach only this machine.
    static bool isLocal(const QHostAddress &host);

    MetricsServer(std::shared_ptr<const MetricsRegistry> registry, const QString &version);
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Binds and starts serving; false with a sentence naming the address and
    // the cause (a port in use) otherwise.
    bool start(const Address &address, QString *error);
    void stop();
    bool isRunning() const { return daemon != nullptr; }
    quint16 port() const { return boundPort; }

    // Where the supervised accounts' series come from, called on each scrape
    // in the server's thread (the account registry's snapshot, for example).
    using AccountSource = std::function<std::vector<MetricsExposition::AccountSeries>()>;
    void setAccountSource(AccountSource source);

    // The body of GET /metrics as it would be served now.
    std::string metricsText() const;
    // What GET /healthz answers: true for "ok", otherwise the line naming the relayer.
    bool healthy(std::string *problem) const;

private:
    std::shared_ptr<const MetricsRegistry> registry;
    const QString version;
    AccountSource accounts; // set before start()
    MHD_Daemon *daemon = nullptr;
    int listenSocket = -1;
    quint16 boundPort = 0;
};
