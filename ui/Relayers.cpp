/*
 * Shows the relayers as a table of paired rows: each relayer's own even row holds its output,
 * input counts, autostart box, status badge and action buttons. The odd row below it spans every
 * column and holds the relayer's inputs panel, hidden until expanded. The items store the output's
 * settings under custom roles, so outputAt and recordAt rebuild records from the table, and
 * `document` turns those records into config.json. Buttons emit signals for start, edit, delete
 * and accounts, and setOutputLost, setInputState and setSilentAccounts bring reports back onto the
 * badges and buttons. Row heights and saves are folded onto the event loop by scheduleRowHeights
 * and scheduleSave.
 */
#include "ui/Relayers.h"

#include "core/Log.h"
#include "core/RelayerTypes.h"
#include "storage/DefaultConnectionName.h"
#include "ui/ActionColumnResizer.h"
#include "ui/ConnectionDetails.h"
#include "ui/IconCache.h"
#include "ui/InputTableModel.h"
#include "ui/Inputs.h"
#include "ui/RemoveRelayer.h"
#include "ui/RowHeight.h"
#include "ui/TableColumnSorter.h"
#include "ui_Relayers.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {
const int connectionRole = Qt::UserRole + 1; // output type / protocol type / "extra"
const int textRole = Qt::UserRole + 2;       // "setts" / key text / table name
const int settingsRole = Qt::UserRole + 3;   // output ConnectionSettings / heartbeat seconds
// On an input's protocol item: the index of the input in the record as
// loaded, so a save can give back what the table cannot hold.
const int loadedInputRole = Qt::UserRole + 4;

// Dynamic properties on each status label: whether the relayer runs, whether its output link is
// lost, and the reason it cannot run, which is empty when it can. setStatus, showLinkState,
// markRunnable and notRunnableReason read them back.
const char *const runningProperty = "translationRunning";
const char *const lostProperty = "outputConnectionLost";
const char *const notRunnableProperty = "notRunnable";

// The status badge's colour, matched by the table's style sheet.
const char *const statusColourProperty = "statusColour";
} // namespace

Relayers::Relayers(QWidget *parent)
    : QWidget(parent), ui(new Ui::Relayers), model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    // Hidden until showToast gives it a message.
    ui->pbToast->hide();
    QTableView *view = ui->view;
    // Scopes the style sheet rules below to this table, so nested tables and other views keep
    // their own look.
    view->setProperty("outputConnectionsTable", true);
    // The cells' look (decorate, the connection boxes here and in the inputs
    // panels, the status badges) is here once rather than a style sheet
    // on each of the hundreds of cell widgets.
    view->setStyleSheet(view->styleSheet() +
                        QStringLiteral("QTableView[outputConnectionsTable=\"true\"]::item "
                                       "{ background-color: #FFFFFF; }"
                                       "*[outputConnectionCell=\"true\"], *[outputConnectionCell=\"true\"] > "
                                       "QWidget { background-color: #FFFFFF; }"
                                       "*[outputConnectionCell=\"true\"] > QPushButton:hover "
                                       "{ background-color: #F4F4F5; }"
                                       // Flat buttons show no focus of their own: a keyboard
                                       // user must see where Space will act.
                                       "QTableView[outputConnectionsTable=\"true\"] QPushButton:focus "
                                       "{ border: 2px solid #1565C0; border-radius: 4px; }"
                                       "QTableView[outputConnectionsTable=\"true\"] QCheckBox:focus "
                                       "{ border: 2px solid #1565C0; border-radius: 4px; }"
                                       "QTextEdit[connectionDetails=\"true\"] { border: none; }"
                                       "QLabel#lblStatus { border: none; border-radius: 8px; padding: 2px; "
                                       "color: #FB2C36; background: #FFEEEE; }"
                                       "QLabel#lblStatus[statusColour=\"orange\"] "
                                       "{ color: #FE9A00; background: #FFFFEE; }"
                                       "QLabel#lblStatus[statusColour=\"green\"] "
                                       "{ color: #00C950; background: #EEFFEE; }"));
    // The column order here must match the Column constants used throughout the page.
    model->setColumnCount(ColumnCount);
    model->setHorizontalHeaderLabels({QStringLiteral(" "), tr("Output\n"), tr("Connection name"),
                                      tr("Protocol"), tr("Active\nlinks"), tr("All\nlinks"), tr("Autostart"),
                                      tr("Status\n"), tr("Description\n"), tr("Actions")});
    view->setModel(model);

    sorter = new TableColumnSorter(view, {ExpandColumn, ActionsColumn}, {ActiveColumn, TotalColumn}, 2);

    QHeaderView *header = view->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The two columns of free text share what the others leave, so that the
    // row fits a 1280 pixel screen in either language and the actions stay
    // in view; their texts wrap.
    header->setSectionResizeMode(OutputColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(DescriptionColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ActionsColumn, QHeaderView::Fixed);
    fitColumnTitles();
    // The actions column is fixed, at least minimumActionsWidth wide and at least its title's hint
    // plus 12 pixels; fitActionsColumn widens it later for the buttons of each row.
    header->resizeSection(ActionsColumn,
                          qMax(minimumActionsWidth, header->sectionSizeHint(ActionsColumn) + 12));
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setWordWrap(true);
    view->setTextElideMode(Qt::ElideNone);
    view->setIconSize(QSize(20, 20));
    header->viewport()->setMouseTracking(true);
    resizer = new ActionColumnResizer(header, ActionsColumn, minimumActionsWidth);
    header->viewport()->installEventFilter(resizer);
    // The view's font and style changes reach eventFilter, which recomputes the row heights.
    view->installEventFilter(this);

    connect(ui->pbAdd, &QPushButton::clicked, this, &Relayers::addClicked);
    connect(view, &QTableView::clicked, this, &Relayers::toggleInputsRow);
    // Pressing any valid cell resets the selection, so no cell stays marked as selected.
    connect(view, &QTableView::pressed, this, [view](const QModelIndex &index) {
        if (index.isValid() && view->selectionModel())
            view->selectionModel()->reset();
    });
    // A column width change alters how texts wrap, and so the rows' heights.
    connect(header, &QHeaderView::sectionResized, this, &Relayers::scheduleRowHeights);
    // An inputs panel gets its widgets when its row is first shown, whoever
    // shows it; closed panels cost the page only their inputs' state.
    connect(view->verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        // Odd rows hold panels. A panel is built when its row first gets a nonzero height, and
        // building changes its content height, so heights are scheduled again.
        if (Inputs *inputs = row % 2 == 1 && size > 0 ? panel(row) : nullptr; inputs && !inputs->isBuilt()) {
            inputs->build();
            scheduleRowHeights();
        }
    });
    // Any model change reschedules the heights; the zero timer folds a burst of changes into one
    // pass.
    connect(model, &QAbstractItemModel::dataChanged, this, &Relayers::scheduleRowHeights);
    connect(model, &QAbstractItemModel::rowsInserted, this, &Relayers::scheduleRowHeights);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &Relayers::scheduleRowHeights);
}

