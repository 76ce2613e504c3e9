// The desktop program measured from outside: 100 relayers x 5 TCP inputs, all
// marked for autostart, started on the offscreen platform in a private home.
// Figures: time until every input listens (read from /proc/net/tcp, so the
// benchmark connects to nothing), time until the GUI thread has done its
// start-up (the login is shown after the data is loaded, and the thread then
// waits in its event loop: its CPU time stops growing), resident memory and
// CPU time of the process. Each run first starts the program once on the
// same data, so the measured start is an ordinary one (users file already
// protected, sample table installed, files in the page cache).
#include "support/FreePort.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <unistd.h>

namespace {
constexpr int relayerCount = 100;
constexpr int inputsPerRelayer = 5;

// config.json members, in the form the program writes them.
QJsonObject tcpConnection(quint16 port, const QString &name, const QString &localAddress, quint16 localPort)
{
    return {{QStringLiteral("type"), 2},
            {QStringLiteral("protocol"), 1},
            {QStringLiteral("name"), name},
            {QStringLiteral("setts"), QStringLiteral("127.0.0.1:%1").arg(port)},
            {QStringLiteral("local_address"), localAddress},
            {QStringLiteral("local_port"), localPort},
            {QStringLiteral("remote_address"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("remote_port"), port}};
}

QJsonObject tcpInput(quint16 port, const QString &name)
{
    QJsonObject input = tcpConnection(port, name, QStringLiteral("127.0.0.1"), port);
    input.insert(QStringLiteral("accountDecToHex"), false);
    input.insert(QStringLiteral("description"), QString());
    return input;
}

QJsonObject relayer(int id, quint16 stationPort, const QJsonArray &inputs)
{
    QJsonObject r =
        tcpConnection(stationPort, QStringLiteral("Station %1").arg(id), QStringLiteral("0.0.0.0"), 0);
    r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("extra"), QStringLiteral("1,3,5,0,0,0,6,0"));
    r.insert(QStringLiteral("dictionary"), QString());
    r.insert(QStringLiteral("launch"), true);
    r.insert(QStringLiteral("description"), QString());
    r.insert(QStringLiteral("inputs"), inputs);
    return r;
}

// Nanoseconds on a CPU of one thread, or of all threads alive now.
double cpuSecondsOfTask(qint64 pid, qint64 tid)
{
    QFile schedstat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    return schedstat.readAll().split(' ').first().toDouble() / 1e9;
}

double cpuSecondsOfProcess(qint64 pid)
{
    double onCpu = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        onCpu += cpuSecondsOfTask(pid, task.toLongLong());
    return onCpu;
}

double rssMiBOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// How many of `ports` have a listening TCP socket on this machine.
int listeningAmong(const QSet<quint16> &ports)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    QSet<quint16> seen;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // "  sl  local_address rem_address   st ..."; state 0A is LISTEN.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields.at(3) != "0A")
            continue;
        const quint16 port = quint16(fields.at(1).mid(fields.at(1).indexOf(':') + 1).toUInt(nullptr, 16));
        if (ports.contains(port))
            seen.insert(port);
    }
    return seen.size();
}

struct Home
{
    QTemporaryDir dir;
    QSet<quint16> ports;

    QString dataPath() const { return dir.path() + QStringLiteral("/data/Relayer"); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    bool write()
    {
        if (!dir.isValid() || !QDir().mkpath(dataPath()))
            return false;
        QJsonArray config;
        for (int r = 0; r < relayerCount; ++r) {
            QJsonArray list;
            for (int i = 0; i < inputsPerRelayer; ++i) {
                const quint16 port = freeTcpPort();
                ports.insert(port);
                list.append(tcpInput(port, QStringLiteral("Panel %1.%2").arg(r + 1).arg(i + 1)));
            }
            // The station is not there: the outputs keep trying, as at a site
            // whose station is down, which costs the start-up nothing.
            config.append(relayer(r + 1, freeTcpPort(), list));
        }
        const QJsonObject users{
            {QStringLiteral("users"),
             QJsonArray{QJsonObject{{QStringLiteral("user"), QStringLiteral("admin")},
                                    {QStringLiteral("password"), QStringLiteral("admin")}}}}};
        return ports.size() == relayerCount * inputsPerRelayer &&
               writeFile(QStringLiteral("config.json"), QJsonObject{{QStringLiteral("config"), config}}) &&
               writeFile(QStringLiteral("users.json"), users);
    }
    bool writeFile(const QString &name, const QJsonObject &object) const
    {
        QFile file(dataPath() + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
    }
};

// The built program, or another build named by RELAYER_BENCH_PROGRAM, so two
// builds can be measured back to back on the same machine.
QString programPath()
{
    const QString other = qEnvironmentVariable("RELAYER_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(RELAYER_PATH) : other;
}

struct StartFigures
{
    bool ok = false;
    QByteArray problem;
    double listeningS = 0;
    double guiDoneS = 0;
    double cpuS = 0;
    double rssMiB = 0;
};

// Starts the program and watches it every 5 ms until every input listens and
// the GUI thread has used no CPU for 300 ms; its start-up ended at the last
// sample where it still grew.
StartFigures startOnce(const Home &home)
{
    StartFigures f;
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    program.start(programPath(), {});
    if (!program.waitForStarted(30000)) {
        f.problem = "the program did not start";
        return f;
    }
    const qint64 pid = program.processId();
    double lastGuiCpu = -1;
    qint64 lastGrowthNs = 0;
    qint64 listeningNs = -1;
    const qint64 quietNs = 300000000;
    while (timer.elapsed() < 60000 && program.state() == QProcess::Running) {
        QThread::usleep(5000);
        const qint64 now = timer.nsecsElapsed();
        if (listeningNs < 0 && listeningAmong(home.ports) == home.ports.size())
            listeningNs = now;
        const double guiCpu = cpuSecondsOfTask(pid, pid);
        if (guiCpu - lastGuiCpu > 0.0005) {
            lastGuiCpu = guiCpu;
            lastGrowthNs = now;
        }
        if (listeningNs >= 0 && now - lastGrowthNs > quietNs)
            break;
    }
    if (program.state() != QProcess::Running) {
        f.problem = "the program ended: " + QByteArray::number(program.exitCode());
        return f;
    }
    f.cpuS = cpuSecondsOfProcess(pid);
    f.rssMiB = rssMiBOf(pid);
    program.kill();
    program.waitForFinished(30000);
    if (listeningNs < 0) {
        f.problem = "not every input listened within a minute";
        return f;
    }
    f.ok = true;
    f.listeningS = double(listeningNs) / 1e9;
    f.guiDoneS = double(lastGrowthNs) / 1e9;
    return f;
}

void BM_DesktopStartup100x5(benchmark::State &state)
{
    for (auto _ : state) {
        Home home;
        if (!home.write()) {
            state.SkipWithError("cannot write the data directory");
            return;
        }
        const StartFigures first = startOnce(home);
        const StartFigures f = first.ok ? startOnce(home) : first;
        if (!f.ok) {
            state.SkipWithError(f.problem.constData());
            return;
        }
        const double ready = qMax(f.listeningS, f.guiDoneS);
        state.SetIterationTime(ready);
        state.counters["ready_s"] = ready;
        state.counters["listening_s"] = f.listeningS;
        state.counters["gui_done_s"] = f.guiDoneS;
        state.counters["cpu_s"] = f.cpuS;
        state.counters["rss_MiB"] = f.rssMiB;
    }
}
BENCHMARK(BM_DesktopStartup100x5)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
