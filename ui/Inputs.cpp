/*
 * Shows a relayer's inputs as a table whose connection details, status labels and start/delete
 * buttons are cell widgets, built on the first show. setModel snapshots the rows into `numbered`:
 * each input keeps the number it had then, a persistent index back to its current row, its
 * connection and protocol, whether it is started and its port state. Starting and stopping go out
 * as enableConnection with that number, and setPortState brings port reports back. Each change
 * refreshes the status cell and the counts. Row heights and the panel height, announced by
 * contentHeightChanged, are recomputed in one batched pass on a zero-time timer.
 */
#include "ui/Inputs.h"

#include "core/RelayerTypes.h"
#include "ui/ActionColumnResizer.h"
#include "ui/ConnectionDetails.h"
#include "ui/IconCache.h"
#include "ui/InputTableModel.h"
#include "ui/RemoveRelayer.h"
#include "ui/RowHeight.h"
#include "ui/TableColumnSorter.h"
#include "ui_Inputs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {
const int minimumActionsWidth = 80;

// "green" and "orange" get their own colours; any other name, "red" included, gets red text on a
// pale red background.
QString statusStyle(const QString &colour)
{
    const bool green = colour == QLatin1String("green");
    const bool orange = colour == QLatin1String("orange");
    return QStringLiteral("QLabel {border: none;border-radius: 8px;color: %1;background: %2;padding: 2px;}")
        .arg(green    ? QStringLiteral("#00C950")
             : orange ? QStringLiteral("#FE9A00")
                      : QStringLiteral("#FB2C36"),
             green    ? QStringLiteral("#EEFFEE")
             : orange ? QStringLiteral("#FFFFEE")
                      : QStringLiteral("#FFEEEE"));
}
} // namespace

// ui stays empty until build, so every method that touches widgets checks it first.
Inputs::Inputs(int relayerId, QTableView *pageView)
    : QWidget(pageView), relayerId(relayerId), pageView(pageView)
{
}

Inputs::~Inputs()
{
    delete deleteQuestion;
}

void Inputs::build()
{
    // Runs only once; later calls, for example from each showEvent, return at once.
    if (ui)
        return;
    ui = std::make_unique<Ui::Inputs>();
    ui->setupUi(this);
    // Gives the table and both headers the page view's font, so the panel matches the page around
    // it.
    if (pageView) {
        ui->view->setFont(pageView->font());
        ui->view->horizontalHeader()->setFont(pageView->font());
        ui->view->verticalHeader()->setFont(pageView->font());
    }
    ui->stackedWidget->setCurrentWidget(ui->page);

    sorter = new TableColumnSorter(ui->view, {InputTableModel::ActionsColumn}, {}, 1);
    QHeaderView *header = ui->view->horizontalHeader();
    resizer = new ActionColumnResizer(header, InputTableModel::ActionsColumn, minimumActionsWidth);
    // Mouse tracking makes the header viewport report moves without a pressed button, and the
    // resizer receives them as its event filter.
    header->viewport()->setMouseTracking(true);
    header->viewport()->installEventFilter(resizer);

    // A resized section or a horizontal scroll bar that appears or disappears changes row and
    // table heights, so both schedule a content update.
    connect(header, &QHeaderView::sectionResized, this, &Inputs::scheduleContentUpdate);
    connect(ui->view->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &Inputs::scheduleContentUpdate);
    ui->view->installEventFilter(this);
    makeCells();
    // Built while shown (from showEvent): the new widgets would otherwise
    // appear only when their layouts get round to it.
    if (isVisible())
        ui->stackedWidget->show();
}

