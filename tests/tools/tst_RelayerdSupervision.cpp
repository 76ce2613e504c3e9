#include "RelayerdKit.h"
#include "support/Device.h"
#include "support/LoopbackStation.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

using namespace RelayerdKit;

namespace {
// One second of supervision lasts this long here, so the shortest time a
// user can set (60 s) passes in 3 s, and accounts.json is saved every 3 s.
constexpr int unitMs = 50;

QByteArray dc4Line(const QByteArray &line)
{
    return line + DC4;
}

// What the station gets for account 1234 (output: no letters, six digits).
const QByteArray trouble = dc4Line("5011 18001234135000000");
const QByteArray restore = dc4Line("5011 18001234335000000");
const QByteArray firstEvent = dc4Line("5011 18001234113001015");
const QByteArray nextEvent = dc4Line("5011 18001234140101015");

QJsonArray supervisedConfig(quint16 stationPort, quint16 inputPort)
{
    QJsonObject input = tcpInput(inputPort, 1);
    input.insert("supervision", 60);
    return {relayer(1, tcpOutput(stationPort, 1), "1,3,1,0,0,0,6,0", {input})};
}

void supervise(Daemon &d, int unit = unitMs)
{
    d.setEnvironment(QStringLiteral("RELAYERD_SUPERVISION_UNIT_MS"), unit);
}

LoopbackStation *ackingStation(std::unique_ptr<LoopbackStation> &station, quint16 port)
{
    station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp, QHostAddress::LocalHost, port);
    station->setTerminator(DC4);
    station->setPolicy(LoopbackStation::surgardAck());
    return station.get();
}

