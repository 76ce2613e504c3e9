#include "core/Relayer.h"

#include "core/Clock.h"
#include "core/EventId.h"
#include "core/Log.h"
#include "core/MetaTypes.h"
#include "core/OutsideText.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {
std::atomic<int> relayerCount{0};

QString threadIdText()
{
    return QString::number(quintptr(QThread::currentThreadId()));
}
} // namespace

Relayer::Relayer(int id, QObject *parent)
    : QObject(parent), number(id), refusals(new RefusalLog(this)),
      registry(std::make_shared<AccountRegistry>()), deliveries(std::make_shared<DeliveryTracker>(registry))
{
    relayerCount.fetch_add(1);
    registerRelayerMetaTypes();
    // A child, so it moves to the relayer's thread with it.
    supervisionTimer = new QTimer(this);
    connect(supervisionTimer, &QTimer::timeout, this, &Relayer::superviseAccounts);
    const QString line = QStringLiteral("Relayer() id:%1 thread:%2").arg(number).arg(threadIdText());
    Log::write(Log::Program, spdlog::level::trace, line);
}

Relayer::~Relayer()
{
    const QString line = QStringLiteral("~Relayer() id:%1 thread:%2").arg(number).arg(threadIdText());
    Log::write(Log::Program, spdlog::level::trace, line);
    relayerCount.fetch_sub(1);

    // Outputs go first: each one handles the events routed to it so far and,
    // as it is destroyed, reports those still queued as not delivered. The
    // inputs are still running and pass these results on to their devices
    // before they close; what never reached an output is answered by the
    // input itself as it goes.
    for (OutConnection *output : qAsConst(outputs))
        quitAfterPending(output);
    for (auto &entry : outThreads)
        entry.second->wait();
    outThreads.clear();
    deliveries->removeAllInputs();
    for (InConnection *input : qAsConst(inputs))
        quitAfterPending(input);
    for (auto &entry : inThreads)
        entry.second->wait();
    inThreads.clear();
}

int Relayer::liveCount()
{
    return relayerCount.load();
}

void Relayer::wireReadiness(OutConnection *output, InConnection *input)
{
    connect(output, &OutConnection::outputReadySignal, input, &InConnection::outputReadySlot,
            Qt::QueuedConnection);
    // The output reports changes only: a newly wired input asks for the present state.
    QMetaObject::invokeMethod(
        output, [output] { output->announceOutputReady(); }, Qt::QueuedConnection);
}

void Relayer::routeEvent(const QPointer<InConnection> &from, int inputId, GeneralData data)
{
    data.input = inputId;
    const qint64 now = Clock::steadyMs();
    // A restore for a silent account goes ahead of the event that ends the silence.
    reportHeard(registry->heardEvent(inputId, data, now, Clock::nowUtc()), inputId);
    if (data.eventId != 0)
        deliveries->track(data.eventId, inputId, data.account, now);
    if (outputs.isEmpty()) {
        // Without an output nobody would ever answer: refuse at once so the
        // device can use its backup path.
        if (from)
            refusals->refused(fmt::format("Relayer {}.", number), data, "the relayer has no output");
        if (data.eventId != 0)
            deliveries->result(data.eventId, false);
        return;
    }
    handOver(data);
}

void Relayer::onLinkTest(int inputId, const QByteArray &account)
{
    if (account.isEmpty())
        return;
    reportHeard(registry->heardLinkTest(inputId, account, Clock::steadyMs(), Clock::nowUtc()), inputId);
}

void Relayer::reportHeard(const AccountRegistry::Heard &heard, int inputId)
{
    if (heard.firstEviction)
        Log::write(Log::Both, spdlog::level::warn,
                   "Relayer {}: more than {} accounts heard; the least recently heard are forgotten", number,
                   AccountRegistry::maxAccounts);
    if (heard.restore) {
        // A trouble still waiting here goes first, so the station never ends with it.
        sendDueBefore(heard.restore->event);
        if (!heard.restore->retry)
            Log::write(
                Log::Both, spdlog::level::info,
                "Relayer {}: account {} on input {} ({}) is heard again after silence since {}; restore "
                "event 3 350 sent",
                number, OutsideText::escaped(heard.restore->event.account), inputId,
                OutsideText::escaped(inputName(inputId)), heard.restore->silentSince.toString(Qt::ISODate));
        sendGenerated(*heard.restore);
    }
}

