#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

using namespace RelayerdKit;

namespace {

QByteArray account(int number)
{
    return QByteArray::number(number).rightJustified(4, '0');
}

// What the station gets for a device's Surgard line: qualifier as a digit.
QByteArray sent(const QByteArray &account, const char *event = "113001015")
{
    return "5011 18" + account + event + DC4;
}

// A device that answers its own receipts as panels do: on NAK it sends the
// same line again (a moment later, so as not to spin), on ACK the next one.
// Surgard receipts name no event: the n-th receipt answers the n-th line sent.
class RetryingDevice : public QObject
{
public:
    RetryingDevice(quint16 port, QList<QByteArray> lines) : device(Device::Tcp), lines(std::move(lines))
    {
        connected = device.connectTo(port);
        connect(&device, &Device::dataReceived, this, [this](const QByteArray &data) {
            for (char receipt : data)
                onReceipt(receipt);
        });
    }
    bool start() { return connected && sendCurrent(); }
    int acks() const { return device.received().count(ACK); }
    int naks() const { return device.received().count(NAK); }
    bool done() const { return next >= lines.size(); }

private:
    bool sendCurrent() { return device.send(lines.at(next)); }
    void onReceipt(char receipt)
    {
        if (receipt == ACK)
            ++next;
        if (done())
            return;
        QTimer::singleShot(receipt == ACK ? 0 : 50, this, [this] { sendCurrent(); });
    }

    Device device;
    QList<QByteArray> lines;
    int next = 0;
    bool connected = false;
};

} // namespace

