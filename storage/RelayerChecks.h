#pragma once

#include "storage/DefaultConnectionName.h"
#include "storage/RelayerRecord.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

// Whether a relayer can run: the one set of rules, with the one set of
// sentences, for the service's start-up and --check and for the desktop
// program's forms. Sentences name the relayer and input ("relayer 3 (Station),
// input 0 (Panel) has no TCP port to listen on.").
class RelayerChecks
{
public:
    // Every reason `relayer` cannot run, empty when it can: connections with
    // no usable type, port or address, protocols other than Surgard and
    // DC-09, DC-09 keys that are not 32, 48 or 64 hexadecimal digits or could not be
    // decrypted, values in the file that are no port, and inputs that clash
    // with one another or with an input of `others`. `others` are the
    // relayers that run beside it (the record itself, by id, is skipped).
    static QStringList problems(const RelayerRecord &relayer, const QVector<RelayerRecord> &others);

    // Why the output's "heartbeat" is not used, as a sentence ("relayer 3
    // (Station): the output's "heartbeat" 2 is outside 5 to 3600 seconds; the
    // station link is not checked."), or empty when it is off or usable.
    // Such a value does not stop the relayer: the link is then not checked.
    static QString heartbeatWarning(const RelayerRecord &relayer);

    // Two connections clash when they cannot both be open. Never across
    // types; COM: the same port name. With an input among them: the same
    // listening port (an input's local port, or for TCP its port when the
    // local port is 0; an output's local port), never 0, on local addresses
    // that overlap (equal, or either is 0.0.0.0). Two outputs clash only
    // when all four addresses and ports are equal.
    static bool connectionsClash(const ConnectionSettings &a, ConnectionRole roleA,
                                 const ConnectionSettings &b, ConnectionRole roleB);

    // Why one connection or protocol cannot work, as a clause ("has no TCP
    // port to listen on"), or empty.
    static QString connectionProblem(const ConnectionSettings &connection, bool input);
    static QString protocolProblem(const ProtocolSettings &protocol);

    // An input's "supervision": 0 (off) or whole seconds from
    // AccountRegistry::minSupervision to maxSupervision. Why a value is not
    // one, as a clause ("has \"supervision\" 30, which is not ..."), or empty.
    static QString supervisionProblem(const QJsonValue &value);
    // A DC-09 input's "time_window": an object with whole seconds "before"
    // (ProtocolSettings::defaultTimeWindowBefore to maxTimeWindow) and
    // "after" (defaultTimeWindowAfter to maxTimeWindow), each optional: it can
    // only widen the window. Why a value is not one, as a clause, or empty.
    static constexpr int maxTimeWindow = 86400;
    static QString timeWindowProblem(const QJsonValue &value);
    // What is wrong in `relayer` but lets it run: a supervision value that
    // is not accepted (the input runs without supervision), a time window
    // that is not (the input keeps the default window), a heartbeat that is
    // not (the station link is not checked).
    static QStringList warnings(const RelayerRecord &relayer);

    // Four numbers 0-255 joined by dots, each written without a leading zero:
    // the only way an IPv4 address is written in the file and in the forms.
    static bool isIpV4Address(const QString &text);
    // An address a TCP or UDP output can reach: IPv4 as above, and not
    // 0.0.0.0, which names no station.
    static bool isStationAddress(const QString &text);

    // A DC-09 connection whose stored key could not be decrypted: who owns it
    // ("relayer 3 (Station), input 0 (Panel)") and the error. Only a DC-09
    // connection has a key to lose; a Surgard one's error is ignored.
    struct KeyFault
    {
        QString who;
        QString error;
    };
    static QVector<KeyFault> keyFaults(const RelayerRecord &relayer);

    // "relayer 3 (Station)" and "relayer 3 (Station), input 0 (Panel)".
    static QString who(const RelayerRecord &relayer);
    static QString who(const RelayerRecord &relayer, int input);
};
