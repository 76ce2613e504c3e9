/*
 * Checks one relayer or input object from config.json against fixed tables of member names and
 * types. check() walks the object and makes one Finding for each key that is unknown or holds a
 * value of the wrong type. For an unknown key, nearest() suggests a known name by edit distance.
 * For a wrong type, converted() tries to read text as a number or a boolean, and writes any value
 * it takes back into the caller's object. Finding::sentence then turns each finding into one log
 * sentence for its owner.
 */
#include "storage/ConfigMembers.h"
#include "core/OutsideText.h"

#include <QJsonArray>
#include <QLocale>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {
enum class Type
{
    Number,
    Text,
    Boolean,
    List,
};

struct Member
{
    const char *name;
    Type type;
};

// As the desktop program writes them (docs/config.schema.json describes the same).
constexpr Member relayerMembers[] = {
    {"id", Type::Number},         {"type", Type::Number},         {"protocol", Type::Number},
    {"name", Type::Text},         {"setts", Type::Text},          {"local_address", Type::Text},
    {"local_port", Type::Number}, {"remote_address", Type::Text}, {"remote_port", Type::Number},
    {"extra", Type::Text},        {"dictionary", Type::Text},     {"heartbeat", Type::Number},
    {"session", Type::Text},      {"launch", Type::Boolean},      {"description", Type::Text},
    {"inputs", Type::List},
};
constexpr Member inputMembers[] = {
    {"num", Type::Number},          {"type", Type::Number},
    {"protocol", Type::Number},     {"accountDecToHex", Type::Boolean},
    {"name", Type::Text},           {"setts", Type::Text},
    {"local_address", Type::Text},  {"local_port", Type::Number},
    {"remote_address", Type::Text}, {"remote_port", Type::Number},
    {"session", Type::Text},        {"description", Type::Text},
    {"supervision", Type::Number},
};

