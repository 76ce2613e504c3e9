/*
 * Starts relayerd with one Surgard relayer, relays events through a LoopbackStation, and checks
 * what its --metrics endpoint serves. That covers the Prometheus text exposition, /healthz, and
 * how the HTTP listener copes with bad addresses and with malformed, idle and slow clients. Relay
 * bundles the ports, the station and the Daemon. Before sending, tests wait in the daemon's output
 * for three lines: the metrics line, the input's listening line and the station's connection.
 * get() is Qt's HTTP client for well-formed requests, and rawExchange() is a plain socket for
 * requests Prometheus never sends. One shared Relay serves every row of the malformed-request test
 * and is stopped in cleanupTestCase.
 */
#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <cmath>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace RelayerdKit;

namespace {

// Result of one request: status 0 means no HTTP status came back (refused connection, time-out),
// and body is whatever was read.
struct Answer
{
    int status = 0; // 0: no HTTP answer
    QByteArray body;
};

// One GET with Qt's own HTTP client, waiting at most `timeoutMs`.
Answer get(const QUrl &url, int timeoutMs = 10000)
{
    QNetworkAccessManager network;
    // Proxies are off so that no proxy from the environment sits between the test and 127.0.0.1.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // The transfer time-out aborts the reply when no data moves for timeoutMs, so finished fires
    // even when the server never answers and the loop below ends.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    // A reply without a status attribute yields an invalid variant, which converts to 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

Answer get(quint16 port, const char *path, int timeoutMs = 10000)
{
    return get(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path))), timeoutMs);
}

// The value of one series of an exposition ("name{labels}"), NaN when absent.
double value(const QByteArray &text, const QByteArray &series)
{
    // A line matches only as the whole series followed by a space, so series x{a="1"} cannot match
    // a line for x{a="10"}. For example, the line relayer_output_up{relayer="1"} 1 gives 1.0, and
    // the first matching line wins.
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    // NaN rather than 0, so a missing series never passes as a zero count.
    return std::nan("");
}

double scraped(quint16 port, const QByteArray &series)
{
    // One fresh scrape per call, so each try of a QTRY loop sees current values.
    return value(get(port, "/metrics").body, series);
}

// Whatever a raw client gets back for `request` before the server closes or
// `timeoutMs` passes.
QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs = 15000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return QByteArray();
    // The whole request is queued at once. For the 1 MiB rows the loop below pushes it out in 100
    // ms slices while it reads, because the server may answer and close before taking all of it.
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Ends when the server closes, when timeoutMs passes, or at the break below.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
        // A complete answer whose connection stays open is enough.
        if (answer.contains("\r\n\r\n") && !socket.bytesToWrite())
            break;
    }
    // Picks up bytes that arrived together with the close.
    return answer + socket.readAll();
}

qint64 residentKiB(qint64 pid)
{
    // Reads the VmRSS line of /proc/PID/status. For example, "VmRSS:   12345 kB" gives 12345, and
    // -1 comes back when the file or the line is missing.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QByteArray metricsLine(quint16 port)
{
    // The daemon prints this line once the metrics listener is up, and tests wait for it before
    // their first scrape.
    return QStringLiteral("metrics served on http://127.0.0.1:%1/metrics").arg(port).toLatin1();
}

// relayerd with one Surgard relayer from a TCP input to a TCP station, and its
// metrics on a port of its own.
struct Relay
{
    // By default the station acknowledges each Surgard event, and a test can pass another policy.
    // The station picks its own port, which start() reads back for the output.
    explicit Relay(LoopbackStation::Policy policy = LoopbackStation::surgardAck())
        : station(std::make_unique<LoopbackStation>(LoopbackStation::Tcp))
    {
        station->setTerminator(DC4);
        station->setPolicy(std::move(policy));
    }
    bool start(const QStringList &metricsArguments = {})
    {
        QJsonObject r = relayer(1, tcpOutput(station->port(), 1), "1,3,1,0,0,0,4,0", {tcpInput(input, 1)});
        // The quotes in the description exercise label escaping in relayer_info.
        r.insert("description", "Panels \"north\"");
        if (!station->isListening() || !d.writeConfig({r}))
            return false;
        d.start(metricsArguments.isEmpty()
                    ? QStringList{"--metrics", QStringLiteral("127.0.0.1:%1").arg(metrics)}
                    : metricsArguments);
        return true;
    }

    // Both ports are chosen when the Relay is built, and only relayerd binds them later.
    quint16 input = freeTcpPort();
    quint16 metrics = freeTcpPort();
    // Held by pointer so a test can reset it and take the station away while relayerd keeps
    // running.
    std::unique_ptr<LoopbackStation> station;
    Daemon d;
};

// Sends `count` events from one device and waits for as many ACKs.
void relayEvents(quint16 port, int count)
{
    // Each call opens a new connection, which closes on return. The later check that
    // relayer_inputs_connected falls to 0 depends on that close.
    Device device(Device::Tcp);
    QVERIFY(device.connectTo(port));
    for (int i = 0; i < count; ++i) {
        // Accounts run 1001, 1002 and so on. Each event waits for its own ACK before the next is
        // sent, so a NAK or silence fails at the event that got it.
        QVERIFY(device.send(surgard(QByteArray::number(1001 + i))));
        QTRY_COMPARE_WITH_TIMEOUT(device.received().count(ACK), i + 1, longWait);
    }
}

} // namespace

