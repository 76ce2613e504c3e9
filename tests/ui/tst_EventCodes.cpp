/*
 * Tests the EventCodes page, which edits replacement tables of event codes kept as JSON files
 * under replacing/ in a GuiKit sandbox. init writes two tables, fills one of them, and shows a
 * fresh page. Most tests call loadConfig, edit the line-edit and checkbox index widgets of the
 * table view, press named buttons, and then compare the file on disk, the updateCodes, clearCodes
 * and dictionaryRemoved signals, the status label, and the table remembered in AppSettings. Modal
 * dialogs the page opens are answered by helpers that wait for the top-level window, check its
 * texts and click a button.
 */
#include "storage/AppSettings.h"
#include "storage/JsonManager.h"
#include "support/GuiKit.h"
#include "support/QtMessageCapture.h"
#include "ui/EventCodes.h"
#include "ui/WarningBox.h"

#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

// The event-code tables editor over real table files: what it shows, what
// a save writes and announces, and the table operations with their dialogs.
class tst_EventCodes : public QObject
{
    Q_OBJECT

private slots:
    // Registering CodeInfo by name lets its values travel inside QVariant and signal arguments.
    void initTestCase() { qRegisterMetaType<CodeInfo>("CodeInfo"); }
    void init();
    void cleanup();
    void selectsTheRememberedTable_data();
    void selectsTheRememberedTable();
    void choosingATableLoadsAndRemembersIt();
    void repeatedInputCodesAreWarnedAndDropped();
    void codeCellsTakeDigitsOnly();
    void saveAnnouncesTheRows_data();
    void saveAnnouncesTheRows();
    void shortActiveCodesAreWarnedOnSave();
    void onlyActiveHidesInactiveRows();
    void removeAndResetChanges();
    void malformedTableShowsNothingAndStaysUntouched();
    void missingSelectionIsReported_data();
    void missingSelectionIsReported();
    void addTableAsksAgainForARefusedName_data();
    void addTableAsksAgainForARefusedName();
    void cancelledNameDialogChangesNothing();
    void duplicateCopiesTheFileNotTheEdits();
    void unsavedRowsAskBeforeAnotherTable_data();
    void unsavedRowsAskBeforeAnotherTable();
    void deleteTableAnnouncesFirst_data();
    void deleteTableAnnouncesFirst();
    void unsendableOutputCodesAreRefused_data();
    void unsendableOutputCodesAreRefused();
    void unsendableRowsOfAFileAreMarked();
    void russianTexts();

private:
    // The page marks an output-code editor by setting its "unsendable" property.
    bool isMarked(int row) const
    {
        return cell(row, EventCodes::OutCodeColumn)->property("unsendable").toBool();
    }
    QString tablePath(const QString &name) const { return sandbox->dataFile("replacing/" + name + ".json"); }
    QString cellText(int row, int column) const;
    // cell returns null when the cell holds no line edit, and cellText then gives "<no cell>" so
    // that a comparison fails readably.
    QLineEdit *cell(int row, int column) const;
    QStringList tableNames() const;

    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<EventCodes> page;
};

namespace {
// The output name is derived from the output code, for example "out 1131", so expected cells can
// be built from the codes alone.
QJsonObject row(int inCode, int outCode, bool active, const QString &inName = QString())
{
    return CodeInfo{inName, "out " + QString::number(outCode), inCode, outCode, active}.toJson();
}

// The one visible message box: its text, answered with OK.
QString answerMessageBox()
{
    // If no box appears, an empty text is returned so the caller's comparison fails. Waiting for
    // the box to close keeps the next lookup from finding it again.
    QMessageBox *box = GuiKit::waitForTopLevel<QMessageBox>();
    if (!box)
        return QString();
    const QString text = box->text();
    box->button(QMessageBox::Ok)->click();
    GuiKit::waitUntilNoTopLevel<QMessageBox>();
    return text;
}

QPushButton *dialogButton(QWidget *dialog, const QString &text)
{
    // Buttons are matched by their visible text, so this finds them only while the page is
    // untranslated.
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        if (button->text() == text)
            return button;
    return nullptr;
}

// Answers the table-name dialog: checks its start text, types `name`, OK.
bool answerNameDialog(const QString &expectedStart, const QString &name,
                      const QString &expectedLabel = QString())
{
    auto *dialog = GuiKit::waitForTopLevel<QInputDialog>();
    // Any other dialog, wrong title, wrong start text or wrong label makes the helper return false
    // without answering.
    if (!dialog || dialog->windowTitle() != "Replacement table")
        return false;
    if (dialog->textValue() != expectedStart)
        return false;
    if (!expectedLabel.isEmpty() && dialog->labelText() != expectedLabel)
        return false;
    if (!GuiKit::type(dialog->findChild<QLineEdit *>(), name))
        return false;
    QPushButton *ok = dialogButton(dialog, "OK");
    // The page enlarges the dialog's buttons, so an OK button smaller than 200 by 50 counts as a
    // failure.
    if (!ok || ok->minimumWidth() < 200 || ok->minimumHeight() < 50)
        return false;
    ok->click();
    // The helper succeeds only once the dialog has closed.
    return GuiKit::waitUntilNoTopLevel<QInputDialog>();
}
} // namespace

