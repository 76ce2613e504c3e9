/*
 * Converts a replacement-table row to and from a JSON object whose five keys are named after the
 * fields. It also checks that an active row's output code has a form a station can read, and
 * returns a translated sentence naming the first rule the code breaks.
 */
#include "storage/CodeInfo.h"

#include <QCoreApplication>

CodeInfo CodeInfo::fromJson(const QJsonObject &row)
{
    CodeInfo info;
    info.inName = row.value(QLatin1String("inName")).toString();
    info.outName = row.value(QLatin1String("outName")).toString();
    // A code stored as JSON text, such as "1130", is not a number to toInt and reads as 0.
    info.inCode = row.value(QLatin1String("inCode")).toInt();
    info.outCode = row.value(QLatin1String("outCode")).toInt();
    info.isActive = row.value(QLatin1String("isActive")).toBool();
    return info;
}

QJsonObject CodeInfo::toJson() const
{
    return QJsonObject{{QStringLiteral("inName"), inName},
                       {QStringLiteral("outName"), outName},
                       {QStringLiteral("inCode"), inCode},
                       {QStringLiteral("outCode"), outCode},
                       {QStringLiteral("isActive"), isActive}};
}

QString CodeInfo::sendProblem() const
{
    // Inactive rows are never sent, so their codes are not checked at all, not even 0.
    if (!isActive)
        return QString();
    // The code must have four digits: 999 and 10000 both fail here, and 130 gets this message.
    if (outCode < 1000 || outCode > 9999)
        return QCoreApplication::translate("CodeInfo",
                                           "Output code %1 does not have four digits: the qualifier (1 new "
                                           "event, 3 restore, 6 status) and the three-digit event code, for "
                                           "example 1130.")
            .arg(outCode);
    // Integer division gives the first digit: 1130 gives 1, 3401 gives 3, and 5130 gives 5, which
    // is refused below.
    const int qualifier = outCode / 1000;
    if (qualifier != 1 && qualifier != 3 && qualifier != 6)
        return QCoreApplication::translate("CodeInfo",
                                           "Output code %1 starts with %2: the first digit is the qualifier "
                                           "and must be 1 (new event), 3 (restore) or 6 (status).")
            .arg(outCode)
            .arg(qualifier);
    return QString();
}
