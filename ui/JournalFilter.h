#pragma once

#include <QString>
#include <array>

class QRegularExpression;
class QTextBlock;
class QTextDocument;

// Decides which lines of the journal view are visible: by the level of each
// line and by a filter text. A line without a journal header (the rest of a
// multi-line message) goes with the header line above it, or with the level
// it remembers when no header precedes it.
class JournalFilter
{
public:
    static constexpr int levelCount = 6; // trace .. critical
    using Levels = std::array<bool, levelCount>;

    // Walks every block, stores the level found for it as the block's user
    // state and changes visibility where it differs. `filterText` is trimmed
    // and matched case-sensitively; empty matches everything. The caller asks
    // the view to repaint.
    static void apply(QTextDocument *document, const Levels &levelsShown, const QString &filterText);
    // The same result as apply() after lines were appended (and the oldest
    // dropped) with the levels and text of the previous pass, but only walks
    // the blocks not judged in their present form.
    static void applyToNewLines(QTextDocument *document, const Levels &levelsShown,
                                const QString &filterText);

    // The header every journal line starts with; captures the level name.
    static const QRegularExpression &headerExpression();
    // Level value of a name as written in a line, -1 when unknown.
    static int levelOf(const QString &name);

private:
    static void walk(QTextDocument *document, QTextBlock block, int level, const Levels &levelsShown,
                     const QString &filterText);
};
