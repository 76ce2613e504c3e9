#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A pseudo-terminal pair standing in for a COM port and the device on its
// cable: the code under test opens slavePath() like a serial port; the test
// reads and writes the master side. Both sides are in raw mode, so bytes pass
// unchanged (no echo, no line editing, no CR/LF mapping).
//
//   PtyPair pty;
//   QVERIFY(pty.isValid());
//   serial.setPortName(pty.slavePath());
//   pty.write("5011 181234E13001015\x14");
//   QTRY_COMPARE_WITH_TIMEOUT(pty.received(), QByteArray("\x06"), 5000);
//
// The pair keeps its own descriptor of the slave open, so the master side
// stays usable while the code under test closes and reopens the port.
// closeMaster() pulls the cable: the slave side then sees a hang-up.
// Lives in the thread that created it.
class PtyPair : public QObject
{
    Q_OBJECT
public:
    explicit PtyPair(QObject *parent = nullptr);
    ~PtyPair() override;

    bool isValid() const { return masterFd >= 0; }
    QString slavePath() const { return path; }

    // Writes all of `data` to the master side; false on error.
    bool write(const QByteArray &data);
    // Everything read from the master side so far (what the code under test
    // wrote to the port). Reading happens in the event loop.
    QByteArray received() const { return bytes; }
    QByteArray takeReceived();
    // Discards what the slave side has not read yet.
    void flushSlaveInput();

    void closeMaster();

    // Line settings the code under test gave the port (the terminal keeps
    // them). Only speed and stop bits: a Linux pseudo-terminal always forces
    // 8 data bits and no parity. baudRate is 0 for a non-standard speed.
    struct LineSettings
    {
        qint32 baudRate = 0;
        int stopBits = 1;
    };
    LineSettings lineSettings() const;

signals:
    void dataReceived(QByteArray data);

private:
    void readMaster();

    int masterFd = -1;
    int slaveFd = -1;
    QString path;
    QSocketNotifier *notifier = nullptr;
    QByteArray bytes;
};
