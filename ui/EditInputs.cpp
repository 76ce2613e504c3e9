/*
 * Shows one relayer's input model as a table whose rows carry index widgets: a compact
 * connection-details box in the connection column and an edit button in the actions column.
 * setModel records every item's data in snapshot, connects count and row-height updates and builds
 * the widgets. restoreModel writes the snapshot back into the same model. openDialog opens at most
 * one AddInputDialog, fed with what the input must not clash with. writeRow stores the dialog's
 * answer in a new or existing row. Row heights are measured in one deferred pass, however many
 * signals asked for it.
 */
#include "ui/EditInputs.h"

#include "core/RelayerTypes.h"
#include "storage/DefaultConnectionName.h"
#include "ui/ActionColumnResizer.h"
#include "ui/AddInputDialog.h"
#include "ui/ConnectionDetails.h"
#include "ui/InputTableModel.h"
#include "ui/RowHeight.h"
#include "ui/Widgets.h"
#include "ui_EditInputs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QTimer>

namespace {
const int minimumActionsWidth = 80;
const int roleOfSettings = InputTableModel::settingsRole;
} // namespace

EditInputs::EditInputs(QWidget *parent) : QWidget(parent), ui(new Ui::EditInputs)
{
    ui->setupUi(this);
    QHeaderView *header = ui->view->horizontalHeader();
    resizer = new ActionColumnResizer(header, InputTableModel::ActionsColumn, minimumActionsWidth);
    // The resizer gets the header viewport's events; mouse tracking makes the viewport send mouse
    // moves even with no button pressed.
    header->viewport()->setMouseTracking(true);
    header->viewport()->installEventFilter(resizer);
    // Font and style changes on the view are caught in eventFilter, because they change how tall
    // the rows must be.
    ui->view->installEventFilter(this);

    connect(ui->pbAddInput, &QPushButton::clicked, this, [this] { openDialog(-1); });
    connect(ui->view, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openDialog(index.row());
    });
    // Rows are measured again when a column's width changes or the vertical scroll range changes.
    connect(header, &QHeaderView::sectionResized, this, &EditInputs::scheduleRowHeights);
    connect(ui->view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &EditInputs::scheduleRowHeights);
}

EditInputs::~EditInputs()
{
    // The dialog has no parent, so it is deleted here; a dialog already closed leaves the QPointer
    // null, and deleting null does nothing.
    delete dialog;
}

void EditInputs::setModel(QStandardItemModel *model)
{
    // Every connection from the previous model to this widget is dropped, so its signals no longer
    // update the count or the heights.
    if (inputs)
        disconnect(inputs, nullptr, this, nullptr);
    inputs = model;
    ui->view->setModel(model);
    // Each row of the snapshot is a list of itemData maps, one per column, taken before any edit.
    snapshot.clear();
    if (model) {
        for (int row = 0; row < model->rowCount(); ++row) {
            QList<QMap<int, QVariant>> items;
            for (int column = 0; column < model->columnCount(); ++column)
                items << model->itemData(model->index(row, column));
            snapshot << items;
        }
        // Only insertions and data changes are connected; both refresh the count label and
        // schedule new row heights.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
            updateCount();
            scheduleRowHeights();
        });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] {
            updateCount();
            scheduleRowHeights();
        });
        QHeaderView *header = ui->view->horizontalHeader();
        // Description stretches, actions stays fixed at the 80 px minimum, and connection starts
        // at 200 px.
        header->setSectionResizeMode(InputTableModel::DescriptionColumn, QHeaderView::Stretch);
        header->setSectionResizeMode(InputTableModel::ActionsColumn, QHeaderView::Fixed);
        header->resizeSection(InputTableModel::ConnectionColumn, 200);
        header->resizeSection(InputTableModel::ActionsColumn, minimumActionsWidth);
    }
    // Runs even for a null model, in which case only the count (0) is set and heights are
    // scheduled.
    rebuild();
}