// accounts.json of relayer 1 with `count` accounts on input 0, supervised for
// 60 s and last heard two hours ago: all of them overdue at the start.
QByteArray overdueAccounts(int count)
{
    const QString heard = QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODateWithMs);
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(QJsonObject{{"input", 0},
                                {"account", QString::number(100000 + i)},
                                {"first_heard", heard},
                                {"last_heard", heard},
                                {"supervision", 60}});
    const QJsonObject root{{"written", heard},
                           {"relayers", QJsonArray{QJsonObject{{"id", 1}, {"accounts", rows}}}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

// relayerd as a black box: an account on a supervised input falls silent,
// the station hears of it, and of its return before its next event.
class tst_RelayerdSupervision : public QObject
{
    Q_OBJECT

private slots:
    void silentAccountIsReportedAndRestoredFirst()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        supervise(d);
        QVERIFY(d.writeConfig(supervisedConfig(station.port(), port)));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QElapsedTimer quiet;
        quiet.start();

        // The account sends nothing more: after its 60 supervision seconds
        // (plus at most one check) the station gets the trouble event.
        QTRY_VERIFY_WITH_TIMEOUT(station.payloads().contains(trouble), longWait);
        QVERIFY2(quiet.elapsed() >= 60 * unitMs - 100, qPrintable(QString::number(quiet.elapsed())));
        qInfo("trouble event at %lld ms for a %d ms supervision time", quiet.elapsed(), 60 * unitMs);
        QCOMPARE(station.payloads(), (QList<QByteArray>{firstEvent, trouble}));
        DAEMON_WAIT_OUT(d, "account 1234 on input 0 (Panel) is silent since");

        // Heard again: the restore reaches the station before the new event.
        QVERIFY(device.send(surgard("1234", "E40101015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, ACK), longWait);
        QCOMPARE(station.payloads(), (QList<QByteArray>{firstEvent, trouble, restore, nextEvent}));
        DAEMON_WAIT_OUT(d, "account 1234 on input 0 (Panel) is heard again after silence since");

        // The table as the service saves it, while it runs.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(d.file("accounts.json")), longWait);
        Daemon status;
        QVERIFY(status.run({"--status", "--data-dir", d.dataPath()}));
        QCOMPARE(status.process.exitCode(), 0);
        QVERIFY2(status.out.contains("relayer 1: 1 accounts"), status.out.constData());
        QVERIFY2(status.out.contains("1234"), status.out.constData());
        stop(d);
    }

    // The supervised account is kept across a restart: a device that died
    // while relayerd was down is still reported, and its restore still goes first.
    void silenceSurvivesARestart()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        QByteArray saved;
        {
            Daemon first;
            supervise(first);
            QVERIFY(first.writeConfig(supervisedConfig(station.port(), port)));
            first.start();
            DAEMON_WAIT_OUT(first, listening(port));
            Device device(Device::Tcp);
            QVERIFY(device.connectTo(port));
            QVERIFY(device.send(surgard("1234", "E13001015")));
            QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
            device.close();
            stop(first);
            saved = first.readFile("accounts.json");
            QVERIFY2(saved.contains("\"1234\""), saved.constData());

            Daemon status;
            QVERIFY(status.run({"--status", "--data-dir", first.dataPath()}));
            QCOMPARE(status.process.exitCode(), 0);
            QVERIFY2(status.out.contains("reporting"), status.out.constData());
        }
        QCOMPARE(station.payloads(), QList<QByteArray>{firstEvent});

        // The same data directory, started again; the device stays silent.
        // Slower seconds here: the account must not fall silent again before
        // the file written at stop shows it reporting.
        Daemon second;
        supervise(second, 3 * unitMs);
        QVERIFY(second.writeConfig(supervisedConfig(station.port(), port)));
        QVERIFY(second.writeFile("accounts.json", saved));
        second.start();
        DAEMON_WAIT_OUT(second, listening(port));
        QTRY_VERIFY_WITH_TIMEOUT(station.payloads().contains(trouble), longWait);
        DAEMON_WAIT_OUT(second, "account 1234 on input 0 (Panel) is silent since");

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234", "E40101015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QCOMPARE(station.payloads(), (QList<QByteArray>{firstEvent, trouble, restore, nextEvent}));

        // Saved at stop, the table says the account reports; before that it said silent.
        stop(second);
        const QByteArray last = second.readFile("accounts.json");
        QVERIFY2(last.contains("\"1234\"") && !last.contains("\"silent\": true"), last.constData());
    }

    // The station confirmed the trouble; relayerd is killed before its next
    // periodic save. Started again, it knows the trouble went: the station
    // does not get it a second time, and the account's return is a restore.
    void confirmedTroubleIsNotSentAgainAfterACrash()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        // Saves every 60 supervision seconds: the first comes just before
        // the trouble falls due, the next 60 seconds later, far beyond the
        // wait for the file below.
        const int unit = 2 * unitMs;
        QByteArray saved;
        {
            Daemon first;
            supervise(first, unit);
            QVERIFY(first.writeConfig(supervisedConfig(station.port(), port)));
            first.start();
            DAEMON_WAIT_OUT(first, listening(port));
            Device device(Device::Tcp);
            QVERIFY(device.connectTo(port));
            QVERIFY(device.send(surgard("1234", "E13001015")));
            QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
            QTRY_VERIFY_WITH_TIMEOUT(station.payloads().contains(trouble), longWait);
            QElapsedTimer sinceTrouble;
            sinceTrouble.start();
            // The station's ACK was the last word: the file says so at once.
            const auto confirmed = [&first] {
                const QByteArray text = first.readFile("accounts.json");
                return text.contains("\"silent\": true") && !text.contains("\"pending\"");
            };
            QTRY_VERIFY2_WITH_TIMEOUT(confirmed(), first.readFile("accounts.json").constData(), 20 * unit);
            qInfo("accounts.json saved %lld ms after the station got the trouble event",
                  sinceTrouble.elapsed());
            first.signal(SIGKILL);
            QVERIFY(first.finish());
            saved = first.readFile("accounts.json");
        }
        QCOMPARE(station.payloads(), (QList<QByteArray>{firstEvent, trouble}));

        Daemon second;
        supervise(second, unit);
        QVERIFY(second.writeConfig(supervisedConfig(station.port(), port)));
        QVERIFY(second.writeFile("accounts.json", saved));
        second.start();
        DAEMON_WAIT_OUT(second, listening(port));
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234", "E40101015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QCOMPARE(station.payloads(), (QList<QByteArray>{firstEvent, trouble, restore, nextEvent}));
        stop(second);
    }

    // A DC-09 account known by its link tests alone is supervised as well:
    // its silence and its return reach the station.
    void linkTestsKeepAnAccountKnown()
    {
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        QJsonObject input = tcpInput(port, 2);
        input.insert("supervision", 60);
        Daemon d;
        supervise(d);
        QVERIFY(d.writeConfig({relayer(1, tcpOutput(station.port(), 1), "1,3,1,0,0,0,6,0", {input})}));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        const auto payloadWith = [&station](const QByteArray &part) {
            for (const QByteArray &payload : station.payloads())
                if (payload.contains(part))
                    return true;
            return false;
        };
        QVERIFY(device.send(dc09Frame("\"NULL\"0001L0#5678[]")));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().contains("ACK\""), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(payloadWith("18005678135000000"), longWait);
        QVERIFY(device.send(dc09Frame("\"NULL\"0002L0#5678[]")));
        QTRY_VERIFY_WITH_TIMEOUT(payloadWith("18005678335000000"), longWait);
        QCOMPARE(station.payloads().size(), 2);
        stop(d);
    }

    // The station is down when a silent account is heard again; the device
    // gets NAK and (in the first case) sends its event again until it gets
    // ACK, while the link comes back. The station hears of the return once
    // and gets the event once, and nothing is owed afterwards: the next
    // event of the account brings no second restore.
    void restoreAndEventReachTheStationOnce_data()
    {
        QTest::addColumn<bool>("repeatUntilAck");
        QTest::newRow("device repeats until ACK") << true;
        QTest::newRow("device sends once") << false;
    }
    void restoreAndEventReachTheStationOnce()
    {
        QFETCH(bool, repeatUntilAck);
        const quint16 stationPort = freeTcpPort();
        std::unique_ptr<LoopbackStation> station;
        QVERIFY(ackingStation(station, stationPort)->isListening());
        const quint16 port = freeTcpPort();
        Daemon d;
        supervise(d);
        QVERIFY(d.writeConfig(supervisedConfig(stationPort, port)));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(station->payloads().contains(trouble), longWait);

        station.reset();
        DAEMON_WAIT_OUT(d, "(Station). TCP disconnected");
        // A panel answers NAK by sending the same line again a moment later.
        QObject::connect(&device, &Device::dataReceived, &device, [&](const QByteArray &data) {
            if (repeatUntilAck && data.endsWith(NAK))
                QTimer::singleShot(100, &device, [&] { device.send(surgard("1234", "E40101015")); });
        });
        QVERIFY(device.send(surgard("1234", "E40101015")));
        QTRY_VERIFY_WITH_TIMEOUT(device.received().count(NAK) >= (repeatUntilAck ? 3 : 1), longWait);

        QVERIFY(ackingStation(station, stationPort)->isListening());
        if (repeatUntilAck)
            QTRY_COMPARE_WITH_TIMEOUT(device.received().count(ACK), 2, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(station->payloads().contains(nextEvent), longWait);
        // A restore still owed would go ahead of this event.
        const int answers = device.received().size();
        QVERIFY(device.send(surgard("1234", "E13002015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received().size(), answers + 1, longWait);
        QCOMPARE(device.received().back(), ACK);
        QCOMPARE(station->payloads(),
                 (QList<QByteArray>{restore, nextEvent, dc4Line("5011 18001234113002015")}));
        stop(d);
    }

    // Two hours down, then 10,000 supervised accounts are overdue at once.
    // Their troubles wait behind a device's alarm: it goes with the next
    // send, while nearly all of them are still queued.
    void alarmGoesBeforeTroublesOfSilentAccounts()
    {
        const int silent = 10000; // the most a relayer keeps
        LoopbackStation station(LoopbackStation::Tcp);
        QVERIFY(station.isListening());
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        supervise(d);
        QVERIFY(d.writeConfig(supervisedConfig(station.port(), port)));
        QVERIFY(d.writeFile("accounts.json", overdueAccounts(silent)));
        d.start();
        DAEMON_WAIT_OUT(d, listening(port));
        // The troubles are on their way: the alarm meets them, not an idle output.
        QTRY_VERIFY_WITH_TIMEOUT(!station.payloads().isEmpty(), longWait);

        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        const int before = station.payloads().size();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(device.send(surgard("7777", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        const qint64 waited = clock.elapsed();
        const QList<QByteArray> got = station.payloads();
        const int position = got.indexOf(dc4Line("5011 18007777113001015"));
        qInfo("alarm beside %d silent accounts: ACK after %lld ms; %d troubles went out before it, %d in all",
              silent, waited, position - before, position);
        // One in flight when it came, perhaps one more chosen while it was on its way.
        QVERIFY2(position >= before && position - before <= 2,
                 qPrintable(QString::number(position - before)));
        QVERIFY2(position < 50, qPrintable(QString::number(position)));
        for (int i = 0; i < position; ++i)
            QVERIFY2(got.at(i).contains("1350"), got.at(i).constData());

        // One of the silent accounts is heard: its trouble (if still
        // queued), its restore and its event go next, in that order.
        QVERIFY(device.send(surgard("105000", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(2, ACK), longWait);
        QStringList sent;
        for (const QByteArray &payload : station.payloads())
            if (payload.contains("18105000"))
                sent << QString::fromLatin1(payload.mid(7, 15));
        QCOMPARE(sent, (QStringList{"105000135000000", "105000335000000", "105000113001015"}));
        QVERIFY2(station.payloads().size() < 50, qPrintable(QString::number(station.payloads().size())));
        stop(d);
    }

    // An accounts file nobody can use is reported and never holds up the start.
    void spoiledAccountsFileIsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("not JSON") << "garbage";
    }
    void spoiledAccountsFileIsReported()
    {
        QFETCH(QString, kind);
        LoopbackStation station(LoopbackStation::Tcp);
        station.setTerminator(DC4);
        station.setPolicy(LoopbackStation::surgardAck());
        const quint16 port = freeTcpPort();
        Daemon d;
        supervise(d);
        QVERIFY(d.writeConfig(supervisedConfig(station.port(), port)));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(d.file("accounts.json")).constData(), 0600), 0);
        else
            QVERIFY(d.writeFile("accounts.json", "{\"relayers\": [{\"id\": 1, \"acc"));
        d.start();
        DAEMON_WAIT_ERR(d, "accounts.json cannot be read");
        DAEMON_WAIT_OUT(d, listening(port));

        // Supervision works afresh.
        Device device(Device::Tcp);
        QVERIFY(device.connectTo(port));
        QVERIFY(device.send(surgard("1234", "E13001015")));
        QTRY_COMPARE_WITH_TIMEOUT(device.received(), QByteArray(1, ACK), longWait);
        QTRY_VERIFY_WITH_TIMEOUT(station.payloads().contains(trouble), longWait);
        stop(d);
    }

    // --status before the service has saved anything says so.
    void statusWithoutTable()
    {
        Daemon d;
        QVERIFY(d.writeConfig({}));
        QVERIFY(d.run({"--status", "--data-dir", d.dataPath()}));
        QCOMPARE(d.process.exitCode(), 1);
        QVERIFY2(d.err.contains("accounts.json does not exist"), d.err.constData());
    }
};

QTEST_GUILESS_MAIN(tst_RelayerdSupervision)
#include "tst_RelayerdSupervision.moc"
