#pragma once

#include "core/InputSettings.h"
#include "core/OutputSettings.h"

#include <QString>
#include <QStringList>

// The audit trail: who did what, one line at level info in both the program
// log and the journal, in English. The desktop program's actions carry the
// logged-in operator; what happens with nobody logged in (autostart, a close
// at the login) is the program's, and relayerd's own actions are the
// service's. Names typed by people are quoted with control characters
// escaped and cut to a readable length, so a name can neither forge nor
// flood a line. GUI thread (or relayerd's main thread) only.
class AuditLog
{
public:
    static constexpr int maxQuotedLength = 64;

    // "Operator "name" logged in"; the operator's name goes on later lines.
    static void logIn(const QString &name);
    // "Operator "name" logged out"; later lines are the program's.
    static void logOut();
    // Forgets the operator without a line: the window they logged in to is gone.
    static void forgetOperator();
    // The operator renamed themself.
    static void renameOperator(const QString &name);
    static QString currentOperator();
    static bool loggedIn();

    // `action` followed by who did it: "by operator "name"", or "by the program".
    static void write(const QString &action);
    // `action` followed by "by the service".
    static void writeByService(const QString &action);
    // A line that names its actor itself (refused logins).
    static void writeLine(const QString &line);

    // A name in double quotes, escaped and cut as every outside text is
    // (OutsideText), and its double quotes escaped.
    static QString quoted(const QString &name);
    // "Relayer 3 "name"", or "Relayer 3" for a blank name.
    static QString relayer(int id, const QString &name);
    // "input "name" (TCP port 5000)": how an operator tells the inputs apart.
    static QString input(const InputSettings &input);
    // "TCP 10.0.0.5:5000 Surgard"
    static QString output(const OutputSettings &output);

    // What an edit can change, as the audit line names it.
    struct RelayerState
    {
        OutputSettings output;
        QStringList inputs; // input() of each input
        QString description;
    };
    // "name "A" changed to "B", output TCP ... Surgard changed to ..., input
    // ... added, input ... removed, description changed, table "A" changed to
    // "B""; "nothing changed" when equal.
    static QString changes(const RelayerState &before, const RelayerState &after);
};
