#pragma once

#include "core/MetricsRegistry.h"
#include "tools/relayerd/MetricsExposition.h"

#include <QHostAddress>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

struct MHD_Daemon;

// The HTTP endpoint of `relayerd --metrics`: GET /metrics (the figures in the
// Prometheus text format), GET /healthz (200 "ok" while every started
// relayer can deliver, 503 naming the first that cannot), 404 for any other
// path and 405 for any other method.
//
// Served by libmicrohttpd from one thread of its own, never a relaying
// thread. A scrape only reads atomics and copies the registry's list, so it
// cannot hold up relaying; what a client may cost is bounded: a small memory
// budget per request, so that a request with huge headers is refused instead
// of stored, one request per connection, and a time-out for idle ones.
//
// Clients that send their request slowly, or never, cannot keep a scrape
// out: a request must be whole within headerSeconds of the connection, and
// of the connections still sending their request at most connectionLimit
// are kept; a new one makes the oldest give way. A scrape sends its request
// at once, so it is answered beside any number of such clients.
class MetricsServer
{
public:
    static constexpr unsigned connectionLimit = 8;
    static constexpr unsigned headerSeconds = 2;
    static constexpr unsigned timeoutSeconds = 10;
    static constexpr size_t requestMemory = 16 * 1024;
    // Connections the library holds at most: those being answered beside
    // the connectionLimit still sending.
    static constexpr unsigned libraryConnectionLimit = 64;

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

    // The connections whose request is not whole yet, the server thread's.
    struct Requests;

private:
    void serve();

    std::shared_ptr<const MetricsRegistry> registry;
    const QString version;
    AccountSource accounts; // set before start()
    MHD_Daemon *daemon = nullptr;
    int listenSocket = -1; // until the library takes it over
    quint16 boundPort = 0;
    std::unique_ptr<Requests> requests;
    std::thread worker;
    std::atomic<bool> stopping{false};
};
