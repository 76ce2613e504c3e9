#include "ui/JournalFilter.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

const QRegularExpression &JournalFilter::headerExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[qtlog\\] "
                       "\\[(trace|debug|info|warning|error|critical)\\] "));
    return expression;
}

int JournalFilter::levelOf(const QString &name)
{
    // In level order, so a name's index is its level value.
    static const QStringList names = {QStringLiteral("trace"), QStringLiteral("debug"),
                                      QStringLiteral("info"),  QStringLiteral("warning"),
                                      QStringLiteral("error"), QStringLiteral("critical")};
    return names.indexOf(name);
}

void JournalFilter::apply(QTextDocument *document, const Levels &levelsShown, const QString &filterText)
{
    if (!document)
        return;
    const QString filter = filterText.trimmed();
    const QRegularExpression &header = headerExpression();

    int level = -1;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QRegularExpressionMatch match = header.match(text);
        if (match.hasMatch())
            level = levelOf(match.captured(1));
        else if (level < 0)
            level = block.userState();
        block.setUserState(level);

        const bool levelShown = level < 0 || level >= levelCount || levelsShown[static_cast<size_t>(level)];
        const bool visible = levelShown && (filter.isEmpty() || text.contains(filter, Qt::CaseSensitive));
        if (visible == block.isVisible())
            continue;
        block.setVisible(visible);
        if (!visible)
            block.setLineCount(0);
        document->markContentsDirty(block.position(), block.length());
    }
}