template <size_t N> const Member *find(const Member (&members)[N], const QString &name)
{
    // The match is exact and case-sensitive, so "Name" is unknown here. Only nearest(), which
    // lowercases, then suggests "name".
    for (const Member &m : members)
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

const Member *find(ConfigMembers::Object kind, const QString &name)
{
    return kind == ConfigMembers::Object::Relayer ? find(relayerMembers, name) : find(inputMembers, name);
}

QString expectedText(Type type)
{
    switch (type) {
    case Type::Number:
        return QStringLiteral("a number");
    case Type::Text:
        return QStringLiteral("a text");
    case Type::Boolean:
        return QStringLiteral("true or false");
    case Type::List:
        return QStringLiteral("a list");
    }
    return QString();
}

QString numberText(double d)
{
    // Gives the shortest text that reads back as the same double, so 60 prints as "60" and 0.1 as
    // "0.1".
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString shownText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        // Text from the file is escaped before it is quoted in the sentence.
        return QStringLiteral("the text \"%1\"").arg(OutsideText::escaped(value.toString()));
    case QJsonValue::Double:
        return QStringLiteral("the number %1").arg(numberText(value.toDouble()));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

bool hasType(const QJsonValue &value, Type type)
{
    switch (type) {
    case Type::Number:
        return value.isDouble();
    case Type::Text:
        return value.isString();
    case Type::Boolean:
        return value.isBool();
    case Type::List:
        return value.isArray();
    }
    return false;
}

// The value as the expected type, or undefined when it does not read as one.
QJsonValue converted(const QJsonValue &value, Type type)
{
    // Only text is ever converted. A number given for a boolean, or anything given for a text or a
    // list, stays undefined.
    switch (type) {
    case Type::Number:
        if (value.isString()) {
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            // " 60 " is taken as 60 and "abc" is refused. The isfinite check also refuses a text
            // that parses to an infinite or NaN value.
            if (ok && std::isfinite(d))
                return d;
        }
        break;
    case Type::Boolean:
        if (value.isString()) {
            const QString text = value.toString().trimmed();
            // Only the exact lowercase words count: "True" or "1" is not taken.
            if (text == QLatin1String("true"))
                return true;
            if (text == QLatin1String("false"))
                return false;
        }
        break;
    case Type::Text: // a number is not taken as a text: "extra" 10 is no setting
    case Type::List:
        break;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString readAsText(const QJsonValue &value)
{
    if (value.isString())
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers are the only converted values left by this point.
    return numberText(value.toDouble());
}

// Edits between two names, a swap of neighbours counting as one.
int distance(const QString &a, const QString &b)
{
    const int n = int(a.size());
    const int m = int(b.size());
    // d[i][j] is the number of edits between the first i characters of a and the first j of b. The
    // first row and column count pure insertions and deletions.
    QVector<QVector<int>> d(n + 1, QVector<int>(m + 1, 0));
    for (int i = 0; i <= n; ++i)
        d[i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of two neighbours costs one edit, so "naem" is 1 from "name" instead of 2.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}
} // namespace

QString ConfigMembers::Finding::sentence(const QString &who) const
{
    // Keys come from the file: a line of the log must not be started or cut by one.
    const QString key = OutsideText::escaped(this->key);
    // unknown stays true unless check() finds a known key of the wrong type.
    if (unknown)
        return suggestion.isEmpty()
                   ? QStringLiteral("unknown key \"%1\" in %2 is ignored.").arg(key, who)
                   : QStringLiteral("unknown key \"%1\" in %2 is ignored; did you mean \"%3\"?")
                         .arg(key, who, suggestion);
    // For example: "heartbeat" in relayer 1 should be a number, not the text "60"; it is read as
    // 60.
    QString text = QStringLiteral("\"%1\" in %2 should be %3, not %4").arg(key, who, expected, shown);
    if (!readAs.isEmpty())
        text += QStringLiteral("; it is read as %1").arg(readAs);
    return text + QLatin1Char('.');
}

QStringList ConfigMembers::known(Object kind)
{
    QStringList names;
    if (kind == Object::Relayer)
        for (const Member &m : relayerMembers)
            names << QLatin1String(m.name);
    else
        for (const Member &m : inputMembers)
            names << QLatin1String(m.name);
    return names;
}

QString ConfigMembers::nearest(const QString &name, const QStringList &candidates)
{
    // Short names tolerate one slip, longer ones up to three.
    const int allowed = qBound(1, int(name.size()) / 4, 3);
    // allowed is name length divided by 4, held between 1 and 3. "nam" gets 1, "local_prot" gets
    // 2, and names of 12 characters or more get 3.
    QString best;
    // Starting one past allowed means a candidate is kept only within that distance. The strict <
    // keeps the first of equally near names in table order.
    int bestDistance = allowed + 1;
    for (const QString &candidate : candidates) {
        const int d = distance(name.toLower(), candidate.toLower());
        if (d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

QVector<ConfigMembers::Finding> ConfigMembers::check(QJsonObject *object, Object kind)
{
    QVector<Finding> findings;
    const QStringList names = known(kind);
    // The non-const iterator lets a converted value be assigned back into the object.
    for (auto it = object->begin(); it != object->end(); ++it) {
        const Member *member = find(kind, it.key());
        Finding finding;
        finding.key = it.key();
        if (!member) {
            // For an unknown key, the value is never looked at. An empty suggestion means no known
            // name was near enough.
            finding.suggestion = nearest(it.key(), names);
            findings.append(finding);
            continue;
        }
        const QJsonValue value = it.value();
        // A value of the documented type makes no finding.
        if (hasType(value, member->type))
            continue;
        finding.unknown = false;
        finding.expected = expectedText(member->type);
        finding.shown = shownText(value);
        const QJsonValue taken = converted(value, member->type);
        if (!taken.isUndefined()) {
            finding.readAs = readAsText(taken);
            // Values that do not convert stay as they are, for the reader's defaults to deal with.
            it.value() = taken;
        }
        findings.append(finding);
    }
    return findings;
}
