#pragma once

#include <QByteArray>
#include <string>

// The traffic line shared by inputs and outputs:
// Relayer N. Incoming|Outgoing connection L. <shown>: <n> bytes; data="<escaped>"; hex=<hex>
// Built only when one of the two logs is at level trace.
namespace TrafficDump {

// Whether the program log or the journal is set to level trace.
bool enabled();

// Tab, LF, CR, double quote and backslash as \t \n \r \" \\; any other byte
// outside 0x20..0x7E as \xhh (lower case); the rest as it stands.
std::string escaped(const QByteArray &bytes);

// Two lower-case digits per byte, separated by one space.
std::string hex(const QByteArray &bytes);

// Writes the line at level trace to each of the two logs that is at trace.
// `direction` is "Incoming" or "Outgoing"; all of `bytes` is shown.
void write(int relayerNumber, const char *direction, const QByteArray &label, const std::string &shown,
           const QByteArray &bytes);

} // namespace TrafficDump