void tst_EventCodes::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    // createTable writes empty tables. Only Alpha then gets rows, with its middle row inactive;
    // beta stays empty.
    QVERIFY(JsonManager::createTable("Alpha"));
    QVERIFY(JsonManager::createTable("beta"));
    QVERIFY(
        JsonManager::saveCodes("Alpha.json", {row(1130, 1131, true, "Fire"), row(1401, 3401, false, "Open"),
                                              row(1602, 1602, true, "Test")}));
    page = std::make_unique<EventCodes>();
    page->resize(900, 500);
    page->show();
}

void tst_EventCodes::cleanup()
{
    // The page goes first so none of its windows outlive it. The sandbox and its files go last.
    page.reset();
    GuiKit::closeAllWindows();
    sandbox.reset();
}

QLineEdit *tst_EventCodes::cell(int row, int column) const
{
    auto *view = GuiKit::find<QTableView>(page.get(), "view");
    return qobject_cast<QLineEdit *>(view->indexWidget(page->model()->index(row, column)));
}

QString tst_EventCodes::cellText(int row, int column) const
{
    QLineEdit *edit = cell(row, column);
    return edit ? edit->text() : QString("<no cell>");
}

QStringList tst_EventCodes::tableNames() const
{
    auto *selector = GuiKit::find<QComboBox>(page.get(), "cbProtocols");
    QStringList names;
    for (int i = 0; i < selector->count(); ++i)
        names << selector->itemText(i);
    return names;
}

void tst_EventCodes::selectsTheRememberedTable_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("rows");

    QTest::newRow("remembered table") << "beta"
                                      << "beta" << 0;
    QTest::newRow("nothing remembered") << ""
                                        << "Alpha" << 3;
    // A name that is gone, or that differs only in letter case, falls back to the first table. The
    // remembered setting is overwritten with that table's name.
    QTest::newRow("table gone") << "gamma"
                                << "Alpha" << 3;
    QTest::newRow("other letter case") << "BETA"
                                       << "Alpha" << 3;
}

void tst_EventCodes::selectsTheRememberedTable()
{
    QFETCH(QString, remembered);
    QFETCH(QString, shown);
    QFETCH(int, rows);

    AppSettings::setSelectedDictionary(remembered);
    page->loadConfig();

    QCOMPARE(tableNames(), (QStringList{"Alpha", "beta"}));
    QCOMPARE(page->currentTable(), shown);
    QCOMPARE(AppSettings::selectedDictionary(), shown);
    QCOMPARE(page->model()->rowCount(), rows);
    // New tables carry their own captions for the two name columns.
    QCOMPARE(page->model()->headerData(1, Qt::Horizontal).toString(), QString("Input description"));
    QCOMPARE(page->model()->headerData(2, Qt::Horizontal).toString(), QString("Output description"));
    QCOMPARE(page->model()->headerData(3, Qt::Horizontal).toString(), QString("Input code"));
}

void tst_EventCodes::choosingATableLoadsAndRemembersIt()
{
    page->loadConfig();
    QCOMPARE(page->currentTable(), QString("Alpha"));
    QCOMPARE(cellText(0, EventCodes::InNameColumn), QString("Fire"));
    QCOMPARE(cellText(0, EventCodes::InCodeColumn), QString("1130"));
    QCOMPARE(cellText(0, EventCodes::OutCodeColumn), QString("1131"));
    QCOMPARE(cellText(2, EventCodes::OutNameColumn), QString("out 1602"));
    auto *view = GuiKit::find<QTableView>(page.get(), "view");
    auto *active =
        qobject_cast<QCheckBox *>(view->indexWidget(page->model()->index(1, EventCodes::ActiveColumn)));
    QVERIFY(active && !active->isChecked());
    auto *remove =
        qobject_cast<QPushButton *>(view->indexWidget(page->model()->index(1, EventCodes::DeleteColumn)));
    QVERIFY(remove && remove->toolTip() == "Delete event" && !remove->icon().isNull());

    auto *selector = GuiKit::find<QComboBox>(page.get(), "cbProtocols");
    // Switching with no unsaved rows loads the table at once and remembers it, without asking.
    selector->setCurrentIndex(1);
    QCOMPARE(page->currentTable(), QString("beta"));
    QCOMPARE(page->model()->rowCount(), 0);
    QCOMPARE(AppSettings::selectedDictionary(), QString("beta"));
}

