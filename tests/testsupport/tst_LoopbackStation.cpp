/*
 * Checks LoopbackStation over TCP and UDP with Device clients: framing by terminator, answers
 * chosen by policy, connection numbering and closing, and where an unsolicited send() goes. Each
 * case waits with QTRY macros of up to 5 s, since the station and the devices work through the
 * event loop.
 */
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QSignalSpy>
#include <QtTest>

// The station is the peer of every output test; these cases pin down the
// behaviour those tests rely on.
class tst_LoopbackStation : public QObject
{
    Q_OBJECT
private slots:
    void tcpFramesByTerminatorAndAnswersEachMessage()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        QCOMPARE(station.address(), QHostAddress(QHostAddress::LocalHost));
        // With terminator 0x14, a message ends after each 0x14 byte and keeps it. The pieces "tw"
        // and "o bad" join into "two bad\x14", and the trailing "three" stays unframed, so exactly
        // two messages arrive.
        station.setTerminator(0x14);
        // Answer by content: a message with "bad" is refused.
        station.setPolicy([](const QByteArray &m) {
            return LoopbackStation::Reply{m.contains("bad") ? QByteArray("\x15") : QByteArray("\x06"), false};
        });
        Device device(Device::Tcp, QHostAddress("127.0.0.5"));
        QVERIFY(device.connectTo(station.port()));
        QVERIFY(device.send("one\x14tw"));
        QVERIFY(device.send("o bad\x14three"));
        QTRY_COMPARE_WITH_TIMEOUT(station.messages().size(), 2, 5000);
        QCOMPARE(station.payloads(), (QList<QByteArray>{"one\x14", "two bad\x14"}));
        // One answer per message, in order: ACK for "one", then NAK for the message that contains
        // "bad".
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray("\x06\x15"), 5000);
        const auto first = station.messages().at(0);
        // TCP connections are numbered from 1.
        QCOMPARE(first.connection, 1);
        QCOMPARE(first.sender, QHostAddress("127.0.0.5"));
        QCOMPARE(first.senderPort, device.localPort());

        // Unsolicited bytes reach the open connection.
        QVERIFY(station.send("late"));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray("\x06\x15late"), 5000);
    }

    void tcpPresetsAndConnectionNumbers()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        // closeConnection drops the connection on the first message: the device is disconnected,
        // receives nothing, and connectionClosed fires once.
        station.setPolicy(LoopbackStation::closeConnection());
        QSignalSpy closed(&station, &LoopbackStation::connectionClosed);
        Device first(Device::Tcp);
        QVERIFY(first.connectTo(station.port()));
        QVERIFY(first.send("x"));
        QTRY_VERIFY_WITH_TIMEOUT(first.wasDisconnected(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 5000);
        QCOMPARE(first.received(), QByteArray());

        // garbage answers with bytes that are neither ACK nor NAK. This device's connection is
        // number 2; connectionCount counts both connections, though only this one is still open.
        station.setPolicy(LoopbackStation::garbage());
        Device second(Device::Tcp);
        QVERIFY(second.connectTo(station.port()));
        QVERIFY(second.send("y"));
        QTRY_VERIFY_WITH_TIMEOUT(!second.received().isEmpty(), 5000);
        QVERIFY(second.received() != QByteArray("\x06") && second.received() != QByteArray("\x15"));
        QCOMPARE(station.messages().last().connection, 2);
        QCOMPARE(station.connectionCount(), 2);
        QCOMPARE(station.openConnections(), 1);

        // Once no connection is open, send() has nowhere to go and returns false.
        station.closeConnections();
        QTRY_VERIFY_WITH_TIMEOUT(second.wasDisconnected(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(station.openConnections(), 0, 5000);
        QVERIFY(!station.send("nobody"));
    }

    void udpAnswersEachDatagramsSender()
    {
        LoopbackStation station(LoopbackStation::Udp);
        QVERIFY(station.isListening());
        station.setPolicy(LoopbackStation::surgardNak());
        // Before any datagram the UDP station knows no sender, so send() fails.
        QVERIFY(!station.send("nobody yet"));
        Device a(Device::Udp, QHostAddress("127.0.0.5"));
        Device b(Device::Udp, QHostAddress("127.0.0.6"));
        QVERIFY(a.connectTo(station.port()));
        QVERIFY(b.connectTo(station.port()));
        QVERIFY(a.send("from a"));
        QTRY_COMPARE_WITH_TIMEOUT(a.datagrams(), QList<QByteArray>{"\x15"}, 5000);
        QVERIFY(b.send("from b"));
        QTRY_COMPARE_WITH_TIMEOUT(b.datagrams(), QList<QByteArray>{"\x15"}, 5000);
        QCOMPARE(station.payloads(), (QList<QByteArray>{"from a", "from b"}));
        QCOMPARE(station.messages().at(1).sender, QHostAddress("127.0.0.6"));
        // UDP has no connections, so its messages carry connection number 0.
        QCOMPARE(station.messages().at(1).connection, 0);

        // send() goes to the last sender.
        QVERIFY(station.send("late"));
        // b sent last, so only b gets "late"; a keeps its single NAK.
        QTRY_COMPARE_WITH_TIMEOUT(b.datagrams(), (QList<QByteArray>{"\x15", "late"}), 5000);
        QCOMPARE(a.datagrams().size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_LoopbackStation)
#include "tst_LoopbackStation.moc"
