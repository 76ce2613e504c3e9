/*
 * Exercises TcpConnection in both roles against loopback peers. As a server it listens on a local
 * port and serves one device at a time, optionally from only one IP. As a client it connects to a
 * station and retries after a refusal, a hang-up or a connect time-out, until disconnectFromDevice
 * stops it. The retry and connect time-out durations are process-wide and set through setTiming:
 * initTestCase shortens the retry to 200 ms, cleanupTestCase restores the defaults, and
 * ScopedTcpTiming changes them inside one test. Other tests cover the send queue and read buffer
 * limits, and show that timers and sockets follow the object into another thread.
 */
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/ScopedTcpTiming.h"
#include "support/SignalTexts.h"
#include "support/StalledListener.h"
#include "transport/TcpConnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {
// Used both as the address the server binds and as the station address the client targets.
const QString localHost = QStringLiteral("127.0.0.1");

// Retries come this often here, instead of every 3 s.
constexpr int retryMs = 200;
// A single-shot timer may fire this early (coarse timers, 5 %).
constexpr qint64 earliest(int ms)
{
    // Lower bound for elapsed-time checks. Integer arithmetic keeps 90 %, leaving a margin over
    // the 5 % early firing of coarse timers: earliest(200) is 180 and earliest(500) is 450.
    return ms * 9 / 10;
}

std::unique_ptr<TcpConnection> makeServer(quint16 port, const QString &allowedIp)
{
    auto t = std::make_unique<TcpConnection>();
    t->setServerMode(true);
    t->setRemoteAddress(allowedIp);
    t->setLocalAddress(localHost, port);
    return t;
}

std::unique_ptr<TcpConnection> makeClient(quint16 remotePort,
                                          const QString &local = QStringLiteral("0.0.0.0"))
{
    auto t = std::make_unique<TcpConnection>();
    t->setRemoteAddress(localHost);
    t->setRemotePort(remotePort);
    t->setLocalAddress(local, 0);
    return t;
}

// Finds the transport's socket among its direct children, taking the first one in ConnectedState.
// Returns nullptr while nothing is connected, so callers check it before use.
QTcpSocket *socketOf(const TcpConnection &t)
{
    const auto sockets = t.findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTcpSocket *s : sockets)
        if (s->state() == QAbstractSocket::ConnectedState)
            return s;
    return nullptr;
}

} // namespace

class tst_TcpConnection : public QObject
{
    Q_OBJECT
private slots:
    // The connect time-out stays at its production value unless a test needs
    // it short: a loaded machine must not make a loopback connect time out.
    void initTestCase() { TcpConnection::setTiming({retryMs, TcpConnection::connectTimeoutMs}); }
    // An empty timing restores the production values, as productionWaits shows.
    void cleanupTestCase() { TcpConnection::setTiming({}); }

    // What production gets when nobody shortens the waits.
    void productionWaits()
    {
        // With {} the waits are the production ones for the rest of this test.
        const ScopedTcpTiming production({});
        TcpConnection t;
        QList<int> intervals;
        // A fresh transport owns exactly two direct-child timers, both single-shot; once sorted,
        // their intervals must be 3000 and 10000 ms.
        for (const QTimer *timer : t.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            QVERIFY(timer->isSingleShot());
            intervals << timer->interval();
        }
        std::sort(intervals.begin(), intervals.end());
        QCOMPARE(intervals, (QList<int>{3000, 10000}));
    }

    void writeDataIsInvokableByName()
    {
        TcpConnection t;
        QSignalSpy errors(&t, &Connection::errorOccurred);
        // Unlike the serial transport, a write with no socket is reported as an error instead of
        // being dropped silently.
        QVERIFY(QMetaObject::invokeMethod(&t, "writeData", Q_ARG(QByteArray, "x")));
        QCOMPARE(texts(errors), QStringList{"Cannot send TCP data: socket is disconnected"});
    }