Relayers::~Relayers()
{
    // An open delete question goes with the page.
    delete deleteQuestion;
}

// ---- config.json ---------------------------------------------------------

void Relayers::loadConfig()
{
    if (!document.load(this))
        return; // the file store has shown its message
    showDocument();
}

void Relayers::showConfig(const RelayersConfig::Content &content, const QString &unreadableProblem)
{
    // Content read elsewhere is taken over as the document and shown just like a file loaded here.
    document.adopt(content, unreadableProblem);
    showDocument();
}

void Relayers::showDocument()
{
    const RelayersConfig::Content &content = document.content();
    // The spans and all rows are removed, so every relayer's row and widgets are built anew from
    // the content.
    ui->view->clearSpans();
    model->removeRows(0, model->rowCount());
    ui->pbToast->hide();
    // At most one toast shows: an unreadable file wins over invalid content, which wins over
    // member notes.
    if (document.isUnreadable())
        showToast(unreadableToast(document.unreadableProblem()));
    else if (content.notValid)
        showToast(RelayersConfig::notValidMessage());
    else if (!content.memberNotes.isEmpty())
        showToast(memberToast(content));

    for (const RelayerRecord &relayer : content.relayers) {
        // The output, inputs and description of each relayer are emitted before its row is added.
        emit loadOutput(relayer.id, relayer.output);
        auto *inputs = new InputTableModel(this);
        for (int n = 0; n < relayer.inputs.size(); ++n) {
            inputs->appendInput(relayer.inputs.at(n).settings, relayer.inputs.at(n).description);
            // Each loaded input remembers its index in the record, which recordAt passes on so the
            // save can restore what the table drops.
            inputs->item(n, InputTableModel::ProtocolColumn)->setData(n, loadedInputRole);
        }
        emit loadInputs(relayer.id, inputs);
        emit loadDescription(relayer.id, relayer.description);
        // noSave true: loading does not write the file straight back.
        addRelayerRow(relayer.id, relayer.output, inputs, relayer.output.name, relayer.description, true);

        // addRelayerRow appended two rows, the relayer's and its panel's, so the relayer's row is
        // two from the end; after the first relayer rowCount is 2 and this is row 0.
        const int row = model->rowCount() - 2;
        QCheckBox *box = autostartBox(row);
        // The box is enabled only when the relayer has inputs, so a launch flag on a relayer
        // without inputs ticks nothing.
        if (relayer.startsAutomatically() && box && box->isEnabled()) {
            // Ticked even when the relayer cannot run, so a save keeps "launch".
            box->setChecked(true);
            // Started only when markRunnable found no problem with the relayer.
            if (statusLabel(row)->property(notRunnableProperty).toString().isEmpty())
                autostart(row);
        }
    }
}

// The file's own sentences (as relayerd --check prints them), under one translated line.
QString Relayers::memberToast(const RelayersConfig::Content &content) const
{
    QStringList sentences;
    for (const RelayersConfig::Content::Note &note : content.memberNotes)
        sentences << note.text;
    return tr("config.json holds members that are not as documented:") + QLatin1Char('\n') +
           sentences.join(QLatin1Char('\n'));
}

QString Relayers::unreadableToast(const QString &problem) const
{
    return tr("config.json cannot be read (%1). No relayer was loaded from it, and it is not saved over "
              "until you agree to replace it.")
        .arg(problem);
}

void Relayers::askToReplaceUnreadable()
{
    // While a replace question is open, further requests are ignored.
    if (replaceQuestion)
        return;
    replaceQuestion =
        new QMessageBox(QMessageBox::Question, tr("RelayStation"),
                        tr("config.json cannot be read (%1).\nReplace it with the relayers shown "
                           "here? A copy of the unreadable file is kept beside it.")
                            .arg(document.unreadableProblem()),
                        QMessageBox::Yes | QMessageBox::No, this);
    replaceQuestion->setObjectName(QStringLiteral("replaceUnreadableQuestion"));
    // No is the default, so pressing Enter does not replace the file.
    replaceQuestion->setDefaultButton(QMessageBox::No);
    replaceQuestion->setAttribute(Qt::WA_DeleteOnClose);
    // Only Yes records consent and saves again; any other answer leaves the file alone, and a
    // later save that needs consent asks once more.
    connect(replaceQuestion, &QMessageBox::finished, this, [this](int result) {
        if (result != QMessageBox::Yes)
            return;
        setReplaceUnreadableConfig(true);
        scheduleSave();
    });
    // Window-modal: open returns at once and the answer arrives through finished.
    replaceQuestion->open();
}

void Relayers::setReplaceUnreadableConfig(bool agreed)
{
    document.setReplaceUnreadable(agreed);
}

void Relayers::saveConfig()
{
    QVector<RelayerRecord> records;
    // Steps over the relayers' own rows only; a lone trailing row is skipped. Six rows give
    // records from rows 0, 2 and 4.
    for (int row = 0; row + 1 < model->rowCount(); row += 2)
        records.append(recordAt(row));
    switch (document.save(records, this)) {
    case RelayersDocument::SaveResult::Saved:
        break;
    case RelayersDocument::SaveResult::NeedsConsent:
        // The file cannot be read and replacing it has not been agreed: the toast explains and the
        // question is asked.
        showToast(unreadableToast(document.unreadableProblem()));
        askToReplaceUnreadable();
        break;
    case RelayersDocument::SaveResult::NotSaved:
        showToast(RelayersConfig::notUpdatedMessage());
        break;
    }
}

