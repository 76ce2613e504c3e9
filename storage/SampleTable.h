#pragma once

#include <QJsonObject>
#include <QString>

// The sample replacement table "Kestra to CNord" the program installs in the
// tables folder. No message boxes.
class SampleTable
{
public:
    static QString name() { return QStringLiteral("Kestra to CNord"); }
    // The table as the program carries it (four-digit codes: qualifier and event code).
    static QJsonObject builtIn();
    // The sample as earlier versions installed it, row for row: its
    // three-digit codes match no event.
    static QJsonObject earlier();
    // Installs the sample in `folder` when it is missing: a copy shipped
    // beside the program, else the built-in one. An installed file that is
    // exactly the earlier sample is replaced; any other is left alone.
    static bool install(const QString &folder);
};
