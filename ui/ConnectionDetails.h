#pragma once

#include "transport/ConnectionSettings.h"

class QFont;
class QTextEdit;

// A new read-only, borderless text box describing `settings`: the compact
// form ("TCP server 0.0.0.0:5000", the text also as tooltip) for input
// tables, the full form ("Type TCP\nRemote 10.0.0.1:5000") for the
// relayers page's output column. The caller gives it a parent and a font;
// under a style sheet, the page's sheet takes the border away (the relayers
// table holds a rule for every box with the "connectionDetails" property).
QTextEdit *connectionDetailsBox(const ConnectionSettings &settings, bool compact);

// The box's text alone.
QString connectionDetailsText(const ConnectionSettings &settings, bool compact);

// Gives a connection-details box (a read-only text box with the property
// "connectionDetails") the font `font` at normal weight: as the box's and its
// document's default font and on all of its text, lines free to wrap. The
// interface-font manager calls this for such boxes instead of only setting
// the document's default font, which would leave the text's own font.
void applyDetailsFont(QTextEdit *box, const QFont &font);
