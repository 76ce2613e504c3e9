#pragma once

#include "core/GeneralData.h"
#include "protocol/ProtocolSettings.h"

#include <QByteArray>
#include <QObject>
#include <functional>

// Base of the alarm-message codecs. A codec is pure: framed bytes in, records
// and bytes out through signals; it never touches a transport or a timer.
// Lives in, and is called only from, its owning connection's thread.
class Protocol : public QObject
{
    Q_OBJECT
public:
    using ProtocolSettings = ::ProtocolSettings;
    using LogHandler = std::function<void(const char *)>;

    explicit Protocol(QObject *parent = nullptr);

    // Build the outgoing message from the current record; emits nothing when it cannot be sent.
    virtual void fromProtocolData() = 0;
    virtual void sendAck() = 0;
    virtual void sendNak() = 0;
    virtual void getGeneralData() = 0;

    void setDecToHex(bool on) { decToHex = on; }
    bool isDecToHex() const { return decToHex; }
    void setLogHandler(LogHandler handler) { logHandler = std::move(handler); }

    // Decimal account to upper-case hexadecimal of the same width, when enabled
    // and possible; otherwise the account unchanged (with a diagnostic).
    QByteArray decToHexAccount(const QByteArray &account);

    // Diagnostic routing: to the handler when one is installed, otherwise to
    // the program log and the journal at level warn.
    void logMessage(const char *text);

public slots:
    // Parse one complete framed message into the current record.
    virtual void toProtocolData(QByteArray array) = 0;

signals:
    void receiptResponseSignal(QByteArray data);
    void fromProtocolDataSignal(QByteArray data);
    void getGeneralDataSignal(GeneralData data);
    // A supervision message (DC-09 link test, Surgard receiver heartbeat):
    // it wants a receipt but is no event. The current record answers it.
    void linkTestSignal();

private:
    LogHandler logHandler;
    bool decToHex = false;
};
