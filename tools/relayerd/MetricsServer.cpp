#include "tools/relayerd/MetricsServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    const auto *server = static_cast<const MetricsServer *>(self);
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
        ::listen(listenSocket, int(connectionLimit)) != 0) {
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

    // One internal thread with epoll serves every connection.
    daemon =
        MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | (v6 ? MHD_USE_IPv6 : 0), 0, nullptr, nullptr, &answer,
                         this, MHD_OPTION_LISTEN_SOCKET, listenSocket, MHD_OPTION_CONNECTION_LIMIT,
                         connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds,
                         MHD_OPTION_CONNECTION_MEMORY_LIMIT, requestMemory, MHD_OPTION_END);
    if (!daemon) {
        *error = QStringLiteral("Metrics cannot be served on %1: the HTTP server did not start.").arg(where);
        stop();
        return false;
    }
    return true;
}

void MetricsServer::stop()
{
    if (daemon) {
        MHD_stop_daemon(daemon);
        daemon = nullptr;
    }
    if (listenSocket >= 0) {
        ::close(listenSocket);
        listenSocket = -1;
    }
    boundPort = 0;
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
