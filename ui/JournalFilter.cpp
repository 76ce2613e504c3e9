#include "ui/JournalFilter.h"

#include "core/Log.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

const QRegularExpression &JournalFilter::headerExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[") +
        QLatin1String(Log::journalName) +
        QStringLiteral("\\] \\[(trace|debug|info|warning|error|critical)\\] "));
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

namespace {
// Marks a block as judged with the text it had then. Only the journal view's
// own lines carry it; blocks are never edited in place, only appended to.
class Judged : public QTextBlockUserData
{
public:
    explicit Judged(int length) : length(length) {}
    const int length;
};

bool judgedAsItIs(const QTextBlock &block)
{
    const auto *mark = static_cast<const Judged *>(block.userData());
    return mark && mark->length == block.length();
}
} // namespace

void JournalFilter::apply(QTextDocument *document, const Levels &levelsShown, const QString &filterText)
{
    if (document)
        walk(document, document->begin(), -1, levelsShown, filterText);
}

void JournalFilter::applyToNewLines(QTextDocument *document, const Levels &levelsShown,
                                    const QString &filterText)
{
    if (!document)
        return;
    QTextBlock first = document->lastBlock();
    while (first.isValid() && !judgedAsItIs(first))
        first = first.previous();
    if (!first.isValid()) {
        walk(document, document->begin(), -1, levelsShown, filterText);
        return;
    }
    // The level a full pass carries into the next block is the one it stored
    // in this block, and nothing above has changed: go on from here.
    walk(document, first.next(), first.userState(), levelsShown, filterText);
}

void JournalFilter::walk(QTextDocument *document, QTextBlock block, int level, const Levels &levelsShown,
                         const QString &filterText)
{
    const QString filter = filterText.trimmed();
    const QRegularExpression &header = headerExpression();

    for (; block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QRegularExpressionMatch match = header.match(text);
        if (match.hasMatch())
            level = levelOf(match.captured(1));
        else if (level < 0)
            level = block.userState();
        block.setUserState(level);
        if (!judgedAsItIs(block))
            block.setUserData(new Judged(block.length()));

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
