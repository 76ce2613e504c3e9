#pragma once

#include <QObject>

class QHeaderView;
class QMouseEvent;

// Lets the user widen a table's actions column by dragging its left edge in
// the header (the column sits right of a stretching one, so the header's own
// handle would resize the wrong section). Installed by its creator as event
// filter on the header's viewport, which also needs mouse tracking.
class ActionColumnResizer : public QObject
{
    Q_OBJECT
public:
    ActionColumnResizer(QHeaderView *header, int column, int minimumWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool atEdge(int x) const;
    void showSplitCursor();
    void resetCursor();

    QHeaderView *header;
    // Kept from the start: while the header is being destroyed its viewport
    // still sends events here, and the header is no longer a header then.
    QWidget *viewport;
    const int column;
    const int minimumWidth;
    bool dragging = false;
    bool cursorShown = false;
    int dragStartX = 0; // global
    int dragStartWidth = 0;
};
