#include "ui/JournalView.h"

#include "storage/AppSettings.h"
#include "storage/JournalLog.h"
#include "ui/QtColorSink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>

JournalView::JournalView(QTextEdit *view, QObject *parent) : QObject(parent ? parent : view), view(view)
{
    levels.fill(true);
    if (view)
        connect(view, &QTextEdit::textChanged, this, &JournalView::followNewText);
}

std::shared_ptr<spdlog::logger> JournalView::initJournalLogger(int lineLimit)
{
    if (!view)
        return nullptr;
    view->setReadOnly(true);
    view->document()->setUndoRedoEnabled(false);
    view->document()->setMaximumBlockCount(lineLimit);
    return JournalLog::create(std::make_shared<QtColorSink>(view.data(), lineLimit), "\r\n");
}

void JournalView::bindControls(QLineEdit *filterEdit,
                               const std::array<QCheckBox *, JournalFilter::levelCount> &boxes,
                               QAbstractButton *clearButton)
{
    for (int level = 0; level < JournalFilter::levelCount; ++level) {
        QCheckBox *box = boxes[static_cast<size_t>(level)];
        if (!box)
            continue;
        const bool shown = AppSettings::journalLevelShown(box->objectName());
        levels[static_cast<size_t>(level)] = shown;
        {
            const QSignalBlocker blocker(box);
            box->setChecked(shown);
        }
        connect(box, &QCheckBox::toggled, this, [this, box, level](bool checked) {
            AppSettings::setJournalLevelShown(box->objectName(), checked);
            setLevelShown(level, checked);
        });
    }
    if (filterEdit) {
        filter = filterEdit->text();
        connect(filterEdit, &QLineEdit::textChanged, this, &JournalView::setFilterText);
    }
    if (clearButton)
        connect(clearButton, &QAbstractButton::clicked, this, &JournalView::clear);
    filterLog();
}

bool JournalView::levelShown(int level) const
{
    return level < 0 || level >= JournalFilter::levelCount || levels[static_cast<size_t>(level)];
}

void JournalView::filterLog()
{
    if (!view)
        return;
    // Marking blocks dirty is a content change: keep it from calling us again.
    const QSignalBlocker blocker(view.data());
    JournalFilter::apply(view->document(), levels, filter);
    view->viewport()->update();
}

void JournalView::setLevelShown(int level, bool shown)
{
    if (level < 0 || level >= JournalFilter::levelCount)
        return;
    levels[static_cast<size_t>(level)] = shown;
    filterLog();
}

void JournalView::setFilterText(const QString &text)
{
    filter = text;
    filterLog();
}

void JournalView::clear()
{
    if (view)
        view->clear();
}

void JournalView::followNewText()
{
    // The filter has not changed since the last pass, so only the new lines
    // need judging: a full walk of a full view per arriving line would cost
    // milliseconds each in the GUI thread.
    if (!view)
        return;
    {
        const QSignalBlocker blocker(view.data());
        JournalFilter::applyToNewLines(view->document(), levels, filter);
        view->viewport()->update();
    }
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    // The end of the document is an empty block that the filter hides as soon
    // as a filter text is set (or the last line's level is off); a cursor in a
    // hidden block scrolls nowhere, so scroll to the bottom explicitly.
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
}
