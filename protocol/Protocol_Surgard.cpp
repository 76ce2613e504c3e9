/*
 * Decodes and encodes Surgard receiver lines. toProtocolData checks an incoming line's terminator,
 * length and field characters, and answers a heartbeat with linkTestSignal. Any other line is cut
 * into SurgardData and stored in current, which getGeneralData converts and emits. Fixed fields
 * sit at both ends, and the account takes whatever lies between them, so its length is the line
 * length less 17. fromProtocolData works the other way: it rebuilds the line from current, which
 * setData or a decode has set, and emits it. A blank account or a bad field character is answered
 * with a NAK receipt, while a wrong terminator or length is only logged.
 */
#include "protocol/Protocol_Surgard.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <algorithm>
#include <cstring>

namespace {

bool isAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAccountCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ' ';
}

bool isPrintable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Every field's characters: receivers number receivers, lines, groups and
// zones with digits and letters; the account is hexadecimal, padded with
// blanks by some senders. Anything else (a line feed, an escape sequence)
// would be forwarded to the station and written into the logs, so the
// message is refused. Empty when the message fits, else the diagnostic.
QByteArray fieldProblem(const QByteArray &message)
{
    struct Field
    {
        const char *name;
        int start;
        int length;
        bool (*allowed)(char);
        const char *set;
    };
    const int L = message.size();
    const int accountLength = L - 17;
    // Fields are checked in this order and only the first offending one is reported; the DC4 at L
    // - 1 is not among them, since toProtocolData has already checked it.
    const Field fields[] = {
        {"prefix", 0, 1, isAlphanumeric, "0-9 and A-Z"},
        {"receiver", 1, 2, isAlphanumeric, "0-9 and A-Z"},
        {"line", 3, 1, isAlphanumeric, "0-9 and A-Z"},
        {"separator", 4, 1, isPrintable, "printable ASCII"},
        {"format", 5, 2, isAlphanumeric, "0-9 and A-Z"},
        {"account", 7, accountLength, isAccountCharacter, "0-9, A-F and blank"},
        {"qualifier", L - 10, 1, isAlphanumeric, "0-9 and A-Z"},
        {"event code", L - 9, 3, isAlphanumeric, "0-9 and A-Z"},
        {"group", L - 6, 2, isAlphanumeric, "0-9 and A-Z"},
        {"zone", L - 4, 3, isAlphanumeric, "0-9 and A-Z"},
    };
    for (const Field &f : fields) {
        const QByteArray value = message.mid(f.start, f.length);
        // std::all_of is true on an empty range, so a zero-length field would pass; the caller's
        // length check keeps the account at 4 bytes or more.
        if (std::all_of(value.cbegin(), value.cend(), f.allowed))
            continue;
        return QByteArray("Protocol Surgard: ") + f.name + " field \"" +
               QByteArray::fromStdString(OutsideText::escaped(value)) + "\" holds characters outside " +
               f.set + "; message refused";
    }
    return QByteArray();
}

} // namespace

Protocol_Surgard::Protocol_Surgard(QObject *parent) : Protocol(parent)
{
}

bool Protocol_Surgard::isHeartbeat(const QByteArray &message)
{
    // '#' marks a position that must be a decimal digit, and every other position must match
    // exactly; sizeof counts the literal's trailing NUL, hence the - 1, giving 21 bytes.
    static const char shape[] = "1###           @    \x14";
    if (message.size() != int(sizeof shape) - 1)
        return false;
    for (int i = 0; i < message.size(); ++i) {
        const char c = message.at(i);
        if (shape[i] == '#' ? (c < '0' || c > '9') : c != shape[i])
            return false;
    }
    return true;
}

QByteArray Protocol_Surgard::heartbeatLine()
{
    static const char line[] = "1011           @    \x14";
    return QByteArray(line, int(sizeof line) - 1);
}

