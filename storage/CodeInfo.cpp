#include "storage/CodeInfo.h"

CodeInfo CodeInfo::fromJson(const QJsonObject &row)
{
    CodeInfo info;
    info.inName = row.value(QLatin1String("inName")).toString();
    info.outName = row.value(QLatin1String("outName")).toString();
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
