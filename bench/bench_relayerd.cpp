// relayerd measured from outside, as devices and a station see it: end-to-end
// latency with confirmation, events per second of one relayer, the wait of a
// quiet input beside a flooding one, CPU time per relayed event (also with --metrics on and scraped),
// start-up time and memory of 100 relayers x 5 inputs and of 1,000 relayers x 1 input, and CPU used
// while idle. Every figure comes from the built relayerd process on loopback; CPU and memory are read
// from /proc for that process only.
#include "support/Device.h"
#include "support/LoopbackStation.h"
#include "tools/RelayerdKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace RelayerdKit;

namespace {
struct ProcessFigures
{
    double cpuSeconds = 0;
    double rssMiB = 0;
    int threads = 0;
    qint64 contextSwitches = 0; // voluntary and involuntary, over the threads alive now
};

ProcessFigures figuresOf(qint64 pid)
{
    ProcessFigures f;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which ends with the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            f.cpuSeconds =
                double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / sysconf(_SC_CLK_TCK);
    }
    // Nanoseconds on a CPU, summed over the threads alive now (finer than clock ticks).
    double onCpu = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            onCpu += schedstat.readAll().split(' ').first().toDouble() / 1e9;
        QFile taskStatus(tasks.filePath(task) + QStringLiteral("/status"));
        if (taskStatus.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : taskStatus.readAll().split('\n'))
                if (line.contains("_ctxt_switches:"))
                    f.contextSwitches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    if (onCpu > 0)
        f.cpuSeconds = onCpu;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                f.rssMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                f.threads = line.mid(8).trimmed().toInt();
        }
    }
    return f;
}

// Runs the event loop until `done` holds or `timeoutMs` passes; no polling.
template <typename Sender, typename Signal>
bool waitUntil(const Sender *sender, Signal signal, const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    return done();
}

bool waitForOutput(Daemon &d, const std::function<bool()> &done, int timeoutMs = 60000)
{
    return waitUntil(&d.process, &QProcess::readyReadStandardOutput, done, timeoutMs);
}

void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray surgard(int account, char qualifier = 'E')
{
    return "5011 18" + QByteArray::number(account).rightJustified(4, '0') + qualifier + "13001015" + DC4;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values.at(index);
}

// One relayer with `inputs` TCP Surgard inputs, confirmation on, to an ACKing station.
struct Rig
{
    explicit Rig(int inputs, const QStringList &arguments = {}) : station(LoopbackStation::Tcp)
    {
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        QJsonArray list;
        for (int i = 0; i < inputs; ++i) {
            ports.push_back(freeTcpPort());
            list.append(tcpInput(ports.back(), 1, QStringLiteral("Panel %1").arg(i)));
        }
        // Another build of relayerd, for a before/after in one run.
        const QString other = qEnvironmentVariable("RELAYER_BENCH_PROGRAM");
        if (!other.isEmpty())
            daemon.process.setProgram(other);
        daemon.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,5,0,0,0,6,0", list)});
        daemon.start(arguments);
        ok = waitForOutput(daemon, [this] {
            return daemon.out.count("TCP server listening on") == int(ports.size()) &&
                   daemon.out.contains("TCP connected");
        });
        for (quint16 port : ports) {
            devices.push_back(std::make_unique<Device>(Device::Tcp));
            ok = ok && devices.back()->connectTo(port);
        }
    }
    ~Rig()
    {
        daemon.signal(SIGTERM);
        daemon.finish();
    }

    LoopbackStation station;
    Daemon daemon;
    std::vector<quint16> ports;
    std::vector<std::unique_ptr<Device>> devices;
    bool ok = false;
};

