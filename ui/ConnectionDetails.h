#pragma once

class QFont;
class QTextEdit;

// Gives a connection-details box (a read-only text box with the property
// "connectionDetails") the font `font` at normal weight: as the box's and its
// document's default font and on all of its text, lines free to wrap. The
// interface-font manager calls this for such boxes instead of only setting
// the document's default font, which would leave the text's own font.
void applyDetailsFont(QTextEdit *box, const QFont &font);
