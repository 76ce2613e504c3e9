/*
 * Tests UdpConnection against real sockets on loopback addresses. Each test configures the local
 * and remote address, starts the transport with connectToDevice, and watches the Connection
 * signals through QSignalSpy or recording lambdas. LogCapture checks the exact log lines. The
 * transport's socket is reached as its QUdpSocket child, so the port the kernel really chose can
 * be compared after binding to port 0. Peers are plain QUdpSocket, Device or LoopbackStation
 * helpers bound to other 127.0.0.x addresses, so the sender address seen on each side proves which
 * socket sent.
 */
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/LoopbackStation.h"
#include "support/SignalTexts.h"
#include "transport/UdpConnection.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

class tst_UdpConnection : public QObject
{
    Q_OBJECT
private slots:
    void bindsAndReportsThePortChosen()
    {
        LogCapture log;
        // Port 0 lets the kernel choose. connected is checked straight after connectToDevice with
        // no event loop in between, so binding and the signal happen synchronously inside that
        // call.
        UdpConnection t;
        QSignalSpy connectedSpy(&t, &Connection::connected);
        QVERIFY(!t.isConnected());
        t.setLocalAddress("127.0.0.1", 0);
        t.connectToDevice();
        QCOMPARE(connectedSpy.count(), 1);
        QVERIFY(t.isConnected());
        // findChild works because the transport parents its socket to itself. A nonzero localPort
        // shows a real port was assigned in place of the configured 0.
        const auto *socket = t.findChild<QUdpSocket *>();
        QVERIFY(socket && socket->localPort() != 0);
        // The trace line carries the port actually bound, not the configured one. countExact
        // requires exactly one such line at trace level from "logger".
        QCOMPARE(log.countExact(QStringLiteral("UDP bound to 127.0.0.1:%1").arg(socket->localPort()),
                                "logger", spdlog::level::trace),
                 1);
        // Starting a bound transport again changes nothing.
        t.connectToDevice();
        QCOMPARE(connectedSpy.count(), 1);
    }

    // Without a configured port the transport moves to a new one: what is
    // sent to the old port no longer arrives, what is sent to the new one
    // does. A configured port is kept.
    void reopensOnANewPortOnlyWithoutAConfiguredOne()
    {
        UdpConnection t;
        QSignalSpy received(&t, &Connection::dataReceived);
        QSignalSpy connectedSpy(&t, &Connection::connected);
        QSignalSpy disconnectedSpy(&t, &Connection::disconnected);
        t.setLocalAddress("127.0.0.1", 0);
        t.connectToDevice();
        // boundPort reports the socket's real port, so it is nonzero even though 0 was configured.
        const quint16 old = t.boundPort();
        QVERIFY(old != 0);
        // The move happens without a disconnected/connected pair, as the spies below confirm.
        // Observers therefore see one unbroken connection across the port change.
        QVERIFY(t.reopenOnNewPort());
        const quint16 fresh = t.boundPort();
        QVERIFY(fresh != 0 && fresh != old);
        QVERIFY(t.isConnected());
        QCOMPARE(connectedSpy.count(), 1);
        QCOMPARE(disconnectedSpy.count(), 0);
        // The unbound peer gets an ephemeral port on its first writeDatagram.
        QUdpSocket peer;
        peer.writeDatagram("late", QHostAddress::LocalHost, old);
        peer.writeDatagram("next", QHostAddress::LocalHost, fresh);
        // "late" was sent first: had it arrived, it would be here before "next".
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 5000);
        QCOMPARE(received.first().first().toByteArray(), QByteArray("next"));

