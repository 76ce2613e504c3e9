#pragma once

// What the black-box tests of relayerd share: the built program started on a
// temporary data directory with a config.json written here by hand, in the
// form the desktop program writes, and helpers to watch its output.

#include "protocol/Protocol_DC_09.h"
#include "support/AlarmMessages.h"
#include "support/ConfigJson.h"
#include "support/EncryptedDc09Event.h"
#include "support/FreePort.h"
#include "support/LongWait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

namespace RelayerdKit {

using ::longWait;
using namespace AlarmMessages;

// The config.json builders (tcpInput, relayer, tcpOutput, ...).
using namespace ConfigJson;

// One run of relayerd on its own data directory.
class Daemon
{
public:
    Daemon()
    {
        process.setProgram(QStringLiteral(RELAYERD_PATH));
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { out += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { err += process.readAllStandardError(); });
        // A TCP output tries its station again after 300 ms instead of 3 s:
        // no test here is about that interval, and many wait for a station
        // that came back.
        setEnvironment(QStringLiteral("RELAYERD_RECONNECT_MS"), 300);
    }
    // An idle TCP device is taken over after `ms` instead of 30 s (before start()).
    void setIdleTakeover(int ms) { setEnvironment(QStringLiteral("RELAYERD_IDLE_TAKEOVER_MS"), ms); }
    // One of relayerd's test settings in the environment (before start()).
    void setEnvironment(const QString &name, int value)
    {
        QProcessEnvironment environment = process.processEnvironment();
        if (environment.isEmpty())
            environment = QProcessEnvironment::systemEnvironment();
        environment.insert(name, QString::number(value));
        process.setProcessEnvironment(environment);
    }
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(longWait);
        }
    }

    QString dataPath() const { return dir.path(); }
    QString file(const QString &relative) const { return dir.filePath(relative); }

    bool writeFile(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(file(relative)).absolutePath());
        QFile f(file(relative));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    bool writeConfig(const QJsonArray &relayers) const
    {
        return writeFile("config.json", QJsonDocument(QJsonObject{{"config", relayers}}).toJson());
    }
    // A replacement table: rows of {inCode, outCode, active}.
    bool writeTable(const QString &name, const QList<std::tuple<int, int, bool>> &rows) const
    {
        QJsonArray codes;
        for (const auto &[in, out, active] : rows)
            codes.append(QJsonObject{{"inName", "in"},
                                     {"outName", "out"},
                                     {"inCode", in},
                                     {"outCode", out},
                                     {"isActive", active}});
        const QJsonObject table{
            {"info", ""},
            {"title", QJsonObject{{"inTitle", "Input description"}, {"outTitle", "Output description"}}},
            {"codes", codes}};
        return writeFile("replacing/" + name + ".json", QJsonDocument(table).toJson());
    }
    // A file of the data directory; empty when it cannot be read.
    QByteArray readFile(const QString &relative) const
    {
        QFile f(file(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray programLog() const { return readFile(QStringLiteral("10Mlogs.txt")); }

    void start(const QStringList &extra = {})
    {
        process.setArguments(QStringList{"--data-dir", dir.path()} + extra);
        process.start();
    }
    // Runs to the end (for --check and refused starts); false on a time-out.
    bool run(const QStringList &arguments)
    {
        process.setArguments(arguments);
        process.start();
        return finish();
    }
    bool finish()
    {
        if (!process.waitForFinished(longWait))
            return false;
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return true;
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    bool running() const { return process.state() == QProcess::Running; }

    QProcess process;
    QByteArray out; // the journal
    QByteArray err;

private:
    QTemporaryDir dir;
};

// The Surgard receiver heartbeat line.
inline const QByteArray surgardHeartbeat = "1011" + QByteArray(11, ' ') + "@" + QByteArray(4, ' ') + DC4;

// The journal line of a TCP input that listens on `port`.
inline QByteArray listening(quint16 port)
{
    return QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1();
}

// SIGTERM, and relayerd ends by itself with exit code 0.
inline void stop(Daemon &d)
{
    d.signal(SIGTERM);
    QVERIFY(d.finish());
    QCOMPARE(d.process.exitCode(), 0);
}

} // namespace RelayerdKit

// Waits until the journal or standard error of `d` holds `text`.
#define DAEMON_WAIT_OUT(d, text)                                                                             \
    QTRY_VERIFY2_WITH_TIMEOUT((d).out.contains(text), (d).out.constData(), RelayerdKit::longWait)
#define DAEMON_WAIT_ERR(d, text)                                                                             \
    QTRY_VERIFY2_WITH_TIMEOUT((d).err.contains(text), (d).err.constData(), RelayerdKit::longWait)
