#include "core/Relayer.h"

#include "core/Log.h"
#include "core/MetaTypes.h"

#include <QDebug>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

namespace {
std::atomic<int> relayerCount{0};

QString threadIdText()
{
    return QString::number(quintptr(QThread::currentThreadId()));
}

// Quits `thread` from inside its own event loop, after everything already
// posted to `object` there (delivery results above all) has been handled.
void quitAfterPending(QObject *object, QThread *thread)
{
    QMetaObject::invokeMethod(
        object, [thread] { thread->quit(); }, Qt::QueuedConnection);
}
} // namespace

Relayer::Relayer(QObject *parent) : QObject(parent), number(relayerCount.fetch_add(1))
{
    registerRelayerMetaTypes();
    const QString line = QStringLiteral("Relayer() id:%1 thread:%2").arg(number).arg(threadIdText());
    Log::write(Log::Program, spdlog::level::trace, line);
    qDebug().noquote() << line;
}

Relayer::~Relayer()
{
    const QString line = QStringLiteral("~Relayer() id:%1 thread:%2").arg(number).arg(threadIdText());
    Log::write(Log::Program, spdlog::level::trace, line);
    qDebug().noquote() << line;
    relayerCount.fetch_sub(1);

    // Outputs go first: destroying one reports its queued events as not
    // delivered, and the inputs are still running to pass the negative
    // receipts on to their devices before they close.
    for (QThread *t : qAsConst(outThreads)) {
        t->quit();
        t->wait();
    }
    for (auto it = inThreads.cbegin(); it != inThreads.cend(); ++it) {
        if (InConnection *input = inputs.value(it.key()))
            quitAfterPending(input, it.value());
        else
            it.value()->quit();
    }
    for (QThread *t : qAsConst(inThreads))
        t->wait();
    qDeleteAll(outThreads);
    qDeleteAll(inThreads);
}

int Relayer::liveCount()
{
    return relayerCount.load();
}

void Relayer::wire(InConnection *input, OutConnection *output)
{
    connect(input, &InConnection::getGeneralDataSignal, output, &OutConnection::setGeneralDataSignal,
            Qt::QueuedConnection);
    connect(output, &OutConnection::deliveryResultSignal, input, &InConnection::deliveryResultSlot,
            Qt::QueuedConnection);
    connect(output, &OutConnection::outputReadySignal, input, &InConnection::outputReadySlot,
            Qt::QueuedConnection);
    // The output reports changes only: a newly wired input asks for the present state.
    QMetaObject::invokeMethod(
        output, [output] { output->announceOutputReady(); }, Qt::QueuedConnection);
}

void Relayer::addIncomingConnection(int id, InConnection::InputSettings inComSettings)
{
    qDebug() << "add" << inputs.keys();
    if (inputs.contains(id)) {
        const QString line = QStringLiteral("addIncomingConnection: id = %1 is  occupied").arg(id);
        Log::write(Log::Program, spdlog::level::err, line);
        qDebug().noquote() << line;
        return;
    }
    auto *thread = new QThread;
    auto *input = new InConnection(number);
    input->moveToThread(thread);
    inputs.insert(id, input);
    inThreads.insert(id, thread);
    // The input is deleted as its thread finishes; the thread object is
    // deleted here once joined.
    connect(thread, &QThread::finished, input, &QObject::deleteLater);

    // Without an output nobody would ever answer: refuse at once so the
    // device can use its backup path.
    QPointer<InConnection> guard(input);
    connect(input, &InConnection::getGeneralDataSignal, this, [this, guard](GeneralData data) {
        if (guard && outputs.isEmpty())
            QMetaObject::invokeMethod(guard, "deliveryResultSlot", Qt::QueuedConnection,
                                      Q_ARG(qulonglong, data.eventId), Q_ARG(bool, false));
    });
    for (OutConnection *output : qAsConst(outputs))
        wire(input, output);

    thread->start();
    QMetaObject::invokeMethod(input, "setConnectionAndProtocol", Qt::QueuedConnection,
                              Q_ARG(InConnection::InputSettings, inComSettings));
}

void Relayer::addOutgoingConnection(int id, OutConnection::OutputSettings outComSettings)
{
    if (outputs.contains(id)) {
        const QString line = QStringLiteral("addOutgoingConnection: id = %1 is  occupied").arg(id);
        Log::write(Log::Program, spdlog::level::err, line);
        qDebug().noquote() << line;
        return;
    }
    auto *thread = new QThread;
    auto *output = new OutConnection(number, id);
    output->moveToThread(thread);
    connect(thread, &QThread::finished, output, &QObject::deleteLater);
    thread->start();
    QMetaObject::invokeMethod(output, "setConnectionAndProtocol", Qt::QueuedConnection,
                              Q_ARG(OutConnection::OutputSettings, outComSettings));
    outThreads.insert(id, thread);
    outputs.insert(id, output);
    for (InConnection *input : qAsConst(inputs))
        wire(input, output);
}

