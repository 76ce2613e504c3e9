#pragma once

#include "core/GeneralData.h"
#include "core/RelayTimeStats.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QVector>
#include <functional>
#include <list>
#include <optional>

// The accounts one relayer has heard, per input and account: when they were
// first and last heard, their last event, counters and relay times, and the
// supervision of inputs that have it. No sockets and no timers: the relayer
// reports what it sees, with the time, and asks which generated events are
// due. Memory is bounded: at most maxAccounts accounts, the least recently
// heard forgotten first.
//
// Silence is measured on the monotonic clock, so a step of the wall clock
// never makes accounts silent; the wall time is kept for display and to carry
// the silence across a restart.
//
// Written in the relayer's thread; snapshot() and restore() may be called from
// any thread (one mutex guards everything).
class AccountRegistry
{
public:
    static constexpr int maxAccounts = 10000;
    // Supervision times an input may have, in seconds; 0 is off.
    static constexpr int minSupervision = 60;
    static constexpr int maxSupervision = 90000;
    // A generated event the station refused is tried again after this many
    // seconds (in supervision units).
    static constexpr int retrySeconds = 30;

    // How long one second of supervision lasts, in milliseconds, for every
    // registry. Production keeps 1000; only tests shorten it.
    static void setSupervisionUnit(int ms);
    static int supervisionUnit();

    // The communication-trouble event code for a silent account (qualifier 1)
    // and its restore (qualifier 3).
    static constexpr char troubleCode[] = "350";

    enum class Generated
    {
        None,
        Trouble,
        Restore,
    };

    // One account as operators and metrics see it.
    struct Account
    {
        int input = 0;
        QByteArray account;
        QDateTime firstHeard; // UTC
        QDateTime lastHeard;  // UTC
        bool hasEvent = false;
        GeneralData lastEvent; // qualifier, code, group, zone (and receiver, line)
        quint64 events = 0;
        quint64 linkTests = 0;
        quint64 acknowledged = 0;
        quint64 refused = 0;
        RelayTimeStats::Figures sinceStart;
        RelayTimeStats::Figures lastHour;
        int supervision = 0; // seconds; 0: the input is not supervised
        bool silent = false;
        QDateTime silentSince; // UTC: last heard before falling silent
        // A generated event the station has not confirmed yet; sent again
        // after a restart.
        Generated pending = Generated::None;
    };

    // An event the relayer must send for an account, with the reason.
    struct Due
    {
        GeneralData event; // generated, input set, eventId 0
        Generated kind = Generated::None;
        QDateTime silentSince; // for Trouble: last heard (UTC)
        bool retry = false;    // a copy the station refused before
    };

    // What hearing an account asks of the relayer.
    struct Heard
    {
        // To be sent before the event that was heard.
        std::optional<Due> restore;
        // True once per registry: an account was forgotten to make room.
        bool firstEviction = false;
    };

    void setSupervision(int input, int seconds);
    // Whether any input is supervised.
    bool supervises() const;
    // Forgets an input's accounts (the input is gone).
    void removeInput(int input);

    Heard heardEvent(int input, const GeneralData &event, qint64 steadyMs, const QDateTime &utc);
    Heard heardLinkTest(int input, const QByteArray &account, qint64 steadyMs, const QDateTime &utc);
    // The delivery result of a device's event that was heard at `heardMs`.
    void deviceResult(int input, const QByteArray &account, bool delivered, qint64 heardMs, qint64 steadyMs);
    // The delivery result of a generated event. The station's confirmation
    // of the account's pending event calls the confirmation handler.
    void generatedResult(int input, const QByteArray &account, Generated kind, bool delivered,
                         qint64 steadyMs);
    // Called, in the thread that hands in the result and without the lock,
    // each time the station confirms a trouble or restore: what is kept
    // across a restart has changed, and a crash before the next save would
    // send it again. Set before the registry is in use.
    void setConfirmationHandler(std::function<void()> handler);
    // Accounts of supervised inputs that have fallen silent by `steadyMs`
    // (marked silent now), and refused generated events due again.
    QVector<Due> due(qint64 steadyMs);

    QVector<Account> snapshot(qint64 steadyMs) const;
    int size() const;
    // How many accounts are silent now (cheaper than a snapshot).
    int silentCount() const;

    // Takes over accounts kept across a restart (input, account, first and
    // last heard, last event, silence and pending); counters and relay times
    // start afresh. Silence goes on from the saved last-heard time as the
    // wall clock tells it, never from before a supervision time back.
    void restore(const QVector<Account> &accounts, qint64 steadyMs, const QDateTime &utc);

private:
    struct Entry
    {
        int input = 0;
        QByteArray account;
        QDateTime firstHeard;
        QDateTime lastHeard;
        qint64 lastHeardMs = 0;
        bool hasEvent = false;
        GeneralData lastEvent;
        quint64 events = 0;
        quint64 linkTests = 0;
        quint64 acknowledged = 0;
        quint64 refused = 0;
        RelayTimeStats relay;
        bool silent = false;
        QDateTime silentSince;
        Generated pending = Generated::None;
        bool inFlight = false;
        qint64 retryAtMs = 0;
        std::list<QByteArray>::iterator order; // its place in `heardOrder`
    };

    static QByteArray keyOf(int input, const QByteArray &account);
    static qint64 supervisionMs(int seconds);
    GeneralData generatedEvent(const Entry &entry, char qualifier) const;
    // Finds or creates the entry and marks it heard now.
    Entry &touch(int input, const QByteArray &account, qint64 steadyMs, const QDateTime &utc, Heard *heard);
    void takeRestore(Entry &entry, Heard *heard);

    mutable QMutex lock;
    QHash<QByteArray, Entry> entries;
    std::list<QByteArray> heardOrder; // keys, least recently heard first
    QHash<int, int> supervisionSecs;  // by input
    bool evicted = false;
    std::function<void()> confirmed; // set before use, then only read
};
