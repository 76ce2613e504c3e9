/*
 * Sorts a table view by moving the sections of its vertical header, so the model's own row order
 * never changes. A header click picks the column and direction. `apply` reads one key for each
 * record from the record's first row, stable-sorts the record numbers and then moves each record's
 * rows into place. The key comes from the cell widget when there is one and from the display data
 * otherwise. Values are compared as integers when both sides parse or the column is numeric, and
 * with the case-insensitive, numeric-mode collator otherwise.
 */
#include "ui/TableColumnSorter.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>
#include <numeric>

// `rowsPerRecord` is raised to at least 1, so a 0 cannot cause a division by zero in `apply`.
TableColumnSorter::TableColumnSorter(QTableView *view, std::vector<int> unsortableColumns,
                                     std::vector<int> numericColumns, int rowsPerRecord)
    : QObject(view), view(view), unsortable(std::move(unsortableColumns)), numeric(std::move(numericColumns)),
      rowsPerRecord(qMax(1, rowsPerRecord)),
      // Qt's collator for the C locale compares plain code points and drops
      // numeric mode, so "panel 9" would follow "Panel 10" under LANG=C.
      collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                  : QLocale())
{
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    QHeaderView *header = view->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &TableColumnSorter::sectionClicked);
}

bool TableColumnSorter::contains(const std::vector<int> &columns, int column)
{
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// A second click on the same column flips the order, and a new column starts ascending: clicking
// 3, then 3, then 5 gives 3 ascending, 3 descending, then 5 ascending. A click on an unsortable
// column keeps the current choice and sorts again by it.
void TableColumnSorter::sectionClicked(int section)
{
    if (!contains(unsortable, section)) {
        descending = section == column && !descending;
        column = section;
    }
    QHeaderView *header = view->horizontalHeader();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    apply();
}

// A check box sorts by its state, a text box by its plain text and any other widget by the first
// QLabel among its children; a cell with none of these falls back to the item's display data.
QVariant TableColumnSorter::keyAt(int row) const
{
    const QModelIndex index = view->model()->index(row, column);
    QWidget *cell = view->indexWidget(index);
    if (auto *box = qobject_cast<QCheckBox *>(cell))
        return box->isChecked();
    if (auto *edit = qobject_cast<QTextEdit *>(cell))
        return edit->toPlainText();
    if (cell)
        if (auto *label = cell->findChild<QLabel *>())
            return label->text();
    return index.data(Qt::DisplayRole);
}

// A string that does not parse counts as 0, so in a numeric column an empty cell sorts with zero.
// "9" comes before "10" as numbers, and "panel 9" before "Panel 10" through the collator.
bool TableColumnSorter::less(const QVariant &left, const QVariant &right) const
{
    bool leftIsNumber = false;
    bool rightIsNumber = false;
    const qlonglong leftNumber = left.toString().trimmed().toLongLong(&leftIsNumber);
    const qlonglong rightNumber = right.toString().trimmed().toLongLong(&rightIsNumber);
    if (contains(numeric, column) || (leftIsNumber && rightIsNumber))
        return leftNumber < rightNumber;
    return collator.compare(left.toString(), right.toString()) < 0;
}

void TableColumnSorter::apply()
{
    QAbstractItemModel *model = view->model();
    if (column < 0 || !model)
        return;
    const int rows = model->rowCount();
    // A row count that is not a whole number of records, such as 5 rows at 2 per record, leaves
    // the view as it is.
    if (rows % rowsPerRecord != 0)
        return;

    const int records = rows / rowsPerRecord;
    std::vector<QVariant> keys;
    keys.reserve(static_cast<size_t>(records));
    for (int record = 0; record < records; ++record)
        keys.push_back(keyAt(record * rowsPerRecord));
    std::vector<int> order(static_cast<size_t>(records));
    std::iota(order.begin(), order.end(), 0);
    // Descending order swaps the arguments instead of negating the test, so records with equal
    // keys keep their model order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QVariant &left = keys[static_cast<size_t>(a)];
        const QVariant &right = keys[static_cast<size_t>(b)];
        return descending ? less(right, left) : less(left, right);
    });

    // Each record's rows move to the next free visual positions in turn. With 2 rows per record
    // and the order [1, 0], rows 2 and 3 go to positions 0 and 1, which leaves rows 0 and 1 at
    // positions 2 and 3.
    QHeaderView *rowsHeader = view->verticalHeader();
    int target = 0;
    for (int record : order)
        for (int part = 0; part < rowsPerRecord; ++part)
            rowsHeader->moveSection(rowsHeader->visualIndex(record * rowsPerRecord + part), target++);
}