void Protocol_Surgard::toProtocolData(QByteArray array)
{
    const int L = array.size();
    // A line whose last byte is not DC4 is only logged, and no receipt is emitted for it.
    if (L == 0 || array.at(L - 1) != DC4) {
        logMessage("Protocol Surgard: received message must end with DC4 (0x14)");
        return;
    }
    if (L < minMessageLength || L > maxMessageLength) {
        logMessage(" Byte array data is not valid to protocol Surgard");
        return;
    }
    // This test comes before the blank-account check because a heartbeat's account bytes 7 to 10
    // are all blanks; in the other order every heartbeat would be refused with a NAK.
    if (isHeartbeat(array)) {
        emit linkTestSignal();
        return;
    }
    const int accountLength = L - 17;
    // The account counts as blank only when every byte is a space; a partly padded account goes on
    // to the character check.
    if (array.mid(7, accountLength).count(' ') == accountLength) {
        // Forwarded, it would reach the station as an event of no object.
        logMessage("Protocol Surgard: blank account field; message refused");
        sendNak();
        return;
    }
    const QByteArray problem = fieldProblem(array);
    if (!problem.isEmpty()) {
        logMessage(problem.constData());
        sendNak();
        return;
    }
    // These offsets are the ones fieldProblem checked; the fixed-size members are filled with
    // memcpy and hold no terminating NUL.
    const char *p = array.constData();
    SurgardData d;
    d.prefix = p[0];
    std::memcpy(d.receiver, p + 1, 2);
    d.line = p[3];
    d.separator = p[4];
    std::memcpy(d.format, p + 5, 2);
    d.account = array.mid(7, accountLength);
    d.qualifier = p[L - 10];
    std::memcpy(d.eventCode, p + L - 9, 3);
    std::memcpy(d.group, p + L - 6, 2);
    std::memcpy(d.zone, p + L - 4, 3);
    d.terminator = p[L - 1];
    // current is replaced only after every check has passed, so a refused line leaves the previous
    // message in place.
    current = d;
    getGeneralData();
}

void Protocol_Surgard::getGeneralData()
{
    // Prefix, separator, format and terminator are not carried over; the account goes through
    // decToHexAccount.
    GeneralData g;
    std::memcpy(g.receiver, current.receiver, sizeof g.receiver);
    g.line = current.line;
    g.account = decToHexAccount(current.account);
    g.qualifier = current.qualifier;
    std::memcpy(g.eventCode, current.eventCode, sizeof g.eventCode);
    std::memcpy(g.group, current.group, sizeof g.group);
    std::memcpy(g.zone, current.zone, sizeof g.zone);
    emit getGeneralDataSignal(g);
}

void Protocol_Surgard::fromProtocolData()
{
    // setData can store an account of any length, so the decoder's 4-to-8 range is checked again
    // here; n = 6 gives a 23-byte line.
    const int n = current.account.size();
    if (n < 4 || n > 8) {
        Log::writeLine(Log::Both, spdlog::level::info, " Invalid account number length for protocol Surgard");
        return;
    }
    if (current.terminator != DC4) {
        Log::writeLine(Log::Both, spdlog::level::warn, "Protocol Surgard: message must end with DC4 (0x14)");
        return;
    }
    QByteArray out;
    out.reserve(17 + n);
    // Fields are appended in wire order, at the same offsets toProtocolData reads, so a decoded
    // line re-encodes to the same bytes.
    out.append(current.prefix)
        .append(current.receiver, 2)
        .append(current.line)
        .append(current.separator)
        .append(current.format, 2)
        .append(current.account)
        .append(current.qualifier)
        .append(current.eventCode, 3)
        .append(current.group, 2)
        .append(current.zone, 3)
        .append(current.terminator);
    emit fromProtocolDataSignal(out);
}

void Protocol_Surgard::sendAck()
{
    emit receiptResponseSignal(QByteArray(1, ACK));
}

void Protocol_Surgard::sendNak()
{
    emit receiptResponseSignal(QByteArray(1, NAK));
}
