/*
 * Hosts a CurrentPageStackedLayout and keeps this widget's size tied to the page on top. Each time
 * the current page changes, the event filter moves from the old page to the new one. That page's
 * layout requests, font changes and style changes then invalidate the layout and call
 * updateGeometry, so the parent reads the new size.
 */
#include "ui/CurrentPageStackedWidget.h"

#include "ui/CurrentPageStackedLayout.h"

#include <QEvent>

CurrentPageStackedWidget::CurrentPageStackedWidget(QWidget *parent)
    : QWidget(parent), pages(new CurrentPageStackedLayout(this))
{
    pages->setContentsMargins(0, 0, 0, 0);
    // With no constraint, the layout does not set this widget's minimum or fixed size from the
    // page.
    pages->setSizeConstraint(QLayout::SetNoConstraint);
    connect(pages, &QStackedLayout::currentChanged, this, &CurrentPageStackedWidget::currentPageChanged);
}

void CurrentPageStackedWidget::currentPageChanged(int index)
{
    // watchedPage is a QPointer, so a page deleted while it was on top reads as null and is
    // skipped.
    if (watchedPage)
        watchedPage->removeEventFilter(this);
    watchedPage = pages->widget(index);
    if (watchedPage)
        watchedPage->installEventFilter(this);
    updateGeometry();
}

bool CurrentPageStackedWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == watchedPage) {
        const QEvent::Type type = event->type();
        if (type == QEvent::LayoutRequest || type == QEvent::FontChange || type == QEvent::StyleChange) {
            pages->invalidate();
            updateGeometry();
        }
    }
    return QWidget::eventFilter(watched, event);
}