void Relayers::scheduleSave()
{
    // However many changes ask for a save in one event-loop turn, the zero timer saves once.
    if (savePending)
        return;
    savePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before saving, so a change made during the save schedules another.
        savePending = false;
        saveConfig();
    });
}

OutputSettings Relayers::outputAt(int row) const
{
    // Reads back what fillRow stored: the name column's text, the connection under settingsRole,
    // and the protocol and actions items' roles.
    OutputSettings output;
    output.name = model->item(row, NameColumn)->text();
    output.connection = model->item(row, OutputColumn)->data(settingsRole).value<ConnectionSettings>();
    const QStandardItem *protocol = model->item(row, ProtocolColumn);
    output.protocol.type = protocol->data(connectionRole).toInt();
    // Only DC-09 carries a key. Encryption is taken as on when the key is nonempty, matching
    // fillRow, which stores an empty key when encryption is off.
    if (output.protocol.type == ProtocolType::Dc09) {
        output.protocol.key = protocol->data(textRole).toString().toLatin1();
        output.protocol.encryption = !output.protocol.key.isEmpty();
    }
    const QStandardItem *actions = model->item(row, ActionsColumn);
    // The extra text stored on the actions item is parsed back into the output's extra members.
    RelayersConfig::applyExtra(actions->data(connectionRole).toString(), &output);
    output.dictionary = actions->data(textRole).toString();
    output.heartbeat = actions->data(settingsRole).toInt();
    return output;
}

RelayerRecord Relayers::recordAt(int row) const
{
    RelayerRecord shown;
    shown.id = idAt(row);
    shown.output = outputAt(row);
    shown.description = model->item(row, DescriptionColumn)->text();
    const QCheckBox *box = autostartBox(row);
    // Without a box, launch is false.
    shown.launch = box && box->isChecked();

    QVector<int> loadedInputs;
    // Inputs come from the panel's current model; an input added since loading has no loaded index
    // and is passed as -1.
    const Inputs *inputs = panel(row + 1);
    const QStandardItemModel *list = inputs ? inputs->model() : nullptr;
    for (int n = 0; list && n < list->rowCount(); ++n) {
        InputRecord input;
        input.settings = InputTableModel::input(list, n);
        input.description = list->index(n, InputTableModel::DescriptionColumn).data().toString();
        shown.inputs.append(input);
        const QVariant index = list->index(n, InputTableModel::ProtocolColumn).data(loadedInputRole);
        loadedInputs.append(index.isValid() ? index.toInt() : -1);
    }
    return document.complete(shown, loadedInputs);
}

// ---- rows ----------------------------------------------------------------

void Relayers::addRelayerRow(int id, const OutputSettings &settings, QStandardItemModel *inputs,
                             const QString &name, const QString &description, bool noSave)
{
    // The relayer's row index is the count before appending: even, with its panel at row + 1.
    const int row = model->rowCount();
    QList<QStandardItem *> items;
    auto *expand = new QStandardItem(IconCache::icon(QStringLiteral("://images/expand.png")), QString());
    expand->setToolTip(tr("Show input connections"));
    // The id lives on the expand item, where idAt and rowOfId look for it.
    expand->setData(id, Qt::UserRole);
    items << expand;
    for (int column = 1; column < ColumnCount; ++column)
        items << new QStandardItem;
    for (QStandardItem *item : items) {
        // Enabled only: cells are neither selectable nor editable, and the widgets set into them
        // take the input.
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignCenter);
    }
    model->appendRow(items);
    fillRow(row, id, settings, inputs, name, description);

    QWidget *actions = makeActions(id);
    decorate(actions);
    ui->view->setIndexWidget(model->index(row, ActionsColumn), actions);
    // Each new actions widget may need a wider column.
    fitActionsColumn();

    auto *inputsItem = new QStandardItem;
    inputsItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // The panel row carries the id too, though lookups use the relayer's row.
    inputsItem->setData(id, Qt::UserRole);
    model->appendRow(QList<QStandardItem *>{inputsItem});
    // One span over the whole row, so a single Inputs widget fills it.
    ui->view->setSpan(row + 1, 0, 1, ColumnCount);
    auto *panel = new Inputs(id, ui->view);
    ui->view->setIndexWidget(model->index(row + 1, 0), panel);

    connect(panel, &Inputs::contentHeightChanged, this, &Relayers::scheduleRowHeights);
    connect(panel, &Inputs::ensureVisibleRequested, this,
            [this, panel](const QRect &rect) { scrollToPanelRect(panel, rect); });
    // Located by id, since rows shift when other relayers are removed; the autostart box is
    // enabled only while the relayer has at least one input.
    connect(panel, &Inputs::inputCountsChanged, this, [this](int relayerId, int active, int total) {
        const int r = rowOfId(relayerId);
        if (r < 0)
            return;
        model->item(r, ActiveColumn)->setText(QString::number(active));
        model->item(r, TotalColumn)->setText(QString::number(total));
        if (QCheckBox *box = autostartBox(r))
            box->setEnabled(total > 0);
    });
    connect(panel, &Inputs::addConnects, this, &Relayers::onAddConnects);
    connect(panel, &Inputs::enableConnection, this,
            [this, panel](int relayerId, int inputRow, const InputSettings &input, bool state) {
                const QString reason = notRunnableReason(relayerId);
                // A relayer with a run problem passes no input change on to the manager.
                if (!reason.isEmpty()) {
                    // Never handed on: the input is switched off again at once.
                    if (state) {
                        showToast(reason);
                        // Switched back on a zero timer with the panel as context, so nothing runs
                        // once the panel is gone.
                        QTimer::singleShot(0, panel, [panel] { panel->setAllInputsEnabled(false); });
                    }
                    return;
                }
                emit enableConnection(relayerId, inputRow, input, state);
                // Enabling clears the toast; disabling recomputes the badge of a running relayer.
                if (state)
                    ui->pbToast->hide();
                else
                    showLinkState(relayerId); // a stopped input is no fault
            });
    connect(panel, &Inputs::delClicked, this, [this](int relayerId, int rowCount) {
        // Stopped and unticked before the save, so the file does not keep
        // "launch" for a relayer without inputs.
        if (rowCount == 0)
            stopRelayerRow(relayerId, true);
        // Saved at once, whether or not inputs remain.
        saveConfig();
        scheduleRowHeights();
    });
    // The panel gets its model before markRunnable, whose check reads the record including the
    // panel's inputs.
    panel->setModel(inputs);
    markRunnable(row);

    scheduleRowHeights();
    // The panel row starts hidden; toggleInputsRow shows it.
    ui->view->hideRow(row + 1);
    // noSave true while loading, since the rows come from the file itself.
    if (!noSave)
        scheduleSave();
}

