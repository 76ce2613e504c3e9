/*
 * Checks rowHeightFor, which works out a table row's height from its cells: text edits placed as
 * index widgets, WrappingButton widgets and plain wrapping items. init builds a fresh 2×3 model
 * and view with three 200-pixel columns before each test, and cleanup deletes them. Most tests
 * compare heights before and after a change of content, column width or visibility rather than
 * fixed pixel values.
 */
#include "ui/RowHeight.h"
#include "ui/WrappingButton.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>

namespace {
// The returned edit has no parent; once passed to setIndexWidget the view owns it, so cleanup
// needs no separate delete.
QTextEdit *textBox(const QString &text)
{
    auto *box = new QTextEdit;
    box->setPlainText(text);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return box;
}
} // namespace

class tst_RowHeight : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void textBoxShowsAllLines_data();
    void textBoxShowsAllLines();
    void narrowColumnNeedsMoreHeight();
    void hiddenColumnsDoNotCount();
    void plainItemsAndEmptyRows();

private:
    QStandardItemModel *model = nullptr;
    QTableView *view = nullptr;
};

void tst_RowHeight::init()
{
    model = new QStandardItemModel(2, 3);
    view = new QTableView;
    view->setModel(model);
    view->setWordWrap(true);
    for (int column = 0; column < 3; ++column)
        view->setColumnWidth(column, 200);
}

void tst_RowHeight::cleanup()
{
    // The view is deleted before the model it points to, so it never refers to a freed model.
    delete view;
    delete model;
}

void tst_RowHeight::textBoxShowsAllLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
    QTest::newRow("six") << 6;
}

void tst_RowHeight::textBoxShowsAllLines()
{
    QFETCH(int, lines);
    QStringList text;
    for (int line = 0; line < lines; ++line)
        text << QString("Type TCP client %1").arg(line);
    QTextEdit *box = textBox(text.join('\n'));
    view->setIndexWidget(model->index(0, 1), box);

    const int height = rowHeightFor(view, 0);
    const int lineSpacing = box->fontMetrics().lineSpacing();
    // With 3 lines, spacing 16 and frame width 1, the row must be at least 50; the next check caps
    // it at 4*16+2+8+2 = 76.
    QVERIFY2(height >= lines * lineSpacing + 2 * box->frameWidth(),
             qPrintable(QString("%1 for %2 lines").arg(height).arg(lines)));
    // Not more than a line of slack beyond the content.
    QVERIFY(height <= (lines + 1) * lineSpacing + 2 * box->frameWidth() + 2 * 4 + 2);
}

void tst_RowHeight::narrowColumnNeedsMoreHeight()
{
    // A long line whose only break points are spaces, so its height depends on the column's width.
    const QString words = "Type UDP Local 192.168.100.200:5000 Remote 10.20.30.40:6000 and more words";
    view->setIndexWidget(model->index(0, 0), textBox(words));
    auto *button = new WrappingButton;
    button->setText(words);
    view->setIndexWidget(model->index(1, 0), button);
    const int wideBox = rowHeightFor(view, 0);
    const int wideButton = rowHeightFor(view, 1);
    // Row 0 now holds the box in column 0 and a plain item in column 1.
    model->setItem(0, 1, new QStandardItem(words)); // a plain item wraps as well
    const int widePlain = rowHeightFor(view, 0);
    // Removing the box leaves the plain item alone, so narrowing column 1 measures only the item.
    view->setIndexWidget(model->index(0, 0), nullptr);
    view->setColumnWidth(1, 60);
    QVERIFY(rowHeightFor(view, 0) > widePlain);
    view->setIndexWidget(model->index(0, 0), textBox(words));
    // Narrowing column 0 affects both the new box in row 0 and the button in row 1.
    view->setColumnWidth(0, 60);
    QVERIFY(rowHeightFor(view, 0) > wideBox);
    QVERIFY(rowHeightFor(view, 1) > wideButton);
}

void tst_RowHeight::hiddenColumnsDoNotCount()
{
    // An eight-line box in column 2 is the tallest cell in row 0.
    view->setIndexWidget(model->index(0, 2), textBox("1\n2\n3\n4\n5\n6\n7\n8"));
    const int shown = rowHeightFor(view, 0);
    view->setColumnHidden(2, true);
    // The height falls once column 2 is hidden, so hidden columns' cells are left out of the
    // measure.
    QVERIFY(rowHeightFor(view, 0) < shown);
}

void tst_RowHeight::plainItemsAndEmptyRows()
{
    const int empty = rowHeightFor(view, 0);
    // Minimum section size plus 2 is the floor a row with no content gets.
    QVERIFY(empty >= view->verticalHeader()->minimumSectionSize() + 2);
    model->setItem(0, 0, new QStandardItem("first line\nsecond line\nthird line"));
    QVERIFY(rowHeightFor(view, 0) >= 3 * view->fontMetrics().lineSpacing());
    QVERIFY(rowHeightFor(view, 0) > empty);
    // Rows that do not exist get the smallest height, nothing breaks.
    QCOMPARE(rowHeightFor(view, 7), view->verticalHeader()->minimumSectionSize() + 2);
}

QTEST_MAIN(tst_RowHeight)
#include "tst_RowHeight.moc"
