/*
 * Edits replacement tables of event codes. Each table is listed by name in the combo box and
 * stored in a JSON file. Its rows fill a six-column model whose cells carry index widgets: a
 * checkbox, four line edits and a delete button. Texts live in the line edits, so rowsAsJson reads
 * the widgets back. shown keeps that JSON as it was after the last load or save, and comparing the
 * two tells whether rows are unsaved. Switching, adding or duplicating a table passes through
 * confirmLeave (save, discard or stay). save refuses rows that CodeInfo::sendProblem reports, then
 * writes the file, logs to the audit log and emits updateCodes or clearCodes.
 */
#include "ui/EventCodes.h"

#include "core/Log.h"
#include "storage/AppSettings.h"
#include "storage/AuditLog.h"
#include "storage/JsonManager.h"
#include "storage/ReplacementTable.h"
#include "ui/WarningBox.h"
#include "ui_EventCodes.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>

namespace {
const QString boxTitle = QStringLiteral("Relayer");
const QString lineStyle =
    QStringLiteral("QLineEdit { border: none; color: black; font: normal 14px; selection-background-color: "
                   "darkgray; }");
const QString blueButton =
    QStringLiteral("QPushButton { color: white; font-weight: bold; background: #1565C0; border: none; "
                   "border-radius: 6px; }");
const QString greyButton = QStringLiteral(
    "QPushButton { color: black; background: rgba(0, 0, 0, 20); border: none; border-radius: 6px; }");
const QString markedLineStyle =
    QStringLiteral("QLineEdit { border: 1px solid #FB2C36; color: black; background: #FFEEEE; font: normal "
                   "14px; selection-background-color: darkgray; }");
constexpr int indicatorSize = 24;
// On an output-code cell: the code is one no station could read.
const char *const unsendableProperty = "unsendable";

QString codeTip()
{
    return EventCodes::tr("Four digits: qualifier (1 new event, 3 restore, 6 status) and event code, for "
                          "example 1130");
}

// Centres the indicator through left padding: a 60 px column gives (60 - 24) / 2 = 18 px, and a
// column narrower than 24 px gives 0.
QString checkBoxStyle(int columnWidth)
{
    return QStringLiteral(
               "QCheckBox { padding-left: %1px; }QCheckBox::indicator { width: %2px; height: %2px; }")
        .arg(qMax(0, (columnWidth - indicatorSize) / 2))
        .arg(indicatorSize);
}

void styleAnswer(QAbstractButton *button, const QString &style)
{
    if (!button)
        return;
    button->setMinimumSize(200, 50);
    button->setStyleSheet(style);
}
} // namespace

EventCodes::EventCodes(QWidget *parent)
    : QWidget(parent), ui(new Ui::EventCodes), codesModel(new QStandardItemModel(0, 6, this)),
      statusTimer(new QTimer(this))
{
    // Registering CodeInfo as a meta type lets it be carried in queued signals and QVariants.
    qRegisterMetaType<CodeInfo>("CodeInfo");
    ui->setupUi(this);
    ui->view->setModel(codesModel);
    QHeaderView *header = ui->view->horizontalHeader();
    header->setMinimumSectionSize(indicatorSize);
    ui->view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the active column matters: each row's checkbox gets a new padding, so it stays centred
    // at the new width.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        if (section != ActiveColumn)
            return;
        for (int row = 0; row < codesModel->rowCount(); ++row)
            if (QWidget *box = ui->view->indexWidget(codesModel->index(row, ActiveColumn)))
                box->setStyleSheet(checkBoxStyle(width));
    });

    statusTimer->setSingleShot(true);
    statusTimer->setInterval(statusClearMs);
    // Each save restarts the single-shot timer, so the status label clears statusClearMs after the
    // latest save.
    connect(statusTimer, &QTimer::timeout, ui->lblStatus, &QLabel::clear);

    connect(ui->pbResetChanges, &QPushButton::clicked, this, &EventCodes::loadConfig);
    connect(ui->pbSave, &QPushButton::clicked, this, &EventCodes::onSaveBtnClicked);
    connect(this, &EventCodes::addToModel, this, &EventCodes::onAddToModel);
    connect(ui->cbOnlyActive, &QCheckBox::clicked, this, &EventCodes::showOnlyActive);
    connect(ui->pbAddTable, &QPushButton::clicked, this, &EventCodes::addTable);
    connect(ui->pbDuplicateTable, &QPushButton::clicked, this, &EventCodes::duplicateTable);
    connect(ui->pbDeleteTable, &QPushButton::clicked, this, &EventCodes::deleteTable);
    connect(ui->pbAddEvent, &QPushButton::clicked, this, &EventCodes::addEvent);
    connect(ui->cbProtocols, qOverload<int>(&QComboBox::currentIndexChanged), this, &EventCodes::selectTable);
    // An empty path only sets the default titles and leaves no rows; tables are read once
    // loadConfig runs.
    loadTable(QString());
}