void Relayer::superviseAccounts()
{
    const QVector<AccountRegistry::Due> due = registry->due(Clock::steadyMs());
    if (due.isEmpty())
        return;
    dueBacklog.insert(dueBacklog.end(), due.begin(), due.end());
    if (!dueChunkPosted)
        sendDueChunk();
}

void Relayer::sendDueChunk()
{
    dueChunkPosted = false;
    for (int n = 0; n < dueChunk && !dueBacklog.empty(); ++n) {
        const AccountRegistry::Due d = dueBacklog.front();
        dueBacklog.pop_front();
        sendDue(d);
    }
    if (!dueBacklog.empty()) {
        dueChunkPosted = true;
        QMetaObject::invokeMethod(this, &Relayer::sendDueChunk, Qt::QueuedConnection);
    }
}

void Relayer::sendDue(const AccountRegistry::Due &d)
{
    if (d.kind == AccountRegistry::Generated::Trouble && !d.retry)
        Log::write(Log::Both, spdlog::level::warn,
                   "Relayer {}: account {} on input {} ({}) is silent since {}; trouble event 1 350 sent",
                   number, OutsideText::escaped(d.event.account), d.event.input,
                   OutsideText::escaped(inputName(d.event.input)), d.silentSince.toString(Qt::ISODate));
    sendGenerated(d);
}

void Relayer::sendDueBefore(const GeneralData &event)
{
    for (auto it = dueBacklog.begin(); it != dueBacklog.end();) {
        if (it->event.input == event.input && it->event.account == event.account) {
            const AccountRegistry::Due d = *it;
            it = dueBacklog.erase(it);
            sendDue(d);
        } else {
            ++it;
        }
    }
}

void Relayer::sendGenerated(const AccountRegistry::Due &due)
{
    GeneralData event = due.event;
    // An id of its own: the relayer learns whether the station took it and
    // sends it again if not, as a device would.
    event.eventId = takeEventId();
    deliveries->track(event.eventId, event.input, event.account, Clock::steadyMs(), due.kind);
    if (outputs.isEmpty()) {
        deliveries->result(event.eventId, false);
        return;
    }
    handOver(event);
}

void Relayer::handOver(const GeneralData &event)
{
    // A functor rather than the slot's name: the same queued call without a
    // look-up of the name and the argument's type for every event.
    for (OutConnection *output : qAsConst(outputs))
        QMetaObject::invokeMethod(
            output, [output, event] { output->setGeneralDataSignal(event); }, Qt::QueuedConnection);
}

QString Relayer::inputName(int inputId) const
{
    return inputNames.value(inputId);
}

void Relayer::updateSupervisionTimer()
{
    // Only a started relayer can hear its devices; a stopped one reports
    // nobody, and its accounts are checked again as it starts.
    if (!running || !registry->supervises()) {
        supervisionTimer->stop();
        return;
    }
    // One check per supervision second: an account is reported at most a
    // second after its time is up.
    supervisionTimer->start(AccountRegistry::supervisionUnit());
}

