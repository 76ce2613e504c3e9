#pragma once

#include "core/InputSettings.h"

#include <QMap>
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
    int contentHeight() const { return height_; }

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
    QWidget *makeActions(int number, const ConnectionSettings &connection, const ProtocolSettings &protocol);
    QWidget *makeStatus(bool active) const;
    // The connection cells of the inputs shown by setModel get their text
    // boxes when the panel is first seen: most panels of a page stay closed,
    // and these boxes are most of a panel's cost.
    void makePendingDetails();
    // The model row whose actions cell holds `actions`, -1 when gone: rows
    // move up when one above them is deleted.
    int rowOf(const QWidget *actions) const;
    // The input's number in its relayer: its row when the model was set. It
    // stays with the input when rows above it are deleted, so the relayer's
    // inputs are always addressed by the number they were added with.
    int numberOf(int row) const;
    QPushButton *startButton(int row) const;
    void startToggled(QWidget *actions, const ConnectionSettings &connection,
                      const ProtocolSettings &protocol, bool state);
    void askToDelete(QWidget *actions);
    void deleteRow(int row);
    void emitCounts();
    void scheduleContentUpdate();
    void updateContent();

    std::unique_ptr<Ui::Inputs> ui;
    const int relayerId;
    QStandardItemModel *inputs = nullptr;
    TableColumnSorter *sorter;
    ActionColumnResizer *resizer;
    // Started inputs by input number; an input without an entry is stopped.
    QMap<int, bool> enabled;
    QVector<QPersistentModelIndex> pendingDetails;
    int height_ = -1;
    bool contentUpdatePending = false;
    QPointer<RemoveRelayer> deleteQuestion;
};