void Relayers::fillRow(int row, int id, const OutputSettings &settings, QStandardItemModel *inputs,
                       const QString &name, const QString &description)
{
    Q_UNUSED(id)
    const QString shownName =
        name.trimmed().isEmpty() ? defaultConnectionName(settings.connection, ConnectionRole::Output) : name;

    // The details box takes the output cell; the item below it keeps the data.
    QTextEdit *details = connectionDetailsBox(settings.connection, false);
    applyDetailsFont(details, ui->view->font());
    decorate(details);
    ui->view->setIndexWidget(model->index(row, OutputColumn), details);
    QStandardItem *output = model->item(row, OutputColumn);
    output->setData(settings.connection.type, connectionRole);
    output->setData(RelayersConfig::settsText(settings.connection), textRole);
    // The full connection goes under settingsRole for outputAt; the type and the settings text sit
    // beside it.
    output->setData(QVariant::fromValue(settings.connection), settingsRole);

    QStandardItem *protocol = model->item(row, ProtocolColumn);
    showProtocol(protocol, settings.protocol.type, settings.dictionary);
    protocol->setData(settings.protocol.type, connectionRole);
    // A key is stored only for DC-09 with encryption on; every other case stores an empty text or
    // none, which outputAt reads as no encryption.
    if (settings.protocol.type == ProtocolType::Dc09)
        protocol->setData(
            settings.protocol.encryption ? QString::fromLatin1(settings.protocol.key) : QString(), textRole);
    else
        protocol->setData(QVariant(), textRole);

    // Active starts at 0; the panel's inputCountsChanged sets both counts from then on.
    model->item(row, ActiveColumn)->setText(QStringLiteral("0"));
    model->item(row, TotalColumn)->setText(QString::number(inputs ? inputs->rowCount() : 0));
    model->item(row, DescriptionColumn)->setText(description);
    model->item(row, NameColumn)->setText(shownName);
    model->item(row, NameColumn)->setToolTip(shownName);

    const QString extra = RelayersConfig::extraText(settings);
    QStandardItem *actions = model->item(row, ActionsColumn);
    actions->setData(extra, connectionRole);
    actions->setData(settings.dictionary, textRole);
    actions->setData(settings.heartbeat, settingsRole);
    Log::write(Log::Program, spdlog::level::debug, "setData to ColumnActions {}", extra);

    // A row refilled by updateRelayerRow keeps its tick: the old box is read before the new one
    // replaces it.
    const QCheckBox *oldBox = autostartBox(row);
    const bool ticked = oldBox && oldBox->isChecked();
    auto *box = new QCheckBox;
    // Enabled only with inputs; a null model counts as none.
    box->setEnabled(inputs && inputs->rowCount() > 0);
    box->setChecked(ticked);
    // A click saves at once, so the file's launch flag follows the box.
    connect(box, &QCheckBox::clicked, this, &Relayers::saveConfig);
    connect(box, &QCheckBox::clicked, this, &Relayers::scheduleRowHeights);
    // The 13 pixel indicator is centred by left padding of half the free width: a 90 pixel column
    // gives (90 − 13) / 2 = 38; columns narrower than 15 pixels give 0.
    const int padding = (ui->view->columnWidth(AutostartColumn) - 13) / 2;
    box->setStyleSheet(QStringLiteral("QCheckBox { padding-left: %1px; }QCheckBox::indicator { width: %2px; "
                                      "height: %2px; }")
                           .arg(padding < 1 ? 0 : padding)
                           .arg(13));
    decorate(box);
    ui->view->setIndexWidget(model->index(row, AutostartColumn), box);

    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(5, 0, 5, 0);
    auto *label = new QLabel(container);
    // The object name is what the style sheet and statusLabel match.
    label->setObjectName(QStringLiteral("lblStatus"));
    label->setProperty(statusColourProperty, QStringLiteral("red"));
    label->setFont(ui->view->font());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    decorate(container);
    ui->view->setIndexWidget(model->index(row, StatusColumn), container);
    // Every new or refilled row starts as stopped, which also applies any run problem already
    // recorded on the label.
    setStatus(row, tr("Stopped"), false, false);
}

QWidget *Relayers::makeActions(int id)
{
    auto *actions = new QWidget;
    auto *layout = new QHBoxLayout(actions);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    auto *play = new QPushButton(actions);
    // Object names are how playButton, markRunnable and setSilentAccounts find the buttons.
    play->setObjectName(QStringLiteral("pbPlay"));
    // Checked means running; toggling it drives playToggled for starting and stopping.
    play->setCheckable(true);
    play->setFlat(true);
    play->setIcon(IconCache::icon(QStringLiteral("://images/circle-play.png")));
    play->setToolTip(tr("Start translation"));
    // The id is read from the button at press time, since the row of a relayer changes as others
    // are removed.
    play->setProperty("id", id);
    layout->addWidget(play);

    auto *enableAll = new QPushButton(actions);
    enableAll->setObjectName(QStringLiteral("pbEnableAllInputs"));
    enableAll->setFlat(true);
    enableAll->setIcon(standardIcon(QStyle::SP_MediaSkipForward));
    enableAll->setToolTip(tr("Enable all input connections"));
    enableAll->setAccessibleName(tr("Enable all input connections"));
    layout->addWidget(enableAll);

    auto *accounts = new QPushButton(actions);
    accounts->setObjectName(QStringLiteral("pbAccounts"));
    accounts->setFlat(true);
    accounts->setIcon(standardIcon(QStyle::SP_FileDialogDetailedView));
    accounts->setToolTip(tr("Accounts"));
    accounts->setAccessibleName(tr("Accounts"));
    layout->addWidget(accounts);
    connect(accounts, &QPushButton::clicked, this, [this, id] { emit accountsClicked(id); });

    auto *edit = new QPushButton(actions);
    edit->setFlat(true);
    edit->setIcon(IconCache::icon(QStringLiteral("://images/settings.png")));
    edit->setToolTip(tr("Edit translation"));
    edit->setProperty("id", id);
    layout->addWidget(edit);

    auto *remove = new QPushButton(actions);
    remove->setFlat(true);
    remove->setMinimumHeight(40);
    remove->setIcon(IconCache::icon(QStringLiteral("://images/trash.png")));
    remove->setToolTip(tr("Delete translation"));
    remove->setProperty("id", id);
    layout->addWidget(remove);

    // Each handler gets its button, from which it finds the row through rowOfCell or the id
    // property.
    connect(play, &QPushButton::toggled, this, [this, play](bool checked) { playToggled(play, checked); });
    connect(enableAll, &QPushButton::clicked, this, [this, enableAll] { enableAllInputs(enableAll); });
    connect(edit, &QPushButton::clicked, this, [this, edit] { editPressed(edit); });
    connect(remove, &QPushButton::clicked, this, [this, remove] { deletePressed(remove); });
    return actions;
}

