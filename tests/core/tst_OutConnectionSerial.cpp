/*
 * Checks how a Surgard or DC-09 output reports delivery when its serial port is a pseudo-terminal.
 * The test drives the output through OutputRunner and reads each event's result from a
 * DeliveryLedger. It writes the station's answers into the pty's other end and reads back exactly
 * the bytes the output sent. Each slot follows the same order: set up, start, send, answer, check
 * the ledger, then tear down and verify the ledger.
 */
#include "core/OutConnection.h"
#include "core/RelayerTypes.h"
#include "protocol/Protocol_DC_09.h"
#include "support/DeliveryLedger.h"
#include "support/LogCapture.h"
#include "support/OutputRunner.h"
#include "support/PtyPair.h"

#include <QtTest>

namespace {
// Milliseconds, as the QTRY_*_WITH_TIMEOUT macros take it: each wait below may last up to 10 s.
constexpr int wait = 10000;
}

// COM-port outputs against a pseudo-terminal standing in for the station's receiver.
class tst_OutConnectionSerial : public QObject
{
    Q_OBJECT
private slots:
    // There is no negative receipt on a COM port: any answer to an outstanding attempt is positive.
    void anyBytesConfirmASurgardEvent()
    {
        LogCapture log;
        DeliveryLedger ledger;
        PtyPair pty;
        QVERIFY(pty.isValid());
        OutputRunner runner(ledger);
        OutputSettings s = serialOutput(pty.slavePath());
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1111");
        const quint64 b = runner.send("2222");
        const QByteArray first = QByteArray("5011 181111113001015") + char(0x14);
        // Only the first frame arrives, though two events were queued: the second is held back
        // while the first still waits for an answer.
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), first, wait);
        // Nothing is recorded for the first event until the port answers.
        QVERIFY(!ledger.has(a));
        // 0x15 is NAK in ASCII, yet on this port it still confirms the event.
        QVERIFY(pty.write("\x15"));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        const QByteArray second = QByteArray("5011 182222113001015") + char(0x14);
        // The second frame goes out only after the first event has been answered, so the port now
        // holds both frames in order.
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), first + second, wait);
        // Bytes that mean nothing in the protocol confirm the second event all the same.
        QVERIFY(pty.write("garbage"));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(b), wait);
        QCOMPARE(ledger.result(b), std::optional<bool>(true));
        // Traffic lines show what went out, escaped and in hex.
        QVERIFY(log.contains(
            "Relayer 0. Outgoing connection 0 (Station). Sending: 21 bytes; "
            "data=\"5011 181111113001015\\x14\"; hex=35 30 31 31 20 31 38 31 31 31 31 31 31 33 30 "
            "30 31 30 31 35 14",
            "logger", spdlog::level::trace));
        // Received traffic is logged to the journal logger, while sent traffic above is logged to
        // "logger".
        QVERIFY(log.contains(
            "Relayer 0. Outgoing connection 0 (Station). Received: 1 bytes; data=\"\\x15\"; hex=15",
            Log::journalName, spdlog::level::trace));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void dc09ReceiptOverSerial()
    {
        LogCapture log;
        DeliveryLedger ledger;
        PtyPair pty;
        QVERIFY(pty.isValid());
        OutputRunner runner(ledger);
        OutputSettings s = serialOutput(pty.slavePath(), ProtocolType::Dc09);
        s.repeatTimeout = 30;
        runner.setUp(s);
        runner.start();
        const quint64 a = runner.send("1111");
        // A DC-09 frame ends in a carriage return, so this waits for one whole frame.
        QTRY_VERIFY_WITH_TIMEOUT(pty.received().endsWith('\r'), wait);
        QVERIFY(pty.received().contains("\"ADM-CID\"0001L0#1111["));
        // Bytes that are no receipt do not count on a DC-09 COM port.
        QVERIFY(pty.write("\x06"));
        // The receipt repeats the sequence number, line and account of the event sent, wrapped by
        // the protocol's own framing.
        QVERIFY(pty.write(Protocol_DC_09::frame("\"ACK\"0001L0#1111[]")));
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(a), wait);
        QCOMPARE(ledger.result(a), std::optional<bool>(true));
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }

    void withoutConfirmationAcceptedMeansDelivered()
    {
        LogCapture log;
        DeliveryLedger ledger;
        PtyPair pty;
        QVERIFY(pty.isValid());
        OutputRunner runner(ledger);
        OutputSettings s = serialOutput(pty.slavePath());
        // With confirmation off, the output sends events one after another without waiting for any
        // answer.
        s.confirmation = false;
        runner.setUp(s);
        runner.start();
        QList<quint64> ids;
        for (const char *account : {"1111", "2222", "3333"})
            ids << runner.send(account);
        // The earlier events must also have results by the time the last one does, or the
        // comparisons below fail.
        QTRY_VERIFY_WITH_TIMEOUT(ledger.has(ids.last()), wait);
        for (quint64 id : ids)
            QCOMPARE(ledger.result(id), std::optional<bool>(true));
        // Counting the 0x14 terminators counts the frames, so each of the three events went out
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(pty.received().count(char(0x14)), 3, wait);
        runner.tearDown();
        LEDGER_VERIFY(ledger);
    }
};

QTEST_GUILESS_MAIN(tst_OutConnectionSerial)
#include "tst_OutConnectionSerial.moc"