EventCodes::~EventCodes() = default;

QString EventCodes::currentTable() const
{
    return ui->cbProtocols->currentText().trimmed();
}

void EventCodes::loadConfig()
{
    reloadTables(QString());
}

void EventCodes::reloadTables(const QString &select)
{
    ui->cbOnlyActive->setChecked(false);
    const QStringList tables = JsonManager::listTables(this);
    {
        // Signals are blocked while the list is refilled, so clear and addItems do not run
        // selectTable.
        const QSignalBlocker blocker(ui->cbProtocols);
        ui->cbProtocols->clear();
        ui->cbProtocols->addItems(tables);
    }
    // The choice is the name asked for, else the stored selection, else the first table. For
    // example, a stored name not in the list falls back to the first table, and no tables gives an
    // empty name.
    QString name = select.isEmpty() ? AppSettings::selectedDictionary() : select;
    if (name.isEmpty() || !tables.contains(name, Qt::CaseSensitive))
        name = tables.isEmpty() ? QString() : tables.first();
    {
        const QSignalBlocker blocker(ui->cbProtocols);
        ui->cbProtocols->setCurrentIndex(
            ui->cbProtocols->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // The stored selection follows what is shown, even when it is empty.
    AppSettings::setSelectedDictionary(name);
    loadTable(name.isEmpty() ? QString() : ReplacementTable::relativePath(name));
}

void EventCodes::selectTable(int index)
{
    // The combo goes back to shownTable at once. After Save or Discard, the lambda puts the wanted
    // table back and runs selectTable again, which now finds nothing unsaved. After Stay, nothing
    // happens.
    if (hasUnsavedRows()) {
        // Back to the table whose rows are shown until the operator decides.
        const QString wanted = currentTable();
        {
            const QSignalBlocker blocker(ui->cbProtocols);
            ui->cbProtocols->setCurrentIndex(
                ui->cbProtocols->findText(shownTable, Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
        confirmLeave([this, wanted] {
            const QSignalBlocker blocker(ui->cbProtocols);
            ui->cbProtocols->setCurrentIndex(
                ui->cbProtocols->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive));
            selectTable(ui->cbProtocols->currentIndex());
        });
        return;
    }
    const QString name = currentTable();
    AppSettings::setSelectedDictionary(name);
    ui->cbOnlyActive->setChecked(false);
    // Index -1 comes when the combo is emptied; the view is then left with default titles and no
    // rows.
    loadTable(index < 0 ? QString() : ReplacementTable::relativePath(name));
}

void EventCodes::loadTable(const QString &relativePath)
{
    loaded = QJsonArray();
    codesModel->removeRows(0, codesModel->rowCount());

    QString inTitle = tr("Input title");
    QString outTitle = tr("Output title");
    if (!relativePath.isEmpty()) {
        const QStringList titles = JsonManager::readTitles(relativePath, this);
        // Titles replace the defaults only when the file yields exactly two.
        if (titles.size() == 2) {
            inTitle = titles.at(0);
            outTitle = titles.at(1);
        }
        loaded = JsonManager::readCodes(relativePath, this);
    }
    codesModel->setHorizontalHeaderLabels(
        {tr("Active"), inTitle, outTitle, tr("Input code"), tr("Output code"), QString()});
    sizeColumns();

    QSet<int> seen;
    QList<int> repeated;
    // The first row for an input code is kept and later ones are dropped; for example, three rows
    // with 1130 give one row, and 1130 is named once in the warning.
    for (const QJsonValue &value : qAsConst(loaded)) {
        const CodeInfo code = CodeInfo::fromJson(value.toObject());
        if (seen.contains(code.inCode)) {
            Log::write(Log::Program, spdlog::level::debug, "Repeat {}", code.inCode);
            if (!repeated.contains(code.inCode))
                repeated.append(code.inCode);
            continue;
        }
        seen.insert(code.inCode);
        // The signal is connected directly to onAddToModel, so each row and its widgets exist
        // before the loop goes on.
        emit addToModel(code);
    }
    if (!repeated.isEmpty())
        warnRepeats(repeated);
    // A hand-edited file may hold rows the editor would not save: they are
    // marked, and relayers do not take the table until they are corrected.
    markUnsendableRows();
    // shown is taken from the widgets after loading, so dropped repeats are not in it and do not
    // count as unsaved changes.
    shown = rowsAsJson();
    shownTable = currentTable();
}

void EventCodes::sizeColumns()
{
    QHeaderView *header = ui->view->horizontalHeader();
    header->setSectionResizeMode(ActiveColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(InNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(OutNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(InCodeColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(OutCodeColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(DeleteColumn, QHeaderView::Fixed);
    // Wider where a title in the interface language needs it ("Активно").
    header->resizeSection(ActiveColumn, qMax(60, header->sectionSizeHint(ActiveColumn)));
    header->resizeSection(InCodeColumn, qMax(120, header->sectionSizeHint(InCodeColumn)));
    header->resizeSection(OutCodeColumn, qMax(120, header->sectionSizeHint(OutCodeColumn)));
    header->resizeSection(DeleteColumn, 40);
}

void EventCodes::warnRepeats(const QList<int> &codes)
{
    QStringList lines;
    for (int code : codes)
        lines.append(QString::number(code));
    auto *box = new WarningBox(this);
    box->setWindowTitle(boxTitle);
    box->setText(tr("Repeat input codes:\n%1").arg(lines.join(QLatin1Char('\n'))));
    connect(box, &WarningBox::okPressed, box, &QWidget::close);
    box->show();
    // 22 px per listed code plus 10; for example, 3 codes give 76 px. Sizing and centring wait one
    // pass, until the shown box has its geometry.
    const int height = 22 * int(codes.size()) + 10;
    QTimer::singleShot(0, box, [box, height, this] {
        box->setMinimumHeight(height);
        const QRect area = window()->frameGeometry();
        box->move(area.center() - box->rect().center());
    });
}

void EventCodes::onAddToModel(const CodeInfo &code)
{
    QList<QStandardItem *> items;
    for (int column = 0; column < 6; ++column)
        items.append(new QStandardItem);
    // The active state lives in the model under activeRole. The texts set on the items below are
    // only initial values; later edits stay in the line edits.
    items[ActiveColumn]->setData(code.isActive, activeRole);
    items[InNameColumn]->setText(code.inName);
    items[OutNameColumn]->setText(code.outName);
    items[InCodeColumn]->setText(QString::number(code.inCode));
    items[OutCodeColumn]->setText(QString::number(code.outCode));
    codesModel->appendRow(items);
    const int row = codesModel->rowCount() - 1;

    auto *active = new QCheckBox;
    active->setChecked(code.isActive);
    active->setStyleSheet(checkBoxStyle(ui->view->columnWidth(ActiveColumn)));
    // A persistent index follows its row when rows above are removed, and becomes invalid once its
    // own row is removed.
    const QPersistentModelIndex activeIndex(codesModel->index(row, ActiveColumn));
    connect(active, &QCheckBox::toggled, this, [this, activeIndex](bool checked) {
        if (activeIndex.isValid())
            codesModel->setData(activeIndex, checked, activeRole);
    });
    ui->view->setIndexWidget(activeIndex, active);

    // Accepts zero to four digits, so an empty code can be typed; an empty code reads as 0 in
    // rowsAsJson.
    auto *codeRule = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), this);
    // Indexed by column - InNameColumn, in the same order as the columns InName, OutName, InCode
    // and OutCode.
    const QString texts[] = {code.inName, code.outName, QString::number(code.inCode),
                             QString::number(code.outCode)};
    for (int column = InNameColumn; column <= OutCodeColumn; ++column) {
        auto *edit = new QLineEdit(texts[column - InNameColumn]);
        edit->setStyleSheet(lineStyle);
        if (column >= InCodeColumn) {
            edit->setMaxLength(4);
            edit->setValidator(codeRule);
            edit->setPlaceholderText(QStringLiteral("1130"));
            edit->setToolTip(codeTip());
        }
        if (column == OutCodeColumn) {
            // A mark stays until the code or the row's state changes.
            const auto unmark = [edit] {
                if (!edit->property(unsendableProperty).toBool())
                    return;
                edit->setProperty(unsendableProperty, false);
                edit->setStyleSheet(lineStyle);
                edit->setToolTip(codeTip());
            };
            connect(edit, &QLineEdit::textEdited, edit, unmark);
            connect(active, &QCheckBox::toggled, edit, unmark);
        }
        ui->view->setIndexWidget(codesModel->index(row, column), edit);
    }

    auto *remove = new QPushButton;
    remove->setFlat(true);
    remove->setFixedSize(24, 24);
    remove->setIcon(QIcon(QStringLiteral("://images/trash.png")));
    remove->setToolTip(tr("Delete event"));
    connect(remove, &QPushButton::clicked, this, &EventCodes::removeEvent);
    ui->view->setIndexWidget(codesModel->index(row, DeleteColumn), remove);
}

void EventCodes::addEvent()
{
    if (currentTable().isEmpty()) {
        warn(tr("Create a replacement table first."));
        return;
    }
    // Adds a row built from a default CodeInfo.
    emit addToModel(CodeInfo());
    ui->view->scrollToBottom();
}

void EventCodes::removeEvent()
{
    // The clicked button is found among the delete-column widgets, and its row is removed.
    auto *button = qobject_cast<QWidget *>(sender());
    for (int row = 0; row < codesModel->rowCount(); ++row) {
        if (ui->view->indexWidget(codesModel->index(row, DeleteColumn)) == button) {
            codesModel->removeRow(row);
            return;
        }
    }
}

void EventCodes::showOnlyActive(bool checked)
{
    // Hidden rows are only hidden: rowsAsJson and save still cover every row.
    for (int row = 0; row < codesModel->rowCount(); ++row)
        ui->view->setRowHidden(row,
                               checked && !codesModel->index(row, ActiveColumn).data(activeRole).toBool());
}

QStringList EventCodes::markUnsendableRows()
{
    // Row numbers in the messages are 1-based; for example, model row 2 is reported as "Row 3".
    const QJsonArray codes = rowsAsJson();
    QStringList rows;
    for (int row = 0; row < codesModel->rowCount(); ++row) {
        auto *edit = qobject_cast<QLineEdit *>(ui->view->indexWidget(codesModel->index(row, OutCodeColumn)));
        if (!edit)
            continue;
        const CodeInfo code = CodeInfo::fromJson(codes.at(row).toObject());
        const QString problem = code.sendProblem();
        edit->setProperty(unsendableProperty, !problem.isEmpty());
        edit->setStyleSheet(problem.isEmpty() ? lineStyle : markedLineStyle);
        edit->setToolTip(problem.isEmpty() ? codeTip() : problem);
        if (!problem.isEmpty())
            rows.append(tr("Row %1 (input code %2): %3").arg(row + 1).arg(code.inCode).arg(problem));
    }
    return rows;
}

QString EventCodes::lineText(int row, int column) const
{
    auto *edit = qobject_cast<QLineEdit *>(ui->view->indexWidget(codesModel->index(row, column)));
    return edit ? edit->text() : QString();
}

QJsonArray EventCodes::rowsAsJson(int *active, QStringList *shortCodes) const
{
    QJsonArray codes;
    for (int row = 0; row < codesModel->rowCount(); ++row) {
        CodeInfo code;
        code.isActive = codesModel->index(row, ActiveColumn).data(activeRole).toBool();
        code.inName = lineText(row, InNameColumn);
        code.outName = lineText(row, OutNameColumn);
        code.inCode = lineText(row, InCodeColumn).toInt(nullptr, 10); // 0 when empty
        code.outCode = lineText(row, OutCodeColumn).toInt(nullptr, 10);
        // Both the count and the list are optional and are filled only for active rows; for
        // example, an active row typed "0123" reads as 123 and is listed.
        if (code.isActive && active)
            ++*active;
        // Events are looked up by qualifier and event code: a code below
        // 1000 has no qualifier and matches no event.
        if (code.isActive && code.inCode < 1000 && shortCodes)
            shortCodes->append(QString::number(code.inCode));
        codes.append(code.toJson());
    }
    return codes;
}

bool EventCodes::hasUnsavedRows() const
{
    // With no table shown, nothing ever counts as unsaved.
    return !shownTable.isEmpty() && rowsAsJson() != shown;
}

void EventCodes::onSaveBtnClicked()
{
    save();
}

bool EventCodes::save()
{
    const QString name = currentTable();
    if (name.isEmpty()) {
        warn(tr("No replacement table is selected."));
        return false;
    }
    int active = 0;
    QStringList shortCodes;
    const QJsonArray codes = rowsAsJson(&active, &shortCodes);
    // The check comes before any state changes, so a refused save leaves loaded, shown and the
    // file as they were.
    if (const QStringList rows = markUnsendableRows(); !rows.isEmpty()) {
        warn(tr("The table is not saved: a station cannot read what these active rows would send.\n%1")
                 .arg(rows.join(QLatin1Char('\n'))));
        return false;
    }
    activeRows = active;
    // loaded takes the rows even if the write below fails. shown changes only after a successful
    // write, so a failed write leaves the rows counted as unsaved.
    loaded = codes;
    if (!JsonManager::saveCodes(name + QStringLiteral(".json"), codes, this))
        return false;
    shown = codes;
    AuditLog::write(QStringLiteral("Table %1 saved with %2 rows, %3 active")
                        .arg(AuditLog::quoted(name))
                        .arg(codes.size())
                        .arg(active));
    // Applied only when a relayer takes the rows; otherwise they wait in the file.
    const bool used = tableUsers && tableUsers(name) > 0;
    if (active > 0) {
        emit updateCodes(active, codes);
        ui->lblStatus->setText(
            used ? tr("%1 replacing codes were applied").arg(active)
                 : tr("%1 replacing codes were saved; no relayer uses this table").arg(active));
    } else {
        emit clearCodes();
        ui->lblStatus->setText(used ? tr("All replacing codes removed")
                                    : tr("Saved without active replacing codes"));
    }
    statusTimer->start();
    // Short codes only warn: the table has already been saved.
    if (!shortCodes.isEmpty())
        warn(tr("These active rows never match an event: input codes have four digits, the qualifier "
                "(1 new event, 3 restore) followed by the three-digit event code, for example 1130 and "
                "3130.\nInput codes below 1000: %1")
                 .arg(shortCodes.join(QStringLiteral(", "))));
    return true;
}

void EventCodes::confirmLeave(const std::function<void()> &proceed)
{
    if (!hasUnsavedRows()) {
        proceed();
        return;
    }
    // The question is shown without a loop of its own; the answer comes through buttonClicked.
    auto *box = new QMessageBox(QMessageBox::Question, boxTitle,
                                tr("The table \"%1\" has unsaved changes. Save them?").arg(shownTable),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("unsavedRowsBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *saveButton = box->addButton(tr("Save"), QMessageBox::AcceptRole);
    QPushButton *discard = box->addButton(tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton *stay = box->addButton(tr("Stay"), QMessageBox::RejectRole);
    saveButton->setObjectName(QStringLiteral("pbSave"));
    discard->setObjectName(QStringLiteral("pbDiscard"));
    stay->setObjectName(QStringLiteral("pbStay"));
    styleAnswer(saveButton, blueButton);
    styleAnswer(discard, greyButton);
    styleAnswer(stay, greyButton);
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    connect(box, &QMessageBox::buttonClicked, this,
            [this, saveButton, discard, proceed](QAbstractButton *button) {
                // A failed save (refused rows or a write error) stops here, so proceed does not
                // run. Stay or Escape runs nothing.
                if (button == saveButton && !save())
                    return;
                if (button == discard) {
                    // The rows go back to the file's, so nothing counts as unsaved.
                    loadTable(shownTable.isEmpty() ? QString() : ReplacementTable::relativePath(shownTable));
                }
                if (button == saveButton || button == discard)
                    proceed();
            });
    box->open();
}

void EventCodes::setTableUsers(std::function<int(const QString &)> count)
{
    tableUsers = std::move(count);
}

void EventCodes::addTable()
{
    confirmLeave([this] {
        askTableName(tr("New table name:"), QString(), [this](const QString &name) {
            // The name has already been validated and trimmed by askTableName.
            if (JsonManager::tableExists(name, this)) {
                warn(tr("Unable to create the table: a table named \"%1\" already exists.").arg(name));
            } else if (JsonManager::createTable(name, this)) {
                AuditLog::write(QStringLiteral("Table %1 created").arg(AuditLog::quoted(name)));
                // Reloading with the new name makes it the shown and stored selection.
                reloadTables(name);
            } else {
                warn(tr("Unable to create the table \"%1\": the file cannot be written in %2.")
                         .arg(name, JsonManager::replacingDirectory(this)));
            }
        });
    });
}

void EventCodes::duplicateTable()
{
    const QString source = currentTable();
    if (source.isEmpty()) {
        warn(tr("Select a table to duplicate."));
        return;
    }
    confirmLeave([this, source] {
        askTableName(tr("Table name for the copy:"), source, [this, source](const QString &name) {
            if (JsonManager::tableExists(name, this)) {
                warn(tr("Unable to duplicate the table: a table named \"%1\" already exists.").arg(name));
            } else if (!JsonManager::tableExists(source, this)) {
                warn(tr("Unable to duplicate the table: the table \"%1\" no longer exists.").arg(source));
            } else if (JsonManager::duplicateTable(source, name, this)) {
                AuditLog::write(QStringLiteral("Table %1 duplicated as %2")
                                    .arg(AuditLog::quoted(source), AuditLog::quoted(name)));
                reloadTables(name);
            } else {
                warn(tr("Unable to duplicate the table \"%1\" as \"%2\": its file cannot be read or holds "
                        "nothing, or the copy cannot be written in %3.")
                         .arg(source, name, JsonManager::replacingDirectory(this)));
            }
        });
    });
}

void EventCodes::deleteTable()
{
    const QString name = currentTable();
    if (name.isEmpty()) {
        warn(tr("Select a table to delete."));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Question, boxTitle,
                                tr("Delete the replacement table \"%1\"?\nLines using it will be switched to "
                                   "\"No replacement\".")
                                    .arg(name),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("deleteTableBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yes = box->addButton(tr("Yes"), QMessageBox::YesRole);
    QPushButton *no = box->addButton(tr("No"), QMessageBox::NoRole);
    yes->setObjectName(QStringLiteral("pbYes"));
    no->setObjectName(QStringLiteral("pbNo"));
    styleAnswer(yes, blueButton);
    styleAnswer(no, greyButton);
    box->setDefaultButton(no);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, yes, name](QAbstractButton *button) {
        if (button != yes)
            return;
        // The box is hidden before anything else. dictionaryRemoved is emitted before the file is
        // deleted, and is emitted even when the deletion fails.
        box->hide();
        emit dictionaryRemoved(name);
        if (JsonManager::deleteTable(name, this))
            AuditLog::write(QStringLiteral("Table %1 deleted").arg(AuditLog::quoted(name)));
        else
            warn(tr("Unable to delete the table."));
        // With no name asked for, the reload falls back to the stored selection or the first
        // table.
        reloadTables(QString());
    });
    box->open();
}

void EventCodes::askTableName(const QString &label, const QString &text,
                              std::function<void(const QString &)> done)
{
    // Shown without a loop of its own: the answer arrives as a signal, and a
    // refused name brings the dialog back with what was typed.
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("tableNameDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Replacement table"));
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setOkButtonText(tr("OK"));
    dialog->setCancelButtonText(tr("Cancel"));
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        styleAnswer(button, button->text() == tr("OK") ? blueButton : greyButton);
    connect(dialog, &QInputDialog::textValueSelected, this, [this, label, done](const QString &value) {
        QString error;
        // A refused name shows the error, and when that box closes, the dialog opens again with
        // the refused text.
        if (JsonManager::validateTableName(value, &error)) {
            done(value.trimmed());
            return;
        }
        QMessageBox *box = warn(error);
        connect(box, &QDialog::finished, this,
                [this, label, value, done] { askTableName(label, value, done); });
    });
    dialog->open();
}

QMessageBox *EventCodes::warn(const QString &text)
{
    // Returned so a caller can act when it closes. open() shows it window-modal without blocking,
    // and the box deletes itself on close.
    auto *box = new QMessageBox(QMessageBox::Warning, boxTitle, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
