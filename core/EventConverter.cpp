/*
 * Converts one event for one output. The account goes through shiftAccount(), and the qualifier
 * digit with the event code forms a numeric key looked up in the replacement table. The result is
 * written either as a Surgard record or as a DC-09 copy. Keys come from keyText(), so E and R
 * qualifiers match table rows written with 1 and 3. Warnings carry the output's prefix, and misses
 * for the same key are thinned out through the unreplaced counter.
 */
#include "core/EventConverter.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QJsonObject>
#include <cstring>

namespace {

// Letter qualifiers map to their digit forms; any other character, digits included, passes through
// unchanged.
char qualifierAsDigit(char q)
{
    if (q == 'E')
        return '1';
    if (q == 'R')
        return '3';
    return q;
}

bool allDigits(const QByteArray &text)
{
    // Empty text counts as not numeric, so an empty account takes the fit() path and becomes all
    // zeros.
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Last n characters, padded on the left with '0' to n.
QByteArray fit(const QByteArray &text, int n)
{
    // Example: fit("1234567", 6) gives "234567", and fit("42", 4) gives "0042".
    return text.right(n).rightJustified(n, '0');
}

} // namespace

EventConverter::EventConverter(int relayerNumber, const QByteArray &label, int accountNumberLength,
                               int objectNumberShift, bool eventQualifiers)
    : relayerNumber(relayerNumber), label(label), length(accountNumberLength), shift(objectNumberShift),
      qualifierLetters(eventQualifiers)
{
}

EventConverter::Table EventConverter::tableFromJson(const QJsonArray &array)
{
    Table table;
    for (const auto &value : array) {
        const QJsonObject row = value.toObject();
        // Rows without a true isActive are skipped; a missing inCode or outCode reads as 0 through
        // toInt().
        if (!row.value(QLatin1String("isActive")).toBool())
            continue;
        table.insert(row.value(QLatin1String("inCode")).toInt(), row.value(QLatin1String("outCode")).toInt());
    }
    return table;
}

std::string EventConverter::prefix() const
{
    return Log::outputPrefix(relayerNumber, label);
}

QByteArray EventConverter::keyText(char qualifier, const char (&eventCode)[3])
{
    return QByteArray(1, qualifierAsDigit(qualifier)) + QByteArray(eventCode, 3);
}

QByteArray EventConverter::shiftAccount(const QByteArray &account) const
{
    // Modulus for the output's account width: lengths 4 and 6 map to their powers of ten, and any
    // other length maps to eight digits.
    const qint64 limit = length == 4 ? 10000LL : length == 6 ? 1000000LL : 100000000LL;
    // At most eight digits, so toLongLong cannot overflow and adding an int shift stays within
    // qint64.
    bool ok = allDigits(account) && account.size() <= 8;
    const qint64 value = ok ? account.toLongLong(&ok) : 0;
    if (!ok) {
        // Hexadecimal after the input's DEC to HEX conversion, or not a number at all.
        if (shift != 0)
            Log::write(
                Log::Both, spdlog::level::warn,
                "{} Cannot apply object number shift {} to account {}; sending the original account number",
                prefix(), shift, OutsideText::escaped(account));
        // A non-numeric account is only trimmed or padded to the length, never shifted.
        return fit(account, length);
    }
    // Example with length 6 and shift 100: account 001234 gives 1334, which is sent as 001334.
    const qint64 sum = value + shift;
    if (sum < 0) {
        Log::write(
            Log::Both, spdlog::level::warn,
            "{} Incorrect object number shift setting: {} + {} = {} is below zero; sending a zero account "
            "number",
            prefix(), account, shift, sum);
        return QByteArray(length, '0');
    }
    // sum % limit keeps the low digits. With length 4, 9999 + 5 = 10004 gives 0004 and the second
    // warning below.
    const QByteArray shifted = fit(QByteArray::number(sum % limit), length);
    // The two warnings differ only in cause: with no shift, the account itself was too long.
    if (shift == 0 && sum >= limit)
        Log::write(Log::Both, spdlog::level::warn,
                   "{} Account {} has more than {} digits, the output's account number length; sending the "
                   "last {} digits: {}",
                   prefix(), account, length, length, shifted);
    else if (sum >= limit)
        Log::write(Log::Both, spdlog::level::warn,
                   "{} Incorrect object number shift setting: {} + {} = {} exceeds {}; sending the last {} "
                   "digits: {}",
                   prefix(), account, shift, sum, limit - 1, length, shifted);
    return shifted;
}

bool EventConverter::toSurgard(const GeneralData &event, const Table &table, SurgardData &out) const
{
    SurgardData d;
    d.prefix = '5';
    d.separator = ' ';
    d.format[0] = '1';
    d.format[1] = '8';
    d.terminator = Protocol_Surgard::DC4;
    std::memcpy(d.receiver, event.receiver, sizeof d.receiver);
    d.line = event.line;
    d.account = shiftAccount(event.account);

    d.qualifier = event.qualifier;
    std::memcpy(d.eventCode, event.eventCode, sizeof d.eventCode);
    const QByteArray key = keyText(event.qualifier, event.eventCode);
    // A key with any non-digit character cannot be read as a number, so it goes straight to the
    // miss branch.
    const auto found = allDigits(key) ? table.constFind(key.toInt()) : table.constEnd();
    if (found != table.constEnd()) {
        const int code = found.value();
        // A four-digit code splits into qualifier and event code: 1602 gives qualifier 1 and code
        // 602.
        if (code >= 1000 && code <= 9999) {
            const QByteArray text = QByteArray::number(code);
            d.qualifier = text.at(0);
            std::memcpy(d.eventCode, text.constData() + 1, 3);
        } else if (code >= 0 && code <= 999) {
            // A code of three digits or fewer carries no qualifier: it replaces
            // the event code alone (zero-padded, 602 -> 602, 45 -> 045) and the
            // event keeps its own qualifier, so a new event stays new and a
            // restore stays a restore.
            const QByteArray text = QByteArray::number(code).rightJustified(3, '0');
            std::memcpy(d.eventCode, text.constData(), 3);
        } else {
            // Only a hand-edited table file can hold this; sending a guessed code would be worse.
            Log::write(Log::Both, spdlog::level::warn,
                       "{} Replacement event code {} for event {} is outside 0 to 9999; event was not sent",
                       prefix(), code, key);
            return false;
        }
    } else if (const RepeatCount::Tick tick = unreplaced.add(key); tick.say) {
        // Every event of a busy panel would say it again: the first says it,
        // later ones only as a count. Without a table there is nothing to
        // mend, so no one need act.
        const auto level = table.isEmpty() ? spdlog::level::info : spdlog::level::warn;
        if (tick.count == 1)
            Log::write(
                Log::Both, level,
                "Relayer: {}. Outgoing connection {}. Replacing_events is not contained value of event {}. "
                "Instead of replacing, the value is substituted",
                relayerNumber, label, key);
        else
            Log::write(
                Log::Both, level,
                "Relayer: {}. Outgoing connection {}. {} events with code {} were sent unchanged since {} "
                "UTC: the code is not in the replacement table",
                relayerNumber, label, tick.count, key, tick.first.toString(Qt::ISODate).toStdString());
    }

    // Runs after replacement, so a qualifier taken from the table is put in the output's form too:
    // 1 and 3 become E and R when letters are wanted, and E and R become digits otherwise.
    if (qualifierLetters) {
        if (d.qualifier == '1')
            d.qualifier = 'E';
        else if (d.qualifier == '3')
            d.qualifier = 'R';
    } else {
        d.qualifier = qualifierAsDigit(d.qualifier);
    }
    std::memcpy(d.group, event.group, sizeof d.group);
    std::memcpy(d.zone, event.zone, sizeof d.zone);
    // out is written only on success, so a false return leaves the caller's record as it was.
    out = d;
    return true;
}

bool EventConverter::toDc09(const GeneralData &event, const Table &table, GeneralData &out) const
{
    GeneralData copy = event;
    copy.account = shiftAccount(event.account);
    // The qualifier becomes a digit before the key is built and stays a digit in the copy that is
    // sent.
    copy.qualifier = qualifierAsDigit(event.qualifier);
    const QByteArray key = keyText(copy.qualifier, copy.eventCode);
    const auto found = allDigits(key) ? table.constFind(key.toInt()) : table.constEnd();
    if (found != table.constEnd()) {
        const QByteArray text = QByteArray::number(found.value());
        // Unlike Surgard, DC-09 takes only replacements that print as four characters: 602 or
        // 12345 stop the event.
        if (text.size() != 4) {
            Log::write(Log::Both, spdlog::level::warn,
                       "{} DC-09: replacement event code must contain four digits", prefix());
            return false;
        }
        // Example: a row 1130 -> 1602 sends qualifier 1 and event code 602.
        copy.qualifier = text.at(0);
        std::memcpy(copy.eventCode, text.constData() + 1, 3);
    }
    out = copy;
    return true;
}