void EditInputs::restoreModel()
{
    if (!inputs)
        return;
    // In place: the relayers page shows the same model, and rows it already
    // has keep their cells there.
    if (inputs->rowCount() > snapshot.size())
        inputs->removeRows(snapshot.size(), inputs->rowCount() - snapshot.size());
    for (int row = 0; row < snapshot.size(); ++row) {
        // A row the snapshot holds but the model no longer has is appended with one empty item per
        // snapshot column, then filled by the loop below.
        if (row >= inputs->rowCount()) {
            QList<QStandardItem *> items;
            for (int column = 0; column < snapshot.at(row).size(); ++column)
                items << new QStandardItem;
            inputs->appendRow(items);
        }
        for (int column = 0; column < snapshot.at(row).size(); ++column)
            inputs->setItemData(inputs->index(row, column), snapshot.at(row).at(column));
    }
    // Rebuilding gives the detail boxes the restored connection settings.
    rebuild();
}

void EditInputs::setOtherInputModels(const QMap<int, QStandardItemModel *> &models)
{
    // Held as QPointers, so a model deleted later reads as null, and openDialog skips it.
    otherModels.clear();
    for (auto it = models.cbegin(); it != models.cend(); ++it)
        otherModels.insert(it.key(), it.value());
}

void EditInputs::setOutputConnections(const QList<ConnectionSettings> &connections)
{
    outputs = connections;
}

void EditInputs::setDialogAnchor(int x, int y, int width)
{
    // For example, x 100, y 50, width 1200 and this widget 400 wide give an anchor of 100 + 1200 -
    // 800 - 20 = 480 and 50 + 40 = 90.
    anchorX = x + width - 2 * this->width() - 20;
    anchorY = y + 40;
}

void EditInputs::openDialog(int row)
{
    // Only one dialog at a time: a click or double-click while one is open is ignored.
    if (dialog || !inputs)
        return;
    editedRow = row;
    // Without a parent: the main window disables itself while the dialog is
    // open, and a child window would be disabled with it. Deleted on close,
    // or with this table.
    dialog = new AddInputDialog;
    Widgets *form = dialog->form();
    QMap<int, QStandardItemModel *> models;
    // This relayer's own model is left out here; its rows go in through setOtherInputs below,
    // minus the edited row, so an input is not checked against itself.
    for (auto it = otherModels.cbegin(); it != otherModels.cend(); ++it)
        if (it.value() && it.value() != inputs)
            models.insert(it.key(), it.value());
    form->setInputModels(models);
    QList<ConnectionSettings> others;
    // When adding, row is -1, so every existing row counts as another input.
    for (int r = 0; r < inputs->rowCount(); ++r)
        if (r != row)
            others << InputTableModel::input(inputs, r).connection;
    form->setOtherInputs(others);
    form->setOutputs(outputs);
    if (row < 0)
        dialog->startAdding();
    else
        dialog->startEditing(InputTableModel::input(inputs, row),
                             inputs->index(row, InputTableModel::DescriptionColumn).data().toString());

    // The lambda holds a QPointer copy, so a signal arriving after the dialog is gone writes
    // nothing.
    const QPointer<AddInputDialog> opened(dialog);
    // The row is captured at open time; -1 makes writeRow append a new row.
    connect(dialog, &AddInputDialog::addInput, this, [this, opened, row] {
        if (opened)
            writeRow(row, opened);
    });
    // Pairs with setWindowEnabled(false) below: the window is enabled again however the dialog
    // goes away.
    connect(dialog, &QObject::destroyed, this, [this] {
        editedRow = -1;
        emit setWindowEnabled(true);
    });
    dialog->move(anchorX, anchorY);
    emit setWindowEnabled(false);
    dialog->show();
}

