#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// Text that comes from outside (device fields, station answers, file
// contents, names typed by people) passes here before it enters a log line,
// a status row or a metric label, so that no input can start a line, move a
// terminal's cursor or forge what follows it. One rule everywhere: a
// backslash doubled, every control character as \xNN (lower case; \uNNNN
// for the Unicode line and format characters), and the text cut after
// `maxLength` characters with "...".
namespace OutsideText {

// Longer than any account, address or name an operator needs to read.
inline constexpr int maxLength = 64;

// Bytes as received: everything outside printable ASCII is escaped, since a
// device's bytes are no text of a known encoding.
std::string escaped(const QByteArray &bytes, int maxLength = OutsideText::maxLength);

// Text already decoded (UTF-8 files, names): letters of any script stay.
QString escaped(const QString &text, int maxLength = OutsideText::maxLength);

} // namespace OutsideText