QIcon Relayers::standardIcon(QStyle::StandardPixmap which)
{
    // Each standard icon is fetched from the style once and then served from the cache.
    auto found = standardIcons.constFind(which);
    if (found == standardIcons.constEnd())
        found = standardIcons.insert(which, style()->standardIcon(which));
    return found.value();
}

void Relayers::decorate(QWidget *cell)
{
    // Before the cell joins the view, so the view's style sheet matches it
    // when the cell is polished.
    cell->setProperty("outputConnectionCell", true);
}

void Relayers::setStatus(int row, const QString &text, bool running, bool lost)
{
    QLabel *label = statusLabel(row);
    if (!label)
        return;
    label->setProperty(runningProperty, running);
    label->setProperty(lostProperty, lost);
    // A stopped relayer forgets its lost output, so after a restart "Connection lost" shows only
    // when reported again.
    if (!running)
        outputLost.remove(idAt(row));
    const QString reason = label->property(notRunnableProperty).toString();
    // A run problem replaces the text only while the relayer is not running; a running relayer
    // shows its state.
    const bool runnable = running || reason.isEmpty();
    label->setText(runnable ? text : tr("Not runnable"));
    label->setToolTip(runnable ? QString() : reason);
    // Chosen from the shown text: green for Launched, orange for partial start or an input fault,
    // red for everything else, including Stopped and Connection lost.
    const QString colour = !runnable                ? QStringLiteral("red")
                           : text == tr("Launched") ? QStringLiteral("green")
                           : text == tr("Partially launched") || text == tr("Input fault")
                               ? QStringLiteral("orange")
                               : QStringLiteral("red");
    // Same colour: no repolish is needed.
    if (label->property(statusColourProperty).toString() == colour)
        return;
    label->setProperty(statusColourProperty, colour);
    // A polished badge takes the new colour only when polished again; this
    // costs far less than a style sheet of its own per badge and change.
    if (label->testAttribute(Qt::WA_WState_Polished)) {
        label->style()->unpolish(label);
        label->style()->polish(label);
    }
}

void Relayers::markRunnable(int row)
{
    // All problems, one per line; empty when the relayer can run.
    const QString reason = RelayersDocument::runProblems(recordAt(row)).join(QLatin1Char('\n'));
    if (QLabel *label = statusLabel(row))
        label->setProperty(notRunnableProperty, reason);
    QWidget *actions = ui->view->indexWidget(model->index(row, ActionsColumn));
    // Start and enable-all are disabled while the relayer cannot run.
    for (const char *name : {"pbPlay", "pbEnableAllInputs"})
        if (auto *button = actions ? actions->findChild<QPushButton *>(QLatin1String(name)) : nullptr)
            button->setEnabled(reason.isEmpty());
    // A stopped badge is redrawn so "Not runnable" appears or goes; a running one keeps its state.
    if (QLabel *label = statusLabel(row); label && !label->property(runningProperty).toBool())
        setStatus(row, tr("Stopped"), false, false);
}

QString Relayers::notRunnableReason(int id) const
{
    const int row = rowOfId(id);
    const QLabel *label = row >= 0 ? statusLabel(row) : nullptr;
    return label ? label->property(notRunnableProperty).toString() : QString();
}

void Relayers::showToast(const QString &text)
{
    ui->pbToast->setText(text);
    ui->pbToast->setToolTip(text);
    ui->pbToast->show();
}

// ---- start, stop, edit, delete --------------------------------------------

void Relayers::playToggled(QPushButton *button, bool checked)
{
    // Found by cell widget, since rows shift; row is -1 when the widget is no longer in the table.
    const int row = rowOfCell(button->parentWidget(), ActionsColumn);
    Inputs *inputs = panel(row + 1);
    if (row < 0 || !inputs)
        return;
    QString text = tr("Stopped");
    if (!checked) {
        // Stopping switches off every input that is still enabled.
        if (inputs->anyInputEnabled())
            inputs->setAllInputsEnabled(false);
    } else {
        emit restoreSize();
        if (!inputs->anyInputEnabled()) {
            // Nothing would run: no start and no stop is reported.
            {
                // Unchecked under the blocker, so this handler does not run again with checked
                // false.
                const QSignalBlocker blocker(button);
                button->setChecked(false);
            }
            // The user may enable the inputs and start, or the start is refused.
            offerToEnableInputs(row);
            return;
        }
        ui->pbToast->hide();
        // Launched when every input is enabled, Partially launched when only some are.
        text = inputs->allInputsEnabled() ? tr("Launched") : tr("Partially launched");
    }
    button->setIcon(IconCache::icon(checked ? QStringLiteral("://images/circle-stop.png")
                                            : QStringLiteral("://images/circle-play.png")));
    button->setToolTip(checked ? tr("Stop translation") : tr("Start translation"));
    // startClicked carries only the state; the relayer it concerns is the one in currentId_.
    currentId_ = button->property("id").toInt();
    setStatus(row, text, checked, false);
    scheduleRowHeights();
    emit startClicked(checked);
}

