/*
 * Measures how tall one table row must be at the present column widths. Each visible column's cell
 * is measured by its kind: a text box by laying out a copy of its document, another cell widget by
 * its height for width, and a plain item by the view's delegate. The tallest cell wins.
 */
#include "ui/RowHeight.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QScopedPointer>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

namespace {
// The height is the document's laid-out height, rounded up, plus the frame on both sides; the text
// width loses both frames but is never below 1.
int textBoxHeight(const QTextEdit *box, int width)
{
    const int frame = box->frameWidth();
    // A copy, so laying it out does not disturb the box on screen.
    QScopedPointer<QTextDocument> document(box->document()->clone());
    document->setTextWidth(qMax(1, width - 2 * frame));
    return static_cast<int>(std::ceil(document->size().height())) + 2 * frame;
}

// Widgets without height for width give their size hint, and neither answer may fall below the
// minimum size hint.
int widgetHeight(const QWidget *cell, int width)
{
    const int height = cell->hasHeightForWidth() ? cell->heightForWidth(width) : cell->sizeHint().height();
    return qMax(height, cell->minimumSizeHint().height());
}

// The option copies the view's font, icon size and word wrap, so the delegate measures the item as
// the view paints it.
int itemHeight(const QTableView *view, const QModelIndex &index, int width)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(view->font());
    option.decorationSize = view->iconSize();
    // The style wraps only inside a valid rectangle; the height is what it tells.
    option.rect = QRect(0, 0, width, 1);
    if (view->wordWrap())
        option.features |= QStyleOptionViewItem::WrapText;
    return view->itemDelegate(index)->sizeHint(option, index).height();
}
} // namespace

// The floor is the vertical header's minimum section size. Two pixels are added to every answer:
// with a minimum of 30 and a text box needing 52, the row gets 54.
int rowHeightFor(const QTableView *view, int row)
{
    int height = view->verticalHeader()->minimumSectionSize();
    const QAbstractItemModel *model = view->model();
    // With no model or a row out of range, the answer is the minimum plus 2.
    if (!model || row < 0 || row >= model->rowCount())
        return height + 2;
    for (int column = 0; column < model->columnCount(); ++column) {
        // Hidden columns do not count, so a tall cell in a hidden column never stretches the row.
        if (view->isColumnHidden(column))
            continue;
        const QModelIndex index = model->index(row, column);
        const int width = view->columnWidth(column);
        const QWidget *cell = view->indexWidget(index);
        int needed;
        if (const auto *box = qobject_cast<const QTextEdit *>(cell))
            needed = textBoxHeight(box, width);
        else if (cell)
            needed = widgetHeight(cell, width);
        else
            needed = itemHeight(view, index, width);
        height = qMax(height, needed);
    }
    return height + 2;
}