void tst_EventCodes::repeatedInputCodesAreWarnedAndDropped()
{
    // Input code 1130 appears three times and 1401 twice. Only the first row of each code is kept.
    QVERIFY(JsonManager::saveCodes("beta.json",
                                   {row(1130, 1101, true, "first"), row(1130, 1102, true, "second"),
                                    row(1401, 1103, false), row(1401, 1104, true), row(1130, 1105, false)}));
    AppSettings::setSelectedDictionary("beta");
    QtMessageCapture capture; // the operator's box says it; standard error does not
    page->loadConfig();

    WarningBox *box = GuiKit::waitForTopLevel<WarningBox>();
    QVERIFY(box);
    // Each repeated code is listed once, in the order it first appears.
    QCOMPARE(box->text(), QString("Repeat input codes:\n1130\n1401"));
    // The box grows by line: 22 px for each of the two codes plus 10, retried until layout has
    // run.
    QTRY_VERIFY(box->minimumHeight() >= 22 * 2 + 10);
    QVERIFY(GuiKit::click(box, "pbOk"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<WarningBox>());

    QCOMPARE(page->model()->rowCount(), 2);
    QCOMPARE(cellText(0, EventCodes::InNameColumn), QString("first"));
    QSignalSpy updated(page.get(), &EventCodes::updateCodes);
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    const QJsonArray saved = JsonManager::readCodes("replacing/beta.json");
    QCOMPARE(saved, (QJsonArray{row(1130, 1101, true, "first"), row(1401, 1103, false)}));
    QCOMPARE(updated.count(), 1);
    // Of the two kept rows only 1130 is active, so the announced count is 1.
    QCOMPARE(updated.at(0).at(0).toInt(), 1);
    QVERIFY2(capture.messages().isEmpty(), qPrintable(capture.messages().join('\n')));
}

void tst_EventCodes::codeCellsTakeDigitsOnly()
{
    page->loadConfig();
    // Non-digits are dropped and only four digits are kept: of 4, 5, 6, 7, 8 and 9, the cell holds
    // "4567".
    QVERIFY(GuiKit::type(cell(0, EventCodes::InCodeColumn), "4a-5 6789"));
    QCOMPARE(cellText(0, EventCodes::InCodeColumn), QString("4567"));
    QVERIFY(GuiKit::type(cell(1, EventCodes::OutCodeColumn), QString()));
    QCOMPARE(cellText(1, EventCodes::OutCodeColumn), QString());
    QVERIFY(GuiKit::type(cell(1, EventCodes::InNameColumn), "Door 2."));

    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    const QJsonArray saved = JsonManager::readCodes("replacing/Alpha.json");
    QCOMPARE(saved.at(0).toObject().value("inCode").toInt(), 4567);
    QCOMPARE(saved.at(1).toObject().value("outCode"), QJsonValue(0)); // emptied: 0
    QCOMPARE(saved.at(1).toObject().value("inName").toString(), QString("Door 2."));
    // Editing cells neither adds nor removes rows.
    QCOMPARE(saved.size(), 3);
}

void tst_EventCodes::saveAnnouncesTheRows_data()
{
    QTest::addColumn<QVector<bool>>("active");
    QTest::addColumn<int>("activeCount");
    QTest::addColumn<int>("users"); // relayers whose output uses the table
    QTest::addColumn<QString>("status");

    // The status text depends on both the number of active rows and the number of relayers using
    // the table.
    QTest::newRow("two active") << QVector<bool>{true, false, true} << 2 << 1
                                << "2 replacing codes were applied";
    QTest::newRow("one switched on") << QVector<bool>{true, true, true} << 3 << 2
                                     << "3 replacing codes were applied";
    QTest::newRow("none active") << QVector<bool>{false, false, false} << 0 << 1
                                 << "All replacing codes removed";
    // Nothing takes the rows: they are only saved, and the line says so.
    QTest::newRow("two active, unused") << QVector<bool>{true, false, true} << 2 << 0
                                        << "2 replacing codes were saved; no relayer uses this table";
    QTest::newRow("none active, unused")
        << QVector<bool>{false, false, false} << 0 << 0 << "Saved without active replacing codes";
}

void tst_EventCodes::saveAnnouncesTheRows()
{
    QFETCH(QVector<bool>, active);
    QFETCH(int, activeCount);
    QFETCH(int, users);
    QFETCH(QString, status);

    QStringList asked;
    // The callback records each table it is asked about and answers with the row's user count.
    page->setTableUsers([&asked, users](const QString &table) {
        asked << table;
        return users;
    });
    page->loadConfig();
    auto *view = GuiKit::find<QTableView>(page.get(), "view");
    for (int r = 0; r < active.size(); ++r) {
        auto *box =
            qobject_cast<QCheckBox *>(view->indexWidget(page->model()->index(r, EventCodes::ActiveColumn)));
        QVERIFY(box);
        // A box is clicked only when its state differs, and the model's activeRole must then match
        // the box.
        if (box->isChecked() != active.at(r))
            QVERIFY(GuiKit::click(box));
        QCOMPARE(page->model()->index(r, EventCodes::ActiveColumn).data(EventCodes::activeRole).toBool(),
                 active.at(r));
    }
    QSignalSpy updated(page.get(), &EventCodes::updateCodes);
    QSignalSpy cleared(page.get(), &EventCodes::clearCodes);
    QVERIFY(GuiKit::click(page.get(), "pbSave"));

    const QJsonArray saved = JsonManager::readCodes("replacing/Alpha.json");
    for (int r = 0; r < active.size(); ++r)
        QCOMPARE(saved.at(r).toObject().value("isActive").toBool(), active.at(r));
    QCOMPARE(GuiKit::find<QLabel>(page.get(), "lblStatus")->text(), status);
    QCOMPARE(asked, QStringList{"Alpha"});
    QCOMPARE(page->activeCount(), activeCount);
    // With active rows, updateCodes carries their count and the saved array. With none, only
    // clearCodes is emitted.
    if (activeCount > 0) {
        QCOMPARE(updated.count(), 1);
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(updated.at(0).at(0).toInt(), activeCount);
        QCOMPARE(updated.at(0).at(1).value<QJsonArray>(), saved);
    } else {
        QCOMPARE(updated.count(), 0);
        QCOMPARE(cleared.count(), 1);
    }
    // The titles and "info" of the file are kept.
    QCOMPARE(JsonManager::readTitles("replacing/Alpha.json"),
             (QStringList{"Input description", "Output description"}));
}

void tst_EventCodes::onlyActiveHidesInactiveRows()
{
    page->loadConfig();
    auto *view = GuiKit::find<QTableView>(page.get(), "view");
    auto *onlyActive = GuiKit::find<QCheckBox>(page.get(), "cbOnlyActive");
    QVERIFY(GuiKit::click(onlyActive));
    // Only the inactive middle row is hidden.
    QVERIFY(!view->isRowHidden(0) && view->isRowHidden(1) && !view->isRowHidden(2));

    QVERIFY(GuiKit::click(page.get(), "pbAddEvent"));
    QCOMPARE(page->model()->rowCount(), 4);
    QVERIFY(!view->isRowHidden(3)); // new rows stay visible until the next toggle
    QCOMPARE(cellText(3, EventCodes::InCodeColumn), QString("0"));

    QVERIFY(GuiKit::click(onlyActive));
    for (int r = 0; r < 4; ++r)
        QVERIFY(!view->isRowHidden(r));
    QVERIFY(GuiKit::click(onlyActive));
    // The added row is inactive: it stays visible until the filter is applied again, and is hidden
    // afterwards.
    QVERIFY(view->isRowHidden(3));

    // Loading again shows every row.
    page->loadConfig();
    // A reload also clears the filter box.
    QVERIFY(!onlyActive->isChecked());
    QVERIFY(!view->isRowHidden(1));
}

void tst_EventCodes::removeAndResetChanges()
{
    page->loadConfig();
    const QByteArray before = StorageSandbox::read(tablePath("Alpha"));
    auto *view = GuiKit::find<QTableView>(page.get(), "view");
    auto *remove =
        qobject_cast<QPushButton *>(view->indexWidget(page->model()->index(1, EventCodes::DeleteColumn)));
    QVERIFY(GuiKit::click(remove));
    QCOMPARE(page->model()->rowCount(), 2);
    QCOMPARE(cellText(1, EventCodes::InNameColumn), QString("Test"));
    // Removing a row changes only the model; the file is untouched until a save.
    QCOMPARE(StorageSandbox::read(tablePath("Alpha")), before);

    QVERIFY(GuiKit::click(page.get(), "pbResetChanges"));
    // Resetting reloads from the file, so the removed row "Open" returns at its old position.
    QCOMPARE(page->model()->rowCount(), 3);
    QCOMPARE(cellText(1, EventCodes::InNameColumn), QString("Open"));
}

void tst_EventCodes::malformedTableShowsNothingAndStaysUntouched()
{
    // This is valid JSON, but "codes" is an object rather than an array, so no rows can be read
    // while the titles still can.
    const QByteArray broken =
        "{\"info\": \"\", \"title\": {\"inTitle\": \"In\", \"outTitle\": \"Out\"}, \"codes\": {}}";
    QVERIFY(StorageSandbox::write(tablePath("beta"), broken));
    AppSettings::setSelectedDictionary("beta");
    page->loadConfig();

    QCOMPARE(page->model()->rowCount(), 0);
    // The titles come from the file even though its rows are refused.
    QCOMPARE(page->model()->headerData(1, Qt::Horizontal).toString(), QString("In"));
    QVERIFY2(sandbox->notifier.messages.contains("An error occurred while parsing the codes file"),
             qPrintable(sandbox->notifier.messages.join('\n')));
    // A refused file is left byte for byte as it was.
    QCOMPARE(StorageSandbox::read(tablePath("beta")), broken);

    QVERIFY(StorageSandbox::write(tablePath("beta"), "not json"));
    sandbox->notifier.clear();
    page->loadConfig();
    QCOMPARE(page->model()->rowCount(), 0);
    // A file that is not JSON gives no titles either, so the default caption is shown.
    QCOMPARE(page->model()->headerData(1, Qt::Horizontal).toString(), QString("Input title"));
    QVERIFY(!sandbox->notifier.messages.isEmpty());
    QCOMPARE(StorageSandbox::read(tablePath("beta")), QByteArray("not json"));
}

void tst_EventCodes::missingSelectionIsReported_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");

    QTest::newRow("add event") << "pbAddEvent"
                               << "Create a replacement table first.";
    QTest::newRow("save") << "pbSave"
                          << "No replacement table is selected.";
    QTest::newRow("duplicate") << "pbDuplicateTable"
                               << "Select a table to duplicate.";
    QTest::newRow("delete") << "pbDeleteTable"
                            << "Select a table to delete.";
}