void Relayers::offerToEnableInputs(int row)
{
    const int id = idAt(row);
    const Inputs *inputs = panel(row + 1);
    const int count = inputs && inputs->model() ? inputs->model()->rowCount() : 0;
    // Looks the row up again by id when called, since the question is answered later. Shows the
    // text, expands a hidden panel so the inputs are in view, and reports the refusal.
    const auto refuse = [this, id](const QString &text) {
        showToast(text);
        const int at = rowOfId(id);
        if (at >= 0 && ui->view->isRowHidden(at + 1))
            toggleInputsRow(model->index(at, ExpandColumn));
        emit startRefused(id);
    };
    if (count == 0) {
        refuse(tr("The relayer has no input connections. Add one in its settings."));
        return;
    }
    // While a question is open, further offers are ignored.
    if (enableQuestion)
        return;
    enableQuestion =
        new QMessageBox(QMessageBox::Question, tr("RelayStation"),
                        tr("No input connection of \"%1\" is enabled, so starting it would relay nothing.\n"
                           "Enable all its input connections (%2) and start it?")
                            .arg(relayerName(id))
                            .arg(count),
                        QMessageBox::NoButton, this);
    enableQuestion->setObjectName(QStringLiteral("enableInputsQuestion"));
    enableQuestion->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *start = enableQuestion->addButton(tr("Enable all and start"), QMessageBox::AcceptRole);
    QPushButton *cancel = enableQuestion->addButton(tr("Cancel"), QMessageBox::RejectRole);
    start->setObjectName(QStringLiteral("pbEnableAndStart"));
    cancel->setObjectName(QStringLiteral("pbCancel"));
    enableQuestion->setDefaultButton(start);
    enableQuestion->setEscapeButton(cancel);
    // Checked again at answer time: if the relayer is gone, has no play button or already runs,
    // nothing happens. Otherwise its inputs are enabled and checking the button starts it through
    // playToggled.
    connect(start, &QPushButton::clicked, this, [this, id] {
        const int at = rowOfId(id);
        Inputs *list = panel(at + 1);
        QPushButton *play = at >= 0 ? playButton(at) : nullptr;
        if (!list || !play || play->isChecked())
            return;
        list->setAllInputsEnabled(true);
        play->setChecked(true);
    });
    connect(cancel, &QPushButton::clicked, this,
            [refuse] { refuse(tr("All input connections are disabled.")); });
    enableQuestion->open();
}

// Starts like a click would, but sets the button under a blocker and does here what playToggled
// would: all inputs on, stop icon, Launched badge and startClicked(true).
void Relayers::autostart(int row)
{
    Inputs *inputs = panel(row + 1);
    QPushButton *play = playButton(row);
    if (!inputs || !play)
        return;
    inputs->setAllInputsEnabled(true);
    {
        const QSignalBlocker blocker(play);
        play->setChecked(true);
    }
    play->setIcon(IconCache::icon(QStringLiteral("://images/circle-stop.png")));
    play->setToolTip(tr("Stop translation"));
    currentId_ = play->property("id").toInt();
    setStatus(row, tr("Launched"), true, false);
    scheduleRowHeights();
    emit startClicked(true);
}

void Relayers::enableAllInputs(QPushButton *button)
{
    const int row = rowOfCell(button->parentWidget(), ActionsColumn);
    Inputs *inputs = panel(row + 1);
    QPushButton *play = playButton(row);
    if (row < 0 || !inputs || !play)
        return;
    // Inputs are enabled only when there are any; a running relayer's badge is refreshed for the
    // new set.
    if (inputs->model() && inputs->model()->rowCount() > 0) {
        inputs->setAllInputsEnabled(true);
        if (play->isChecked())
            showLinkState(idAt(row));
    }
    scheduleRowHeights();
    // setChecked on an already checked button emits no toggled, so a stopped relayer starts
    // through playToggled and a running one is left as it is.
    play->setChecked(true);
}

void Relayers::stopRelayerRow(int id, bool uncheckAutostart)
{
    const int row = rowOfId(id);
    QPushButton *play = row >= 0 ? playButton(row) : nullptr;
    if (!play)
        return;
    if (play->isChecked()) {
        // Runs playToggled with false, which switches off the inputs and reports the stop.
        play->toggle(); // the stop path
    } else if (Inputs *inputs = panel(row + 1); inputs && inputs->anyInputEnabled()) {
        // Not running, so nothing is reported stopped; inputs enabled
        // beforehand are switched off all the same.
        inputs->setAllInputsEnabled(false);
        setStatus(row, tr("Stopped"), false, false);
    }
    if (uncheckAutostart)
        if (QCheckBox *box = autostartBox(row); box && box->isChecked()) {
            box->setChecked(false);
            // Otherwise "launch" stays in the file and the same failure
            // repeats at every start.
            saveConfig();
        }
    // Shown on every stop that finds the relayer's button, even if it was not running.
    showToast(tr("All input connections are disabled."));
}

void Relayers::setOutputLost(int id, bool lost)
{
    if (lost)
        outputLost.insert(id);
    else
        outputLost.remove(id);
    // The badge is recomputed after each report.
    showLinkState(id);
}

void Relayers::setInputState(int id, int inputId, int state)
{
    // The port state goes to the panel only when the relayer still has a row.
    if (Inputs *inputs = panel(rowOfId(id) + 1); inputs && rowOfId(id) >= 0)
        inputs->setPortState(inputId, state);
    showLinkState(id);
}

void Relayers::showLinkState(int id)
{
    const int row = rowOfId(id);
    QLabel *label = row >= 0 ? statusLabel(row) : nullptr;
    // Only running relayers' badges change; a stopped one keeps its text.
    if (!label || !label->property(runningProperty).toBool())
        return;
    // "Connection lost" names the station link; an input's port tells its own.
    const bool lost = outputLost.contains(id);
    const Inputs *inputs = panel(row + 1);
    const QStringList faults = inputs ? inputs->portFaults() : QStringList();
    // Precedence: a lost output, then any port fault, then all inputs enabled or only some.
    const QString text = lost                                     ? tr("Connection lost")
                         : !faults.isEmpty()                      ? tr("Input fault")
                         : (inputs && inputs->allInputsEnabled()) ? tr("Launched")
                                                                  : tr("Partially launched");
    setStatus(row, text, true, lost);
    // Set after setStatus, which clears the tooltip of a running badge; lists the port faults one
    // per line.
    label->setToolTip(faults.join(QLatin1Char('\n')));
    scheduleRowHeights();
}

