#include "tools/relayerd/MetricsServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Touched only in the server thread: by the library's callbacks, which run
// inside MHD_run(), and by serve() between its calls. The library closes a
// socket only after it has told of the closing, so a socket in the table is
// always the connection's own.
struct MetricsServer::Requests
{
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        MHD_Connection *connection = nullptr;
        int socket = -1;
        Clock::time_point since;
        bool cut = false; // shut down; the library closes it next
    };

    explicit Requests(const MetricsServer *server) : server(server) {}

    void started(MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info)
            return;
        waiting.push_back({connection, info->connect_fd, Clock::now(), false});
        // The newest connection is the likeliest scrape: the oldest gives way.
        long over = std::count_if(waiting.begin(), waiting.end(), [](const Entry &e) { return !e.cut; }) -
                    long(connectionLimit);
        for (Entry &e : waiting) {
            if (over <= 0)
                break;
            if (!e.cut) {
                cut(e);
                --over;
            }
        }
    }
    // The request is whole (or the connection gone): no deadline any more.
    void done(MHD_Connection *connection)
    {
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [connection](const Entry &e) { return e.connection == connection; }),
                      waiting.end());
    }
    void cutOverdue()
    {
        const Clock::time_point limit = Clock::now() - std::chrono::seconds(headerSeconds);
        for (Entry &e : waiting)
            if (!e.cut && e.since <= limit)
                cut(e);
    }
    static void cut(Entry &e)
    {
        // The library sees the end of the stream and closes the connection itself.
        ::shutdown(e.socket, SHUT_RDWR);
        e.cut = true;
    }

    const MetricsServer *const server;
    std::vector<Entry> waiting;
};