    // Settings that cannot work are reported once and never retried.
    void badSettingsAreReportedWithoutRetry()
    {
        struct Case
        {
            bool server;
            QString local, remote;
            quint16 localPort, remotePort;
            QString text;
        };
        // The first two rows show the local address is checked before the mode's own requirements,
        // even where remote settings are also missing. "10.0.0.x" fails as a device IP although
        // the local port is set.
        const QList<Case> cases{
            {false, "not an address", localHost, 0, 5000, "Invalid local TCP address"},
            {true, "bad", "", 5000, 0, "Invalid local TCP address"},
            {true, localHost, "", 0, 0, "TCP server requires a local port and a valid device IP"},
            {true, localHost, "10.0.0.x", 5000, 0, "TCP server requires a local port and a valid device IP"},
            {false, "0.0.0.0", "", 0, 5000, "TCP client requires a remote address and port"},
            {false, "0.0.0.0", localHost, 0, 0, "TCP client requires a remote address and port"},
        };
        // All transports and spies stay alive through the wait below, so a retry timer would still
        // have the chance to fire. The spies sit on the heap because QSignalSpy cannot be copied
        // into the vector.
        std::vector<std::unique_ptr<TcpConnection>> transports;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const Case &c : cases) {
            transports.push_back(std::make_unique<TcpConnection>());
            TcpConnection &t = *transports.back();
            t.setServerMode(c.server);
            t.setLocalAddress(c.local, c.localPort);
            t.setRemoteAddress(c.remote);
            t.setRemotePort(c.remotePort);
            spies.push_back(std::make_unique<QSignalSpy>(&t, &Connection::errorOccurred));
            t.connectToDevice();
        }
        // A retry would come one interval later; nothing can be waited for
        // instead, so they all keep quiet for three intervals together.
        QTest::qWait(3 * retryMs);
        for (int i = 0; i < cases.size(); ++i) {
            // Exactly one error per case, and none connected.
            QCOMPARE(texts(*spies[size_t(i)]), QStringList{cases[i].text});
            QVERIFY(!transports[size_t(i)]->isConnected());
        }
    }

    void serverAcceptsOnlyTheAllowedDevice_data()
    {
        QTest::addColumn<QString>("allowedIp");
        QTest::addColumn<QString>("deviceIp");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("allowed IP") << QString("127.0.0.5") << QString("127.0.0.5") << true;
        QTest::newRow("other IP") << QString("127.0.0.5") << QString("127.0.0.6") << false;
        QTest::newRow("no IP set") << QString("") << QString("127.0.0.6") << true;
        QTest::newRow("0.0.0.0 = any") << QString("0.0.0.0") << QString("127.0.0.6") << true;
    }
    void serverAcceptsOnlyTheAllowedDevice()
    {
        QFETCH(QString, allowedIp);
        QFETCH(QString, deviceIp);
        QFETCH(bool, accepted);
        LogCapture log;
        const quint16 port = freeTcpPort();
        auto server = makeServer(port, allowedIp);
        QSignalSpy connectedSpy(server.get(), &Connection::connected);
        QSignalSpy errors(server.get(), &Connection::errorOccurred);
        QSignalSpy data(server.get(), &Connection::dataReceived);
        server->connectToDevice();
        const QString listening = QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port);
        QCOMPARE(log.countExact(listening, "logger", spdlog::level::info), 1);
        // The listening line goes both to the "logger" log and to the journal.
        QCOMPARE(log.countExact(listening, Log::journalName, spdlog::level::info), 1);

        Device device(Device::Tcp, QHostAddress(deviceIp));
        // The TCP connect succeeds even for a device that is later rejected. The rejection shows
        // up afterwards as a disconnect on the device side.
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send("hello"));
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(data.count(), 1, 5000);
            QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("hello"));
            QCOMPARE(connectedSpy.count(), 1);
            QVERIFY(server->isConnected());
            QVERIFY(errors.isEmpty());
            server->writeData("\x06");
            QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray("\x06"), 5000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(device.wasDisconnected(), 5000);
        QCOMPARE(
            texts(errors),
            QStringList{QStringLiteral("TCP client rejected: %1:%2").arg(deviceIp).arg(device.localPort())});
        QCOMPARE(connectedSpy.count(), 0);
        QCOMPARE(data.count(), 0);
        // Still listening: the allowed device gets in afterwards.
        Device allowed(Device::Tcp, QHostAddress(allowedIp));
        QVERIFY(allowed.connectTo(port));
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 5000);
    }

    void serverServesOneDeviceAtATime()
    {
        const quint16 port = freeTcpPort();
        auto server = makeServer(port, "127.0.0.5");
        QSignalSpy connectedSpy(server.get(), &Connection::connected);
        QSignalSpy disconnectedSpy(server.get(), &Connection::disconnected);
        QSignalSpy errors(server.get(), &Connection::errorOccurred);
        server->connectToDevice();

        auto first = std::make_unique<Device>(Device::Tcp, QHostAddress("127.0.0.5"));
        QVERIFY(first->connectTo(port));
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 5000);

        Device second(Device::Tcp, QHostAddress("127.0.0.5"));
        QVERIFY(second.connectTo(port));
        // A second device is refused while the first one is served, with the same rejection text
        // as a wrong IP. The first connection is left untouched.
        QTRY_VERIFY_WITH_TIMEOUT(second.wasDisconnected(), 5000);
        QCOMPARE(texts(errors),
                 QStringList{QStringLiteral("TCP client rejected: 127.0.0.5:%1").arg(second.localPort())});
        QVERIFY(server->isConnected());
        QVERIFY(!first->wasDisconnected());

        // The first device leaves; the server takes the next one.
        first->close();
        QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.count(), 1, 5000);
        QVERIFY(!server->isConnected());
        Device third(Device::Tcp, QHostAddress("127.0.0.5"));
        QVERIFY(third.connectTo(port));
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 2, 5000);
        QVERIFY(third.send("x"));
        QVERIFY(server->isConnected());

        // Stopping drops the device and the listening port.
        server->disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 2);
        QVERIFY(!server->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(third.wasDisconnected(), 5000);
        Device late(Device::Tcp);
        QVERIFY(!late.connectTo(port, QHostAddress::LocalHost, 2000));
    }

    void serverDeliversBytesSentRightAfterConnecting()
    {
        const quint16 port = freeTcpPort();
        auto server = makeServer(port, "");
        QStringList events;
        connect(server.get(), &Connection::connected, [&] { events << "connected"; });
        connect(server.get(), &Connection::dataReceived, [&](const QByteArray &d) { events << "data " + d; });
        server->connectToDevice();

        // Connect and send before the server's event loop has seen anything.
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send("5011 181234E13001015\x14"));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 5000);
        // connected must come before the data, even when the bytes are sent right behind the
        // connect.
        QCOMPARE(events, (QStringList{"connected", "data 5011 181234E13001015\x14"}));
    }

    void serverRetriesWhileItsPortIsTaken()
    {
        LogCapture log;
        QTcpServer holder;
        // Port 0 lets the OS pick a free port, which the holder then keeps busy.
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const quint16 port = holder.serverPort();
        auto server = makeServer(port, "");
        QSignalSpy errors(server.get(), &Connection::errorOccurred);
        QElapsedTimer clock;
        clock.start();
        server->connectToDevice();
        // The failed listen is reported synchronously inside connectToDevice.
        QCOMPARE(errors.count(), 1);
        QVERIFY2(errors.at(0).at(0).toString().contains("address is already in use"),
                 qPrintable(errors.at(0).at(0).toString()));

        holder.close();
        const QString listening = QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port);
        // Waits for the listening line once the holder has freed the port. It can only come from a
        // retry, at least one interval (180 ms with margin) after the start.
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(listening, "logger"), 1, 5000);
        QVERIFY2(clock.elapsed() >= earliest(retryMs), qPrintable(QString::number(clock.elapsed())));
        // Retries add no errors of their own.
        QCOMPARE(errors.count(), 1);
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QTRY_VERIFY_WITH_TIMEOUT(server->isConnected(), 5000);
    }

    void clientExchangesDataWithTheStation()
    {
        LogCapture log;
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(0x14);
        // The station replies per its policy, ending messages at byte 0x14; the test expects a
        // single-byte reply.
        station.setPolicy(LoopbackStation::surgardAck());
        auto client = makeClient(station.port(), "127.0.0.5");
        QSignalSpy connectedSpy(client.get(), &Connection::connected);
        QSignalSpy queued(client.get(), &Connection::dataQueued);
        QSignalSpy data(client.get(), &Connection::dataReceived);
        QSignalSpy disconnectedSpy(client.get(), &Connection::disconnected);
        QSignalSpy errors(client.get(), &Connection::errorOccurred);
        client->connectToDevice();
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 5000);
        QVERIFY(client->isConnected());
        // The client socket has TCP keep-alive switched on.
        QCOMPARE(socketOf(*client)->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);

        QVERIFY(QMetaObject::invokeMethod(client.get(), "writeData", Q_ARG(QByteArray, "5011 18\x14")));
        QCOMPARE(queued.count(), 1);
        // The TCP trace shows the written bytes as hex digits, two per byte.
        QCOMPARE(log.countExact("WriteData Tcp: 3530313120313814", "logger", spdlog::level::trace), 1);
        QTRY_COMPARE_WITH_TIMEOUT(data.count(), 1, 5000);
        QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("\x06"));
        QCOMPARE(station.payloads(), QList<QByteArray>{"5011 18\x14"});
        // The bound source address is what the station sees.
        QCOMPARE(station.messages().at(0).sender, QHostAddress("127.0.0.5"));

        client->disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 1);
        QVERIFY(!client->isConnected());
        // Waits until the station has seen the close before starting again.
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, 5000);
        // The transport can be started again.
        client->connectToDevice();
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 2, 5000);
        // The restart opens a second connection, and the whole exchange raised no error.
        QCOMPARE(station.connectionCount(), 2);
        QVERIFY(errors.isEmpty());
    }

    void readPendingDataEmitsWhatAlreadyWaits()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        auto client = makeClient(station.port());
        QSignalSpy data(client.get(), &Connection::dataReceived);
        // Without a socket, readPendingData returns without emitting.
        client->readPendingData(); // no connection yet: nothing, no crash
        client->connectToDevice();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected() && station.openConnections() == 1, 5000);
        client->readPendingData();
        QCOMPARE(data.count(), 0);

        // A late reply that reached the socket while its notification was
        // not delivered (the owner was busy elsewhere).
        QTcpSocket *socket = socketOf(*client);
        QVERIFY(socket);
        QVERIFY(station.send("\x15"));
        {
            // Blocking the socket's signals hides its readyRead from the transport, so the byte
            // sits in the socket buffer unreported.
            const QSignalBlocker blocker(socket);
            QVERIFY(socket->waitForReadyRead(5000));
        }
        QCOMPARE(data.count(), 0);
        // readPendingData drains what is already buffered and emits it once. The call after it
        // finds the buffer empty and emits nothing.
        client->readPendingData();
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("\x15"));
        client->readPendingData();
        QCOMPARE(data.count(), 1);
    }

    void clientRetriesEveryIntervalUntilTheStationListens()
    {
        // A bound, non-listening port refuses connections.
        QTcpSocket portHolder;
        // The port is bound but not listening, so loopback connects to it are refused.
        QVERIFY(portHolder.bind(QHostAddress::LocalHost, 0));
        const quint16 port = portHolder.localPort();
        auto client = makeClient(port);
        QSignalSpy errors(client.get(), &Connection::errorOccurred);
        QSignalSpy connectedSpy(client.get(), &Connection::connected);
        QElapsedTimer clock;
        clock.start();
        client->connectToDevice();
        // Error texts have the form "TCP client <local>:<port> -> <remote>:<port>: <socket
        // error>".
        const QString refused =
            QStringLiteral("TCP client 0.0.0.0:0 -> 127.0.0.1:%1: Connection refused").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
        QCOMPARE(errors.at(0).at(0).toString(), refused);
        const qint64 first = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 5000);
        QCOMPARE(errors.at(1).at(0).toString(), refused);
        const qint64 gap = clock.elapsed() - first;
        // The second refusal comes from a retry one interval later, at least 180 ms with margin.
        QVERIFY2(gap >= earliest(retryMs), qPrintable(QString::number(gap)));

        portHolder.close();
        // The station takes over the freed port. The next retry connects, and no error is added.
        LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, port);
        QVERIFY(station.isListening());
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 5000);
        QCOMPARE(errors.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(station.connectionCount(), 1, 5000);
    }

    void disconnectDuringTheWaitCancelsTheRetry()
    {
        QTcpSocket portHolder;
        QVERIFY(portHolder.bind(QHostAddress::LocalHost, 0));
        const quint16 port = portHolder.localPort();
        auto client = makeClient(port);
        QSignalSpy errors(client.get(), &Connection::errorOccurred);
        client->connectToDevice();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
        // Called while waiting for the retry, so the pending retry must be cancelled.
        client->disconnectFromDevice();

        // A retry would now find a station.
        portHolder.close();
        LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, port);
        QVERIFY(station.isListening());
        // A retry would come one interval after the error; nothing can be
        // waited for instead, so the station keeps quiet for three intervals.
        QTest::qWait(3 * retryMs);
        // Nothing connects during 600 ms, three retry intervals, and no error is added.
        QCOMPARE(station.connectionCount(), 0);
        QCOMPARE(errors.count(), 1);
        QVERIFY(!client->isConnected());
    }

    // Relayers run each transport in a thread of its own: the timers, the
    // server and the sockets must follow it there.
    void retriesAndSendsFromItsOwnThread()
    {
        QTcpSocket portHolder;
        QVERIFY(portHolder.bind(QHostAddress::LocalHost, 0));
        const quint16 port = portHolder.localPort();
        QThread thread;
        // Created without a parent, because moveToThread needs one without a parent. It is deleted
        // through deleteLater when the thread finishes.
        auto *client = new TcpConnection;
        client->setRemoteAddress(localHost);
        client->setRemotePort(port);
        client->moveToThread(&thread);
        // The receiver lives in the test thread, so the lambdas run queued there and only that
        // thread touches events.
        QObject receiver;
        QStringList events;
        connect(client, &Connection::errorOccurred, &receiver, [&](const QString &e) { events << e; });
        connect(client, &Connection::connected, &receiver, [&] { events << "connected"; });
        connect(&thread, &QThread::finished, client, &QObject::deleteLater);
        thread.start();
        // The object lives in the worker thread, so the functor is queued and connectToDevice runs
        // there, creating its timers and socket in that thread.
        QVERIFY(QMetaObject::invokeMethod(client, [client] { client->connectToDevice(); }));
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 5000);

        // The transport keeps retrying in its thread meanwhile.
        portHolder.close();
        LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, port);
        QVERIFY(station.isListening());
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("connected"), 5000);
        QCOMPARE(events.last(), QStringLiteral("connected"));
        QVERIFY(events.size() >= 2);
        // Every event before the final "connected" must be a refusal from a retry.
        for (int i = 0; i < events.size() - 1; ++i)
            QVERIFY2(events.at(i).endsWith("Connection refused"), qPrintable(events.at(i)));
        QVERIFY(
            QMetaObject::invokeMethod(client, "writeData", Qt::QueuedConnection, Q_ARG(QByteArray, "ping")));
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads(), QList<QByteArray>{"ping"}, 5000);

        // Finishing the thread deletes the client, which closes its connection, and the station
        // sees no open connections.
        thread.quit();
        QVERIFY(thread.wait(5000));
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, 5000);
    }

    void clientReconnectsAfterTheStationHangsUp()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        // The station hangs up on the client, so the client sees the remote close.
        station.setPolicy(LoopbackStation::closeConnection());
        auto client = makeClient(station.port());
        QSignalSpy connectedSpy(client.get(), &Connection::connected);
        QSignalSpy disconnectedSpy(client.get(), &Connection::disconnected);
        QSignalSpy errors(client.get(), &Connection::errorOccurred);
        client->connectToDevice();
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 5000);
        client->writeData("bye");
        QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.count(), 1, 5000);
        QCOMPARE(
            texts(errors),
            QStringList{
                QStringLiteral("TCP client 0.0.0.0:0 -> 127.0.0.1:%1: The remote host closed the connection")
                    .arg(station.port())});
        // The client reconnects by itself after the retry interval. The longer timeout allows for
        // the hang-up and the retry together.
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 2, 8000);
        QCOMPARE(station.connectionCount(), 2);
    }

    void clientTimesOutAndRetriesAnIntervalLater()
    {
        const int timeoutMs = 500;
        // A 500 ms connect time-out, so the test does not wait the production 10 s.
        const ScopedTcpTiming shortTimeout({retryMs, timeoutMs});
        StalledListener station(StalledListener::Full);
        QVERIFY(station.isValid());
        // The kernel on this machine must really leave the handshake
        // unanswered, or this test would prove nothing. A loopback handshake
        // that is answered completes at once.
        {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, station.port());
            // The probe's connect must stay pending for 200 ms; a handshake that is answered
            // completes at once on loopback.
            QVERIFY(!probe.waitForConnected(200));
        }
        QElapsedTimer clock;
        QStringList errors;
        qint64 timedOutAt = -1;
        qint64 connectedAt = -1;
        auto client = makeClient(station.port());
        connect(client.get(), &Connection::errorOccurred, [&](const QString &e) {
            errors << e;
            // Only the first error is timed, and it frees the listener so the retry can complete.
            if (timedOutAt < 0) {
                timedOutAt = clock.elapsed();
                // Room for the retry, before it can be scheduled.
                station.makeRoom();
            }
        });
        connect(client.get(), &Connection::connected, [&] { connectedAt = clock.elapsed(); });
        clock.start();
        client->connectToDevice();
        // Starting again while an attempt is under way changes nothing.
        client->connectToDevice();
        QTRY_VERIFY_WITH_TIMEOUT(connectedAt >= 0, 10000);
        QCOMPARE(errors, QStringList{"TCP connection timed out"});
        // The time-out takes at least 450 ms, and the reconnect comes at least 180 ms after it.
        QVERIFY2(timedOutAt >= earliest(timeoutMs), qPrintable(QString::number(timedOutAt)));
        QVERIFY2(connectedAt - timedOutAt >= earliest(retryMs),
                 qPrintable(QString::number(connectedAt - timedOutAt)));
        QVERIFY(client->isConnected());
    }

    void sendQueueLimit_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("secondAccepted");
        // The limit is 1 MiB and inclusive. 600 KiB twice exceeds it on the second write; 512 KiB
        // twice reaches exactly 1 MiB and passes; one byte more is refused; a first write over 1
        // MiB is refused, and the 1-byte write after it then fits.
        QTest::newRow("600 KiB twice") << 600 * 1024 << 600 * 1024 << false;
        QTest::newRow("exactly 1 MiB") << 512 * 1024 << 512 * 1024 << true;
        QTest::newRow("1 MiB + 1") << 512 * 1024 << 512 * 1024 + 1 << false;
        QTest::newRow("one write over 1 MiB") << 1024 * 1024 + 1 << 1 << true;
    }
    void sendQueueLimit()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, secondAccepted);
        // The peer never reads, so written data stays queued.
        StalledListener peer; // never reads
        auto client = makeClient(peer.port());
        QSignalSpy errors(client.get(), &Connection::errorOccurred);
        QSignalSpy queued(client.get(), &Connection::dataQueued);
        client->connectToDevice();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 5000);
        // Both writes happen before the event loop can hand anything to the kernel.
        client->writeData(QByteArray(first, 'a'));
        client->writeData(QByteArray(second, 'b'));
        // A write that is refused adds nothing to the queue, so only the first write's own size
        // decides its acceptance.
        const bool firstAccepted = first <= TcpConnection::sendQueueLimit;
        // Each accepted write emits dataQueued and each refusal one error; the connection stays up
        // either way.
        QCOMPARE(queued.count(), int(firstAccepted) + int(secondAccepted));
        const int refusals = int(!firstAccepted) + int(!secondAccepted);
        QStringList expected;
        for (int i = 0; i < refusals; ++i)
            expected << "TCP send queue exceeds 1 MiB";
        QCOMPARE(texts(errors), expected);
        QVERIFY(client->isConnected());
    }

    void stalledPeerCannotGrowTheSendQueue()
    {
        StalledListener peer;
        auto client = makeClient(peer.port());
        QSignalSpy errors(client.get(), &Connection::errorOccurred);
        client->connectToDevice();
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected(), 5000);
        QTcpSocket *socket = socketOf(*client);
        QVERIFY(socket);

        // Keep writing and let the socket flush until the kernel's buffers
        // are full and the transport refuses.
        const QByteArray chunk(64 * 1024, 'z');
        qint64 accepted = 0;
        // At most 4096 writes of 64 KiB, that is 256 MiB. processEvents lets the socket pass bytes
        // to the kernel until the peer's unread buffers fill, after which the queue grows until a
        // write is refused.
        for (int i = 0; i < 4096 && errors.isEmpty(); ++i) {
            client->writeData(chunk);
            if (errors.isEmpty())
                accepted += chunk.size();
            // The socket's own pending bytes never exceed the limit after any write.
            QVERIFY(socket->bytesToWrite() <= TcpConnection::sendQueueLimit);
            QCoreApplication::processEvents();
        }
        QCOMPARE(texts(errors), QStringList{"TCP send queue exceeds 1 MiB"});
        // The refusal must come well before the loop's 256 MiB ceiling.
        QVERIFY2(accepted < 256 * 1024 * 1024, qPrintable(QString::number(accepted)));
        QVERIFY(client->isConnected());
    }

    void readBufferIsLimitedTo64KiB()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        auto client = makeClient(station.port());
        QByteArray got;
        int largest = 0;
        connect(client.get(), &Connection::dataReceived, [&](const QByteArray &d) {
            QVERIFY(!d.isEmpty());
            got += d;
            largest = qMax(largest, d.size());
        });
        client->connectToDevice();
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 1, 5000);
        QByteArray sent(1024 * 1024, '\0');
        // A varying byte pattern, so lost, duplicated or reordered chunks change the comparison.
        for (int i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 7 + i / 256);
        QVERIFY(station.send(sent));
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), sent.size(), 10000);
        QCOMPARE(got, sent);
        // Every emitted chunk is non-empty and at most readBufferLimit bytes, and together they
        // equal what was sent.
        QVERIFY2(largest <= TcpConnection::readBufferLimit, qPrintable(QString::number(largest)));
    }
};

// Builds a QCoreApplication, so the tests need no GUI.
QTEST_GUILESS_MAIN(tst_TcpConnection)
#include "tst_TcpConnection.moc"
