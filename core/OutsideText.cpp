/*
 * Turns outside bytes or text into one printable line: backslashes are doubled, control characters
 * become hex escapes, and anything past the length limit is replaced by "...". The byte version
 * escapes everything outside printable ASCII; the text version keeps letters of any script and
 * escapes only what isControl picks out.
 */
#include "core/OutsideText.h"

namespace OutsideText {

namespace {
const char digits[] = "0123456789abcdef";
const char cut[] = "...";

void appendByte(std::string &out, unsigned char b)
{
    out += "\\x";
    // High nibble first, then low nibble, in lower-case hex: byte 0x1B gives "\x1b".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
}

// C0, DEL, C1 and the characters that break or reorder a line on a terminal
// or in a viewer: line and paragraph separators and the format characters
// (bidirectional overrides, zero-width joiners).
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Other_Format || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}
} // namespace

std::string escaped(const QByteArray &bytes, int maxLength)
{
    std::string out;
    // A negative maxLength counts as 0, so non-empty input comes out as just "...".
    const int shown = qMin(bytes.size(), qMax(0, maxLength));
    out.reserve(size_t(shown) + 8);
    for (int i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if (b == '\\')
            out += "\\\\";
        else if (b < 0x20 || b > 0x7E)
            appendByte(out, b);
        else
            out += char(b);
    }
    if (shown < bytes.size())
        out += cut;
    return out;
}

QString escaped(const QString &text, int maxLength)
{
    QString out;
    int shown = qMin(text.size(), qMax(0, maxLength));
    // Cutting right after a high surrogate would leave half of a pair: with a limit of 64 that
    // splits a pair, 63 units are kept and "..." follows.
    if (shown < text.size() && shown > 0 && text.at(shown - 1).isHighSurrogate())
        --shown; // never half a character
    out.reserve(shown + 8);
    for (int i = 0; i < shown; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (isControl(c)) {
            const ushort u = c.unicode();
            out += u <= 0xFF ? QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'))
                             : QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (shown < text.size())
        out += QLatin1String(cut);
    return out;
}

} // namespace OutsideText
