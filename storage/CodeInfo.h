#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One row of a replacement table: the code that arrives and the code sent instead.
struct CodeInfo
{
    QString inName;
    QString outName;
    int inCode = 0;
    int outCode = 0;
    bool isActive = false;

    // Missing members read as empty text, 0 and false.
    static CodeInfo fromJson(const QJsonObject &row);
    QJsonObject toJson() const; // all five keys

    // Why no station could read what this row sends, or empty. Only active
    // rows are sent, and an output code is the qualifier (1 new event,
    // 3 restore, 6 status) followed by the three-digit event code.
    QString sendProblem() const;

    bool operator==(const CodeInfo &o) const
    {
        return inName == o.inName && outName == o.outName && inCode == o.inCode && outCode == o.outCode &&
               isActive == o.isActive;
    }
};

Q_DECLARE_METATYPE(CodeInfo)