namespace {
std::vector<RelayerMetrics::Snapshot> snapshots(const MetricsRegistry &registry)
{
    std::vector<RelayerMetrics::Snapshot> list;
    for (const auto &relayer : registry.relayers())
        list.push_back(relayer->snapshot());
    return list;
}

MHD_Result respond(MHD_Connection *connection, unsigned status, const std::string &body, const char *type)
{
    MHD_Response *response =
        MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    // One request per connection: a kept-alive connection could take its
    // time over the next request without any deadline.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, MHD_HTTP_METHOD_GET);
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

// Every request is answered on its first call, before any body is read: a
// GET needs none, and the body of anything else is never stored.
MHD_Result answer(void *self, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *, size_t *, void **)
{
    auto *requests = static_cast<MetricsServer::Requests *>(self);
    requests->done(connection);
    const MetricsServer *server = requests->server;
    static const char *plain = "text/plain; charset=utf-8";
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
        return respond(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET is served\n", plain);
    if (std::strcmp(url, "/metrics") == 0)
        return respond(connection, MHD_HTTP_OK, server->metricsText(), MetricsExposition::contentType);
    if (std::strcmp(url, "/healthz") == 0) {
        std::string problem;
        if (server->healthy(&problem))
            return respond(connection, MHD_HTTP_OK, "ok\n", plain);
        return respond(connection, MHD_HTTP_SERVICE_UNAVAILABLE, problem, plain);
    }
    return respond(connection, MHD_HTTP_NOT_FOUND, "not found\n", plain);
}
void notify(void *self, MHD_Connection *connection, void **, MHD_ConnectionNotificationCode code)
{
    auto *requests = static_cast<MetricsServer::Requests *>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        requests->started(connection);
    else
        requests->done(connection);
}
} // namespace

bool MetricsServer::parseAddress(const QString &text, Address *address, QString *error)
{
    const QString value = text.trimmed();
    QString host = QStringLiteral("127.0.0.1");
    QString port = value;
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = value.left(colon);
        port = value.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    QHostAddress parsed;
    if (!ok || number == 0 || number > 65535 || !parsed.setAddress(host) ||
        parsed.protocol() == QAbstractSocket::UnknownNetworkLayerProtocol) {
        *error =
            QStringLiteral("The option --metrics needs ADDRESS:PORT or PORT (for example 127.0.0.1:9464), "
                           "not '%1'.")
                .arg(text);
        return false;
    }
    address->host = parsed;
    address->port = quint16(number);
    return true;
}

QString MetricsServer::addressText(const QHostAddress &host, quint16 port)
{
    if (host.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(host.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

bool MetricsServer::isLocal(const QHostAddress &host)
{
    return host.isLoopback();
}

MetricsServer::MetricsServer(std::shared_ptr<const MetricsRegistry> registry, const QString &version)
    : registry(std::move(registry)), version(version)
{
}

MetricsServer::~MetricsServer()
{
    stop();
}

void MetricsServer::setAccountSource(AccountSource source)
{
    accounts = std::move(source);
}

bool MetricsServer::start(const Address &address, QString *error)
{
    stop();
    const bool v6 = address.host.protocol() == QAbstractSocket::IPv6Protocol;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto *in = reinterpret_cast<sockaddr_in6 *>(&storage);
        in->sin6_family = AF_INET6;
        in->sin6_port = htons(address.port);
        const Q_IPV6ADDR bytes = address.host.toIPv6Address();
        std::memcpy(&in->sin6_addr, &bytes, sizeof bytes);
        length = sizeof *in;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(address.port);
        in->sin_addr.s_addr = htonl(address.host.toIPv4Address());
        length = sizeof *in;
    }
    // The socket is made here, not by the library, so that a port in use is
    // reported with its cause.
    const QString where = addressText(address.host, address.port);
    listenSocket = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (listenSocket < 0 || ::setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listenSocket, reinterpret_cast<sockaddr *>(&storage), length) != 0 ||
        ::listen(listenSocket, int(libraryConnectionLimit)) != 0) {
        *error = QStringLiteral("Metrics cannot listen on %1: %2.")
                     .arg(where, QString::fromLocal8Bit(std::strerror(errno)));
        stop();
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::getsockname(listenSocket, reinterpret_cast<sockaddr *>(&bound), &boundLength) == 0)
        boundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                             : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);

    // The library runs in a thread of ours (serve()), which also holds the
    // requests to their deadline between its rounds.
    requests = std::make_unique<Requests>(this);
    daemon = MHD_start_daemon(
        MHD_USE_EPOLL | (v6 ? MHD_USE_IPv6 : 0), 0, nullptr, nullptr, &answer, requests.get(),
        MHD_OPTION_LISTEN_SOCKET, listenSocket, MHD_OPTION_CONNECTION_LIMIT, libraryConnectionLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, requestMemory,
        MHD_OPTION_NOTIFY_CONNECTION, &notify, requests.get(), MHD_OPTION_END);
    if (!daemon) {
        *error = QStringLiteral("Metrics cannot be served on %1: the HTTP server did not start.").arg(where);
        stop();
        return false;
    }
    // Closed by MHD_stop_daemon() from now on.
    listenSocket = -1;
    stopping = false;
    worker = std::thread([this] { serve(); });
    return true;
}

void MetricsServer::serve()
{
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    pollfd ready{info ? info->epoll_fd : -1, POLLIN, 0};
    // A round at least every 250 ms: deadlines are kept to that, and a stop
    // is seen that soon.
    while (!stopping.load()) {
        int waitMs = 250;
        MHD_UNSIGNED_LONG_LONG libraryMs = 0;
        if (MHD_get_timeout(daemon, &libraryMs) == MHD_YES)
            waitMs =
                int(std::min<MHD_UNSIGNED_LONG_LONG>(libraryMs, static_cast<MHD_UNSIGNED_LONG_LONG>(waitMs)));
        ::poll(&ready, 1, waitMs);
        MHD_run(daemon);
        requests->cutOverdue();
    }
}

void MetricsServer::stop()
{
    if (worker.joinable()) {
        stopping = true;
        worker.join();
    }
    if (daemon) {
        MHD_stop_daemon(daemon);
        daemon = nullptr;
    }
    if (listenSocket >= 0) {
        ::close(listenSocket);
        listenSocket = -1;
    }
    boundPort = 0;
    requests.reset();
}

std::string MetricsServer::metricsText() const
{
    std::string text = MetricsExposition::render(snapshots(*registry), version, ProcessFigures::read());
    if (accounts)
        MetricsExposition::appendAccounts(text, accounts());
    return text;
}

bool MetricsServer::healthy(std::string *problem) const
{
    return MetricsExposition::healthy(snapshots(*registry), problem);
}