void Relayers::setSilentAccounts(int id, int count)
{
    const int row = rowOfId(id);
    QWidget *actions = row >= 0 ? ui->view->indexWidget(model->index(row, ActionsColumn)) : nullptr;
    auto *button = actions ? actions->findChild<QPushButton *>(QStringLiteral("pbAccounts")) : nullptr;
    // An unchanged count changes nothing; the property starts unset and reads as 0, so a first
    // report of 0 does nothing.
    if (!button || button->property("silent").toInt() == count)
        return;
    button->setProperty("silent", count);
    // Seen at a glance, without hovering: the warning sign and the count.
    button->setIcon(count > 0 ? IconCache::icon(QStringLiteral("://images/warning.png"))
                              : standardIcon(QStyle::SP_FileDialogDetailedView));
    // The count as text widens the button, hence the refit below.
    button->setText(count > 0 ? QString::number(count) : QString());
    button->setStyleSheet(count > 0 ? QStringLiteral("QPushButton { color: #FB2C36; font-weight: bold; }")
                                    : QString());
    button->setToolTip(count > 0 ? tr("Accounts, silent: %1").arg(count) : tr("Accounts"));
    button->setAccessibleName(button->toolTip());
    fitActionsColumn();
}

void Relayers::fitActionsColumn()
{
    // The buttons of every row fit whatever the language, font and counts.
    int width = 0;
    // The widest actions widget of all relayer rows, plus 2 pixels.
    for (int row = 0; row < model->rowCount(); row += 2)
        if (QWidget *actions = ui->view->indexWidget(model->index(row, ActionsColumn)))
            width = qMax(width, actions->sizeHint().width() + 2);
    QHeaderView *header = ui->view->horizontalHeader();
    width = qMax(width, qMax(minimumActionsWidth, header->sectionSizeHint(ActionsColumn) + 12));
    // Only widened here, never narrowed.
    if (header->sectionSize(ActionsColumn) < width)
        header->resizeSection(ActionsColumn, width);
}

void Relayers::editPressed(QPushButton *button)
{
    ui->pbToast->hide();
    // Set before editClicked, so RelayerEditFlow::startEditing reads this relayer through
    // currentId.
    currentId_ = button->property("id").toInt();
    emit editClicked();
}

void Relayers::deletePressed(QPushButton *button)
{
    ui->pbToast->hide();
    // While a delete question is open, further delete clicks are ignored.
    if (deleteQuestion)
        return;
    const int id = button->property("id").toInt();
    currentId_ = id;
    const int shownRow = rowOfId(id);
    const QPushButton *play = shownRow >= 0 ? playButton(shownRow) : nullptr;
    const QString name = relayerName(id);
    deleteQuestion = new RemoveRelayer(
        play && play->isChecked()
            ? tr("Relayer \"%1\" is running. Deleting it stops it and closes the ports of its inputs. Delete "
                 "it?")
                  .arg(name)
            : tr("Delete relayer \"%1\" with its inputs?").arg(name),
        tr("Delete relayer"));
    // The page stays disabled until the question is destroyed, whatever the answer.
    setEnabled(false);
    connect(deleteQuestion, &QObject::destroyed, this, [this] { setEnabled(true); });
    connect(deleteQuestion, &RemoveRelayer::accepted, this, [this, id] {
        // Looked up again by id, since rows may have moved while the question was open.
        const int row = rowOfId(id);
        if (row < 0)
            return;
        // The panel row goes first, so `row` still points at the relayer's row for the second
        // removal.
        model->removeRow(row + 1);
        model->removeRow(row);
        document.forget(id);
        // A later relayer may get the same id.
        outputLost.remove(id);
        saveConfig();
        // Emitted after the save, once the relayer is gone from the file.
        emit delClicked(id);
    });
    deleteQuestion->show();
}

void Relayers::updateRelayerRow(int id, const OutputSettings &settings, QStandardItemModel *inputs,
                                const QString &name, const QString &description)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    // fillRow rebuilds the cells; the autostart tick is carried over.
    fillRow(row, id, settings, inputs, name, description);
    // Stopped while the panel still knows which inputs run, so each of them
    // is switched off and reported.
    stopRelayerRow(id, false);
    // The panel switches to the edited model after the stop, so the stop acted on the inputs it
    // had.
    if (Inputs *list = panel(row + 1))
        list->setModel(inputs);
    // Rechecked against the edited settings and inputs.
    markRunnable(row);
    scheduleRowHeights();
    scheduleSave();
}

void Relayers::showProtocol(QStandardItem *item, int protocolType, const QString &table) const
{
    // The table the output converts codes with, under the protocol it sends.
    const QString name = protocolNames().value(protocolType);
    // A table named "main" gives the protocol's name, a line break and "Table: main"; without a
    // table only the name shows.
    item->setText(table.isEmpty() ? name : name + QLatin1Char('\n') + tr("Table: %1").arg(table));
    item->setToolTip(table.isEmpty() ? tr("No replacement table") : tr("Replacement table: %1").arg(table));
}

void Relayers::setReplacementTable(int id, const QString &name)
{
    const int row = rowOfId(id);
    if (row < 0)
        return;
    // Stored where outputAt reads the output's dictionary, so the next save writes the new table.
    model->item(row, ActionsColumn)->setData(name, textRole);
    QStandardItem *protocol = model->item(row, ProtocolColumn);
    showProtocol(protocol, protocol->data(connectionRole).toInt(), name);
    saveConfig();
}

// ---- lookups --------------------------------------------------------------

int Relayers::idAt(int row) const
{
    // Read from the expand item of the relayer's own row.
    return model->index(row, ExpandColumn).data(Qt::UserRole).toInt();
}

int Relayers::rowOfId(int id) const
{
    // Linear search over the relayers' own rows; -1 when no row has the id.
    for (int row = 0; row + 1 < model->rowCount(); row += 2)
        if (model->index(row, ExpandColumn).data(Qt::UserRole).toInt() == id)
            return row;
    return -1;
}

int Relayers::rowOfCell(const QWidget *cell, int column) const
{
    // Compares the cell widget of every relayer row in `column`; -1 when none matches.
    for (int row = 0; row < model->rowCount(); row += 2)
        if (ui->view->indexWidget(model->index(row, column)) == cell)
            return row;
    return -1;
}