void Inputs::setModel(QStandardItemModel *model)
{
    if (inputs)
        disconnect(inputs, nullptr, this, nullptr);
    inputs = model;
    // Numbering restarts from the new model's rows in their present order. Rows added to the model
    // later get no number until setModel is called again.
    numbered.clear();
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &Inputs::scheduleContentUpdate);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &Inputs::scheduleContentUpdate);
        connect(model, &QAbstractItemModel::dataChanged, this, &Inputs::scheduleContentUpdate);
        for (int row = 0; row < model->rowCount(); ++row) {
            if (QStandardItem *protocol = model->item(row, InputTableModel::ProtocolColumn))
                protocol->setData(QVariant(), Qt::FontRole);
            const InputSettings settings = InputTableModel::input(model, row);
            // The persistent index follows the row through inserts and removals, so rowOf still
            // finds it after rows above it are deleted.
            numbered.append({QPersistentModelIndex(model->index(row, InputTableModel::ConnectionColumn)),
                             settings.connection, settings.protocol});
        }
    }
    // If widgets exist, the cells are remade for the new model. Before the first build only a
    // visible panel builds now; a hidden one waits for its showEvent.
    if (ui)
        makeCells();
    else if (isVisible())
        build();
    emitCounts();
    scheduleContentUpdate();
}

void Inputs::makeCells()
{
    // The view makes a new selection model for each model, so the old one's connection to this
    // panel is dropped first.
    if (ui->view->selectionModel())
        disconnect(ui->view->selectionModel(), nullptr, this, nullptr);
    ui->view->setModel(inputs);
    if (!inputs) {
        ui->stackedWidget->setCurrentWidget(ui->page);
        return;
    }
    ui->view->horizontalHeader()->setSectionResizeMode(InputTableModel::ActionsColumn, QHeaderView::Fixed);

    // When the current cell changes, its rectangle, mapped into this widget, is sent out so that
    // an enclosing view can scroll to it. This is deferred to a zero-time timer and skipped if the
    // panel is hidden by then.
    connect(ui->view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                return;
            const QRect cell = ui->view->visualRect(ui->view->currentIndex());
            if (cell.isValid())
                emit ensureVisibleRequested(
                    QRect(ui->view->viewport()->mapTo(this, cell.topLeft()), cell.size()));
        });
    });

    const int rows = inputs->rowCount();
    ui->stackedWidget->setCurrentWidget(rows > 0 ? ui->pageView : ui->page);
    if (rows > 0) {
        QHeaderView *header = ui->view->horizontalHeader();
        // Fixed starting widths for the first columns, with the description taking the remaining
        // width. The actions column gets its size hint plus 12, but never less than
        // minimumActionsWidth: a hint of 60 gives 80, a hint of 74 gives 86.
        header->resizeSection(0, 220);
        header->resizeSection(1, 130);
        header->resizeSection(2, 80);
        header->resizeSection(3, 96);
        header->resizeSection(
            InputTableModel::ActionsColumn,
            qMax(minimumActionsWidth, header->sectionSizeHint(InputTableModel::ActionsColumn) + 12));
        header->setSectionResizeMode(4, QHeaderView::Stretch);
    }

    // Connection details are drawn at normal weight, whatever the view font's weight.
    QFont font = ui->view->font();
    font.setWeight(QFont::Normal);
    for (int number = 0; number < numbered.size(); ++number) {
        const int row = rowOf(number);
        // Inputs whose row has been removed, or that belong to an earlier model, get no widgets.
        if (row < 0)
            continue;
        QTextEdit *details = connectionDetailsBox(numbered.at(number).connection, true);
        applyDetailsFont(details, font);
        ui->view->setIndexWidget(inputs->index(row, InputTableModel::ConnectionColumn), details);
        // The buttons capture the number, not the row, so they keep addressing the same input
        // after rows above it are removed.
        ui->view->setIndexWidget(inputs->index(row, InputTableModel::ActionsColumn), makeActions(number));
        showState(number); // makes the status cell
    }
    scheduleContentUpdate();
}

