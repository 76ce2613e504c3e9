/*
 * Tests ActionColumnResizer, an event filter on a header viewport that lets the user drag the left
 * edge of the last, fixed-width column. init builds a six-column view in which column 4 stretches
 * and column 5 is fixed at 120 px with an 80 px minimum. The tests then send synthetic mouse
 * events to the viewport. Dragging left widens the column, dragging right narrows it down to the
 * minimum, the split cursor appears only near the edge and disappears on Leave, and a press away
 * from the edge drags nothing.
 */
#include "ui/ActionColumnResizer.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {
// Mouse events straight to the header's viewport, with their global position.
void mouse(QWidget *viewport, QEvent::Type type, int x, Qt::MouseButton button = Qt::NoButton)
{
    // The events land halfway down the viewport. A release reports no buttons held, matching the
    // button state Qt reports after a release.
    const QPoint local(x, viewport->height() / 2);
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, viewport->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}
} // namespace

class tst_ActionColumnResizer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dragWidensAndNarrows_data();
    void dragWidensAndNarrows();
    void cursorAtEdgeOnly();
    void pressAwayFromEdgeDoesNotDrag();

private:
    QStandardItemModel *model = nullptr;
    QTableView *view = nullptr;
    QHeaderView *header = nullptr;
    // edge() is the viewport x of column 5's left border, the border the filter lets the user
    // drag.
    int edge() const { return header->sectionViewportPosition(5); }
};

void tst_ActionColumnResizer::init()
{
    model = new QStandardItemModel(2, 6);
    view = new QTableView;
    view->setModel(model);
    header = view->horizontalHeader();
    // The stretching column absorbs the width that column 5 gains or loses.
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    header->setSectionResizeMode(5, QHeaderView::Fixed);
    header->resizeSection(5, 120);
    // Mouse tracking makes plain moves without a button reach the filter, which the cursor test
    // needs.
    header->viewport()->setMouseTracking(true);
    // The filter is parented to the header, so it is deleted together with the view in cleanup.
    header->viewport()->installEventFilter(new ActionColumnResizer(header, 5, 80));
    view->resize(800, 300);
    view->show();
    // Section positions are only reliable once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(view));
}

void tst_ActionColumnResizer::cleanup()
{
    delete view;
    delete model;
}

void tst_ActionColumnResizer::dragWidensAndNarrows_data()
{
    QTest::addColumn<int>("moveBy");
    QTest::addColumn<int>("expectedWidth");
    // A 50 px drag to the left gives 120 + 50 = 170. A 30 px drag to the right gives 90. A 200 px
    // drag to the right would give -80 and is held at the 80 px minimum.
    QTest::newRow("left widens") << -50 << 170;
    QTest::newRow("right narrows") << 30 << 90;
    QTest::newRow("never below the minimum") << 200 << 80;
}

void tst_ActionColumnResizer::dragWidensAndNarrows()
{
    QFETCH(int, moveBy);
    QFETCH(int, expectedWidth);
    QWidget *viewport = header->viewport();
    // Starting 2 px right of the border is inside the grab zone.
    const int start = edge() + 2;

    mouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The intermediate move shows that the width follows the total offset from the press, not the
    // sum of the steps.
    mouse(viewport, QEvent::MouseMove, start + moveBy / 2, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, start + moveBy, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, start + moveBy, Qt::LeftButton);
    QCOMPARE(header->sectionSize(5), expectedWidth);

    // Released: moving on changes nothing.
    mouse(viewport, QEvent::MouseMove, start + moveBy - 40);
    QCOMPARE(header->sectionSize(5), expectedWidth);
}

void tst_ActionColumnResizer::cursorAtEdgeOnly()
{
    QWidget *viewport = header->viewport();
    mouse(viewport, QEvent::MouseMove, edge() + 20);
    // WA_SetCursor stays unset while no cursor has been set on the viewport. 20 px right of the
    // edge is outside the zone.
    QVERIFY(!viewport->testAttribute(Qt::WA_SetCursor));
    // 3 px left of the edge is inside the zone; 30 px left, below, is not.
    mouse(viewport, QEvent::MouseMove, edge() - 3);
    QVERIFY(viewport->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(viewport->cursor().shape(), Qt::SplitHCursor);
    mouse(viewport, QEvent::MouseMove, edge() - 30);
    QVERIFY(!viewport->testAttribute(Qt::WA_SetCursor));

    mouse(viewport, QEvent::MouseMove, edge());
    // Leaving the viewport while on the edge must drop the split cursor.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    QVERIFY(!viewport->testAttribute(Qt::WA_SetCursor));
}

void tst_ActionColumnResizer::pressAwayFromEdgeDoesNotDrag()
{
    QWidget *viewport = header->viewport();
    // 40 px right of the border is outside the grab zone, so a 60 px drag leaves the column at
    // 120.
    const int start = edge() + 40;
    mouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, start - 60, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, start - 60, Qt::LeftButton);
    QCOMPARE(header->sectionSize(5), 120);
}

QTEST_MAIN(tst_ActionColumnResizer)
#include "tst_ActionColumnResizer.moc"