void EditInputs::writeRow(int row, const AddInputDialog *from)
{
    const Widgets *form = from->form();
    const ConnectionSettings connection = form->connectionSettings();
    const ProtocolSettings protocol = form->protocolSettings();
    QString name = form->connectionName();
    // A blank or whitespace-only name is replaced by the default name built for an input with this
    // connection.
    if (name.trimmed().isEmpty())
        name = defaultConnectionName(connection, ConnectionRole::Input);

    // Any row outside the model, including -1, gets a new row of ColumnCount centred items that
    // are enabled and checkable but neither editable nor selectable.
    if (row < 0 || row >= inputs->rowCount()) {
        QList<QStandardItem *> items;
        for (int column = 0; column < InputTableModel::ColumnCount; ++column) {
            auto *item = new QStandardItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setTextAlignment(Qt::AlignCenter);
            items << item;
        }
        inputs->appendRow(items);
        row = inputs->rowCount() - 1;
    }
    QStandardItem *connectionItem = inputs->item(row, InputTableModel::ConnectionColumn);
    // The connection is stored only under settingsRole; its visible text comes from the details
    // box that buildRowWidgets puts over the cell.
    connectionItem->setData(QVariant::fromValue(connection), roleOfSettings);
    QStandardItem *protocolItem = inputs->item(row, InputTableModel::ProtocolColumn);
    protocolItem->setText(protocolNames().value(protocol.type));
    protocolItem->setData(QVariant::fromValue(protocol), roleOfSettings);
    inputs->item(row, InputTableModel::DescriptionColumn)->setText(form->description());
    QStandardItem *nameItem = inputs->item(row, InputTableModel::NameColumn);
    nameItem->setText(name);
    nameItem->setToolTip(name);
    // The name cell also carries the form's supervision value under settingsRole.
    nameItem->setData(form->supervision(), roleOfSettings);
    buildRowWidgets(row);
    // Emitted on every write, including an edit that leaves the count unchanged.
    emit inputsCountChanged(inputs->rowCount());
    emit settingsChanged(true);
}

void EditInputs::rebuild()
{
    for (int row = 0; inputs && row < inputs->rowCount(); ++row)
        buildRowWidgets(row);
    updateCount();
    scheduleRowHeights();
}

void EditInputs::buildRowWidgets(int row)
{
    const ConnectionSettings connection = inputs->index(row, InputTableModel::ConnectionColumn)
                                              .data(roleOfSettings)
                                              .value<ConnectionSettings>();
    // setIndexWidget deletes any widget previously set on the same index, so rebuilding a row
    // replaces its old box and button cell.
    QTextEdit *details = connectionDetailsBox(connection, true);
    details->setStyleSheet(QStringLiteral("QTextEdit { border: none; }"));
    applyDetailsFont(details, ui->view->font());
    ui->view->setIndexWidget(inputs->index(row, InputTableModel::ConnectionColumn), details);

    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(2, 0, 2, 0);
    auto *edit = new QPushButton(cell);
    edit->setObjectName(QStringLiteral("pbEditInput"));
    edit->setFixedSize(24, 24);
    edit->setFlat(true);
    edit->setIcon(QIcon(QStringLiteral("://images/settings.png")));
    edit->setToolTip(tr("Edit input connection"));
    edit->setAccessibleName(tr("Edit input connection"));
    layout->addWidget(edit);
    // The row is looked up from the cell at click time rather than captured, so it stays right
    // after rows are removed above it.
    connect(edit, &QPushButton::clicked, this, [this, cell] {
        const int r = rowOfEditButton(cell);
        if (r >= 0)
            openDialog(r);
    });
    ui->view->setIndexWidget(inputs->index(row, InputTableModel::ActionsColumn), cell);
}

int EditInputs::rowOfEditButton(const QWidget *cell) const
{
    // Linear scan over the actions column; -1 when the cell is no longer in the table.
    for (int row = 0; inputs && row < inputs->rowCount(); ++row)
        if (ui->view->indexWidget(inputs->index(row, InputTableModel::ActionsColumn)) == cell)
            return row;
    return -1;
}

void EditInputs::updateCount()
{
    ui->lblInputsCount->setText(tr("Inputs (%1)").arg(inputs ? inputs->rowCount() : 0));
}

void EditInputs::scheduleRowHeights()
{
    // Many signals in one event-loop pass start a single zero-delay timer; the flag is cleared
    // when it fires.
    if (rowHeightsPending)
        return;
    rowHeightsPending = true;
    // The timer uses this as its context, so it does not fire after this widget is destroyed.
    QTimer::singleShot(0, this, &EditInputs::updateRowHeights);
}

void EditInputs::updateRowHeights()
{
    rowHeightsPending = false;
    for (int row = 0; inputs && row < inputs->rowCount(); ++row)
        ui->view->setRowHeight(row, rowHeightFor(ui->view, row));
}

bool EditInputs::eventFilter(QObject *watched, QEvent *event)
{
    // The event is always passed on; only the remeasuring is added.
    if (watched == ui->view && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        scheduleRowHeights();
    return QWidget::eventFilter(watched, event);
}
