/*
 * Turns mouse events on a header's viewport into a resize of one section, measured from its left
 * edge. Hovering near the edge shows a split cursor, a left press there starts a drag, moves set
 * the width, and the release ends it. Events it handles are consumed, so the header does not react
 * to them too.
 */
#include "ui/ActionColumnResizer.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {
constexpr int edgeReach = 4;
}

ActionColumnResizer::ActionColumnResizer(QHeaderView *header, int column, int minimumWidth)
    : QObject(header), header(header), viewport(header->viewport()), column(column),
      minimumWidth(minimumWidth)
{
}

bool ActionColumnResizer::atEdge(int x) const
{
    // Compares with the column's left edge in viewport coordinates; up to 4 pixels either side
    // counts as the edge.
    return qAbs(x - header->sectionViewportPosition(column)) <= edgeReach;
}

void ActionColumnResizer::showSplitCursor()
{
    viewport->setCursor(Qt::SplitHCursor);
    cursorShown = true;
}

void ActionColumnResizer::resetCursor()
{
    viewport->unsetCursor();
    cursorShown = false;
}

bool ActionColumnResizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != viewport)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (dragging) {
            // Dragging left widens the column. Start width 100, press at global x 500 and mouse at
            // 480 give 120, never less than minimumWidth. Global positions are used because the
            // edge itself moves as the width changes.
            const int width = qMax(minimumWidth, dragStartWidth + dragStartX - mouse->globalPos().x());
            header->resizeSection(column, width);
            return true;
        }
        if (atEdge(mouse->pos().x())) {
            showSplitCursor();
            return true;
        }
        if (cursorShown)
            resetCursor();
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && atEdge(mouse->pos().x())) {
            dragging = true;
            dragStartX = mouse->globalPos().x();
            dragStartWidth = header->sectionSize(column);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && dragging) {
            dragging = false;
            if (!atEdge(mouse->pos().x()))
                resetCursor();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double-click on the edge is swallowed, so the header's own double-click handling does
        // not act there.
        if (atEdge(static_cast<QMouseEvent *>(event)->pos().x()))
            return true;
        break;
    // The split cursor is kept while dragging, even when the mouse leaves the viewport.
    case QEvent::Leave:
        if (!dragging && cursorShown)
            resetCursor();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