void tst_EventCodes::missingSelectionIsReported()
{
    QFETCH(QString, button);
    QFETCH(QString, message);

    // With both tables deleted the selector is empty and no table is current.
    QVERIFY(JsonManager::deleteTable("Alpha") && JsonManager::deleteTable("beta"));
    QSignalSpy updated(page.get(), &EventCodes::updateCodes);
    QSignalSpy cleared(page.get(), &EventCodes::clearCodes);
    page->loadConfig();
    QCOMPARE(page->currentTable(), QString());
    QVERIFY(GuiKit::click(page.get(), button));

    QMessageBox *box = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Relayer"));
    QCOMPARE(answerMessageBox(), message);
    QCOMPARE(page->model()->rowCount(), 0);
    // None of the refused actions emits updateCodes or clearCodes, or opens a name dialog.
    QCOMPARE(updated.count() + cleared.count(), 0);
    QVERIFY(GuiKit::visibleTopLevels<QInputDialog>().isEmpty());
}

void tst_EventCodes::addTableAsksAgainForARefusedName_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("message");

    QTest::newRow("full stop") << "my.table"
                               << "Table name contains forbidden characters: \\ / % < > : \" | ? * .";
    QTest::newRow("slash") << "a/b"
                           << "Table name contains forbidden characters: \\ / % < > : \" | ? * .";
    // Surrounding spaces are trimmed before the checks, so " com1 " is refused as a reserved name.
    QTest::newRow("reserved") << " com1 "
                              << "This name is reserved by the operating system.";
    QTest::newRow("blank") << "   "
                           << "Table name cannot be empty.";
    QTest::newRow("users file") << "Users"
                                << "This name is reserved by the program.";
    QTest::newRow("config file") << "config"
                                 << "This name is reserved by the program.";
    QTest::newRow("existing") << "beta"
                              << "Unable to create the table: a table named \"beta\" already exists.";
}

