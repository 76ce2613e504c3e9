#pragma once

class QTableView;

// The height table row `row` of `view` needs so that every visible cell shows
// all of its content at the column's present width: text-box cells by their
// document's layout, other cell widgets by their height for width, plain
// items by the delegate.
int rowHeightFor(const QTableView *view, int row);
