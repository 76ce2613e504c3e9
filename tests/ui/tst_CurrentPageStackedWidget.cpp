/*
 * Tests that CurrentPageStackedWidget takes its size from the current page only. Pages are widgets
 * with a given number of labels. The tests compare size hints as the current index changes, check
 * that a page growing inside a shown window makes the stack grow to its new hint, and check that
 * an empty CurrentPageStackedLayout reports zero sizes and no height-for-width.
 */
#include "ui/CurrentPageStackedLayout.h"
#include "ui/CurrentPageStackedWidget.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {
QWidget *page(int lines)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    for (int line = 0; line < lines; ++line)
        layout->addWidget(new QLabel(QString("Line %1").arg(line)));
    return widget;
}
} // namespace

class tst_CurrentPageStackedWidget : public QObject
{
    Q_OBJECT

private slots:
    void sizeFollowsCurrentPage();
    void followsGrowthOfCurrentPage();
    void emptyStack();
};

void tst_CurrentPageStackedWidget::sizeFollowsCurrentPage()
{
    CurrentPageStackedWidget stack;
    QWidget *small = page(1);
    QWidget *tall = page(12);
    stack.stackedLayout()->addWidget(small);
    stack.stackedLayout()->addWidget(tall);

    stack.stackedLayout()->setCurrentIndex(0);
    QCOMPARE(stack.sizeHint(), small->sizeHint());
    // The minimum hint is the page's own minimumSizeHint, enlarged by any explicit minimumSize it
    // has.
    QCOMPARE(stack.minimumSizeHint(), small->minimumSizeHint().expandedTo(small->minimumSize()));

    stack.stackedLayout()->setCurrentIndex(1);
    QCOMPARE(stack.sizeHint(), tall->sizeHint());
    QVERIFY(stack.sizeHint().height() > small->sizeHint().height());

    // A plain stacked layout would keep the tallest page's height.
    stack.stackedLayout()->setCurrentIndex(0);
    QCOMPARE(stack.sizeHint().height(), small->sizeHint().height());
}

void tst_CurrentPageStackedWidget::followsGrowthOfCurrentPage()
{
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *stack = new CurrentPageStackedWidget;
    outer->addWidget(stack);
    // The stretch takes the spare height, so the stack gets its hint height instead of filling the
    // window.
    outer->addStretch();
    QWidget *current = page(1);
    stack->stackedLayout()->addWidget(current);
    stack->stackedLayout()->addWidget(page(2));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const int before = stack->sizeHint().height();
    for (int line = 0; line < 6; ++line)
        current->layout()->addWidget(new QLabel("More"));
    // New labels reach the stack through posted layout requests, so both checks are retried until
    // they hold.
    QTRY_VERIFY(stack->sizeHint().height() > before);
    QTRY_COMPARE(stack->height(), stack->sizeHint().height());
}

void tst_CurrentPageStackedWidget::emptyStack()
{
    CurrentPageStackedLayout layout;
    QCOMPARE(layout.sizeHint(), QSize(0, 0));
    QCOMPARE(layout.minimumSize(), QSize(0, 0));
    QVERIFY(!layout.hasHeightForWidth());
    // With no pages, heightForWidth answers 0 for any width.
    QCOMPARE(layout.heightForWidth(100), 0);
}

QTEST_MAIN(tst_CurrentPageStackedWidget)
#include "tst_CurrentPageStackedWidget.moc"
