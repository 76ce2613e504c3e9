/*
 * Drives SerialConnection against a pseudo-terminal pair through opening, reading, writing, line
 * settings, closing, failing to open, a port already held, a hang-up, automatic reopening and
 * construction logging. Most tests build the port with makePort's 9600 8N1 settings, attach
 * QSignalSpy objects before acting, and then compare signal counts, error texts and LogCapture
 * entries. Bytes the transport writes are read back from the pty's other side. Checks that depend
 * on the event loop use QTRY with a 5 s ceiling, and quiet periods stand in where there is nothing
 * to wait for.
 */
#include "support/LogCapture.h"
#include "support/PtyPair.h"
#include "support/SignalTexts.h"
#include "transport/SerialConnection.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {
// Returns an unopened connection on the given path with 9600 baud, 8 data bits, no parity and one
// stop bit; callers still have to call connectToDevice.
std::unique_ptr<SerialConnection> makePort(const QString &name)
{
    auto t = std::make_unique<SerialConnection>();
    t->setPortName(name);
    t->setBaudRate(9600);
    t->setDataBits(QSerialPort::Data8);
    t->setParity(QSerialPort::NoParity);
    t->setStopBits(QSerialPort::OneStop);
    return t;
}

} // namespace

// Every slot builds its own pty and port. Only the reopen interval is process-wide, and
// portThatComesBackIsOpenedAgain restores it right after building its port.
class tst_SerialConnection : public QObject
{
    Q_OBJECT
private slots:
    void opensReceivesAndWrites()
    {
        LogCapture log;
        PtyPair pty;
        QVERIFY(pty.isValid());
        auto port = makePort(pty.slavePath());
        QSignalSpy connectedSpy(port.get(), &Connection::connected);
        QSignalSpy queued(port.get(), &Connection::dataQueued);
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        QByteArray got; // chunks as they come
        // Reads may arrive split across several dataReceived emissions, so the chunks are
        // concatenated and only the whole is compared.
        connect(port.get(), &Connection::dataReceived, [&](const QByteArray &d) { got += d; });

        // Bytes from before the port was opened are not delivered.
        QVERIFY(pty.write("stale"));
        // Opening is synchronous: connected is counted right after the call, without an event loop
        // turn.
        port->connectToDevice();
        QCOMPARE(connectedSpy.count(), 1);
        QVERIFY(port->isConnected());

        QVERIFY(pty.write("5011 181234E13001015\x14"));
        // The comparison is exact, so any "stale" bytes left over from before the open would make
        // the result longer and fail it.
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("5011 181234E13001015\x14"), 5000);

