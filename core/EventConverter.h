#pragma once

#include "core/GeneralData.h"
#include "core/RepeatCount.h"
#include "protocol/Protocol_Surgard.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>

// Turns an event into the station's form for one output: replacement of the
// event code, account shift and padding, qualifier form. Pure logic apart from
// its warning lines; the output calls it in its own thread with a copy of its
// replacement table.
class EventConverter
{
public:
    // Input code (qualifier digit + three-digit event code, read as a number) to output code.
    using Table = QHash<int, int>;

    EventConverter(int relayerNumber, const QByteArray &label, int accountNumberLength, int objectNumberShift,
                   bool eventQualifiers);

    // Active rows of a replacement table; a later row with the same "inCode" wins.
    static Table tableFromJson(const QJsonArray &array);

    // The account shifted by the output's shift and fitted to its length, with
    // a warning when the shift cannot be applied as set.
    QByteArray shiftAccount(const QByteArray &account) const;

    // Fills a Surgard record; false when the event must not be sent. A code
    // not in the table is said once per code (a warning, or info when there
    // is no table at all), then counted at the 10th, 100th ... event.
    // A new table starts the counting anew (forgetUnreplaced()).
    bool toSurgard(const GeneralData &event, const Table &table, SurgardData &out) const;
    // Converted copy for a DC-09 output; false when the event must not be sent.
    bool toDc09(const GeneralData &event, const Table &table, GeneralData &out) const;

    void forgetUnreplaced() { unreplaced.clear(); }

    // Qualifier with the letters read as digits (E as 1, R as 3), followed by the event code.
    static QByteArray keyText(char qualifier, const char (&eventCode)[3]);

private:
    std::string prefix() const;

    int relayerNumber;
    QByteArray label;
    int length;
    int shift;
    bool qualifierLetters;
    // Codes sent unchanged for want of a row, by key text.
    mutable RepeatCount unreplaced;
};