void Relayer::editOutgoingConnection(int id, OutConnection::OutputSettings outComSettings)
{
    delOutgoingConnection(id);
    addOutgoingConnection(id, outComSettings);
    qDebug() << "Output" << id << "has modified";
}

void Relayer::loadReplacingEvents(QJsonArray array, int id)
{
    if (OutConnection *output = outputs.value(id))
        QMetaObject::invokeMethod(output, "loadReplacingEvents", Qt::QueuedConnection,
                                  Q_ARG(QJsonArray, array));
}

void Relayer::clearReplacingEvents(int id)
{
    OutConnection *output = outputs.value(id);
    if (!output) {
        Log::write(Log::Program, spdlog::level::err, "Relayer::clearReplacingEvents: id = {} is absent", id);
        return;
    }
    QMetaObject::invokeMethod(output, "clearReplacingEvents", Qt::QueuedConnection);
}

bool Relayer::containsInId(int id)
{
    return inputs.contains(id);
}

bool Relayer::containsOutId(int id)
{
    return outputs.contains(id);
}

void Relayer::delIncomingConnection(int numb)
{
    if (!inputs.contains(numb)) {
        Log::write(Log::Program, spdlog::level::warn, "Relayer::delIncomingConnection: id = {} is absent",
                   numb);
        return;
    }
    InConnection *input = inputs.value(numb);
    QThread *thread = inThreads.value(numb);
    if (input && thread) {
        disconnect(input, nullptr, nullptr, nullptr);
        thread->quit();
        thread->wait();
    }
    delete thread;
    inThreads.remove(numb);
    inputs.remove(numb);
    qDebug() << "end del in. connect" << inputs.keys();
}

void Relayer::delOutgoingConnection(int numb)
{
    if (!outputs.contains(numb)) {
        Log::write(Log::Program, spdlog::level::err, "Relayer::delOutgoingConnection: id = {} is absent",
                   numb);
        return;
    }
    OutConnection *output = outputs.value(numb);
    QThread *thread = outThreads.value(numb);
    if (output && thread) {
        // The results the output reports while it is destroyed must still
        // reach the inputs, so only its incoming wiring is cut here.
        for (InConnection *input : qAsConst(inputs))
            disconnect(input, &InConnection::getGeneralDataSignal, output,
                       &OutConnection::setGeneralDataSignal);
        thread->quit();
        thread->wait();
    }
    delete thread;
    outThreads.remove(numb);
    outputs.remove(numb);
    qDebug() << "end del out. connect" << outputs.keys();
}

void Relayer::connectIncomingConnection(int inConnectionId)
{
    InConnection *input = inputs.value(inConnectionId);
    if (!input) {
        Log::write(Log::Program, spdlog::level::err, "Relayer::connectIncomingConnection: id = {} is absent",
                   inConnectionId);
        return;
    }
    QMetaObject::invokeMethod(input, "connectToDevice", Qt::QueuedConnection);
}

void Relayer::connectConncetions()
{
    // A stop still waiting for its outputs is completed first, so a quick
    // stop-start cannot end with the inputs stopped after they were started.
    if (inputsStopPending)
        stopInputs();
    for (OutConnection *output : qAsConst(outputs))
        QMetaObject::invokeMethod(output, "connectToDevice", Qt::QueuedConnection);
    for (InConnection *input : qAsConst(inputs))
        QMetaObject::invokeMethod(input, "connectToDevice", Qt::QueuedConnection);
}

void Relayer::disconnectConnections()
{
    for (OutConnection *output : qAsConst(outputs))
        QMetaObject::invokeMethod(output, "disconnectFromDevice", Qt::QueuedConnection);
    if (outputs.isEmpty()) {
        stopInputs();
        return;
    }
    // Stopping an output reports its queued events as not delivered. The
    // inputs stop only after every output has done so, so those results are
    // already waiting in the inputs' queues and the devices get their
    // negative receipts before the links close.
    inputsStopPending = true;
    const quint64 generation = ++stopGeneration;
    auto remaining = std::make_shared<int>(outputs.size());
    QPointer<Relayer> self(this);
    for (OutConnection *output : qAsConst(outputs))
        QMetaObject::invokeMethod(
            output,
            [self, remaining, generation] {
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                    self,
                    [self, remaining, generation] {
                        if (self && --*remaining == 0 && self->stopGeneration == generation &&
                            self->inputsStopPending)
                            self->stopInputs();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
}

void Relayer::stopInputs()
{
    inputsStopPending = false;
    for (InConnection *input : qAsConst(inputs))
        QMetaObject::invokeMethod(input, "disconnectFromDevice", Qt::QueuedConnection);
}