// relayerd's --metrics endpoint as Prometheus and a monitoring engineer see it.
class tst_RelayerdMetrics : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        // The shared relayerd built for the malformed-request rows lives across those rows and is
        // stopped only here.
        if (shared)
            stop(shared->d);
    }

    void initTestCase()
    {
        // 1,000 idle clients need more than the usual 1,024 descriptors here.
        rlimit limit{};
        // Raised only when the soft limit is below the hard one. For example, soft 1024 with hard
        // 4096 gives 4096, and hard 1048576 gives 8192.
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }

    void deliveredEventsAreCounted()
    {
        Relay relay;
        QVERIFY(relay.start());
        // All three waits come before any event: the metrics listener, the input, and the output's
        // connection to the station.
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, listening(relay.input));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        relayEvents(relay.input, 3);

        const Answer metrics = get(relay.metrics, "/metrics");
        QCOMPARE(metrics.status, 200);
        const QByteArray &m = metrics.body;
        // Three ACKed events give 3 delivered, 3 received on input 0 and 3 histogram observations,
        // with no repeats and no refusals.
        QCOMPARE(value(m, "relayer_events_delivered_total{relayer=\"1\"}"), 3.0);
        QCOMPARE(value(m, "relayer_events_received_total{relayer=\"1\",input=\"0\"}"), 3.0);
        QCOMPARE(value(m, "relayer_events_refused_total{relayer=\"1\",reason=\"output_down\"}"), 0.0);
        QCOMPARE(value(m, "relayer_delivery_seconds_count{relayer=\"1\"}"), 3.0);
        QCOMPARE(value(m, "relayer_delivery_seconds_bucket{relayer=\"1\",le=\"+Inf\"}"), 3.0);
        QVERIFY(value(m, "relayer_delivery_seconds_sum{relayer=\"1\"}") > 0);
        QCOMPARE(value(m, "relayer_output_up{relayer=\"1\"}"), 1.0);
        QCOMPARE(value(m, "relayer_queue_length{relayer=\"1\"}"), 0.0);
        QCOMPARE(value(m, "relayer_repeats_total{relayer=\"1\"}"), 0.0);
        QCOMPARE(
            value(m, "relayer_info{relayer=\"1\",name=\"Station\",description=\"Panels \\\"north\\\"\"}"),
            1.0);
        QCOMPARE(value(m, "relayer_started{relayer=\"1\"}"), 1.0);
        QCOMPARE(value(m, "relayer_build_info{version=\"1.00.84\"}"), 1.0);
        QVERIFY(value(m, "process_resident_memory_bytes") > 0);
        QVERIFY(value(m, "process_open_fds") > 0);
        // Prometheus needs this TYPE line to read the _bucket, _sum and _count series as one
        // histogram.
        QVERIFY(m.contains("# TYPE relayer_delivery_seconds histogram\n"));
        // The device left: its input waits for the next one.
        QTRY_COMPARE_WITH_TIMEOUT(scraped(relay.metrics, "relayer_inputs_connected{relayer=\"1\"}"), 0.0,
                                  longWait);

        // /healthz answers 200 with "ok" while the output can deliver. Paths other than /healthz
        // and /metrics, even /metrics/x, get 404.
        const Answer health = get(relay.metrics, "/healthz");
        QCOMPARE(health.status, 200);
        QCOMPARE(health.body, QByteArray("ok\n"));
        QCOMPARE(get(relay.metrics, "/").status, 404);
        QCOMPARE(get(relay.metrics, "/metrics/x").status, 404);
        stop(relay.d);
    }

    // A supervised account is a series of its own: heard, then silent.
    void supervisedAccountsAreSeries()
    {
        Relay relay;
        QJsonObject input = tcpInput(relay.input, 1);
        input.insert("supervision", 60);
        QVERIFY(relay.d.writeConfig(
            {relayer(1, tcpOutput(relay.station->port(), 1), "1,3,1,0,0,0,4,0", {input})}));
        // 60 supervision seconds pass in 3 s here.
        relay.d.setEnvironment(QStringLiteral("RELAYERD_SUPERVISION_UNIT_MS"), 50);
        // Started directly instead of through relay.start(), which would overwrite the
        // configuration with the supervised input written above.
        relay.d.start({"--metrics", QStringLiteral("127.0.0.1:%1").arg(relay.metrics)});
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, listening(relay.input));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        // Wall-clock seconds taken before the event, as the lower bound for the last-heard
        // timestamp.
        const double before = double(QDateTime::currentSecsSinceEpoch());
        relayEvents(relay.input, 1);

        const QByteArray heard =
            "relayer_account_last_heard_timestamp_seconds{relayer=\"1\",input=\"0\",account=\"1001\"}";
        const QByteArray silent = "relayer_account_silent{relayer=\"1\",input=\"0\",account=\"1001\"}";
        const QByteArray first = get(relay.metrics, "/metrics").body;
        QCOMPARE(value(first, silent), 0.0);
        // The timestamp must fall between one second before the event and 60 s after it.
        QVERIFY2(value(first, heard) >= before - 1 && value(first, heard) <= before + 60, first.constData());
        // With no further event, 60 supervision units (3 s at 50 ms each) later the account turns
        // silent.
        QTRY_COMPARE_WITH_TIMEOUT(scraped(relay.metrics, silent), 1.0, longWait);
        // Turning silent changes only the flag, and the last-heard time stays that of the event.
        QCOMPARE(scraped(relay.metrics, heard), value(first, heard));
        stop(relay.d);
    }

    // Heartbeats and the station's NAKs are counted by answer and by reason.
    void linkTestsAndRefusalsAreCounted()
    {
        // A station that answers NAK to every event.
        Relay relay(LoopbackStation::surgardNak());
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, listening(relay.input));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(relay.input));
        // relayerd answers a Surgard heartbeat with ACK itself and counts it as a link test; the
        // station never sees it.
        QVERIFY(device.send(surgardHeartbeat));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QTRY_COMPARE_WITH_TIMEOUT(scraped(relay.metrics, "relayer_inputs_connected{relayer=\"1\"}"), 1.0,
                                  longWait);
        QVERIFY(device.send(surgard("2001")));
        // received() accumulates, so it holds the heartbeat's ACK followed by the event's NAK.
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK) + NAK, longWait);
        const QByteArray m = get(relay.metrics, "/metrics").body;
        QCOMPARE(value(m, "relayer_link_tests_total{relayer=\"1\",input=\"0\",answer=\"ack\"}"), 1.0);
        QCOMPARE(value(m, "relayer_events_refused_total{relayer=\"1\",reason=\"station_nak\"}"), 1.0);
        // Every attempt after the first, each answered NAK, is a repeat.
        QVERIFY(relay.station->payloads().size() >= 2);
        // For example, three station payloads mean one first attempt and 2 repeats.
        QCOMPARE(value(m, "relayer_repeats_total{relayer=\"1\"}"),
                 double(relay.station->payloads().size() - 1));
        QCOMPARE(value(m, "relayer_events_delivered_total{relayer=\"1\"}"), 0.0);
        stop(relay.d);
    }

    void stationGoneTurnsOutputDownAndHealthUnavailable()
    {
        Relay relay;
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, listening(relay.input));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        QCOMPARE(get(relay.metrics, "/healthz").status, 200);

        // Destroying the station closes its listener and its connection, and relayerd logs the
        // disconnect.
        relay.station.reset();
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP disconnected");
        QTRY_COMPARE_WITH_TIMEOUT(scraped(relay.metrics, "relayer_output_up{relayer=\"1\"}"), 0.0, longWait);
        const Answer health = get(relay.metrics, "/healthz");
        QCOMPARE(health.status, 503);
        // The 503 body names the relayer by number and by its output's name.
        QCOMPARE(health.body, QByteArray("relayer 1 (Station): the output cannot deliver\n"));

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(relay.input));
        QVERIFY(device.send(surgard("3001")));
        // With the output down, the event is answered NAK at once.
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, NAK), longWait);
        const QByteArray m = get(relay.metrics, "/metrics").body;
        QCOMPARE(value(m, "relayer_events_refused_total{relayer=\"1\",reason=\"output_down\"}"), 1.0);
        // Kept to be sent once the station is back.
        QCOMPARE(value(m, "relayer_queue_length{relayer=\"1\"}"), 1.0);
        stop(relay.d);
    }

    // Prometheus's own tools read the exposition: promtool's linter and the
    // Python client's parser.
    void expositionPassesPrometheusParsers()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin"});
        // Skipped only when both tools are missing, and each tool that is present runs below.
        if (promtool.isEmpty() && python.isEmpty())
            QSKIP("neither promtool nor /usr/bin/python3 is installed (tools/install-deps.sh installs them)");
        Relay relay;
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        relayEvents(relay.input, 3);
        const QByteArray body = get(relay.metrics, "/metrics").body;
        QVERIFY(!body.isEmpty());

        if (!promtool.isEmpty()) {
            QProcess check;
            // promtool check metrics reads the exposition on standard input and exits non-zero on
            // a lint finding.
            check.start(promtool, {"check", "metrics"});
            check.write(body);
            check.closeWriteChannel();
            QVERIFY(check.waitForFinished(longWait));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardError() + check.readAllStandardOutput());
        }
        if (!python.isEmpty()) {
            // Every family typed and documented; prints the delivered count.
            const QString script = QStringLiteral(
                "import sys\n"
                "from prometheus_client.parser import text_string_to_metric_families\n"
                "names = []\n"
                "for f in text_string_to_metric_families(sys.stdin.read()):\n"
                "    assert f.type != 'unknown' and f.documentation, f.name\n"
                "    names.append(f.name)\n"
                "    for s in f.samples:\n"
                "        if s.name == 'relayer_events_delivered_total': print('delivered', s.value)\n"
                "print(len(names), 'families')\n");
            QProcess parse;
            parse.start(python, {"-c", script});
            parse.write(body);
            parse.closeWriteChannel();
            QVERIFY(parse.waitForFinished(longWait));
            const QByteArray out = parse.readAllStandardOutput();
            // A missing Python module is a skip, not a failure; any other parser error fails the
            // comparison below.
            if (parse.exitCode() != 0 && parse.readAllStandardError().contains("No module named"))
                QSKIP("python3-prometheus-client is not installed (tools/install-deps.sh installs it)");
            QCOMPARE(parse.exitCode(), 0);
            QVERIFY2(out.contains("delivered 3.0\n"), out.constData());
            // Counts the families, so adding or removing a metric family changes this expected
            // number.
            QVERIFY2(out.contains("18 families\n"), out.constData());
        }
        stop(relay.d);
    }

    // The real Prometheus server scrapes relayerd and answers a query for
    // the delivered count through its HTTP API.
    void prometheusServerScrapesDeliveredCount()
    {
        const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (prometheus.isEmpty())
            QSKIP("prometheus is not installed (tools/install-deps.sh installs it)");
        Relay relay;
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        relayEvents(relay.input, 3);

        QTemporaryDir dir;
        const quint16 web = freeTcpPort();
        QFile config(dir.filePath("prometheus.yml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // A one-second scrape interval, so a sample exists soon after Prometheus starts.
        config.write(QStringLiteral("global:\n"
                                    "  scrape_interval: 1s\n"
                                    "scrape_configs:\n"
                                    "  - job_name: relayerd\n"
                                    "    static_configs:\n"
                                    "      - targets: ['127.0.0.1:%1']\n")
                         .arg(relay.metrics)
                         .toUtf8());
        config.close();
        QProcess server;
        // Prometheus's own output goes to the null device and cannot fill a pipe.
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(prometheus,
                     {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + dir.filePath("data"),
                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(web)});
        QVERIFY(server.waitForStarted());

        QUrl query(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(web));
        QUrlQuery parameters;
        parameters.addQueryItem(QStringLiteral("query"),
                                QStringLiteral("relayer_events_delivered_total{relayer=\"1\"}"));
        query.setQuery(parameters);
        QByteArray seen;
        // The query API returns data.result with one sample whose value is [time, "3"]. The number
        // comes as a string, hence the QString comparison.
        auto delivered = [&] {
            seen = get(query, 5000).body;
            const QJsonArray result = QJsonDocument::fromJson(seen)["data"]["result"].toArray();
            return result.size() == 1 ? result.at(0)["value"].toArray().at(1).toString() : QString();
        };
        // 4 × longWait leaves time for Prometheus to start, scrape and answer.
        QTRY_COMPARE_WITH_TIMEOUT(delivered(), QStringLiteral("3"), 4 * longWait);
        server.terminate();
        if (!server.waitForFinished(longWait))
            server.kill();
        stop(relay.d);
    }

    // The example scrape configuration and alert rules are what Prometheus
    // accepts, docs/metrics.md shows them as they are, and the rules fire
    // for what they name only: a started relayer's output down, not one
    // stopped on purpose; NAKs, not floods; relayerd itself down.
    void examplesPassPromtool()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (tools/install-deps.sh installs it)");
        QFile doc(QFINDTESTDATA("../../docs/metrics.md"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(doc.readAll());
        // Returns the text of the first ```yaml fence after heading, or empty when the heading or
        // a fence is missing. For example, heading at 100 and fence at 120 give the text from 128
        // up to the next ```.
        auto block = [&text](const QString &heading) {
            const int at = text.indexOf(heading);
            const int open = text.indexOf(QStringLiteral("```yaml\n"), at);
            const int close = text.indexOf(QStringLiteral("```"), open + 8);
            return at < 0 || open < 0 || close < 0 ? QByteArray()
                                                   : text.mid(open + 8, close - open - 8).toUtf8();
        };
        // Empty on success; otherwise the merged output, prefixed with "promtool failed". The
        // process runs in the file's own directory with only the file name as its argument.
        const auto run = [&promtool](const QStringList &arguments, const QString &directory = QString()) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            if (!directory.isEmpty())
                process.setWorkingDirectory(directory);
            process.start(promtool, arguments);
            const bool finished = process.waitForFinished(longWait);
            const QByteArray out = process.readAll();
            return finished && process.exitCode() == 0 ? QByteArray() : "promtool failed:\n" + out;
        };
        const struct
        {
            const char *heading;
            const char *file;
            const char *command;
        } checks[] = {{"## Example scrape configuration", "prometheus.yml", "config"},
                      {"## Example alert rules", "relayer-rules.yml", "rules"}};
        for (const auto &check : checks) {
            const QString path =
                QFINDTESTDATA(QStringLiteral("../../examples/prometheus/") + QLatin1String(check.file));
            QVERIFY2(!path.isEmpty(), check.file);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The block in the document must equal the example file byte for byte.
            QCOMPARE(block(QLatin1String(check.heading)), file.readAll());
            const QByteArray failure = run(
                {"check", QLatin1String(check.command), QFileInfo(path).fileName()}, QFileInfo(path).path());
            QVERIFY2(failure.isEmpty(), failure.constData());
        }
        const QString unitTest = QFINDTESTDATA("../data/relayer-rules.test.yml");
        QVERIFY(!unitTest.isEmpty());
        // promtool test rules runs the alert rules against their unit-test file.
        const QByteArray failure = run({"test", "rules", unitTest});
        QVERIFY2(failure.isEmpty(), failure.constData());
    }

    // A port in use costs the metrics, not the relaying, and says so.
    void portInUseLeavesRelayingOn()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        Relay relay;
        QVERIFY(relay.start({"--metrics", QString::number(taken.serverPort())}));
        const QByteArray cause =
            QStringLiteral("Metrics cannot listen on 127.0.0.1:%1: Address already in use.")
                .arg(taken.serverPort())
                .toLatin1();
        // The same cause reaches both standard error and standard output, each with its own
        // closing words.
        DAEMON_WAIT_ERR(relay.d, cause + " relayerd goes on relaying without metrics.");
        DAEMON_WAIT_OUT(relay.d, cause + " Relaying goes on without metrics.");
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        relayEvents(relay.input, 1);
        // Still running after relaying an event without metrics.
        QVERIFY(relay.d.running());
        stop(relay.d);
    }

    // Any address is allowed; one that others can reach is warned about.
    void addressReachableByOthersIsWarnedAbout()
    {
        Relay relay;
        QVERIFY(relay.start({"--metrics", QStringLiteral("0.0.0.0:%1").arg(relay.metrics)}));
        DAEMON_WAIT_OUT(
            relay.d,
            QStringLiteral("[warning] relayerd: metrics on 0.0.0.0:%1 are not limited to this machine "
                           "and are served without authentication")
                .arg(relay.metrics)
                .toLatin1());
        QCOMPARE(get(relay.metrics, "/healthz").status, 200);
        stop(relay.d);

        Relay local;
        QVERIFY(local.start({"--metrics", QString::number(local.metrics)}));
        DAEMON_WAIT_OUT(local.d, metricsLine(local.metrics));
        QVERIFY(!local.d.out.contains("without authentication"));
        stop(local.d);
    }

    void unusableAddressIsRefused_data()
    {
        // Rows cover a word, a port outside 1 to 65535, a host name instead of an address, a
        // missing port and the empty string.
        QTest::addColumn<QString>("address");
        QTest::newRow("word") << "metrics";
        QTest::newRow("port 0") << "127.0.0.1:0";
        QTest::newRow("port too large") << "127.0.0.1:65536";
        QTest::newRow("host name") << "localhost:9464";
        QTest::newRow("no port") << "127.0.0.1:";
        QTest::newRow("empty") << "";
    }
    void unusableAddressIsRefused()
    {
        QFETCH(QString, address);
        Daemon d;
        QVERIFY(d.run({"--data-dir", d.dataPath(), "--metrics", address}));
        // Exit 2, with the exact message quoting the given text, for example '' for the empty row.
        QCOMPARE(d.process.exitCode(), 2);
        QCOMPARE(d.err, QStringLiteral("The option --metrics needs ADDRESS:PORT or PORT (for example "
                                       "127.0.0.1:9464), not '%1'.\n")
                            .arg(address)
                            .toLatin1());
    }

    // Requests a Prometheus server never sends get a short answer and cost
    // nothing that stays.
    void malformedRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("garbage") << QByteArray("\x01\x02 garbage\r\n\r\n") << QByteArray("HTTP/1.1 400");
        QTest::newRow("POST") << QByteArray(
                                     "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello")
                              << QByteArray("HTTP/1.1 405");
        QTest::newRow("DELETE") << QByteArray("DELETE /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
                                << QByteArray("HTTP/1.1 405");
        // Each of the header, path and body rows carries 1 MiB of filler.
        QTest::newRow("huge header") << "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Pad: " +
                                            QByteArray(1 << 20, 'a') + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 431");
        QTest::newRow("huge path") << "GET /" + QByteArray(1 << 20, 'b') + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                   << QByteArray("HTTP/1.1 414");
        // A POST still gets 405 for its method, whatever body size it announces.
        QTest::newRow("huge body")
            << "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n" +
                   QByteArray(1 << 20, 'c')
            << QByteArray("HTTP/1.1 405");
    }
    void malformedRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        // One relayerd takes every row: each must leave it serving.
        if (!shared) {
            shared = std::make_unique<Relay>();
            QVERIFY(shared->start());
            DAEMON_WAIT_OUT(shared->d, metricsLine(shared->metrics));
        }
        const QByteArray answer = rawExchange(shared->metrics, request);
        QVERIFY2(answer.startsWith(status), answer.left(200).constData());
        // A well-formed GET after each bad request shows the endpoint still serves.
        QCOMPARE(get(shared->metrics, "/healthz").status, 200);
        QVERIFY(shared->d.running());
    }