void tst_EventCodes::addTableAsksAgainForARefusedName()
{
    QFETCH(QString, refused);
    QFETCH(QString, message);

    page->loadConfig();
    QVERIFY(GuiKit::click(page.get(), "pbAddTable"));
    QVERIFY(answerNameDialog("", refused, "New table name:"));
    QCOMPARE(answerMessageBox(), message);
    // No file exists for the refused name. "beta" is the exception, since it existed before.
    QVERIFY(!QFileInfo::exists(tablePath(refused.trimmed())) || refused == "beta");

    // A name that already exists ends the operation. Every other refusal reopens the dialog with
    // the refused text still in it.
    if (message.startsWith("Unable to create the table")) {
        // A failed creation ends the operation.
        QVERIFY(GuiKit::visibleTopLevels<QInputDialog>().isEmpty());
        return;
    }
    // The dialog is back with what was typed; a good name goes through.
    QVERIFY(answerNameDialog(refused, "  Gamma "));
    QVERIFY(QFileInfo::exists(tablePath("Gamma")));
    QCOMPARE(tableNames(), (QStringList{"Alpha", "beta", "Gamma"}));
    QCOMPARE(page->currentTable(), QString("Gamma"));
    QCOMPARE(AppSettings::selectedDictionary(), QString("Gamma"));
    QCOMPARE(page->model()->rowCount(), 0);
}

void tst_EventCodes::cancelledNameDialogChangesNothing()
{
    page->loadConfig();
    QVERIFY(GuiKit::click(page.get(), "pbAddTable"));
    auto *dialog = GuiKit::waitForTopLevel<QInputDialog>();
    QVERIFY(dialog);
    QPushButton *cancel = dialogButton(dialog, "Cancel");
    // Cancel is enlarged like OK, and cancelling creates nothing and shows no message.
    QVERIFY(cancel && cancel->minimumWidth() >= 200);
    cancel->click();
    QVERIFY(GuiKit::waitUntilNoTopLevel<QInputDialog>());
    QCOMPARE(tableNames(), (QStringList{"Alpha", "beta"}));
    QVERIFY(GuiKit::visibleTopLevels<QMessageBox>().isEmpty());
}