        // Invoking by name proves writeData is reachable through the meta-object. In the same
        // thread the call is direct, so dataQueued is already counted on the next line.
        QVERIFY(QMetaObject::invokeMethod(port.get(), "writeData", Q_ARG(QByteArray, "\x06")));
        QCOMPARE(queued.count(), 1);
        // The serial trace carries the raw bytes after the prefix, not a hex form.
        QCOMPARE(log.countExact("WriteData serial: \x06", "logger", spdlog::level::trace), 1);
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), QByteArray("\x06"), 5000);
        QVERIFY(errors.isEmpty());
    }

    // Each row's expected text is "<baud> <stop bits>", formatted the same way as at the QTEST
    // below.
    void lineSettingsReachThePort_data()
    {
        QTest::addColumn<qint32>("baudRate");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("expected");
        // A pseudo-terminal keeps speed and stop bits only; data bits and
        // parity are set but cannot be read back here.
        QTest::newRow("9600 8N1") << 9600 << 8 << int(QSerialPort::NoParity) << 1 << "9600 1";
        // 7 data bits with even parity and two stop bits; only the speed and the 2 can be checked.
        QTest::newRow("19200 7E2") << 19200 << 7 << int(QSerialPort::EvenParity) << 2 << "19200 2";
        QTest::newRow("115200 8O1") << 115200 << 8 << int(QSerialPort::OddParity) << 1 << "115200 1";
    }
    void lineSettingsReachThePort()
    {
        QFETCH(qint32, baudRate);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        PtyPair pty;
        SerialConnection port;
        port.setPortName(pty.slavePath());
        port.setBaudRate(baudRate);
        // The ints are cast back to the QSerialPort enums, whose DataBits and StopBits values
        // equal the counts (Data7 is 7, TwoStop is 2).
        port.setDataBits(QSerialPort::DataBits(dataBits));
        port.setParity(QSerialPort::Parity(parity));
        port.setStopBits(QSerialPort::StopBits(stopBits));
        port.connectToDevice();
        QVERIFY(port.isConnected());
        // Reads the settings back from the pty after the port applied them on open.
        const auto line = pty.lineSettings();
        QTEST(QStringLiteral("%1 %2").arg(line.baudRate).arg(line.stopBits), "expected");
    }

    void closingAndOpeningAgain()
    {
        PtyPair pty;
        auto port = makePort(pty.slavePath());
        QSignalSpy connectedSpy(port.get(), &Connection::connected);
        QSignalSpy disconnectedSpy(port.get(), &Connection::disconnected);
        port->connectToDevice();
        QVERIFY(port->isConnected());
        // Closing is synchronous: disconnected is counted at once and isConnected turns false.
        port->disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 1);
        QVERIFY(!port->isConnected());

        // Closed: nothing is written and nothing is signalled.
        QSignalSpy queued(port.get(), &Connection::dataQueued);
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        // A write to a closed port is dropped without dataQueued or errorOccurred.
        port->writeData("dropped");
        QCOMPARE(queued.count(), 0);
        QCOMPARE(errors.count(), 0);

        // The port was released: it opens again and carries data.
        port->connectToDevice();
        // A second connected shows that the reopen succeeded. A port still held would fail with
        // the lock error seen in portInUseIsReported.
        QCOMPARE(connectedSpy.count(), 2);
        port->writeData("again");
        QTRY_COMPARE_WITH_TIMEOUT(pty.received(), QByteArray("again"), 5000);
        QCOMPARE(errors.count(), 0);
    }

    // disconnectFromDevice on a port that was never opened still emits disconnected once and
    // reports no error.
    void neverOpenedPortStaysSilentButSignalsDisconnect()
    {
        PtyPair pty;
        auto port = makePort(pty.slavePath());
        QSignalSpy queued(port.get(), &Connection::dataQueued);
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        QSignalSpy disconnectedSpy(port.get(), &Connection::disconnected);
        port->writeData("dropped");
        QCOMPARE(queued.count(), 0);
        QCOMPARE(errors.count(), 0);
        port->disconnectFromDevice();
        QCOMPARE(disconnectedSpy.count(), 1);
        QCOMPARE(errors.count(), 0);
        // Gives any queued write a turn to reach the pty before checking that nothing arrived.
        QCoreApplication::processEvents();
        QCOMPARE(pty.received(), QByteArray());
    }

    void portThatDoesNotExist()
    {
        LogCapture log;
        QTemporaryDir dir;
        // The path sits in a fresh temporary directory, so no device exists there.
        auto port = makePort(dir.path() + "/ttyNothing");
        QSignalSpy connectedSpy(port.get(), &Connection::connected);
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        port->connectToDevice();
        QCOMPARE(connectedSpy.count(), 0);
        QVERIFY(!port->isConnected());
        QCOMPARE(errors.count(), 1);
        // The first argument of the first emission is the error text, which carries the operating
        // system's message.
        const QString text = errors.at(0).at(0).toString();
        QVERIFY2(text.contains("No such file or directory"), qPrintable(text));
        // The same text is logged once at error level behind the "QSerial port error: " prefix.
        QCOMPARE(log.countExact("QSerial port error: " + text, "logger", spdlog::level::err), 1);
    }

    void portInUseIsReported()
    {
        PtyPair pty;
        auto first = makePort(pty.slavePath());
        first->connectToDevice();
        QVERIFY(first->isConnected());
        // A second port on the same path while the first holds it. Opening fails on the lock, and
        // the first port stays open.
        auto second = makePort(pty.slavePath());
        QSignalSpy connectedSpy(second.get(), &Connection::connected);
        QSignalSpy errors(second.get(), &Connection::errorOccurred);
        second->connectToDevice();
        QCOMPARE(connectedSpy.count(), 0);
        QCOMPARE(texts(errors), QStringList{"Permission error while locking the device"});
        QVERIFY(first->isConnected());
    }

    // The cable is pulled: the tty hangs up and every read fails from then on.
    void deviceGoneIsReportedOnceAndClosesThePort()
    {
        LogCapture log;
        PtyPair pty;
        auto port = makePort(pty.slavePath());
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        QSignalSpy disconnectedSpy(port.get(), &Connection::disconnected);
        port->connectToDevice();
        QVERIFY(port->isConnected());
        pty.closeMaster();
        // The hang-up is noticed asynchronously, so the test waits for disconnected rather than
        // checking at once.
        QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.count(), 1, 5000);
        QVERIFY(!port->isConnected());
        // Reads keep failing after the hang-up, yet only one error is emitted and logged.
        QCOMPARE(errors.count(), 1);
        const QString text = errors.at(0).at(0).toString();
        QVERIFY(!text.isEmpty());
        QCOMPARE(log.countExact("QSerial port error: " + text, "logger", spdlog::level::err), 1);
        // Nothing more once the port is closed. A late error would come from
        // a notifier of the closed port within the next turns of the event
        // loop; there is no signal to wait for instead, so a short quiet
        // period stands for it.
        QTest::qWait(100);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(log.count("QSerial port error"), 1);
    }

    // A port that is missing at start, appears, goes and comes back: it is
    // opened each time it appears; each loss is reported once (not every
    // retry), and the journal says each time it is open again.
    void portThatComesBackIsOpenedAgain()
    {
        // The interval is set before makePort and restored right after it. The journal text below
        // still says 0.1 s, so this port keeps 100 ms while later ports get the default.
        SerialConnection::setReopenInterval(100);
        LogCapture log;
        QTemporaryDir dir;
        // Nothing exists at this path until a link to a pty is created further down.
        const QString path = dir.path() + "/ttyPanel"; // a link to whichever pty stands for the port
        auto port = makePort(path);
        SerialConnection::setReopenInterval(SerialConnection::reopenIntervalMs);
        QSignalSpy connectedSpy(port.get(), &Connection::connected);
        QSignalSpy disconnectedSpy(port.get(), &Connection::disconnected);
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        const QString back = "Serial port " + path + " is open again";

        // The first open fails: one error, plus a warning in the journal with the retry interval
        // in seconds (100 ms reads "0.1 s").
        port->connectToDevice();
        QVERIFY(!port->isConnected());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(log.countExact("Serial port " + path + " cannot be opened; trying again every 0.1 s",
                                Log::journalName, spdlog::level::warn),
                 1);
        auto pty = std::make_unique<PtyPair>();
        // Creating the link makes the path openable, and the next retry picks it up.
        QVERIFY(QFile::link(pty->slavePath(), path));
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 1, 5000);
        QCOMPARE(log.countExact(back, Log::journalName, spdlog::level::info), 1);
        port->writeData("first");
        QTRY_COMPARE_WITH_TIMEOUT(pty->received(), QByteArray("first"), 5000);

        // Destroying the pty pair stands for unplugging. The loss is noticed asynchronously.
        pty.reset(); // unplugged
        QTRY_COMPARE_WITH_TIMEOUT(disconnectedSpy.count(), 1, 5000);
        QVERIFY(!port->isConnected());
        // The stale link is replaced by one pointing to a new pty.
        QVERIFY(QFile::remove(path));
        auto replugged = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(replugged->slavePath(), path));
        QTRY_COMPARE_WITH_TIMEOUT(connectedSpy.count(), 2, 5000);
        // Two errors in all, the first failed open and the loss, so failed retries in between add
        // none.
        QCOMPARE(errors.count(), 2);
        QCOMPARE(log.countExact(back, Log::journalName, spdlog::level::info), 2);
        port->writeData("second");
        QTRY_COMPARE_WITH_TIMEOUT(replugged->received(), QByteArray("second"), 5000);

        // Stopped by its owner, it stays closed.
        port->disconnectFromDevice();
        replugged.reset();
        QCOMPARE(disconnectedSpy.count(), 2);
        QCOMPARE(connectedSpy.count(), 2);
    }

    void lifeIsLoggedWithTheThread()
    {
        LogCapture log;
        // The thread id is logged as an unsigned integer, so it is formatted the same way here.
        const QString thread = QString::number(quintptr(QThread::currentThreadId()));
        auto port = std::make_unique<SerialConnection>();
        QCOMPARE(log.countExact("SerialConnection thread: " + thread, "logger", spdlog::level::trace), 1);
        QSignalSpy disconnectedSpy(port.get(), &Connection::disconnected);
        QSignalSpy errors(port.get(), &Connection::errorOccurred);
        // Destroying a port that was never opened emits disconnected once, with no error, and logs
        // the destructor trace.
        port.reset();
        QCOMPARE(disconnectedSpy.count(), 1);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(log.countExact("~SerialConnection thread: " + thread, "logger", spdlog::level::trace), 1);
    }
};

// Builds a QCoreApplication, so the tests need no GUI.
QTEST_GUILESS_MAIN(tst_SerialConnection)
#include "tst_SerialConnection.moc"