private:
    std::unique_ptr<Relay> shared; // for the malformed requests

private slots:
    // 1,000 clients that connect and say nothing: events still go through
    // at once, memory stays flat, and scrapes work again once they leave.
    void idleClientsCannotBlockRelaying()
    {
        Relay relay;
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        DAEMON_WAIT_OUT(relay.d, "(Station). TCP connected");
        relayEvents(relay.input, 1);
        QCOMPARE(get(relay.metrics, "/healthz").status, 200);
        const qint64 pid = relay.d.process.processId();
        // Resident set in KiB after one relayed event, as the baseline.
        const qint64 before = residentKiB(pid);
        QVERIFY(before > 0);

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 1000; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            // Connections start without blocking, and the event loop drives them during the QTRY
            // waits.
            idle.back()->connectToHost(QHostAddress::LocalHost, relay.metrics);
        }
        // Let the server see them (those over its limit are closed at once).
        // The server takes its few and the kernel queues a few more; the rest
        // keep knocking (their handshakes are retried).
        QTRY_VERIFY_WITH_TIMEOUT(
            std::count_if(idle.begin(), idle.end(),
                          [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }) >= 8,
            longWait);
        // Times the five events relayed while the idle clients hold or retry their connections.
        QElapsedTimer clock;
        clock.start();
        relayEvents(relay.input, 5);
        const auto connected = std::count_if(idle.begin(), idle.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
        qInfo("5 events relayed in %lld ms beside 1000 idle metrics clients (%d of them connected)",
              clock.elapsed(), int(connected));
        const qint64 during = residentKiB(pid);
        qInfo("relayerd resident memory: %lld KiB before, %lld KiB with the idle clients", before, during);
        // Growth must stay under 8 MiB (8 × 1024 KiB).
        QVERIFY2(during - before < 8 * 1024, qPrintable(QString::number(during - before)));

        // Destroying the sockets closes them. A scrape must then succeed within 4 × longWait, with
        // each try bounded at 2 s.
        idle.clear();
        QTRY_COMPARE_WITH_TIMEOUT(get(relay.metrics, "/healthz", 2000).status, 200, 4 * longWait);
        // 1 event before the idle clients and 5 while they were connected make 6 delivered.
        QCOMPARE(scraped(relay.metrics, "relayer_events_delivered_total{relayer=\"1\"}"), 6.0);
        stop(relay.d);
    }

    // Clients that send their request a header line at a time, never
    // finishing it, cannot keep a scrape out: with 16 of them connected a
    // scrape is answered at once, and each of them is cut off once its time
    // for the request is up.
    void slowRequestsCannotBlindTheEndpoint()
    {
        Relay relay;
        QVERIFY(relay.start());
        DAEMON_WAIT_OUT(relay.d, metricsLine(relay.metrics));
        QCOMPARE(get(relay.metrics, "/healthz").status, 200);

        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 16; ++i) {
            slow.push_back(std::make_unique<QTcpSocket>());
            slow.back()->connectToHost(QHostAddress::LocalHost, relay.metrics);
            // Each socket connects and sends an unfinished request: the request line and Host,
            // with no blank line after them.
            QVERIFY(slow.back()->waitForConnected(longWait));
            slow.back()->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            QVERIFY(slow.back()->waitForBytesWritten(longWait));
        }
        QElapsedTimer clock;
        clock.start();
        // They would be kept for the 10 s idle time-out if nothing else
        // cut them off; the scrape is allowed 2 s.
        const Answer scrape = get(relay.metrics, "/metrics", 2000);
        qInfo("scrape answered in %lld ms beside 16 slow clients", clock.elapsed());
        QCOMPARE(scrape.status, 200);
        QVERIFY(scrape.body.contains("relayer_events_delivered_total"));

        // One more header line each: none of them gets an answer, and all of
        // them are closed well before the idle time-out.
        for (auto &socket : slow)
            socket->write("X-Slow: 1\r\n");
        // Counts the sockets still connected; waitForReadyRead(0) lets each socket notice a close
        // made by the server.
        const auto open = [&slow] {
            return std::count_if(slow.begin(), slow.end(), [](const auto &s) {
                s->waitForReadyRead(0);
                return s->state() == QAbstractSocket::ConnectedState;
            });
        };
        // Written as 0l so its type is long, matching what count_if returns here.
        QTRY_COMPARE_WITH_TIMEOUT(open(), 0l, 8000);
        qInfo("the slow clients were closed %lld ms after the scrape began", clock.elapsed());
        // A closed socket may still hold bytes, and none of them may begin a 200 answer.
        for (auto &socket : slow)
            QVERIFY2(!socket->readAll().startsWith("HTTP/1.1 200"),
                     "a request that never ended was answered");
        stop(relay.d);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdMetrics)
#include "tst_RelayerdMetrics.moc"
