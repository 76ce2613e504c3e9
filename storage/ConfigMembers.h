#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The members a relayer or an input object of config.json may hold, and the
// one rule for those that are not as documented: an unknown key is ignored
// and named with the nearest known one; a value of the wrong type that reads
// as the right one (numeric text for a number, "true" for a boolean) is
// taken as that, anything else is left to the reader's defaults; either way
// one sentence says so.
class ConfigMembers
{
public:
    enum class Object
    {
        Relayer,
        Input,
    };

    // One member that is not as documented.
    struct Finding
    {
        QString key;
        QString suggestion; // unknown key: the nearest known one, or empty
        bool unknown = true;
        QString expected; // wrong type: "a number", "a text", "true or false", "a list"
        QString shown;    // wrong type: what the file holds ("the text \"60\"")
        QString readAs;   // wrong type: what it was taken as, empty when not taken

        // The sentence for the owner `who` ("relayer 1 (Station), input 0 (Panel)").
        QString sentence(const QString &who) const;
    };

    // Checks the members of `object` and converts, in place, the values of
    // the wrong type that read as the right one.
    static QVector<Finding> check(QJsonObject *object, Object kind);

    static QStringList known(Object kind);
    // The known name nearest to `name` (case, a letter missing, extra,
    // changed or two letters swapped), or empty when none is near enough to
    // be what was meant.
    static QString nearest(const QString &name, const QStringList &candidates);
};