Inputs *Relayers::panel(int row) const
{
    // Null for a negative row or for a row whose first cell does not hold an Inputs panel.
    return row >= 0 ? qobject_cast<Inputs *>(ui->view->indexWidget(model->index(row, 0))) : nullptr;
}

QPushButton *Relayers::playButton(int row) const
{
    QWidget *actions = ui->view->indexWidget(model->index(row, ActionsColumn));
    return actions ? actions->findChild<QPushButton *>(QStringLiteral("pbPlay")) : nullptr;
}

QCheckBox *Relayers::autostartBox(int row) const
{
    return qobject_cast<QCheckBox *>(ui->view->indexWidget(model->index(row, AutostartColumn)));
}

QLabel *Relayers::statusLabel(int row) const
{
    QWidget *container = ui->view->indexWidget(model->index(row, StatusColumn));
    return container ? container->findChild<QLabel *>(QStringLiteral("lblStatus")) : nullptr;
}

QString Relayers::relayerName(int id) const
{
    const int row = rowOfId(id);
    return row >= 0 ? model->item(row, NameColumn)->text() : QString();
}

int Relayers::modelRowCount() const
{
    return model->rowCount();
}

int Relayers::newRelayerId() const
{
    // The document picks the id, given every id now on the page.
    return document.newId(relayerIds());
}

QList<int> Relayers::relayerIds() const
{
    QList<int> ids;
    for (int row = 0; row + 1 < model->rowCount(); row += 2)
        ids << idAt(row);
    return ids;
}

OutputSettings Relayers::outputSettings(int id) const
{
    const int row = rowOfId(id);
    return row >= 0 ? outputAt(row) : OutputSettings();
}

QStandardItemModel *Relayers::inputModel(int id) const
{
    const Inputs *inputs = panel(rowOfId(id) + 1);
    // Null when the id has no row or its panel is missing.
    return rowOfId(id) >= 0 && inputs ? inputs->model() : nullptr;
}

QString Relayers::description(int id) const
{
    const int row = rowOfId(id);
    return row >= 0 ? model->item(row, DescriptionColumn)->text() : QString();
}

RelayerRecord Relayers::record(int id) const
{
    const int row = rowOfId(id);
    return row >= 0 ? recordAt(row) : RelayerRecord();
}

void Relayers::setTableFont(const QFont &font)
{
    ui->view->setFont(font);
    // The headers get the font too, so fitColumnTitles measures titles in it.
    ui->view->horizontalHeader()->setFont(font);
    ui->view->verticalHeader()->setFont(font);
    fitColumnTitles();
    fitActionsColumn();
}

void Relayers::fitColumnTitles()
{
    // The usual widths, widened where a title in the interface language or
    // font would be cut ("Имя подключения").
    static const int widths[] = {32, 0, 130, 90, 80, 60, 90, 104};
    QHeaderView *header = ui->view->horizontalHeader();
    for (int column = 0; column < int(std::size(widths)); ++column)
        header->resizeSection(column, qMax(widths[column], header->sectionSizeHint(column)));
}

// ---- layout ---------------------------------------------------------------

void Relayers::toggleInputsRow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Recorded for every valid click, even one outside the expand column.
    lastClickedRow = index.row();
    const int row = index.row();
    // Only the expand cell of a relayer's own row toggles the panel.
    if (row % 2 != 0 || index.column() != ExpandColumn)
        return;
    QStandardItem *item = model->item(row, ExpandColumn);
    if (ui->view->isRowHidden(row + 1)) {
        ui->view->showRow(row + 1);
        // Heights are scheduled only on showing, since the panel row then needs its height; hiding
        // needs none.
        scheduleRowHeights();
        item->setIcon(IconCache::icon(QStringLiteral("://images/collapse.png")));
        item->setToolTip(tr("Hide input connections"));
    } else {
        ui->view->hideRow(row + 1);
        item->setIcon(IconCache::icon(QStringLiteral("://images/expand.png")));
        item->setToolTip(tr("Show input connections"));
    }
}

void Relayers::scrollToPanelRect(Inputs *inputs, const QRect &rect)
{
    QWidget *viewport = ui->view->viewport();
    const int height = viewport->height();
    if (height <= 0)
        return;
    const int y = inputs->mapTo(viewport, rect.topLeft()).y();
    QScrollBar *bar = ui->view->verticalScrollBar();
    // When the rect fits and starts inside the viewport, the view scrolls down just by the
    // overflow: a 400 pixel viewport with the rect at 350 and 100 high scrolls by 50. Otherwise
    // the rect's top is brought to the viewport's top, scrolling up for a negative y.
    if (y >= 0 && height >= rect.height()) {
        const int below = y + rect.height() - height;
        if (below > 0)
            bar->setValue(bar->value() + below);
    } else {
        bar->setValue(bar->value() + y);
    }
}

void Relayers::scheduleRowHeights()
{
    // At most one pending pass; the zero timer runs it after the current events.
    if (rowHeightsPending)
        return;
    rowHeightsPending = true;
    QTimer::singleShot(0, this, &Relayers::updateRowHeights);
}

void Relayers::updateRowHeights()
{
    rowHeightsPending = false;
    // Hidden: heights are left stale until showEvent, but the sorting is applied anyway.
    if (!isVisible()) {
        rowHeightsStale = true;
        sorter->apply();
        return;
    }
    rowHeightsStale = false;
    for (int row = 0; row + 1 < model->rowCount(); row += 2) {
        // Relayer rows take rowHeightFor's height; panel rows take the panel's content height plus
        // 2 pixels.
        ui->view->setRowHeight(row, rowHeightFor(ui->view, row));
        if (const Inputs *inputs = panel(row + 1))
            ui->view->setRowHeight(row + 1, inputs->contentHeight() + 2);
    }
    sorter->apply();
}

void Relayers::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on heights skipped while hidden.
    if (rowHeightsStale)
        updateRowHeights();
}

bool Relayers::eventFilter(QObject *watched, QEvent *event)
{
    // The view's font and style changes alter text sizes and so row heights.
    if (watched == ui->view && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        scheduleRowHeights();
    return QWidget::eventFilter(watched, event);
}
