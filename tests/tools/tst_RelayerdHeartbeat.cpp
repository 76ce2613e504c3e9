#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QElapsedTimer>
#include <memory>

using namespace RelayerdKit;

namespace {
// The shortest check interval there is, its seconds lasting 400 ms
// (relayerd's test seam): 2 s; the repeat time-out keeps its real seconds.
constexpr int heartbeatSeconds = 5;
constexpr int heartbeatUnitMs = 400;
constexpr int heartbeatMs = heartbeatSeconds * heartbeatUnitMs;
constexpr int repeatTimeoutSeconds = 1;

QJsonObject withHeartbeat(QJsonObject output, int seconds)
{
    output.insert("heartbeat", seconds);
    return output;
}

// Sends a device's link test and returns relayerd's answer to it: ACK, NAK,
// or 0 when none came.
char askLink(Device &device, const QByteArray &linkTest, const std::function<char(const QByteArray &)> &judge)
{
    const int before = device.received().size();
    if (!device.send(linkTest))
        return 0;
    // A DC-09 receipt may come in pieces: wait until the answer can be read.
    char answer = 0;
    const bool answered = QTest::qWaitFor(
        [&] {
            answer = judge(device.received().mid(before));
            return answer != 0;
        },
        longWait);
    return answered ? answer : 0;
}

char surgardAnswer(const QByteArray &bytes)
{
    return bytes.isEmpty() ? 0 : bytes.at(0);
}

char dc09Answer(const QByteArray &bytes)
{
    if (bytes.contains("\"ACK\""))
        return ACK;
    return bytes.contains("\"NAK\"") ? NAK : 0;
}

// Asks every quarter of a second (link tests have a budget of 10 a second)
// until relayerd answers `wanted`; the elapsed time, or -1.
qint64 askUntil(Device &device, const QByteArray &linkTest,
                const std::function<char(const QByteArray &)> &judge, char wanted, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < limitMs) {
        if (askLink(device, linkTest, judge) == wanted)
            return elapsed.elapsed();
        QTest::qWait(250);
    }
    return -1;
}
} // namespace