void tst_EventCodes::duplicateCopiesTheFileNotTheEdits()
{
    page->loadConfig();
    QVERIFY(GuiKit::type(cell(0, EventCodes::InNameColumn), "unsaved"));
    QVERIFY(GuiKit::click(page.get(), "pbDuplicateTable"));
    // The unsaved edit is asked about first; discarded, it is not copied.
    auto *unsaved = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(unsaved && unsaved->objectName() == "unsavedRowsBox");
    GuiKit::find<QPushButton>(unsaved, "pbDiscard")->click();
    QVERIFY(answerNameDialog("Alpha", "Alpha copy", "Table name for the copy:"));

    // The copy is byte-identical to Alpha on disk.
    QCOMPARE(StorageSandbox::read(tablePath("Alpha copy")), StorageSandbox::read(tablePath("Alpha")));
    QCOMPARE(page->currentTable(), QString("Alpha copy"));
    // The new table shows "Fire" from the file, not the discarded edit.
    QCOMPARE(cellText(0, EventCodes::InNameColumn), QString("Fire"));

    // Copying onto an existing table fails and says so.
    QVERIFY(GuiKit::click(page.get(), "pbDuplicateTable"));
    // The dialog now starts with the current table's name, and the copy is aimed at an existing
    // table.
    QVERIFY(answerNameDialog("Alpha copy", "beta"));
    QCOMPARE(answerMessageBox(),
             QString("Unable to duplicate the table: a table named \"beta\" already exists."));
    // beta keeps its empty rows; the failed copy did not overwrite it.
    QCOMPARE(JsonManager::readCodes("replacing/beta.json"), QJsonArray());
}

void tst_EventCodes::unsavedRowsAskBeforeAnotherTable_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("inFile"); // Alpha's first input name on disk afterwards

    QTest::newRow("save") << "pbSave"
                          << "beta"
                          << "unsaved";
    QTest::newRow("discard") << "pbDiscard"
                             << "beta"
                             << "Fire";
    QTest::newRow("stay") << "pbStay"
                          << "Alpha"
                          << "Fire";
}

// Choosing another table used to drop the edit without a word.
void tst_EventCodes::unsavedRowsAskBeforeAnotherTable()
{
    QFETCH(QString, answer);
    QFETCH(QString, shownAfter);
    QFETCH(QString, inFile);

    page->loadConfig();
    QCOMPARE(page->currentTable(), QString("Alpha"));
    QVERIFY(!page->hasUnsavedRows());
    QVERIFY(GuiKit::type(cell(0, EventCodes::InNameColumn), "unsaved"));
    QVERIFY(page->hasUnsavedRows());

    auto *tables = GuiKit::find<QComboBox>(page.get(), "cbProtocols");
    // Choosing another table with an unsaved edit opens the question before anything is switched.
    tables->setCurrentIndex(tables->findText("beta"));
    auto *box = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->objectName(), QString("unsavedRowsBox"));
    QCOMPARE(box->text(), QString("The table \"Alpha\" has unsaved changes. Save them?"));
    QCOMPARE(page->currentTable(), QString("Alpha")); // while the question is open
    GuiKit::find<QPushButton>(box, answer)->click();
    QVERIFY(GuiKit::waitUntilNoTopLevel<QMessageBox>());

    QCOMPARE(page->currentTable(), shownAfter);
    QCOMPARE(CodeInfo::fromJson(JsonManager::readCodes("replacing/Alpha.json").at(0).toObject()).inName,
             inFile);
    // The unsaved flag survives only when the user stays; saving or discarding clears it.
    QCOMPARE(page->hasUnsavedRows(), answer == "pbStay");
    if (answer == "pbStay")
        QCOMPARE(cellText(0, EventCodes::InNameColumn), QString("unsaved"));
}

void tst_EventCodes::deleteTableAnnouncesFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("Yes") << "pbYes" << true;
    QTest::newRow("No") << "pbNo" << false;
}

void tst_EventCodes::deleteTableAnnouncesFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);

    // A third table ensures that two remain after beta is deleted.
    QVERIFY(JsonManager::createTable("gamma"));
    AppSettings::setSelectedDictionary("beta");
    page->loadConfig();
    QStringList announced;
    bool fileThereWhenAnnounced = false;
    connect(page.get(), &EventCodes::dictionaryRemoved, this, [&](const QString &name) {
        announced << name;
        // The file is checked inside the handler, so listeners are told while the table still
        // exists on disk.
        fileThereWhenAnnounced = QFileInfo::exists(tablePath(name));
    });

    QVERIFY(GuiKit::click(page.get(), "pbDeleteTable"));
    auto *box = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Relayer"));
    QCOMPARE(box->text(), QString("Delete the replacement table \"beta\"?\nLines using it will be switched "
                                  "to \"No replacement\"."));
    // No is the default, so pressing Enter keeps the table.
    QCOMPARE(box->defaultButton(), GuiKit::find<QPushButton>(box, "pbNo"));
    QVERIFY(GuiKit::click(box, answer));
    QVERIFY(GuiKit::waitUntilNoTopLevel<QMessageBox>());

    if (deleted) {
        QCOMPARE(announced, QStringList{"beta"});
        QVERIFY(fileThereWhenAnnounced);
        QVERIFY(!QFileInfo::exists(tablePath("beta")));
        QCOMPARE(tableNames(), (QStringList{"Alpha", "gamma"}));
        // After deletion the first table becomes current and remembered, and its three rows are
        // shown.
        QCOMPARE(page->currentTable(), QString("Alpha"));
        QCOMPARE(AppSettings::selectedDictionary(), QString("Alpha"));
        QCOMPARE(page->model()->rowCount(), 3);
    } else {
        QVERIFY(announced.isEmpty());
        QVERIFY(QFileInfo::exists(tablePath("beta")));
        QCOMPARE(page->currentTable(), QString("beta"));
    }
}