// relayerd as a black box against stations that fail or answer slowly: who
// waits for whom in the output's queue.
class tst_RelayerdStation : public QObject
{
    Q_OBJECT

private slots:
    // While the station is down every event is answered NAK and kept to be
    // sent later. When the link is back, a fresh alarm goes before all of
    // them: its device waits for one or two events at most, not for the
    // whole backlog.
    void freshAlarmGoesBeforeRefusedEvents()
    {
        auto station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
        QVERIFY(station->isListening());
        const quint16 stationPort = station->port();
        const int inputs = 4;
        const int perInput = 50; // within an input's 100 messages a second
        QList<quint16> ports;
        QJsonArray inputObjects;
        for (int i = 0; i < inputs; ++i) {
            ports << freeTcpPort();
            inputObjects.append(tcpInput(ports.last(), 1, QStringLiteral("Panel %1").arg(i)));
        }
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(stationPort, 1), "1,3,1,0,0,0,4,0", inputObjects)}));
        d.start();
        DAEMON_WAIT_OUT(d, "(Station). TCP connected");
        station.reset();
        DAEMON_WAIT_OUT(d, "(Station). TCP disconnected");

        std::vector<std::unique_ptr<Device>> devices;
        for (int i = 0; i < inputs; ++i) {
            devices.push_back(std::make_unique<Device>(Device::Tcp));
            QVERIFY(devices.back()->connectTo(ports.at(i)));
            QByteArray burst;
            for (int n = 0; n < perInput; ++n)
                burst += surgard(account(1000 * (i + 1) + n));
            QVERIFY(devices.back()->send(burst));
        }
        for (const auto &device : devices)
            QTRY_COMPARE_WITH_TIMEOUT(device->received(), QByteArray(perInput, NAK), longWait);

        station =
            std::make_unique<LoopbackStation>(LoopbackStation::Tcp, QHostAddress::LocalHost, stationPort);
        QVERIFY(station->isListening());
        station->setTerminator(DC4);
        station->setPolicy(LoopbackStation::surgardAck());
        // The backlog is on its way: the alarm meets it, not an idle output.
        QTRY_VERIFY_WITH_TIMEOUT(!station->payloads().isEmpty(), longWait);
        const int before = station->payloads().size();
        QElapsedTimer clock;
        clock.start();
        const QByteArray alarm = surgard("7777", "E12001015");
        QVERIFY(devices.front()->send(alarm));
        QTRY_COMPARE_WITH_TIMEOUT(devices.front()->received().size(), perInput + 1, 4 * longWait);
        const qint64 waited = clock.elapsed();
        QCOMPARE(devices.front()->received().back(), ACK);
        const int position = station->payloads().indexOf(sent("7777", "112001015"));
        qInfo("fresh alarm: ACK after %lld ms; %d queued events went out before it", waited,
              position - before);
        // One in flight when it came, perhaps one more chosen while it was on its way.
        QVERIFY2(position >= before && position - before <= 3,
                 qPrintable(QString::number(position - before)));
        QCOMPARE(d.out.count(QStringLiteral("(Station). Link is back; %1 refused events are still queued")
                                 .arg(inputs * perInput)
                                 .toLatin1()),
                 1);
        d.signal(SIGTERM);
        QVERIFY(d.finish());
    }

    // Refused events resent by their device, before the link is back and
    // while the copy is in flight to a slow station, reach the station once
    // each; the resent copy's device gets the station's ACK.
    void resentRefusedEventIsSentOnce()
    {
        const quint16 stationPort = freeTcpPort();
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(
            d.writeConfig({relayer(1, tcpOutput(stationPort, 1), "1,3,5,0,0,0,4,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        const int count = 10;
        QByteArray burst;
        for (int n = 0; n < count; ++n)
            burst += surgard(account(1000 + n));
        QVERIFY(device.send(burst));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(count, NAK), longWait);
        QVERIFY(device.send(burst)); // the device tries them all again
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2 * count, NAK), longWait);

        LoopbackStation station(LoopbackStation::Tcp, QHostAddress::LocalHost, stationPort);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy([](const QByteArray &) {
            return LoopbackStation::Reply{QByteArray(1, ACK), false, 300};
        });
        // The first event in flight is sent by its device once more.
        QByteArray resent;
        connect(&station, &LoopbackStation::messageReceived, &device, [&](const QByteArray &message) {
            if (!resent.isEmpty())
                return;
            resent = message.left(11) + "E13001015" + DC4;
            device.send(resent);
        });
        QTRY_COMPARE_WITH_TIMEOUT(device.received().size(), 2 * count + 1, longWait);
        QCOMPARE(device.received().back(), ACK);
        QTRY_VERIFY_WITH_TIMEOUT(station.payloads().size() >= count, longWait);
        // Barrier: a copy sent twice would have gone before this event.
        QVERIFY(device.send(surgard("9999")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received().size(), 2 * count + 2, longWait);
        QCOMPARE(device.received().back(), ACK);
        QList<QByteArray> expected;
        for (int n = 0; n < count; ++n)
            expected << sent(account(1000 + n));
        QList<QByteArray> got = station.payloads();
        QCOMPARE(got.takeLast(), sent("9999"));
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
        QCOMPARE(d.out.count(QStringLiteral("(Station). Link is back; %1 refused events are still queued")
                                 .arg(count)
                                 .toLatin1()),
                 1);
        d.signal(SIGTERM);
        QVERIFY(d.finish());
    }

    // The station never answers one device's event, and that device sends it
    // again the moment it hears NAK; the other input's device still gets its
    // events through.
    void unansweredEventDoesNotStarveAnotherInput()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy([](const QByteArray &message) {
            return LoopbackStation::Reply{message.contains(" 181111") ? QByteArray() : QByteArray(1, ACK)};
        });
        const quint16 stubborn = freeTcpPort();
        const quint16 other = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,1,1,0,0,0,4,0",
                                       {tcpInput(stubborn, 1, "Stubborn"), tcpInput(other, 1, "Other")})}));
        d.start();
        DAEMON_WAIT_OUT(d, "(Station). TCP connected");
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(other).toLatin1());

        RetryingDevice first(stubborn, {surgard("1111")});
        QVERIFY(first.start());
        QTRY_VERIFY_WITH_TIMEOUT(first.naks() >= 1, longWait);
        QList<QByteArray> events;
        for (int n = 1; n <= 5; ++n)
            events << surgard(account(2000 + n));
        RetryingDevice second(other, events);
        QVERIFY(second.start());
        QTRY_VERIFY_WITH_TIMEOUT(second.done(), 4 * longWait);
        qInfo("other input: %d ACK, %d NAK; stubborn device: %d NAK", second.acks(), second.naks(),
              first.naks());
        QCOMPARE(second.acks(), 5);
        QCOMPARE(first.acks(), 0);
        // Each failure of the stubborn event may cost the other device one
        // refusal at most (its event arriving while the link is renewed).
        QVERIFY2(second.naks() <= first.naks(), qPrintable(QString::number(second.naks())));
        d.signal(SIGTERM);
        QVERIFY(d.finish());
    }

    // Two panels with the same account on two inputs, and a slow station:
    // neither takes the other's place, both get every event through at once.
    void sameAccountOnTwoInputsDoesNotCollide()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy([](const QByteArray &) {
            return LoopbackStation::Reply{QByteArray(1, ACK), false, 100};
        });
        const quint16 left = freeTcpPort();
        const quint16 right = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,2,0,0,0,4,0",
                                       {tcpInput(left, 1, "Left"), tcpInput(right, 1, "Right")})}));
        d.start();
        DAEMON_WAIT_OUT(d, "(Station). TCP connected");
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(right).toLatin1());
        QList<QByteArray> leftEvents;
        QList<QByteArray> rightEvents;
        for (int n = 0; n < 10; ++n) {
            leftEvents << surgard("1234", n % 2 ? "R13001001" : "E13001001");
            rightEvents << surgard("1234", n % 2 ? "R13001002" : "E13001002");
        }
        RetryingDevice a(left, leftEvents);
        RetryingDevice b(right, rightEvents);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QTRY_VERIFY_WITH_TIMEOUT(a.done() && b.done(), 4 * longWait);
        qInfo("left: %d NAK, right: %d NAK", a.naks(), b.naks());
        QCOMPARE(a.naks() + b.naks(), 0);
        QCOMPARE(station.payloads().size(), 20);
        d.signal(SIGTERM);
        QVERIFY(d.finish());
    }

    // An alarm and its restore sent back to back to a slow station arrive in
    // that order, each once, and the station is left restored.
    void alarmThenRestoreArriveInOrder()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy([](const QByteArray &) {
            return LoopbackStation::Reply{QByteArray(1, ACK), false, 300};
        });
        const quint16 port = freeTcpPort();
        Daemon d;
        QVERIFY(d.writeConfig(
            {relayer(1, tcpOutput(station.port(), 1), "1,3,2,0,0,0,4,0", {tcpInput(port, 1)})}));
        d.start();
        DAEMON_WAIT_OUT(d, "(Station). TCP connected");
        DAEMON_WAIT_OUT(d, QStringLiteral("TCP server listening on 127.0.0.1:%1").arg(port).toLatin1());
        const QList<QByteArray> lines{surgard("1234", "E13001015"), surgard("1234", "R13001015")};
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        // A panel that sends again whatever was refused, in the order of its receipts.
        connect(&device, &Device::dataReceived, &device, [&] {
            const QByteArray receipts = device.received();
            if (receipts.back() == NAK && receipts.size() <= lines.size())
                device.send(lines.at(receipts.size() - 1));
        });
        QVERIFY(device.send(lines.at(0) + lines.at(1)));
        QTRY_COMPARE_WITH_TIMEOUT(device.received().count(ACK), 2, longWait);
        // Barrier: one more event, behind whatever was resent.
        QVERIFY(device.send(surgard("5678")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received().count(ACK), 3, longWait);
        QCOMPARE(station.payloads(),
                 (QList<QByteArray>{sent("1234", "113001015"), sent("1234", "313001015"), sent("5678")}));
        d.signal(SIGTERM);
        QVERIFY(d.finish());
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdStation)
#include "tst_RelayerdStation.moc"