// relayerd's station link check ("heartbeat" on the output): checks go out
// only while the output is idle, and a station that stops answering on a
// link that stays open is noticed by the devices' link tests.
class tst_RelayerdHeartbeat : public QObject
{
    Q_OBJECT

private slots:
    // An idle Surgard output sends the receiver heartbeat line every interval and
    // nothing else; an event still goes out and is answered as ever.
    void idleSurgardOutputSendsHeartbeats()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        QElapsedTimer sinceFirst;
        station.setPolicy([&sinceFirst](const QByteArray &) {
            if (!sinceFirst.isValid())
                sinceFirst.start();
            return LoopbackStation::Reply{QByteArray(1, ACK)};
        });
        const quint16 port = freeTcpPort();
        Daemon d;
        d.setEnvironment(QStringLiteral("RELAYERD_HEARTBEAT_UNIT_MS"), heartbeatUnitMs);
        QVERIFY(d.writeConfig({relayer(1, withHeartbeat(tcpOutput(station.port(), 1), heartbeatSeconds),
                                       "1,3,1,0,0,0,6,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));

        const QByteArray line = "1011" + QByteArray(11, ' ') + '@' + QByteArray(4, ' ') + DC4;
        QTRY_VERIFY_WITH_TIMEOUT(station.payloads().size() >= 2, 3 * heartbeatMs + longWait);
        // The second check waited for a whole interval of quiet after the first.
        QVERIFY2(sinceFirst.elapsed() >= heartbeatMs - heartbeatUnitMs,
                 qPrintable(QString::number(sinceFirst.elapsed())));
        QCOMPARE(station.payloads().mid(0, 2), (QList<QByteArray>{line, line}));

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QCOMPARE(askLink(device, surgardHeartbeat, surgardAnswer), ACK);
        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, ACK), longWait);
        QVERIFY(station.payloads().contains("5011 18001234113001015" + QByteArray(1, DC4)));
        stop(d);
    }

    // A station that stops answering while the TCP link stays open: within
    // heartbeat + repeat time-out the devices' link tests get NAK, the link
    // is connected anew, and once the station answers a check again they get
    // ACK again. Surgard and DC-09 (answered in pysiaalarm's form).
    void silentStationMakesLinkTestsNak_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("Surgard") << 1;
        QTest::newRow("DC-09") << 2;
    }
    void silentStationMakesLinkTestsNak()
    {
        QFETCH(int, protocol);
        const bool dc09 = protocol == 2;
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(dc09 ? '\r' : DC4);
        auto answering = std::make_shared<bool>(true);
        station.setPolicy([answering, dc09](const QByteArray &message) {
            if (!*answering)
                return LoopbackStation::Reply{};
            if (!dc09)
                return LoopbackStation::Reply{QByteArray(1, ACK)};
            // pysiaalarm's answer: sequence and account of the message, "None"
            // for the receiver it left out.
            const int hash = message.indexOf('#');
            const QByteArray account = message.mid(hash + 1, message.indexOf('[') - hash - 1);
            const int quote = message.indexOf('"', message.indexOf('"') + 1);
            const QByteArray sequence = message.mid(quote + 1, 4);
            return LoopbackStation::Reply{dc09Frame("\"ACK\"" + sequence + "NoneL0#" + account + "[]")};
        });
        const quint16 port = freeTcpPort();
        Daemon d;
        d.setEnvironment(QStringLiteral("RELAYERD_HEARTBEAT_UNIT_MS"), heartbeatUnitMs);
        QVERIFY(d.writeConfig({relayer(
            1, withHeartbeat(tcpOutput(station.port(), protocol), heartbeatSeconds),
            QStringLiteral("1,3,%1,0,0,0,6,0").arg(repeatTimeoutSeconds), {tcpInput(port, protocol)})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        const QByteArray linkTest = dc09 ? dc09Frame("\"NULL\"0000L0#1234[]") : surgardHeartbeat;
        const auto judge = dc09 ? dc09Answer : surgardAnswer;

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QTRY_VERIFY_WITH_TIMEOUT(station.payloads().size() >= 1, heartbeatMs + longWait);
        const QByteArray check = dc09 ? dc09Frame("\"NULL\"0000L0#000000[]")
                                      : "1011" + QByteArray(11, ' ') + '@' + QByteArray(4, ' ') + DC4;
        QCOMPARE(station.payloads().first(), check);
        QCOMPARE(askLink(device, linkTest, judge), ACK);

        // The link stays open; only the answers stop. The last send was the
        // check just answered, so the next one goes out heartbeat seconds on.
        *answering = false;
        const int connections = station.connectionCount();
        const qint64 toNak = askUntil(device, linkTest, judge, NAK, 4 * heartbeatMs + longWait);
        QVERIFY2(toNak >= 0, d.out.constData());
        qInfo(
            "link tests answered NAK %lld ms after the station fell silent (heartbeat %d ms + time-out %d s)",
            toNak, heartbeatMs, repeatTimeoutSeconds);
        // Generous for a loaded machine, but below a second silent check
        // (one more interval and time-out).
        QVERIFY2(toNak <= heartbeatMs + repeatTimeoutSeconds * 1000 + 2500,
                 qPrintable(QString::number(toNak)));
        DAEMON_WAIT_OUT(d, "Station link lost: the link check was not answered within 1000 ms");
        DAEMON_WAIT_OUT(d, "Connecting anew to check the station link");
        QTRY_VERIFY_WITH_TIMEOUT(station.connectionCount() > connections, longWait);

        *answering = true;
        const qint64 toAck = askUntil(device, linkTest, judge, ACK, 4 * heartbeatMs + longWait);
        QVERIFY2(toAck >= 0, d.out.constData());
        DAEMON_WAIT_OUT(d, "Station link is back: the security center answers again");
        // Nothing but link checks reached the station.
        for (const QByteArray &payload : station.payloads())
            QCOMPARE(payload, check);
        stop(d);
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdHeartbeat)
#include "tst_RelayerdHeartbeat.moc"
