#pragma once

// What the input tests share: an input running in its own thread with the
// test as its output, devices on 127.0.0.1, and message builders.

#include "core/Clock.h"
#include "core/InConnection.h"
#include "core/MetaTypes.h"
#include "core/RelayerTypes.h"
#include "support/AlarmMessages.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"
#include "support/LongWait.h"
#include "support/PtyPair.h"
#include "support/RecordBuilder.h"
#include "support/ThreadedObject.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>
#include <memory>

namespace InputTestKit {

constexpr int relayerNumber = 7;
using ::longWait;
using namespace AlarmMessages;

inline InputSettings tcpSettings(quint16 port, int protocol, const QString &name = QStringLiteral("Panel"))
{
    const QString loopback = QStringLiteral("127.0.0.1");
    return RecordBuilder::inputSettings(name, RecordBuilder::tcp(loopback, port, loopback),
                                        RecordBuilder::protocol(protocol));
}

inline InputSettings udpSettings(quint16 port, int protocol, const QString &name = QStringLiteral("Panel"))
{
    return RecordBuilder::inputSettings(name, RecordBuilder::udp(QStringLiteral("127.0.0.1"), port),
                                        RecordBuilder::protocol(protocol));
}

inline InputSettings serialSettings(const QString &portName, int protocol,
                                    const QString &name = QStringLiteral("Panel"))
{
    return RecordBuilder::inputSettings(name, RecordBuilder::com(portName),
                                        RecordBuilder::protocol(protocol));
}

// One input in its own thread; the test is its output: events arrive in
// `events` (queued into the test thread) and results go back by name.
class Input
{
public:
    explicit Input(int relayer = relayerNumber) : object(relayer)
    {
        registerRelayerMetaTypes();
        QObject::connect(object.get(), &InConnection::getGeneralDataSignal, &context,
                         [this](const GeneralData &data) { events << data; });
    }

    bool setUp(const InputSettings &settings)
    {
        return object.invoke("setConnectionAndProtocol", Q_ARG(InConnection::InputSettings, settings));
    }
    bool start() { return object.invoke("connectToDevice"); }
    bool stopDevice() { return object.invoke("disconnectFromDevice"); }
    bool answer(quint64 eventId, bool delivered)
    {
        return object.invoke("deliveryResultSlot", Q_ARG(qulonglong, eventId), Q_ARG(bool, delivered));
    }
    // Everything queued to the input so far has been handled, and the
    // events it emitted meanwhile have reached `events`.
    void barrier()
    {
        object.runAndWait([](InConnection *) {});
        QCoreApplication::sendPostedEvents();
    }
    // Joins the thread: the destructor (and its summary) has run on return.
    void destroy() { object.stop(); }

    QList<GeneralData> events;
    ThreadedObject<InConnection> object;

private:
    QObject context;
};

inline QString prefix(const char *label = "0 (Panel)")
{
    return QStringLiteral("Relayer %1. Incoming connection %2.").arg(relayerNumber).arg(QLatin1String(label));
}

// The input protection summary line with its counts.
inline QString summary(quint64 chunks, quint64 bytes, quint64 messages, quint64 warnings, quint64 dumps)
{
    return prefix() +
           QStringLiteral(" Input protection summary: discarded %1 data chunks (%2 bytes) and %3 complete "
                          "messages; suppressed %4 warnings and %5 data dumps")
               .arg(chunks)
               .arg(bytes)
               .arg(messages)
               .arg(warnings)
               .arg(dumps);
}

// Ends the input's current admission window at once: every chunk handled so
// far was judged in the old one (see Input::barrier).
inline void passWindow()
{
    Clock::advanceSteady(InConnection::rateWindowMs);
}

} // namespace InputTestKit
