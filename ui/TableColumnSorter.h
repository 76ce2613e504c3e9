#pragma once

#include <QCollator>
#include <QLocale>
#include <QObject>
#include <QVariant>
#include <vector>

class QTableView;

// Sorts a table view by a clicked column by moving the view's rows, never
// the model's, so model row numbers stay the rows' identities. Records of
// several rows (a relayer row and its inputs row) move together, keyed by
// their first row.
class TableColumnSorter : public QObject
{
    Q_OBJECT
public:
    // Parented to `view`. `rowsPerRecord` below 1 counts as 1.
    TableColumnSorter(QTableView *view, std::vector<int> unsortableColumns, std::vector<int> numericColumns,
                      int rowsPerRecord);

    int sortColumn() const { return column; }
    bool isDescending() const { return descending; }

public slots:
    // Sorts again by the current column and order (after rows changed).
    void apply();

private slots:
    void sectionClicked(int section);

private:
    QVariant keyAt(int row) const;
    bool less(const QVariant &left, const QVariant &right) const;
    static bool contains(const std::vector<int> &columns, int column);

    QTableView *view;
    const std::vector<int> unsortable;
    const std::vector<int> numeric;
    const int rowsPerRecord;
    int column = -1;
    bool descending = false;
    QCollator collator;
};
