#include "InputTestKit.h"

#include <QtTest>
#include <spdlog/spdlog.h>

using namespace InputTestKit;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// An input on UDP or TCP and one device; every datagram is one chunk.
struct Rig
{
    bool startUdp(LogCapture &log, int protocol = ProtocolType::Surgard)
    {
        port = freeUdpPort();
        if (!input.setUp(udpSettings(port, protocol)) || !input.start())
            return false;
        if (!QTest::qWaitFor([&] { return log.contains("UDP bound to"); }, longWait))
            return false;
        udp = std::make_unique<Device>(Device::Udp);
        udp->connectTo(port);
        return true;
    }
    bool startTcp(LogCapture &log, int protocol = ProtocolType::Surgard)
    {
        port = freeTcpPort();
        if (!input.setUp(tcpSettings(port, protocol)) || !input.start())
            return false;
        if (!QTest::qWaitFor([&] { return log.contains("TCP server listening on"); }, longWait))
            return false;
        tcp = std::make_unique<Device>(Device::Tcp);
        if (!tcp->connectTo(port))
            return false;
        if (!QTest::qWaitFor([&] { return log.contains(prefix() + " TCP client connected"); }, longWait))
            return false;
        return true;
    }
    void send(const QByteArray &bytes)
    {
        if (udp)
            udp->send(bytes);
        else
            tcp->send(bytes);
    }

    Input input;
    quint16 port = 0;
    std::unique_ptr<Device> udp;
    std::unique_ptr<Device> tcp;
};

} // namespace

