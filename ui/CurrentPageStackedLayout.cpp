/*
 * Sizes the stack from its current page alone. With no current page, every query answers a zero
 * size, false or 0; otherwise each query is passed on to that page.
 */
#include "ui/CurrentPageStackedLayout.h"

#include <QWidget>

QSize CurrentPageStackedLayout::sizeHint() const
{
    const QWidget *page = currentWidget();
    return page ? page->sizeHint() : QSize(0, 0);
}

QSize CurrentPageStackedLayout::minimumSize() const
{
    const QWidget *page = currentWidget();
    return page ? page->minimumSizeHint().expandedTo(page->minimumSize()) : QSize(0, 0);
}

bool CurrentPageStackedLayout::hasHeightForWidth() const
{
    const QWidget *page = currentWidget();
    return page && page->hasHeightForWidth();
}

int CurrentPageStackedLayout::heightForWidth(int width) const
{
    const QWidget *page = currentWidget();
    if (!page)
        return 0;
    // The page's layout is asked first, through totalHeightForWidth, which counts the layout's
    // margins. A page that has no height-for-width at all falls back to the height of its size
    // hint.
    if (page->layout() && page->layout()->hasHeightForWidth())
        return page->layout()->totalHeightForWidth(width);
    if (page->hasHeightForWidth())
        return page->heightForWidth(width);
    return page->sizeHint().height();
}