QWidget *Inputs::makeStatus() const
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *label = new QLabel(container);
    label->setObjectName(QStringLiteral("lblStatus"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return container;
}

Inputs::Status Inputs::statusOf(int number) const
{
    const Input &input = numbered.at(number);
    // An input that is not started shows "Disabled", whatever its port last reported.
    if (!input.started)
        return {tr("Disabled"), QString(), QStringLiteral("red")};
    const bool serial = input.connection.type == ConnectionType::Serial;
    switch (input.port) {
    case PortState::Open:
        return {serial ? tr("Port open") : tr("Listening"), QString(), QStringLiteral("green")};
    case PortState::Busy:
        return {
            tr("Port busy"),
            serial ? tr("Another program holds this port, or this user may not open it. The input tries "
                        "again.")
            : input.connection.type == ConnectionType::Tcp
                ? tr("Another program holds this address and port. The input tries again.")
                : tr("Another program holds this address and port. Start the input again once it is free."),
            QStringLiteral("red")};
    case PortState::Missing:
        return {tr("Port missing"),
                serial ? tr("This port does not exist on this computer. The input tries again.")
                       : tr("This computer has no such local address."),
                QStringLiteral("red")};
    case PortState::Refused:
        return {tr("Port refused"), tr("The system refused to open the port; the journal says why."),
                QStringLiteral("red")};
    // Stopped, and any state not listed above, shows an orange "Stopped".
    default:
        return {tr("Stopped"), tr("The input starts with its relayer."), QStringLiteral("orange")};
    }
}

QWidget *Inputs::makeActions(int number)
{
    auto *actions = new QWidget;
    auto *layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *start = new QPushButton(actions);
    start->setObjectName(QStringLiteral("startBtn"));
    start->setCheckable(true);
    start->setFlat(true);
    start->setFixedHeight(24);
    layout->addWidget(start);

    auto *remove = new QPushButton(actions);
    remove->setObjectName(QStringLiteral("deleteBtn"));
    remove->setFlat(true);
    remove->setFixedHeight(24);
    remove->setIcon(IconCache::icon(QStringLiteral("://images/trash.png")));
    remove->setToolTip(tr("Delete input connection"));
    layout->addWidget(remove);

    // The toggle goes straight to setStarted. showState blocks the button's signals while it syncs
    // the check state, so that sync does not toggle back.
    connect(start, &QPushButton::toggled, this, [this, number](bool state) { setStarted(number, state); });
    connect(remove, &QPushButton::clicked, this, [this, number] { askToDelete(number); });
    return actions;
}

int Inputs::rowOf(int number) const
{
    if (number < 0 || number >= numbered.size())
        return -1;
    const QPersistentModelIndex &index = numbered.at(number).index;
    // Returns -1 when the number is out of range, when the row has been removed, or when the index
    // belongs to a model that has since been replaced.
    return index.isValid() && index.model() == inputs ? index.row() : -1;
}

int Inputs::numberOf(int row) const
{
    // A linear search through numbered; returns -1 for rows added after setModel, which have no
    // number.
    for (int number = 0; number < numbered.size(); ++number)
        if (rowOf(number) == row)
            return number;
    return -1;
}

bool Inputs::isStarted(int number) const
{
    return number >= 0 && number < numbered.size() && numbered.at(number).started;
}

QPushButton *Inputs::startButton(int row) const
{
    // Finds the start button in the actions cell by object name. It is null before build, without
    // a model, or when the row has no actions cell.
    QWidget *actions =
        ui && inputs ? ui->view->indexWidget(inputs->index(row, InputTableModel::ActionsColumn)) : nullptr;
    return actions ? actions->findChild<QPushButton *>(QStringLiteral("startBtn")) : nullptr;
}

void Inputs::setStarted(int number, bool state)
{
    const int row = rowOf(number);
    if (row < 0)
        return;
    // The name comes from the table as edited; connection and protocol come from the snapshot
    // taken by setModel.
    InputSettings settings = InputTableModel::input(inputs, row);
    settings.connection = numbered.at(number).connection;
    settings.protocol = numbered.at(number).protocol;
    // Read before this input's flag changes, so it tells whether some other input was already
    // running.
    bool otherStarted = false;
    for (int other = 0; other < numbered.size(); ++other)
        otherStarted = otherStarted || (other != number && numbered.at(other).started);
    // Its port reports what it does once it runs.
    numbered[number].started = state;
    // Reset to Stopped: a started input then waits for setPortState to report what its port does.
    numbered[number].port = PortState::Stopped;
    emit enableConnection(relayerId, number, settings, state);

    showState(number);
    scheduleContentUpdate();
    emit startClicked(state);
    // addConnects is sent only when this input starts while another one is already running.
    if (state && otherStarted)
        emit addConnects(relayerId, number);
    emitCounts();
}

void Inputs::setPortState(int number, int state)
{
    // Reports for an input that is not started, or that repeat the current state, are ignored, so
    // a late report after a stop leaves "Disabled" in place.
    if (!isStarted(number) || numbered.at(number).port == state)
        return;
    numbered[number].port = state;
    showState(number);
    emitCounts();
    scheduleContentUpdate();
}

QStringList Inputs::portFaults() const
{
    QStringList faults;
    for (int number = 0; number < numbered.size(); ++number) {
        const Input &input = numbered.at(number);
        const int row = rowOf(number);
        if (row < 0 || !input.started || input.port == PortState::Open || input.port == PortState::Stopped)
            continue;
        faults << QStringLiteral("%1: %2").arg(
            inputs->index(row, InputTableModel::NameColumn).data().toString(), statusOf(number).text);
    }
    return faults;
}

void Inputs::showState(int number)
{
    const int row = rowOf(number);
    if (!ui || row < 0)
        return;
    const bool state = numbered.at(number).started;
    if (QPushButton *start = startButton(row)) {
        {
            const QSignalBlocker blocker(start);
            start->setChecked(state);
        }
        start->setIcon(IconCache::icon(state ? QStringLiteral("://images/circle-stop.png")
                                             : QStringLiteral("://images/circle-play.png")));
        start->setToolTip(state ? tr("Stop input connection") : tr("Start input connection"));
    }
    // The cell is kept and only its label changes: a new cell widget per
    // toggle costs a polish and a layout.
    const QModelIndex statusIndex = inputs->index(row, InputTableModel::StatusColumn);
    // The status cell is created only the first time; later calls reuse it.
    if (!ui->view->indexWidget(statusIndex))
        ui->view->setIndexWidget(statusIndex, makeStatus());
    const QWidget *status = ui->view->indexWidget(statusIndex);
    auto *label = status ? status->findChild<QLabel *>(QStringLiteral("lblStatus")) : nullptr;
    const Status shown = statusOf(number);
    // Text and style sheet change only when the text differs, since setting a style sheet
    // repolishes the label. The tooltip is refreshed every time.
    if (label && label->text() != shown.text) {
        label->setText(shown.text);
        label->setStyleSheet(statusStyle(shown.colour));
    }
    if (label)
        label->setToolTip(shown.toolTip);
}

void Inputs::askToDelete(int number)
{
    // Only one question at a time: a delete click while one is open is ignored.
    if (deleteQuestion)
        return;
    const int row = rowOf(number);
    const QString name =
        row >= 0 ? inputs->index(row, InputTableModel::NameColumn).data().toString() : QString();
    deleteQuestion = new RemoveRelayer(
        isStarted(number) ? tr("Input \"%1\" is running. Deleting it closes its port. Delete it?").arg(name)
                          : tr("Delete input \"%1\"?").arg(name),
        tr("Delete input"));
    // The panel stays disabled for as long as the question exists and is enabled again when the
    // question is destroyed.
    setEnabled(false);
    connect(deleteQuestion, &QObject::destroyed, this, [this] { setEnabled(true); });
    connect(deleteQuestion, &RemoveRelayer::accepted, this, [this, number] {
        // The row is looked up again on acceptance, because rows may have moved or been removed
        // since the question opened.
        const int row = rowOf(number);
        if (row >= 0)
            deleteRow(row);
    });
    deleteQuestion->show();
}

void Inputs::deleteRow(int row)
{
    // A started input is stopped first, by its number, so the relayer drops
    // exactly this one and its port closes; the numbers of the others stay.
    const int number = numberOf(row);
    // Either way startClicked(false) is emitted, because setStarted emits it too; a row without a
    // number counts as not started.
    if (isStarted(number))
        setStarted(number, false);
    else
        emit startClicked(false);
    // Removing the row invalidates only its own persistent index. The other inputs keep their
    // numbers, and rowOf finds their shifted rows.
    inputs->removeRow(row);
    if (inputs->rowCount() == 0 && ui)
        ui->stackedWidget->setCurrentWidget(ui->page);
    emitCounts();
    // delClicked carries the number of rows that remain.
    emit delClicked(relayerId, inputs->rowCount());
}

bool Inputs::anyInputEnabled() const
{
    return std::any_of(numbered.cbegin(), numbered.cend(), [](const Input &input) { return input.started; });
}

bool Inputs::allInputsEnabled() const
{
    const int started = int(
        std::count_if(numbered.cbegin(), numbered.cend(), [](const Input &input) { return input.started; }));
    // Started entries are compared with all model rows, so a row added after setModel, which has
    // no number, makes this false; it is also false without a model.
    return inputs && started == inputs->rowCount();
}

void Inputs::setAllInputsEnabled(bool state)
{
    if (!inputs)
        return;
    // In row order. A row added in the editor has no number until the
    // model is set again, and is left alone.
    for (int row = 0; row < inputs->rowCount(); ++row)
        if (const int number = numberOf(row); number >= 0) {
            // Inputs already in the wanted state are skipped, so no repeated enableConnection is
            // sent for them.
            if (isStarted(number) != state)
                setStarted(number, state);
        }
}

void Inputs::emitCounts()
{
    int active = 0;
    // total counts every row, numbered or not. active counts only started inputs whose port is
    // Open and whose row still exists.
    const int total = inputs ? inputs->rowCount() : 0;
    // Only inputs whose port is open take devices.
    for (int number = 0; number < numbered.size(); ++number)
        if (numbered.at(number).started && numbered.at(number).port == PortState::Open && rowOf(number) >= 0)
            ++active;
    emit inputCountsChanged(relayerId, active, total);
}

void Inputs::scheduleContentUpdate()
{
    // Many signals in one pass give a single updateContent; nothing is scheduled before build.
    if (contentUpdatePending || !ui)
        return;
    contentUpdatePending = true;
    QTimer::singleShot(0, this, &Inputs::updateContent);
}

void Inputs::updateContent()
{
    contentUpdatePending = false;
    if (!ui)
        return;
    QTableView *view = ui->view;
    const int rows = inputs ? inputs->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        view->setRowHeight(row, rowHeightFor(view, row));
    // Row heights are set before the sorter runs, and before the table height is taken from the
    // vertical header length.
    sorter->apply();

    int tableHeight = 0;
    if (rows > 0) {
        // The table gets exactly the height of its header, rows and frame, plus the scroll bar
        // when it can scroll sideways, so it never scrolls vertically; with no rows it is zero.
        tableHeight =
            view->horizontalHeader()->height() + view->verticalHeader()->length() + 2 * view->frameWidth();
        if (view->horizontalScrollBar()->maximum() > view->horizontalScrollBar()->minimum())
            tableHeight += view->horizontalScrollBar()->sizeHint().height();
    }
    view->setFixedHeight(tableHeight);

    const QMargins outer = ui->gridLayout->contentsMargins();
    // The panel height is the outer margins and stacked-widget frame, plus either the table with
    // its margins or the empty page. The empty page uses its height for the current width when it
    // supports one, and otherwise its size hint.
    int height = outer.top() + outer.bottom() + 2 * ui->stackedWidget->frameWidth();
    if (rows > 0) {
        const QMargins inner = ui->gridLayoutView->contentsMargins();
        height += tableHeight + inner.top() + inner.bottom();
    } else {
        const QMargins inner = ui->verticalLayout->contentsMargins();
        const int width = ui->page->width();
        const int forWidth = ui->page->hasHeightForWidth() ? ui->page->heightForWidth(width) : -1;
        height += (forWidth > 0 ? forWidth : ui->page->sizeHint().height()) + inner.top() + inner.bottom();
    }
    // Announced only when the height changes; height_ keeps the last value sent.
    if (height != height_) {
        height_ = height;
        emit contentHeightChanged();
    }
}

bool Inputs::eventFilter(QObject *watched, QEvent *event)
{
    // A font or style change on the view changes row heights, so the contents are measured again.
    if (ui && watched == ui->view &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        scheduleContentUpdate();
    return QWidget::eventFilter(watched, event);
}

void Inputs::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Builds on the first show, after the base handling, so build sees the panel as visible and
    // shows the stacked widget at once.
    build();
}

void Inputs::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width rewraps cell text and changes row heights.
    scheduleContentUpdate();
}