class tst_InputProtection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        registerRelayerMetaTypes();
        // Long enough for a burst of datagrams to be counted in one summary.
        InConnection::setSummaryDelay(1000);
    }
    void cleanupTestCase() { InConnection::setSummaryDelay(InConnection::summaryDelayMs); }
    // The windows stand still, so that a burst is judged in one window
    // however slowly it arrives; a test moves time on by passWindow().
    void init() { Clock::holdSteady(); }
    void cleanup() { Clock::reset(); }

    // The 101st message of a window is refused and shuts the window; the
    // next window admits again.
    void frameLimitPerWindow()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startTcp(log));
        QByteArray burst;
        for (int i = 0; i < 101; ++i)
            burst += surgard(QByteArray::number(1000 + i));
        rig.send(burst);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("input frame limit exceeded"), longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.size(), 100);
        QCOMPARE(rig.input.events.last().account, QByteArray("1099"));
        QCOMPARE(log.countExact(prefix() + " input frame limit exceeded; discarding messages without ACK",
                                "logger", spdlog::level::warn),
                 1);
        // The refused message got no receipt; the others wait for theirs.
        QCOMPARE(rig.tcp->received(), QByteArray());

        passWindow();
        rig.send(surgard("5555"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 101, longWait);
        QCOMPARE(rig.input.events.last().account, QByteArray("5555"));
        QVERIFY(rig.input.answer(rig.input.events.last().eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tcp->received(), QByteArray(1, ACK), longWait);
        rig.input.destroy();
        QCOMPARE(log.countExact(summary(0, 0, 1, 0, 0), Log::journalName, spdlog::level::warn), 1);
    }

    // A device's heartbeats have a budget of their own: 100 alarms and 12
    // heartbeats in one window give 100 events and 10 answered heartbeats;
    // the two heartbeats over that budget are refused, the alarms are not.
    void heartbeatsHaveTheirOwnBudget()
    {
        const QByteArray heartbeat = "1011" + QByteArray(11, ' ') + "@" + QByteArray(4, ' ') + DC4;
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startTcp(log));
        QByteArray burst;
        for (int i = 0; i < 100; ++i) {
            if (i % 9 == 0)
                burst += heartbeat;
            burst += surgard(QByteArray::number(1000 + i));
        }
        rig.send(burst);
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 100, longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.last().account, QByteArray("1099"));
        // Without an output every heartbeat is answered negatively.
        QTRY_COMPARE_WITH_TIMEOUT(rig.tcp->received(), QByteArray(10, NAK), longWait);
        QCOMPARE(log.countExact(prefix() + " link test limit exceeded; discarding link tests without ACK",
                                "logger", spdlog::level::warn),
                 1);
        QCOMPARE(log.count("input frame limit exceeded"), 0);
        rig.input.destroy();
        // One chunk received and ten receipts sent: one dump over the limit.
        QCOMPARE(log.countExact(summary(0, 0, 2, 1, 1), Log::journalName, spdlog::level::warn), 1);
    }

    // Datagram sizes within one window, then a good message in the same
    // window; the chunks refused are counted, and the next window admits.
    void byteBudgetPerWindow_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("probeAdmitted");
        QTest::addColumn<int>("refusedChunks");
        QTest::addColumn<int>("refusedBytes");
        // 65536 bytes fit exactly; any further byte is refused.
        QTest::newRow("65536 exactly") << QList<int>{60000, 5536} << false << 1 << 21;
        QTest::newRow("65537 in all") << QList<int>{60000, 5537} << false << 2 << 5537 + 21;
        QTest::newRow("after a refusal even small ones")
            << QList<int>{65000, 1000, 10} << false << 3 << 1000 + 10 + 21;
        QTest::newRow("room left") << QList<int>{65000, 515} << true << 0 << 0;
    }
    void byteBudgetPerWindow()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(bool, probeAdmitted);
        QFETCH(int, refusedChunks);
        QFETCH(int, refusedBytes);
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        for (int size : sizes)
            rig.send(QByteArray(size, 'x'));
        rig.send(surgard("1234"));
        // Every datagram is dumped as received, refused or not (10 a second).
        QTRY_COMPARE_WITH_TIMEOUT(log.count(prefix() + " Received", "logger"), sizes.size() + 1, longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.size(), probeAdmitted ? 1 : 0);

        passWindow();
        rig.send(surgard("5678"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), probeAdmitted ? 2 : 1, longWait);
        QCOMPARE(rig.input.events.last().account, QByteArray("5678"));
        QVERIFY(rig.input.answer(rig.input.events.last().eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(rig.udp->datagrams().size(), 1, longWait);
        QCOMPARE(rig.udp->datagrams().at(0), QByteArray(1, ACK));
        rig.input.destroy();
        QVERIFY2(
            log.count(QStringLiteral(" Input protection summary: discarded %1 data chunks (%2 bytes) and 0 "
                                     "complete messages")
                          .arg(refusedChunks)
                          .arg(refusedBytes),
                      "logger", spdlog::level::warn) == 1,
            qPrintable(log.dump()));
    }

    // A window lasts one second from its first chunk: a chunk 999 ms later
    // still counts against it, one 1000 ms later opens the next.
    void windowEndsAfterOneSecond()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        // The input has decided on the first `chunks` datagrams.
        const auto judged = [&](int chunks) {
            const bool dumped = QTest::qWaitFor(
                [&] { return log.count(prefix() + " Received", "logger") == chunks; }, longWait);
            rig.input.barrier();
            return dumped;
        };
        rig.send(QByteArray(60000, 'x'));
        rig.send(QByteArray(InConnection::maxWindowBytes - 60000, 'x'));
        QVERIFY(judged(2));
        Clock::advanceSteady(InConnection::rateWindowMs - 1);
        rig.send(surgard("1111"));
        QVERIFY(judged(3));
        QCOMPARE(rig.input.events.size(), 0);
        Clock::advanceSteady(1);
        rig.send(surgard("2222"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1, longWait);
        QCOMPARE(rig.input.events.at(0).account, QByteArray("2222"));
        rig.input.destroy();
        QVERIFY2(
            log.count(" Input protection summary: discarded 1 data chunks (21 bytes) and 0 complete messages",
                      "logger", spdlog::level::warn) == 1,
            qPrintable(log.dump()));
    }

    // On a stream a refused chunk also empties the buffer, and the stream is
    // only trusted again after the next DC4.
    void refusedStreamChunkResynchronises()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startTcp(log));
        rig.send(QByteArray(65537, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("discarding until DC4"), longWait);
        rig.input.barrier();
        passWindow();
        // A device repeats what was not answered: the first copy is the
        // resynchronisation, the second is taken.
        rig.send(surgard("1234") + surgard("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1, longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.size(), 1);
        QVERIFY(rig.input.answer(rig.input.events.at(0).eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tcp->received(), QByteArray(1, ACK), longWait);
        rig.input.destroy();
        QVERIFY2(log.count(" Input protection summary: discarded ", "logger", spdlog::level::warn) == 1,
                 qPrintable(log.dump()));
        QVERIFY(!log.contains(" Input protection summary: discarded 0 data chunks"));
    }

    // With 1000 events waiting, a new message is refused; one result later
    // admission resumes. Ten windows of 100 messages.
    void pendingCapAndRelease()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startTcp(log));
        for (int batch = 0; batch < 10; ++batch) {
            QByteArray burst;
            for (int i = 0; i < 100; ++i)
                burst += surgard(QByteArray::number(batch * 100 + i).rightJustified(4, '0'));
            rig.send(burst);
            QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), (batch + 1) * 100, longWait);
            passWindow();
        }
        QVERIFY2(!log.contains(" input "), qPrintable(log.dump()));
        rig.send(surgard("7777"));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(prefix() + " pending delivery limit reached; discarding messages without ACK",
                         Log::journalName, spdlog::level::warn),
            longWait);
        rig.input.barrier();
        QCOMPARE(rig.input.events.size(), 1000);

        QVERIFY(rig.input.answer(rig.input.events.at(500).eventId, false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tcp->received(), QByteArray(1, NAK), longWait);
        // The cap does not close the window: the repeat is admitted at once.
        rig.send(surgard("7777"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1001, longWait);
        QCOMPARE(rig.input.events.last().account, QByteArray("7777"));
        QVERIFY(rig.input.answer(rig.input.events.last().eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(rig.tcp->received(), QByteArray() + NAK + ACK, longWait);
        rig.input.destroy();
        QCOMPARE(log.countExact(summary(0, 0, 1, 0, 0), "logger", spdlog::level::warn), 1);
    }

    // Stopping and starting the input keeps what was counted for the summary.
    void countersSurviveRestart()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        rig.send("bad one");
        rig.send("bad two");
        QTRY_COMPARE_WITH_TIMEOUT(log.count(prefix() + " Received", "logger"), 2, longWait);
        QVERIFY(rig.input.stopDevice());
        QVERIFY(rig.input.start());
        rig.input.barrier();
        QVERIFY(!log.contains("Input protection summary"));
        rig.input.destroy();
        QCOMPARE(log.countExact(summary(0, 0, 0, 1, 0), "logger", spdlog::level::warn), 1);
    }

    // Twenty warnings in a burst: one line; the summary, one summary delay
    // after the first, reports the other nineteen, then the counters start
    // again from zero.
    void warningsAreLimitedAndSummarised()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startTcp(log));
        QByteArray twenty;
        for (int i = 0; i < 20; ++i)
            twenty += "bad" + QByteArray(1, DC4);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        rig.send(twenty);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(summary(0, 0, 0, 19, 0), "logger", spdlog::level::warn), 15000);
        rig.input.barrier(); // the journal gets its copy just after the program log
        QVERIFY2(sinceFirst.elapsed() >= InConnection::summaryDelay() - 10,
                 qPrintable(QString::number(sinceFirst.elapsed())));
        QCOMPARE(log.countExact(summary(0, 0, 0, 19, 0), Log::journalName, spdlog::level::warn), 1);
        QCOMPARE(log.countExact(prefix() + " invalid Surgard message length", "logger", spdlog::level::warn),
                 1);
        QCOMPARE(log.countExact(prefix() + " invalid Surgard message length", Log::journalName,
                                spdlog::level::warn),
                 1);
        // The warning window has run out: the next warning is written.
        Clock::advanceSteady(InConnection::warnIntervalMs);
        rig.send("bad" + QByteArray(1, DC4));
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(prefix() + " invalid Surgard message length", "logger"), 2,
                                  longWait);
        rig.input.destroy();
        // Nothing was held back since the summary: no second summary.
        QCOMPARE(log.count("Input protection summary"), 2);
    }

    // Fifteen chunks within a second: ten dumps; the summary, at info since
    // only dumps were held back, reports five.
    void dumpsAreLimitedAndSummarised()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        for (int i = 0; i < 15; ++i)
            rig.send(surgard(QByteArray::number(1000 + i)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 15, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(summary(0, 0, 0, 0, 5), "logger", spdlog::level::info), 15000);
        rig.input.barrier(); // the journal gets its copy just after the program log
        QCOMPARE(log.countExact(summary(0, 0, 0, 0, 5), Log::journalName, spdlog::level::info), 1);
        QCOMPARE(log.count(prefix() + " Received: 21 bytes; data=", "logger", spdlog::level::trace), 10);
        QCOMPARE(log.count(prefix() + " Received: 21 bytes; data=", Log::journalName, spdlog::level::trace),
                 10);
        QCOMPARE(log.count("", {}, spdlog::level::warn), 0);
    }

    void dumpFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("escapes") << QByteArray("A\t\n\r\"\\\x01\x7f\xff~ ", 11)
                                 << QStringLiteral(
                                        "Received: 11 bytes; data=\"A\\t\\n\\r\\\"\\\\\\x01\\x7f\\xff~ \"; "
                                        "hex=41 09 0a 0d 22 5c 01 7f ff 7e 20");
        QTest::newRow("300 bytes") << QByteArray(300, 'a')
                                   << QStringLiteral(
                                          "Received (first 256 of 300 bytes): 256 bytes; data=\"%1\"; hex=%2")
                                          .arg(QString(256, 'a'),
                                               QString::fromLatin1(QByteArray(256, 'a').toHex(' ')));
        QTest::newRow("256 bytes") << QByteArray(256, 'b')
                                   << QStringLiteral("Received: 256 bytes; data=\"%1\"; hex=%2")
                                          .arg(QString(256, 'b'),
                                               QString::fromLatin1(QByteArray(256, 'b').toHex(' ')));
    }
    void dumpFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        rig.send(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(log.countExact(prefix() + " " + line, "logger", spdlog::level::trace), 1,
                                  longWait);
        rig.input.barrier(); // the journal gets its copy just after the program log
        QCOMPARE(log.countExact(prefix() + " " + line, Log::journalName, spdlog::level::trace), 1);
    }

    void receiptsAreDumpedAsSending()
    {
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        rig.send(surgard("1234"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 1, longWait);
        QVERIFY(rig.input.answer(rig.input.events.at(0).eventId, true));
        QTRY_COMPARE_WITH_TIMEOUT(rig.udp->datagrams().size(), 1, longWait);
        QCOMPARE(log.countExact(prefix() + " Sending: 1 bytes; data=\"\\x06\"; hex=06", "logger",
                                spdlog::level::trace),
                 1);
    }

    // Dumps cost nothing and count nothing unless a log is at trace; each log
    // gets them only when it is at trace itself.
    void dumpsFollowTheLogLevels_data()
    {
        QTest::addColumn<bool>("programTrace");
        QTest::addColumn<bool>("journalTrace");
        QTest::newRow("neither") << false << false;
        QTest::newRow("program only") << true << false;
        QTest::newRow("journal only") << false << true;
    }
    void dumpsFollowTheLogLevels()
    {
        QFETCH(bool, programTrace);
        QFETCH(bool, journalTrace);
        LogCapture log;
        Rig rig;
        QVERIFY(rig.startUdp(log));
        spdlog::default_logger()->set_level(programTrace ? spdlog::level::trace : spdlog::level::debug);
        spdlog::get(Log::journalName)->set_level(journalTrace ? spdlog::level::trace : spdlog::level::debug);
        for (int i = 0; i < 15; ++i)
            rig.send(surgard(QByteArray::number(1000 + i)));
        QTRY_COMPARE_WITH_TIMEOUT(rig.input.events.size(), 15, longWait);
        QCOMPARE(log.count(prefix() + " Received:", "logger"), programTrace ? 10 : 0);
        QCOMPARE(log.count(prefix() + " Received:", Log::journalName), journalTrace ? 10 : 0);
        rig.input.destroy();
        // The summary comes at destruction; with no log at trace nothing was
        // held back, so there is none.
        QCOMPARE(log.count("Input protection summary"), (programTrace || journalTrace) ? 2 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_InputProtection)
#include "tst_InputProtection.moc"