void Relayer::addIncomingConnection(int id, InConnection::InputSettings inComSettings)
{
    if (inputs.contains(id)) {
        Log::write(Log::Program, spdlog::level::err, "addIncomingConnection: id = {} is  occupied", id);
        return;
    }
    auto *input = new InConnection(number);
    inputs.insert(id, input);
    // The guard tells an event that is still on its way here from one whose
    // input has been deleted meanwhile.
    QPointer<InConnection> guard(input);
    connect(
        input, &InConnection::getGeneralDataSignal, this,
        [this, guard, id](const GeneralData &data) { routeEvent(guard, id, data); }, Qt::QueuedConnection);
    connect(
        input, &InConnection::linkTestSignal, this,
        [this, id](const QByteArray &account) { onLinkTest(id, account); }, Qt::QueuedConnection);
    inputNames.insert(id, inComSettings.name);
    registry->setSupervision(id, inComSettings.supervision);
    updateSupervisionTimer();
    for (OutConnection *output : qAsConst(outputs))
        wireReadiness(output, input);
    deliveries->addInput(id, input);

    inThreads[id] = runInOwnThread(input);
    QMetaObject::invokeMethod(input, "setConnectionAndProtocol", Qt::QueuedConnection,
                              Q_ARG(InConnection::InputSettings, inComSettings));
    // An input added to a running relayer runs with it; one added to a
    // stopped relayer waits for its start.
    if (running)
        QMetaObject::invokeMethod(input, "connectToDevice", Qt::QueuedConnection);
}

void Relayer::addOutgoingConnection(int id, OutConnection::OutputSettings outComSettings)
{
    if (outputs.contains(id)) {
        Log::write(Log::Program, spdlog::level::err, "addOutgoingConnection: id = {} is  occupied", id);
        return;
    }
    auto *output = new OutConnection(number, id);
    // In the output's thread: neither the relayer nor the other inputs wake for a result.
    connect(
        output, &OutConnection::deliveryResultSignal, output,
        [tracker = deliveries](qulonglong eventId, bool delivered) { tracker->result(eventId, delivered); },
        Qt::DirectConnection);
    for (InConnection *input : qAsConst(inputs))
        wireReadiness(output, input);
    outThreads[id] = runInOwnThread(output);
    // Queued ahead of any event routed to the output from now on.
    QMetaObject::invokeMethod(output, "setConnectionAndProtocol", Qt::QueuedConnection,
                              Q_ARG(OutConnection::OutputSettings, outComSettings));
    outputs.insert(id, output);
}

void Relayer::editOutgoingConnection(int id, OutConnection::OutputSettings outComSettings)
{
    delOutgoingConnection(id);
    addOutgoingConnection(id, outComSettings);
    Log::write(Log::Program, spdlog::level::debug, "Relayer {}: output {} has been modified", number, id);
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
    InConnection *input = inputs.take(numb);
    // Results for its events are of no use any more; the input answers
    // whatever it still holds as it goes.
    if (input)
        disconnect(input, nullptr, nullptr, nullptr);
    deliveries->removeInput(numb);
    inThreads.erase(numb);
    inputNames.remove(numb);
    registry->removeInput(numb);
    // The registry has forgotten the input's accounts: nothing is due for them.
    dueBacklog.erase(std::remove_if(dueBacklog.begin(), dueBacklog.end(),
                                    [numb](const AccountRegistry::Due &d) { return d.event.input == numb; }),
                     dueBacklog.end());
    updateSupervisionTimer();
}

void Relayer::delOutgoingConnection(int numb)
{
    if (!outputs.contains(numb)) {
        Log::write(Log::Program, spdlog::level::err, "Relayer::delOutgoingConnection: id = {} is absent",
                   numb);
        return;
    }
    // Nothing is routed to it from now on. The events routed before are
    // ahead of its quit, so it handles each of them, and its results still
    // reach the inputs while it is destroyed.
    OutConnection *output = outputs.take(numb);
    finishAfterPending(output, outThreads[numb]);
    outThreads.erase(numb);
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
    running = true;
    updateSupervisionTimer();
    for (OutConnection *output : qAsConst(outputs))
        QMetaObject::invokeMethod(output, "connectToDevice", Qt::QueuedConnection);
    for (InConnection *input : qAsConst(inputs))
        QMetaObject::invokeMethod(input, "connectToDevice", Qt::QueuedConnection);
}

void Relayer::disconnectConnections()
{
    running = false;
    updateSupervisionTimer();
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