// Codes are looked up as qualifier and event code (1130): the page says so
// where codes are typed, and a save names the active rows that can never
// match. The rows are saved as typed all the same.
void tst_EventCodes::shortActiveCodesAreWarnedOnSave()
{
    page->loadConfig();
    QVERIFY(GuiKit::find<QLabel>(page.get(), "lblCodeForm")->isVisible());
    QVERIFY(GuiKit::find<QLabel>(page.get(), "lblCodeForm")->text().contains("1130"));
    QCOMPARE(cell(0, EventCodes::InCodeColumn)->placeholderText(), QString("1130"));
    QVERIFY(cell(0, EventCodes::OutCodeColumn)->toolTip().contains("Four digits"));

    QVERIFY(GuiKit::type(cell(0, EventCodes::InCodeColumn), "130"));     // active
    QVERIFY(GuiKit::type(cell(1, EventCodes::InCodeColumn), "401"));     // inactive: never applied anyway
    QVERIFY(GuiKit::type(cell(2, EventCodes::InCodeColumn), QString())); // active, emptied: 0
    QSignalSpy updated(page.get(), &EventCodes::updateCodes);
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    const QString warning = answerMessageBox();
    // Only active rows below 1000 are listed, in row order. 401 is left out because its row is
    // inactive, and the emptied cell counts as 0.
    QVERIFY2(warning.contains("never match") && warning.endsWith("Input codes below 1000: 130, 0"),
             qPrintable(warning));
    // The warning does not stop the save: updateCodes still fires and the codes are written as
    // typed.
    QCOMPARE(updated.count(), 1);
    const QJsonArray saved = JsonManager::readCodes("replacing/Alpha.json");
    QCOMPARE(saved.at(0).toObject().value("inCode").toInt(), 130);
    QCOMPARE(saved.at(1).toObject().value("inCode").toInt(), 401);

    // Four digits: saved without a word.
    QVERIFY(GuiKit::type(cell(0, EventCodes::InCodeColumn), "1130"));
    QVERIFY(GuiKit::type(cell(2, EventCodes::InCodeColumn), "3130"));
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    QCOMPARE(updated.count(), 2);
    // Pending events are processed first, so a box that was going to appear would be visible by
    // now.
    QCoreApplication::processEvents();
    QVERIFY(GuiKit::visibleTopLevels<QMessageBox>().isEmpty());
}

// Rows of Alpha: 0 active 1130 -> 1131, 1 inactive 1401 -> 3401, 2 active
// 1602 -> 1602. The operator types an output code into a row and saves.
void tst_EventCodes::unsendableOutputCodesAreRefused_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // empty: saved

    QTest::newRow("qualifier 9")
        << 0 << "9999"
        << "Row 1 (input code 1130): Output code 9999 starts with 9: the first digit "
           "is the qualifier and must be 1 (new event), 3 (restore) or 6 (status).";
    QTest::newRow("qualifier 2") << 2 << "2602"
                                 << "Row 3 (input code 1602): Output code 2602 starts with 2";
    // The leading zero is lost when the code is read as a number, so "0130" is reported as 130
    // with too few digits.
    QTest::newRow("qualifier 0 typed") << 0 << "0130"
                                       << "Row 1 (input code 1130): Output code 130 does not have four "
                                          "digits: the qualifier (1 new event, 3 restore, 6 status) and "
                                          "the three-digit event code, for example 1130.";
    // Refusal texts are matched by contains, so a prefix of the message is enough.
    QTest::newRow("three digits") << 2 << "602"
                                  << "Row 3 (input code 1602): Output code 602 does not";
    QTest::newRow("emptied") << 0 << ""
                             << "Row 1 (input code 1130): Output code 0 does not";
    QTest::newRow("restore") << 0 << "3131"
                             << "";
    QTest::newRow("status") << 2 << "6602"
                            << "";
    // An inactive row is never sent, so even 9999 is saved there.
    QTest::newRow("inactive row, never sent") << 1 << "9999"
                                              << "";
}