// Device -> relayerd -> station ACK -> relayerd -> device ACK, one event at a time.
void BM_EndToEndLatency(benchmark::State &state)
{
    Rig rig(1);
    if (!rig.ok) {
        state.SkipWithError("relayerd did not start");
        return;
    }
    Device &device = *rig.devices.front();
    std::vector<double> latencies;
    int refused = 0;
    const ProcessFigures before = figuresOf(rig.daemon.process.processId());
    for (auto _ : state) {
        device.takeReceived();
        QElapsedTimer timer;
        timer.start();
        device.send(surgard(1234));
        const bool answered = waitUntil(
            &device, &Device::dataReceived, [&] { return !device.received().isEmpty(); }, 30000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!answered || device.received() != QByteArray(1, ACK))
            ++refused;
        latencies.push_back(seconds * 1000.0);
        state.SetIterationTime(seconds);
    }
    const ProcessFigures after = figuresOf(rig.daemon.process.processId());
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    state.counters["refused"] = refused;
    state.counters["cpu_ms_per_event"] =
        (after.cpuSeconds - before.cpuSeconds) * 1000.0 / double(latencies.size());
    state.counters["ctx_switches_per_event"] =
        double(after.contextSwitches - before.contextSwitches) / double(latencies.size());
}
BENCHMARK(BM_EndToEndLatency)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// Every device sends its next event as soon as it has the receipt for the
// previous one (each event a new account, so none replaces another): the rate
// one relayer sustains with nothing refused.
void BM_RelayerThroughput(benchmark::State &state)
{
    const int inputs = int(state.range(0));
    const int perDevice = inputs == 1 ? 30 : 6;
    Rig rig(inputs);
    if (!rig.ok) {
        state.SkipWithError("relayerd did not start");
        return;
    }
    const qint64 pid = rig.daemon.process.processId();
    for (auto _ : state) {
        rig.station.clear();
        std::vector<int> sent(size_t(inputs), 0);
        int acked = 0;
        int refused = 0;
        int account = 0;
        QElapsedTimer timer;
        const double cpuBefore = figuresOf(pid).cpuSeconds;
        timer.start();
        std::vector<QMetaObject::Connection> links;
        for (int i = 0; i < inputs; ++i) {
            Device *device = rig.devices.at(size_t(i)).get();
            device->takeReceived();
            links.push_back(QObject::connect(device, &Device::dataReceived, device, [&, i, device] {
                for (char c : device->takeReceived()) {
                    (c == ACK ? acked : refused) += 1;
                    if (sent[size_t(i)] < perDevice) {
                        ++sent[size_t(i)];
                        device->send(surgard(1000 + account++));
                    }
                }
            }));
            ++sent[size_t(i)];
            device->send(surgard(1000 + account++));
        }
        const int total = inputs * perDevice;
        while (acked + refused < total && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const double cpu = figuresOf(pid).cpuSeconds - cpuBefore;
        for (const auto &link : links)
            QObject::disconnect(link);
        state.SetIterationTime(seconds);
        state.counters["events_per_s"] = double(acked) / seconds;
        state.counters["acked"] = acked;
        state.counters["refused"] = refused;
        state.counters["at_station"] = rig.station.messages().size();
        state.counters["cpu_ms_per_event"] = cpu * 1000.0 / std::max(1, acked + refused);
    }
}
BENCHMARK(BM_RelayerThroughput)->Arg(1)->Arg(10)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// CPU time relayerd spends per event, one device sending each event once it
// has the receipt for the one before: without --metrics (0), and with it and
// /metrics scraped every N seconds (N: 15 is Prometheus's default rate, 1 a
// harsh one). The relaying threads count in every case; the difference is the
// endpoint and its scrapes. Each setting runs 3 rounds of 200 events on one process; the
// median round counts.
void BM_CpuPerEventMetrics(benchmark::State &state)
{
    const int scrapeSeconds = int(state.range(0));
    const bool metrics = scrapeSeconds != 0;
    const quint16 metricsPort = freeTcpPort();
    Rig rig(1, metrics ? QStringList{"--metrics", QString::number(metricsPort)} : QStringList{});
    if (!rig.ok) {
        state.SkipWithError("relayerd did not start");
        return;
    }
    Device &device = *rig.devices.front();
    const qint64 pid = rig.daemon.process.processId();
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    int scrapes = 0;
    QTimer scraper;
    QObject::connect(&scraper, &QTimer::timeout, [&] {
        QNetworkReply *reply = network.get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [&scrapes, reply] {
            scrapes += reply->error() == QNetworkReply::NoError ? 1 : 0;
            reply->deleteLater();
        });
    });
    constexpr int events = 200;
    std::vector<double> perEvent;
    std::vector<double> switchesPerEvent;
    for (auto _ : state) {
        int acked = 0;
        int refused = 0;
        int account = 0;
        device.takeReceived();
        const auto link = QObject::connect(&device, &Device::dataReceived, [&] {
            for (char c : device.takeReceived()) {
                (c == ACK ? acked : refused) += 1;
                if (account < events)
                    device.send(surgard(3000 + account++));
            }
        });
        if (metrics)
            scraper.start(scrapeSeconds * 1000);
        QElapsedTimer timer;
        timer.start();
        const ProcessFigures before = figuresOf(pid);
        device.send(surgard(3000 + account++));
        while (acked + refused < events && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const ProcessFigures after = figuresOf(pid);
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        switchesPerEvent.push_back(double(after.contextSwitches - before.contextSwitches) /
                                   std::max(1, acked + refused));
        scraper.stop();
        QObject::disconnect(link);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        perEvent.push_back(cpu * 1e6 / std::max(1, acked + refused));
        state.counters["refused"] = refused;
    }
    state.counters["cpu_us_per_event_median"] = percentile(perEvent, 0.5);
    state.counters["ctx_switches_per_event_median"] = percentile(switchesPerEvent, 0.5);
    state.counters["scrapes"] = scrapes;
}
BENCHMARK(BM_CpuPerEventMetrics)
    ->Arg(0)
    ->Arg(15)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// CPU time relayerd spends on one scrape of /metrics with 100 relayers of 5
// inputs each (2,900 series), and the size of the answer.
void BM_ScrapeCost100x5(benchmark::State &state)
{
    LoopbackStation station(LoopbackStation::Tcp);
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardAck());
    Daemon d;
    QJsonArray config;
    for (int r = 0; r < 100; ++r) {
        QJsonArray list;
        for (int i = 0; i < 5; ++i)
            list.append(tcpInput(freeTcpPort(), 1));
        config.append(relayer(r, tcpOutput(station.port(), 1), "1,3,5,0,0,0,6,0", list, false));
    }
    d.writeConfig(config);
    const quint16 port = freeTcpPort();
    d.start({"--metrics", QString::number(port)});
    if (!waitForOutput(d, [&] {
            return d.out.contains("metrics served on") && d.out.contains("100 relayers loaded");
        })) {
        state.SkipWithError("relayerd did not start");
        return;
    }
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    const qint64 pid = d.process.processId();
    QByteArray body;
    constexpr int scrapes = 50;
    for (auto _ : state) {
        const double cpuBefore = figuresOf(pid).cpuSeconds;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < scrapes; ++i) {
            QNetworkReply *reply = network.get(QNetworkRequest(url));
            waitUntil(
                reply, &QNetworkReply::finished, [reply] { return reply->isFinished(); }, 30000);
            body = reply->readAll();
            reply->deleteLater();
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 / scrapes);
        state.counters["cpu_ms_per_scrape"] = (figuresOf(pid).cpuSeconds - cpuBefore) * 1000.0 / scrapes;
    }
    state.counters["answer_KiB"] = double(body.size()) / 1024.0;
    d.signal(SIGTERM);
    d.finish();
}
BENCHMARK(BM_ScrapeCost100x5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One device floods its input with about 91 alarms a second (each a new account,
// under its flood limit) for `seconds`; the device on the relayer's other
// input sends one alarm a second, each once it has the receipt for the one
// before, `seconds` alarms in all. Its worst wait for the receipt is what a
// quiet panel suffers beside a busy one.
void BM_QuietInputBesideFlood(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    Rig rig(2);
    if (!rig.ok) {
        state.SkipWithError("relayerd did not start");
        return;
    }
    Device &flood = *rig.devices.at(0);
    Device &quiet = *rig.devices.at(1);
    for (auto _ : state) {
        std::vector<double> waits;
        QElapsedTimer sentAt;
        int account = 2000;
        QTimer floodTimer;
        floodTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&floodTimer, &QTimer::timeout, [&] { flood.send(surgard(account++)); });
        QTimer quietTimer;
        int quietSent = 0;
        QObject::connect(&quietTimer, &QTimer::timeout, [&] {
            if (quietSent >= seconds || sentAt.isValid())
                return;
            ++quietSent;
            quiet.takeReceived();
            sentAt.start();
            quiet.send(surgard(1000 + quietSent));
        });
        const auto link = QObject::connect(&quiet, &Device::dataReceived, [&] {
            if (!sentAt.isValid())
                return;
            waits.push_back(double(sentAt.nsecsElapsed()) / 1e6);
            sentAt.invalidate();
        });
        QElapsedTimer total;
        total.start();
        floodTimer.start(11); // about 91 a second: below the input's limit of 100
        QTimer::singleShot(seconds * 1000, &floodTimer, &QTimer::stop);
        quietTimer.start(1000);
        while (int(waits.size()) < seconds && total.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(link);
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
        state.counters["quiet_max_wait_ms"] = waits.empty() ? -1 : percentile(waits, 1.0);
        state.counters["quiet_median_wait_ms"] = percentile(waits, 0.5);
        state.counters["quiet_answered"] = double(waits.size());
        state.counters["flood_sent"] = account - 2000;
    }
}
BENCHMARK(BM_QuietInputBesideFlood)->Arg(5)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Why a start-up benchmark gave up: how far relayerd got.
QByteArray notReadyReason(const Daemon &d)
{
    return "not every input listened or output connected: " +
           QByteArray::number(d.out.count("TCP server listening on")) + " listening, " +
           QByteArray::number(d.out.count("TCP connected")) + " connected; " + d.err.left(300);
}

// After start-up: the CPU spent until now, then memory, threads and CPU
// while idle for `idleMs`, then how long relayerd takes to stop.
void recordIdleAndStop(benchmark::State &state, Daemon &d, int idleMs)
{
    const qint64 pid = d.process.processId();
    const ProcessFigures atStart = figuresOf(pid);
    idleFor(idleMs);
    const ProcessFigures idle = figuresOf(pid);
    state.counters["start_cpu_s"] = atStart.cpuSeconds;
    state.counters["rss_MiB"] = idle.rssMiB;
    state.counters["threads"] = idle.threads;
    state.counters["idle_cpu_percent"] = (idle.cpuSeconds - atStart.cpuSeconds) / (idleMs / 1000.0) * 100.0;
    QElapsedTimer stopping;
    stopping.start();
    d.signal(SIGTERM);
    d.finish();
    state.counters["stop_s"] = double(stopping.nsecsElapsed()) / 1e9;
}

// 100 relayers with 5 TCP inputs each, all started: time until every input
// listens and every output is connected, resident memory, threads, and the
// CPU the idle process uses over 10 s.
void BM_Startup100x5(benchmark::State &state)
{
    constexpr int relayers = 100;
    constexpr int inputs = 5;
    for (auto _ : state) {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        Daemon d;
        QJsonArray config;
        for (int r = 0; r < relayers; ++r) {
            QJsonArray list;
            for (int i = 0; i < inputs; ++i)
                list.append(tcpInput(freeTcpPort(), 1));
            config.append(relayer(r, tcpOutput(station.port(), 1), "1,3,5,0,0,0,6,0", list));
        }
        d.writeConfig(config);
        QElapsedTimer timer;
        timer.start();
        d.start();
        const bool up = waitForOutput(d, [&] {
            return d.out.count("TCP server listening on") == relayers * inputs &&
                   d.out.count("TCP connected") == relayers;
        });
        const double startup = double(timer.nsecsElapsed()) / 1e9;
        if (!up) {
            state.SkipWithError(notReadyReason(d).constData());
            return;
        }
        state.SetIterationTime(startup);
        state.counters["startup_s"] = startup;
        recordIdleAndStop(state, d, 10000);
    }
}
BENCHMARK(BM_Startup100x5)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// 1,000 relayers with one TCP input each, to one loopback station over TCP
// (arg 0) or UDP (arg 1). Ready is when the journal holds the last input's
// "listening" line (and, over TCP, every output is connected); then resident
// memory, threads, and the CPU the idle process uses over 20 s. start_cpu_s is
// the CPU the process spent up to ready, which a loaded machine does not
// stretch as it does the wall time.
void BM_Startup1000x1(benchmark::State &state)
{
    constexpr int relayers = 1000;
    const bool udp = state.range(0) != 0;
    for (auto _ : state) {
        LoopbackStation station(udp ? LoopbackStation::Udp : LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        Daemon d;
        QJsonArray config;
        for (int r = 0; r < relayers; ++r) {
            const QJsonObject output = udp ? udpOutput(station.port(), 1) : tcpOutput(station.port(), 1);
            config.append(relayer(r, output, "1,3,5,0,0,0,6,0", QJsonArray{tcpInput(freeTcpPort(), 1)}));
        }
        d.writeConfig(config);
        QElapsedTimer timer;
        timer.start();
        d.start();
        double listening = 0;
        const bool up = waitForOutput(d, [&] {
            if (listening == 0 && d.out.count("TCP server listening on") == relayers)
                listening = double(timer.nsecsElapsed()) / 1e9;
            return listening > 0 && (udp || d.out.count("TCP connected") == relayers);
        });
        const double connected = double(timer.nsecsElapsed()) / 1e9;
        if (!up) {
            state.SkipWithError(notReadyReason(d).constData());
            return;
        }
        state.SetIterationTime(listening);
        state.counters["ready_s"] = listening;
        if (!udp)
            state.counters["connected_s"] = connected;
        recordIdleAndStop(state, d, 20000);
    }
}
BENCHMARK(BM_Startup1000x1)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// One relayer with one input, connected, nothing to do: CPU over 10 s.
void BM_IdleOneRelayer(benchmark::State &state)
{
    for (auto _ : state) {
        Rig rig(1);
        if (!rig.ok) {
            state.SkipWithError("relayerd did not start");
            return;
        }
        const qint64 pid = rig.daemon.process.processId();
        const ProcessFigures before = figuresOf(pid);
        idleFor(10000);
        const ProcessFigures after = figuresOf(pid);
        state.SetIterationTime(10);
        state.counters["idle_cpu_percent"] = (after.cpuSeconds - before.cpuSeconds) / 10.0 * 100.0;
        state.counters["rss_MiB"] = after.rssMiB;
        state.counters["threads"] = after.threads;
    }
}
BENCHMARK(BM_IdleOneRelayer)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char **argv)
{
    // The station of BM_Startup1000x1 holds a connection per relayer; relayerd raises its own limit.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
