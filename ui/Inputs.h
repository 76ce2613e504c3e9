#pragma once

#include "core/InputSettings.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <memory>

class ActionColumnResizer;
class QPushButton;
class QStandardItemModel;
class QTableView;
class RemoveRelayer;
class TableColumnSorter;
namespace Ui {
class Inputs;
}

// The inputs of one relayer below its row on the relayers page: one row per
// input with its state, a start/stop button and a delete button. Starting
// and stopping are only reported (enableConnection); the page and the main
// window carry them out.
//
// The panel keeps which inputs run itself, so it starts and stops them
// before it has any widgets: those are made when it is first shown (or
// build() is called). Most panels of a page stay closed, and their widgets
// were most of the page's start-up.
class Inputs : public QWidget
{
    Q_OBJECT
public:
    Inputs(int relayerId, QTableView *pageView);
    ~Inputs() override;

    // Shows `model` (six columns, see InputTableModel); every input starts stopped.
    void setModel(QStandardItemModel *model);
    QStandardItemModel *model() const { return inputs; }
    bool anyInputEnabled() const;
    bool allInputsEnabled() const;
    void setAllInputsEnabled(bool state);
    // The panel's height for its row; -1 until it is built.
    int contentHeight() const { return height_; }
    // What started input `number`'s port does (a PortState); a report for a
    // stopped input is late and ignored.
    void setPortState(int number, int state);
    // "name: port busy" for every started input whose port failed.
    QStringList portFaults() const;
    // Makes the panel's widgets now, showing the inputs' present state.
    void build();
    bool isBuilt() const { return ui != nullptr; }

signals:
    void contentHeightChanged();
    void ensureVisibleRequested(QRect rect);
    void inputCountsChanged(int relayerId, int activeCount, int totalCount);
    void delClicked(int relayerId, int rowCount);
    void startClicked(bool state);
    // `number` is the input's number in its relayer (numberOf), not its row.
    void addConnects(int relayerId, int number);
    void enableConnection(int relayerId, int number, InputSettings settings, bool state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // An input shown by setModel, by its number.
    struct Input
    {
        // Its row (column 0); invalid once the row is deleted.
        QPersistentModelIndex index;
        // As the row held them when the model was set: a running input is
        // stopped with the settings it was started with.
        ConnectionSettings connection;
        ProtocolSettings protocol;
        bool started = false;
        int port = 0; // PortState, as last reported while started
    };

    // The cell widgets of the rows setModel numbered.
    void makeCells();
    QWidget *makeActions(int number);
    QWidget *makeStatus() const;
    // The status cell's text, tool tip and colour name for input `number`.
    struct Status
    {
        QString text;
        QString toolTip;
        QString colour;
    };
    Status statusOf(int number) const;
    // The model row of input `number`, -1 when it is gone: rows move up when
    // one above them is deleted.
    int rowOf(int number) const;
    // The input's number in its relayer: its row when the model was set. It
    // stays with the input when rows above it are deleted, so the relayer's
    // inputs are always addressed by the number they were added with. -1 for
    // a row added in the editor since.
    int numberOf(int row) const;
    bool isStarted(int number) const;
    QPushButton *startButton(int row) const;
    // Starts or stops input `number`: reports it and shows it when built.
    void setStarted(int number, bool state);
    void showState(int number);
    void askToDelete(int number);
    void deleteRow(int row);
    void emitCounts();
    void scheduleContentUpdate();
    void updateContent();

    // Null until build().
    std::unique_ptr<Ui::Inputs> ui;
    const int relayerId;
    QPointer<QTableView> pageView;
    QStandardItemModel *inputs = nullptr;
    TableColumnSorter *sorter = nullptr;
    ActionColumnResizer *resizer = nullptr;
    QVector<Input> numbered;
    int height_ = -1;
    bool contentUpdatePending = false;
    QPointer<RemoveRelayer> deleteQuestion;
};
