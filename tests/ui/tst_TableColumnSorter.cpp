/*
 * Checks TableColumnSorter, which reorders the rows a QTableView shows when a header section is
 * clicked, leaving the model's rows where they are. The tests pass the view, columns whose clicks
 * are ignored, columns treated as numbers, and the number of rows that form one record. Shown
 * order is read through the vertical header's visual-to-logical map. Clicks are simulated by
 * emitting sectionClicked, so no window is shown.
 */
#include "ui/TableColumnSorter.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {
// Texts of `column` in the order the view shows its rows.
QStringList shownColumn(const QTableView &view, int column)
{
    QStringList texts;
    const QHeaderView *rows = view.verticalHeader();
    // Visual position i maps to a model row through logicalIndex, so the list follows the shown
    // order even though model rows never move.
    for (int visual = 0; visual < rows->count(); ++visual)
        texts << view.model()->index(rows->logicalIndex(visual), column).data().toString();
    return texts;
}

void clickHeader(QTableView &view, int column)
{
    // Emitting the signal directly runs whatever is connected to it without any mouse event.
    emit view.horizontalHeader()->sectionClicked(column);
}
} // namespace

class tst_TableColumnSorter : public QObject
{
    Q_OBJECT

private slots:
    void sortsByColumn_data();
    void sortsByColumn();
    void recordsOfTwoRowsStayTogether();
    void unsortableColumnKeepsOrder();
    void checkBoxCellsSortByState();
    void rowCountNotAMultipleLeavesOrder();
};

void tst_TableColumnSorter::sortsByColumn_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("numericColumn");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("expected");

    // One click sorts ascending, a second descends, and a third ascends again.
    QTest::newRow("numeric column ascending")
        << QStringList{"10", "9", "100"} << true << 1 << QStringList{"9", "10", "100"};
    QTest::newRow("numeric column descending")
        << QStringList{"10", "9", "100"} << true << 2 << QStringList{"100", "10", "9"};
    QTest::newRow("third click ascends again")
        << QStringList{"10", "9", "100"} << true << 3 << QStringList{"9", "10", "100"};
    // Even outside the numeric columns, "9" comes before "10".
    QTest::newRow("integers in a text column")
        << QStringList{"10", "9", "100"} << false << 1 << QStringList{"9", "10", "100"};
    // Case is ignored and embedded numbers compare by value, so "panel 9" precedes "Panel 10".
    QTest::newRow("names: case and numbers") << QStringList{"Panel 10", "panel 9", "Alpha"} << false << 1
                                             << QStringList{"Alpha", "panel 9", "Panel 10"};
    // Keys equal when case is ignored keep model order: "a" (row 1) before "A" (row 3).
    QTest::newRow("equal keys keep their order")
        << QStringList{"b", "a", "B", "A"} << false << 1 << QStringList{"a", "A", "b", "B"};
}

void tst_TableColumnSorter::sortsByColumn()
{
    QFETCH(QStringList, values);
    QFETCH(bool, numericColumn);
    QFETCH(int, clicks);
    QFETCH(QStringList, expected);

    QStandardItemModel model(values.size(), 2);
    for (int row = 0; row < values.size(); ++row) {
        // Column 0 holds each row's own number, a fixed identity.
        model.setItem(row, 0, new QStandardItem(QString::number(row)));
        model.setItem(row, 1, new QStandardItem(values[row]));
    }
    QTableView view;
    view.setModel(&model);
    TableColumnSorter sorter(&view, {}, numericColumn ? std::vector<int>{1} : std::vector<int>{}, 1);
    for (int click = 0; click < clicks; ++click)
        clickHeader(view, 1);

    QCOMPARE(shownColumn(view, 1), expected);
    // The model is untouched: row numbers stay identities.
    for (int row = 0; row < values.size(); ++row)
        QCOMPARE(model.item(row, 1)->text(), values[row]);
    QVERIFY(view.horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), 1);
}