        // freeUdpPort supplies a concrete port. With that port configured, reopenOnNewPort refuses
        // and leaves the binding as it was.
        UdpConnection fixed;
        const quint16 port = freeUdpPort();
        fixed.setLocalAddress("127.0.0.1", port);
        fixed.connectToDevice();
        QVERIFY(fixed.isConnected());
        QVERIFY(!fixed.reopenOnNewPort());
        QCOMPARE(fixed.boundPort(), port);
    }

    // Each row pairs one cause of a failed bind with the exact text that errorOccurred must carry.
    void failedBindIsReportedAndCanBeRepeated_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("error");
        // The transport binds to the port the holder keeps exclusively, so its own bind is
        // refused.
        QTest::newRow("port in use") << "127.0.0.1" << true << "The bound address is already in use";
        // The port is 0 here, so only the address can make the bind fail.
        QTest::newRow("address not on this host") << "192.0.2.1" << false << "The address is not available";
        // Not "any": an unparsable setting must not open every interface.
        QTest::newRow("unparsable address") << "abc" << false << "Invalid local UDP address";
    }
    void failedBindIsReportedAndCanBeRepeated()
    {
        QFETCH(QString, address);
        QFETCH(bool, portTaken);
        QFETCH(QString, error);
        LogCapture log;
        // A socket that does not share its port blocks every other bind.
        auto holder = std::make_unique<QUdpSocket>();
        QVERIFY(holder->bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
        // When the port is not meant to be taken, 0 is used, so the holder cannot interfere and
        // only the address is at fault.
        const quint16 port = portTaken ? holder->localPort() : 0;
        UdpConnection t;
        QSignalSpy connectedSpy(&t, &Connection::connected);
        QSignalSpy errors(&t, &Connection::errorOccurred);
        t.setLocalAddress(address, port);
        t.connectToDevice();
        // A failed bind must leave the transport disconnected and emit exactly one error.
        QCOMPARE(connectedSpy.count(), 0);
        QVERIFY(!t.isConnected());
        QCOMPARE(errors.count(), 1);
        const QString text = errors.at(0).at(0).toString();
        QCOMPARE(text, error);
        // The same error text is logged once as a warning, after a fixed prefix.
        QCOMPARE(log.countExact("Failed to bind UDP socket: " + text, "logger", spdlog::level::warn), 1);

        // The owner may try again once the cause is gone.
        holder.reset();
        // The retry uses a valid loopback address with the same port. In the "port in use" row
        // that port is now free; in the other rows it is 0.
        t.setLocalAddress("127.0.0.1", port);
        t.connectToDevice();
        // connected now fires once, so the failed attempt left nothing behind that blocks a second
        // bind.
        QCOMPARE(connectedSpy.count(), 1);
        QVERIFY(t.isConnected());
    }

    void datagramsArriveInOrderWithTheirSender()
    {
        UdpConnection t;
        t.setLocalAddress("127.0.0.1", 0);
        t.connectToDevice();
        QVERIFY(t.isConnected());
        // Both signals append to one list, so the list also shows their order relative to each
        // other.
        QStringList events;
        connect(&t, &Connection::dataReceived, [&](const QByteArray &d) { events << "data " + d; });
        connect(&t, &UdpConnection::datagramReceived,
                [&](const QByteArray &d, const QHostAddress &a, quint16 p) {
                    events << QStringLiteral("datagram %1 from %2:%3")
                                  .arg(QString::fromLatin1(d), a.toString())
                                  .arg(p);
                });
        QSignalSpy spy(&t, &UdpConnection::datagramReceived); // needs the metatype
        QVERIFY(spy.isValid());

        Device device(Device::Udp, QHostAddress("127.0.0.5"));
        QVERIFY(device.connectTo(t.findChild<QUdpSocket *>()->localPort()));
        // Sent back to back: both wait in the socket when it is next read.
        QVERIFY(device.send("first"));
        // An empty datagram is still delivered and still yields both events, each with an empty
        // payload.
        QVERIFY(device.send(""));
        QVERIFY(device.send("third"));
        // Three datagrams with two events each give 6 entries. For every datagram, dataReceived
        // comes before datagramReceived.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 6, 5000);
        const QString from = QStringLiteral(" from 127.0.0.5:%1").arg(device.localPort());
        QCOMPARE(events, (QStringList{"data first", "datagram first" + from, "data ", "datagram " + from,
                                      "data third", "datagram third" + from}));
        // The spy recovers the sender as a QHostAddress from the variant, which only works with
        // the metatype registered.
        QCOMPARE(spy.at(0).at(1).value<QHostAddress>(), QHostAddress("127.0.0.5"));
    }

    void sendToAnswersTheSender()
    {
        LogCapture log;
        UdpConnection t;
        t.setLocalAddress("127.0.0.1", 0);
        t.connectToDevice();
        QStringList events;
        connect(&t, &Connection::dataQueued, [&] { events << "queued"; });
        connect(&t, &UdpConnection::datagramSent, [&] { events << "sent"; });
        Device device(Device::Udp, QHostAddress("127.0.0.6"));
        t.sendTo("ACK", QHostAddress("127.0.0.6"), device.localPort());
        // Both signals are emitted synchronously inside sendTo, with dataQueued before
        // datagramSent.
        QCOMPARE(events, (QStringList{"queued", "sent"}));
        // The trace line shows the payload as text after the transport tag.
        QCOMPARE(log.countExact("WriteData Udp: ACK", "logger", spdlog::level::trace), 1);
        // The device receives exactly one datagram, the answer.
        QTRY_COMPARE_WITH_TIMEOUT(device.datagrams(), QList<QByteArray>{"ACK"}, 5000);
    }

    void writeDataGoesToTheRemoteEnd()
    {
        LoopbackStation station(LoopbackStation::Udp);
        QVERIFY(station.isListening());
        // With this policy the station replies to each message it receives.
        station.setPolicy(LoopbackStation::surgardAck());
        UdpConnection t;
        // The local address differs from the station's, so the station's record of the sender
        // identifies this transport.
        t.setLocalAddress("127.0.0.5", 0);
        t.setRemoteAddress("127.0.0.1", station.port());
        QSignalSpy queued(&t, &Connection::dataQueued);
        QSignalSpy sent(&t, &UdpConnection::datagramSent);
        QSignalSpy data(&t, &Connection::dataReceived);
        t.connectToDevice();
        // Calling by name requires writeData to be known to the meta-object; invokeMethod returns
        // false otherwise. On the same thread the call is direct, so the counts can be checked at
        // once.
        QVERIFY(QMetaObject::invokeMethod(&t, "writeData", Q_ARG(QByteArray, "5011 18\x14")));
        QCOMPARE(queued.count(), 1);
        QCOMPARE(sent.count(), 1);
        // The station's reply arrives on the transport's socket and surfaces as one dataReceived.
        QTRY_COMPARE_WITH_TIMEOUT(data.count(), 1, 5000);
        // The reply is compared byte for byte with the single byte the policy sends.
        QCOMPARE(data.at(0).at(0).toByteArray(), QByteArray("\x06"));
        QCOMPARE(station.payloads(), QList<QByteArray>{"5011 18\x14"});
        // The station saw the datagram come from the transport's local address, not the remote
        // one.
        QCOMPARE(station.messages().at(0).sender, QHostAddress("127.0.0.5"));
    }

    // Each row removes exactly one precondition for sending: a bound socket, a parsable remote
    // address, or a nonzero remote port.
    void nothingIsSentWithoutSocketOrDestination_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("withPort");
        QTest::newRow("never bound") << false << "127.0.0.1" << true;
        QTest::newRow("remote address abc") << true << "abc" << true;
        QTest::newRow("remote port 0") << true << "127.0.0.1" << false;
    }
    void nothingIsSentWithoutSocketOrDestination()
    {
        QFETCH(bool, bound);
        QFETCH(QString, remote);
        QFETCH(bool, withPort);
        LogCapture log;
        LoopbackStation station(LoopbackStation::Udp);
        UdpConnection t;
        t.setLocalAddress("127.0.0.1", 0);
        // Without a port the remote end is configured with port 0.
        t.setRemoteAddress(remote, withPort ? station.port() : 0);
        if (bound)
            t.connectToDevice();
        QSignalSpy queued(&t, &Connection::dataQueued);
        QSignalSpy sent(&t, &UdpConnection::datagramSent);
        QSignalSpy errors(&t, &Connection::errorOccurred);
        // writeData uses the configured remote. sendTo is given a null address, which is an
        // invalid destination in every row.
        t.writeData("lost");
        t.sendTo("lost too", QHostAddress(), station.port());
        // Loopback delivers in order: once this marker is in, anything sent
        // before it would be too.
        Device marker(Device::Udp);
        QVERIFY(marker.connectTo(station.port()));
        QVERIFY(marker.send("marker"));
        // The payload list holding only the marker shows that neither dropped datagram arrived.
        QTRY_COMPARE_WITH_TIMEOUT(station.payloads(), QList<QByteArray>{"marker"}, 5000);
        QCOMPARE(queued.count(), 0);
        QCOMPARE(sent.count(), 0);
        // The drop is silent: there are no queued or sent signals, no error, and no trace line.
        QCOMPARE(errors.count(), 0);
        QVERIFY(!log.contains("WriteData Udp"));
    }

    void datagramTooLargeIsNotReportedAsSent()
    {
        UdpConnection t;
        t.setLocalAddress("127.0.0.1", 0);
        // The destination only has to be valid; the write fails on size before anything is sent.
        t.setRemoteAddress("127.0.0.1", 9);
        t.connectToDevice();
        QSignalSpy queued(&t, &Connection::dataQueued);
        QSignalSpy sent(&t, &UdpConnection::datagramSent);
        QSignalSpy errors(&t, &Connection::errorOccurred);
        // 70,000 bytes exceeds the 65,507-byte maximum payload of an IPv4 UDP datagram, so the
        // socket write fails.
        t.writeData(QByteArray(70000, 'x'));
        QCOMPARE(queued.count(), 0);
        QCOMPARE(sent.count(), 0);
        // The failure yields exactly one error with this text, and no queued or sent signal is
        // emitted.
        QCOMPARE(texts(errors), QStringList{"Datagram was too large to send"});
        // A single failed write does not take the transport down.
        QVERIFY(t.isConnected());
    }

    void disconnectSignalsOnlyABoundSocket()
    {
        UdpConnection t;
        QSignalSpy disconnectedSpy(&t, &Connection::disconnected);
        // On a transport that was never bound, disconnecting emits nothing.
        t.disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 0);

        t.setLocalAddress("127.0.0.1", 0);
        t.connectToDevice();
        // The port is read before disconnecting, while the socket still exists.
        const quint16 port = t.findChild<QUdpSocket *>()->localPort();
        t.disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 1);
        QVERIFY(!t.isConnected());
        // A second disconnect emits no further signal.
        t.disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 1);

        // The port is free again, and the transport can be started again.
        QUdpSocket other;
        // An exclusive bind succeeds only if the transport's socket really released the port.
        QVERIFY(other.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
        other.close();
        // The transport still has port 0 configured, so the restart binds wherever the kernel
        // chooses.
        t.connectToDevice();
        QVERIFY(t.isConnected());
    }
};

// No widgets are used, so the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(tst_UdpConnection)
#include "tst_UdpConnection.moc"