void tst_EventCodes::unsendableOutputCodesAreRefused()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);

    page->loadConfig();
    const QByteArray before = StorageSandbox::read(tablePath("Alpha"));
    QSignalSpy updated(page.get(), &EventCodes::updateCodes);
    QVERIFY(GuiKit::type(cell(row, EventCodes::OutCodeColumn), typed));
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    if (refusal.isEmpty()) {
        QCOMPARE(updated.count(), 1);
        QCOMPARE(JsonManager::readCodes("replacing/Alpha.json").at(row).toObject().value("outCode").toInt(),
                 typed.toInt());
        QVERIFY(!isMarked(row));
        return;
    }
    const QString box = answerMessageBox();
    // The refusal message opens with the fact that nothing was saved, then names the row, counted
    // from 1, and its input code.
    QVERIFY2(box.startsWith("The table is not saved") && box.contains(refusal), qPrintable(box));
    QCOMPARE(StorageSandbox::read(tablePath("Alpha")), before);
    QCOMPARE(updated.count(), 0);
    QVERIFY(isMarked(row));
    QVERIFY(cell(row, EventCodes::OutCodeColumn)->toolTip().startsWith("Output code"));
    // Only the edited row is marked.
    for (int other = 0; other < 3; ++other)
        QCOMPARE(isMarked(other), other == row);

    // Switching the row off is one way out: it is not sent, so it is saved.
    auto *view = GuiKit::find<QTableView>(page.get(), "view");
    // Column 0 holds the row's active checkbox.
    auto *active = qobject_cast<QCheckBox *>(view->indexWidget(page->model()->index(row, 0)));
    QVERIFY(GuiKit::click(active));
    QVERIFY(!isMarked(row));
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    QCOMPARE(updated.count(), 1);
    QVERIFY(GuiKit::visibleTopLevels<QMessageBox>().isEmpty());
    // Another is a code with a qualifier, typed into the row switched on again.
    QVERIFY(GuiKit::click(active));
    // The qualifier 1 is placed before the last three digits: 9999 becomes 1999, 2602 becomes
    // 1602, 0130 becomes 1130, and an emptied code becomes 1000.
    const int corrected = 1000 + typed.toInt() % 1000;
    QVERIFY(GuiKit::type(cell(row, EventCodes::OutCodeColumn), QString::number(corrected)));
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    QCOMPARE(updated.count(), 2);
    const QJsonObject saved = JsonManager::readCodes("replacing/Alpha.json").at(row).toObject();
    QCOMPARE(saved.value("outCode").toInt(), corrected);
    QVERIFY(saved.value("isActive").toBool());
}

// A hand-edited file shows its rows as they are, the unsendable one marked;
// saving it unchanged is refused until the row is corrected.
void tst_EventCodes::unsendableRowsOfAFileAreMarked()
{
    // The unsendable row is written straight to the file, bypassing the page's checks.
    QVERIFY(JsonManager::saveCodes("beta.json", {row(1130, 1131, true), row(1110, 9999, true)}));
    page->loadConfig();
    auto *selector = GuiKit::find<QComboBox>(page.get(), "cbProtocols");
    selector->setCurrentIndex(selector->findText("beta"));
    QCOMPARE(cellText(1, EventCodes::OutCodeColumn), QString("9999"));
    QVERIFY(!isMarked(0));
    // The row is marked on load, before any save is tried.
    QVERIFY(isMarked(1));
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    QVERIFY(answerMessageBox().contains("Row 2 (input code 1110): Output code 9999 starts with 9"));
    QVERIFY(GuiKit::type(cell(1, EventCodes::OutCodeColumn), "1110"));
    // Typing a sendable code removes the mark at once, without saving.
    QVERIFY(!isMarked(1));
    QVERIFY(GuiKit::click(page.get(), "pbSave"));
    QCOMPARE(JsonManager::readCodes("replacing/beta.json").at(1).toObject().value("outCode").toInt(), 1110);
}

void tst_EventCodes::russianTexts()
{
    QTranslator russian;
    QVERIFY(russian.load(":/i18n/Relayer_ru_RU.qm"));
    QVERIFY(QCoreApplication::installTranslator(&russian));
    {
        // The page is built after the translator is installed, so its texts are translated. The
        // block destroys it before the translator is removed.
        EventCodes translated;
        QCOMPARE(GuiKit::find<QPushButton>(&translated, "pbAddEvent")->text(),
                 QString::fromUtf8("Добавить событие"));
        QCOMPARE(translated.model()->headerData(EventCodes::InCodeColumn, Qt::Horizontal).toString(),
                 QString::fromUtf8("Входной код"));
        // Titles of the fixed columns are not cut.
        QHeaderView *header = GuiKit::find<QTableView>(&translated, "view")->horizontalHeader();
        // Each fixed column is at least as wide as its header hint, so the translated titles fit.
        for (int column : {EventCodes::ActiveColumn, EventCodes::InCodeColumn, EventCodes::OutCodeColumn})
            QVERIFY(header->sectionSize(column) >= header->sectionSizeHint(column));
    }
    QCoreApplication::removeTranslator(&russian);
}

QTEST_MAIN(tst_EventCodes)
#include "tst_EventCodes.moc"