void tst_TableColumnSorter::recordsOfTwoRowsStayTogether()
{
    // Relayer rows with their inputs rows below them.
    const QStringList names = {"Panel 10", "north", "panel 9"};
    // Six rows make three records of two rows; column 0 is left empty.
    QStandardItemModel model(6, 2);
    for (int record = 0; record < names.size(); ++record) {
        model.setItem(2 * record, 1, new QStandardItem(names[record]));
        model.setItem(2 * record + 1, 1, new QStandardItem("inputs of " + names[record]));
    }
    QTableView view;
    view.setModel(&model);
    // Records sort by their first row's text, and each "inputs of" row moves with the row above
    // it.
    TableColumnSorter sorter(&view, {0, 9}, {4, 5}, 2);
    clickHeader(view, 1);

    QCOMPARE(shownColumn(view, 1), (QStringList{"north", "inputs of north", "panel 9", "inputs of panel 9",
                                                "Panel 10", "inputs of Panel 10"}));
    clickHeader(view, 1);
    QCOMPARE(shownColumn(view, 1), (QStringList{"Panel 10", "inputs of Panel 10", "panel 9",
                                                "inputs of panel 9", "north", "inputs of north"}));
}

void tst_TableColumnSorter::unsortableColumnKeepsOrder()
{
    QStandardItemModel model(3, 2);
    const QStringList values = {"b", "c", "a"};
    for (int row = 0; row < 3; ++row) {
        // Column 0 holds 3, 2, 1, so any sort on it would reverse the rows; unchanged order proves
        // the click was ignored.
        model.setItem(row, 0, new QStandardItem(QString::number(3 - row)));
        model.setItem(row, 1, new QStandardItem(values[row]));
    }
    QTableView view;
    view.setModel(&model);
    TableColumnSorter sorter(&view, {0}, {}, 1);

    clickHeader(view, 0);
    QCOMPARE(shownColumn(view, 1), values);
    QVERIFY(!view.horizontalHeader()->isSortIndicatorShown());

    clickHeader(view, 1);
    // After sorting on column 1, a click on the ignored column 0 leaves both sort column and
    // direction as they were.
    clickHeader(view, 0); // the actions column changes nothing
    QCOMPARE(shownColumn(view, 1), (QStringList{"a", "b", "c"}));
    QCOMPARE(sorter.sortColumn(), 1);
    QVERIFY(!sorter.isDescending());
}

void tst_TableColumnSorter::checkBoxCellsSortByState()
{
    QStandardItemModel model(3, 2);
    QTableView view;
    view.setModel(&model);
    // The cells hold only check boxes and no model text, so the order comes from the check state:
    // unchecked row 1 first, then rows 0 and 2 in model order.
    const QList<bool> states = {true, false, true};
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, 0, new QStandardItem(QString::number(row)));
        auto *box = new QCheckBox;
        box->setChecked(states[row]);
        view.setIndexWidget(model.index(row, 1), box);
    }
    TableColumnSorter sorter(&view, {}, {}, 1);
    clickHeader(view, 1);
    QCOMPARE(shownColumn(view, 0), (QStringList{"1", "0", "2"}));
}

void tst_TableColumnSorter::rowCountNotAMultipleLeavesOrder()
{
    // Three rows cannot form whole records of two, so the click leaves the order as it is.
    QStandardItemModel model(3, 1);
    const QStringList values = {"c", "b", "a"};
    for (int row = 0; row < 3; ++row)
        model.setItem(row, 0, new QStandardItem(values[row]));
    QTableView view;
    view.setModel(&model);
    TableColumnSorter sorter(&view, {}, {}, 2);
    clickHeader(view, 0);
    QCOMPARE(shownColumn(view, 0), values);

    // Once the rows make whole records again, apply sorts them.
    model.appendRow(new QStandardItem("d"));
    // apply sorts again by the column clicked earlier: the records (c, b) and (a, d) are ordered
    // by their first rows, giving a, d, c, b.
    sorter.apply();
    QCOMPARE(shownColumn(view, 0), (QStringList{"a", "d", "c", "b"}));
}

QTEST_MAIN(tst_TableColumnSorter)
#include "tst_TableColumnSorter.moc"
