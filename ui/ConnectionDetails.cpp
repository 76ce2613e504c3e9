#include "ui/ConnectionDetails.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

void applyDetailsFont(QTextEdit *box, const QFont &font)
{
    if (!box)
        return;
    QFont normal = font;
    normal.setWeight(QFont::Normal);
    box->setFont(normal);
    box->document()->setDefaultFont(normal);

    QTextCursor cursor(box->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat characters;
    characters.setFont(normal);
    cursor.mergeCharFormat(characters);
    QTextBlockFormat blocks;
    blocks.setNonBreakableLines(false);
    cursor.mergeBlockFormat(blocks);
}
