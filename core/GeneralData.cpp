/*
 * Readable form and equality for an event. Both cover every field sent to the station plus
 * eventId, while input and generated are left out.
 */
#include "core/GeneralData.h"

#include <cstring>

QString GeneralData::toString() const
{
    return QStringLiteral(
               "GeneralData(receiver=%1 line=%2 account=%3 qualifier=%4 event=%5 group=%6 zone=%7 id=%8)")
        .arg(QString::fromLatin1(receiverText()), QString(QLatin1Char(line)), QString::fromLatin1(account),
             QString(QLatin1Char(qualifier)), QString::fromLatin1(eventCodeText()),
             QString::fromLatin1(groupText()), QString::fromLatin1(zoneText()))
        .arg(eventId);
}

bool GeneralData::operator==(const GeneralData &o) const
{
    // memcmp compares the fixed fields byte for byte, since they carry no NUL terminator.
    return std::memcmp(receiver, o.receiver, sizeof receiver) == 0 && line == o.line &&
           account == o.account && qualifier == o.qualifier &&
           std::memcmp(eventCode, o.eventCode, sizeof eventCode) == 0 &&
           std::memcmp(group, o.group, sizeof group) == 0 && std::memcmp(zone, o.zone, sizeof zone) == 0 &&
           eventId == o.eventId;
}
