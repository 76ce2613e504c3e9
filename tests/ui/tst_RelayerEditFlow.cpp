/*
 * Drives the relayer add and edit flow the way an operator does, with the test class taking the
 * main window's part. Before each test, init builds a Relayers page, the three add steps (output,
 * inputs, description) and the editor, and wires them into a RelayerEditFlow. The flow's showPage
 * and closeDialogArea signals move one `shown` pointer, which the tests check after each click.
 * Its createRelayer and deleteRelayer signals append ids to the created and dropped lists. Results
 * are read from signal spies, the page's rows and config.json in a sandbox, and cleanup tears
 * everything down in reverse order so no test sees another's state.
 */
#include "core/RelayerTypes.h"
#include "support/GuiKit.h"
#include "support/PtyPair.h"
#include "support/RecordBuilder.h"
#include "support/RecordStrings.h"
#include "ui/AddDescription.h"
#include "ui/AddInputDialog.h"
#include "ui/AddInputs.h"
#include "ui/AddRelayer.h"
#include "ui/EditInputs.h"
#include "ui/EditRelayer.h"
#include "ui/InputTableModel.h"
#include "ui/Inputs.h"
#include "ui/RelayerEditFlow.h"
#include "ui/Relayers.h"
#include "ui/RemoveRelayer.h"
#include "ui/SerialPorts.h"
#include "ui/WarningBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>
#include <memory>

namespace {
OutputSettings tcpStation(const QString &name, quint16 port)
{
    using namespace RecordBuilder;
    // The saved "setts" string for such an output is remote address and port:
    // saveOnlyWhatTheFormAccepts starts from port 5000 and checks "address:port" after its edit.
    return outputSettings(name, tcp(QStringLiteral("0.0.0.0"), 0, QStringLiteral("192.168.0.0"), port),
                          protocol(ProtocolType::Surgard));
}

// Builds a Surgard COM output named "Printer" on the given device path; absentComPortIsKept
// expects it saved as "path,14400,7,2,2", the arguments in the order given here.
OutputSettings comStation(const QString &port)
{
    using namespace RecordBuilder;
    // 14400 is not in the form's list.
    return outputSettings(QStringLiteral("Printer"), com(port, 14400, 7, 2, 2),
                          protocol(ProtocolType::Surgard));
}

OutputSettings udpStation(int protocolType, quint16 localPort, const QByteArray &key = QByteArray())
{
    using namespace RecordBuilder;
    // Every output built here is named "Station", so tests that need distinct rows tell them apart
    // by the row name passed to addRelayerRow.
    return outputSettings(QStringLiteral("Station"),
                          udp(QStringLiteral("0.0.0.0"), localPort, QStringLiteral("10.0.0.9"), 3061),
                          protocol(protocolType, key));
}

// Builds a Surgard UDP input listening on the given port on all local addresses.
InputSettings udpPanel(const QString &name, quint16 port)
{
    using namespace RecordBuilder;
    return inputSettings(name, udp(QStringLiteral("0.0.0.0"), port), protocol(ProtocolType::Surgard));
}

// Returns the "config" array of the sandbox's config.json, one element per saved relayer.
QJsonArray savedRelayers(const GuiKit::Sandbox &sandbox)
{
    // A missing or unparsable file gives a null QJsonDocument whose object() is empty, so the
    // result is an empty array; tests rely on that for "nothing saved" and poll with QTRY_COMPARE
    // until content appears.
    return QJsonDocument::fromJson(StorageSandbox::read(sandbox.dataFile("config.json")))
        .object()
        .value("config")
        .toArray();
}

// Finds a button in the actions column of one view row, matching either its tool tip or its object
// name, so both "Edit translation" and "pbEnableAllInputs" work as keys.
QPushButton *rowButton(QTableView *view, int row, const QString &toolTip)
{
    // The actions are index widgets placed on the view, not model data, so they are read through
    // indexWidget.
    QWidget *cell = view->indexWidget(view->model()->index(row, Relayers::ActionsColumn));
    // A row without a cell widget loops over an empty list instead of dereferencing null.
    for (QPushButton *button : cell ? cell->findChildren<QPushButton *>() : QList<QPushButton *>())
        if (button->toolTip() == toolTip || button->objectName() == toolTip)
            return button;
    // No match, or no widget in that cell, gives nullptr.
    return nullptr;
}
} // namespace

// Adding a relayer in three steps and changing one in the editor, driven
// as the operator does, with the relayers page and config.json behind them.
class tst_RelayerEditFlow : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each starts with an empty page and a
    // fresh sandbox.
    void init();
    // Runs after every test, even a failed one, and destroys in the reverse order of init.
    void cleanup();
    void addThroughAllSteps();
    void newIdAfterDelete_data();
    void newIdAfterDelete();
    void closingDropsHalfMadeRelayer_data();
    void closingDropsHalfMadeRelayer();
    void backFromInputsDropsRelayer();
    void outputConflicts();
    void cancelRestoresInputs();
    void saveStopsRunningRelayer();
    void inputClashingWithEditedOutputIsRefused();
    void editExistingInput();
    void saveOnlyWhatTheFormAccepts_data();
    void saveOnlyWhatTheFormAccepts();
    void absentComPortIsKept();
    void heartbeatTypedAndSaved_data();
    void heartbeatTypedAndSaved();
    void eachEditStartsFromItsRelayer();
    void surgardOutputIsNeverEncrypted();
    void conflictRule_data();
    void conflictRule();

private:
    // Plays the main window's dialog area: one step or the editor is visible at a time, and
    // nullptr hides them all.
    void show(QWidget *page);
    // Fills step 1 with a TCP output to the given remote port and name; false if a control is
    // missing or typing fails.
    bool chooseTcpOutput(quint16 port, const QString &name);
    // Adds one UDP input through the add dialog; with expectEnabled false it checks that Add is
    // refused and cancels instead.
    bool addInputThroughDialog(QWidget *table, int udpPort, bool expectEnabled = true);
    // Opens step 1 from the page, fills a TCP output and continues; true only if step 2 ends up
    // shown.
    bool continueToStepTwo(quint16 port);
    // The page's table view; rowButton looks up per-row action buttons in it.
    QTableView *pageView() const { return page->findChild<QTableView *>("view"); }

    // Holds the data directory that config.json is written to; reset last in cleanup.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<Relayers> page;
    std::unique_ptr<AddRelayer> stepOutput;
    std::unique_ptr<AddInputs> stepInputs;
    std::unique_ptr<AddDescription> stepDescription;
    std::unique_ptr<EditRelayer> editor;
    // Refers to the page, the three steps and the editor, which this class owns; cleanup resets it
    // before any of them.
    std::unique_ptr<RelayerEditFlow> flow;
    // The widget most recently passed to show, or nullptr after the flow closed the dialog area.
    QWidget *shown = nullptr;
    // Ids sent by createRelayer, in order; a repeated id shows a pending id being given again.
    QList<int> created;
    // Ids sent by deleteRelayer; closingDropsHalfMadeRelayer compares it with created.
    QList<int> dropped;
    // Gives the COM port forms one real port to list; kept open for the whole test so its slave
    // path stays valid.
    std::unique_ptr<PtyPair> pty;
};

void tst_RelayerEditFlow::init()
{
    // QSignalSpy and queued connections need argument types registered with the meta-type system;
    // this covers model pointers in signal arguments.
    qRegisterMetaType<QStandardItemModel *>();
    sandbox = std::make_unique<GuiKit::Sandbox>();
    // The system's list has no pseudo-terminals; the forms list this one.
    pty = std::make_unique<PtyPair>();
    // Without a pty the COM tests have no port to pick, so init fails the test here.
    QVERIFY(pty->isValid());
    const QString ptyPath = pty->slavePath();
    // The lambda captures the path by value, so the list stays valid after init returns; cleanup
    // puts back an empty source.
    SerialPorts::setSource([ptyPath] {
        return QVector<SerialPorts::Port>{{ptyPath, QStringLiteral("pty")}};
    });
    page = std::make_unique<Relayers>();
    page->resize(1300, 600);
    // Shown so that isVisible checks on its children, such as the toast strip, can be true.
    page->show();
    stepOutput = std::make_unique<AddRelayer>();
    stepInputs = std::make_unique<AddInputs>();
    stepDescription = std::make_unique<AddDescription>();
    editor = std::make_unique<EditRelayer>();
    // The flow only receives raw pointers; the unique_ptrs here keep ownership.
    flow = std::make_unique<RelayerEditFlow>(page.get(), stepOutput.get(), stepInputs.get(),
                                             stepDescription.get(), editor.get());
    // Cleared here because the fixture object lives across all tests and data rows.
    shown = nullptr;
    created.clear();
    dropped.clear();
    // The main window's part: a dialog area and the manager's records.
    connect(flow.get(), &RelayerEditFlow::showPage, this, &tst_RelayerEditFlow::show);
    // Closing the dialog area is modelled as showing nothing, which sets `shown` to nullptr.
    connect(flow.get(), &RelayerEditFlow::closeDialogArea, this, [this] { show(nullptr); });
    // Only the ids are recorded; no manager-side relayer is created.
    connect(flow.get(), &RelayerEditFlow::createRelayer, this, [this](int id) { created << id; });
    connect(flow.get(), &RelayerEditFlow::deleteRelayer, this, [this](int id) { dropped << id; });
}

void tst_RelayerEditFlow::cleanup()
{
    // The flow goes first because it holds pointers to every widget reset after it.
    flow.reset();
    editor.reset();
    stepDescription.reset();
    stepInputs.reset();
    stepOutput.reset();
    page.reset();
    // Closes dialogs a failed test may have left open, such as an AddInputDialog or WarningBox.
    GuiKit::closeAllWindows();
    // An empty source is set before the pty goes, so no form lists a closed device.
    SerialPorts::setSource({});
    pty.reset();
    sandbox.reset();
}

void tst_RelayerEditFlow::show(QWidget *next)
{
    // A braced list needs one element type, hence the casts of four different widget classes to
    // QWidget*.
    for (QWidget *w : {static_cast<QWidget *>(stepOutput.get()), static_cast<QWidget *>(stepInputs.get()),
                       static_cast<QWidget *>(stepDescription.get()), static_cast<QWidget *>(editor.get())})
        if (w != next)
            w->hide();
    if (next) {
        // Each step and the editor gets the same fixed size when it appears.
        next->resize(700, 700);
        next->show();
    }
    shown = next;
}

bool tst_RelayerEditFlow::chooseTcpOutput(quint16 port, const QString &name)
{
    auto *type = stepOutput->findChild<QComboBox *>("cbOutputType");
    auto *remotePort = stepOutput->findChild<QSpinBox *>("sbIPPort");
    if (!type || !remotePort)
        return false;
    // Index 1 is the TCP entry: the port box filled next is the TCP remote port. No address is
    // typed, so the form's own address is kept; addThroughAllSteps expects it saved as
    // 192.168.0.0.
    type->setCurrentIndex(1);
    remotePort->setValue(port);
    // The connection name is typed through GuiKit rather than set, so the form sees the edit as
    // the operator's.
    return GuiKit::type(stepOutput.get(), "leConnectionName", name);
}

bool tst_RelayerEditFlow::continueToStepTwo(quint16 port)
{
    // Step 1 must be the shown widget after pbAdd, or the later lookups would fill a hidden form.
    if (!GuiKit::click(page.get(), "pbAdd") || shown != stepOutput.get())
        return false;
    // The && chain stops at the first failing step; reaching step 2 means the flow has already
    // sent createRelayer for the new id.
    return chooseTcpOutput(port, "Station") && GuiKit::click(stepOutput.get(), "pbContinue") &&
           shown == stepInputs.get();
}

bool tst_RelayerEditFlow::addInputThroughDialog(QWidget *table, int udpPort, bool expectEnabled)
{
    // The dialog opens as its own top-level window, so it is awaited rather than looked up as a
    // child.
    if (!GuiKit::click(table, "pbAddInput"))
        return false;
    AddInputDialog *dialog = GuiKit::waitForTopLevel<AddInputDialog>();
    if (!dialog)
        return false;
    // Index 2 is the UDP entry, so the local port box set next is the one the input listens on.
    dialog->findChild<QComboBox *>("cbOutputType")->setCurrentIndex(2);
    dialog->findChild<QSpinBox *>("sbIPLocalPort")->setValue(udpPort);
    auto *add = dialog->findChild<QPushButton *>("pbAdd");
    // A mismatch returns at once and leaves the dialog open; cleanup's closeAllWindows then closes
    // it.
    if (add->isEnabled() != expectEnabled)
        return false;
    // QPointer turns null once the dialog object is deleted, which the wait below relies on.
    const QPointer<AddInputDialog> open(dialog);
    // Add when it is expected to be enabled, Cancel otherwise, so the dialog is closed on both
    // paths.
    if (!GuiKit::click(expectEnabled ? add : dialog->findChild<QPushButton *>("pbCancel")))
        return false;
    // Closed dialogs are deleted on the next turn of the event loop.
    return QTest::qWaitFor([&open] { return open.isNull(); });
}

void tst_RelayerEditFlow::addThroughAllSteps()
{
    // addOutput carries the new relayer's id and its OutputSettings once the last step is done.
    QSignalSpy outputs(flow.get(), &RelayerEditFlow::addOutput);
    QSignalSpy added(flow.get(), &RelayerEditFlow::relayerAdded);
    // Counts the flow's requests to disable and enable the main window around the input dialog.
    QSignalSpy windowEnabled(flow.get(), &RelayerEditFlow::setWindowEnabled);
    QVERIFY(GuiKit::click(page.get(), "pbAdd"));
    QCOMPARE(shown, stepOutput.get());
    // Continue stays disabled until a complete output has been chosen.
    QVERIFY(!stepOutput->findChild<QPushButton *>("pbContinue")->isEnabled());
    // The description is asked for in step 3 only, where it is kept.
    QVERIFY(!stepOutput->findChild<QWidget *>("teDescription")->isVisible());
    QCOMPARE(stepOutput->findChild<QLabel *>("lblOutputType")->text(), QString("Relayer type"));
    QVERIFY(chooseTcpOutput(5000, "Station"));
    QVERIFY(GuiKit::click(stepOutput.get(), "pbContinue"));
    // Continuing past step 1 already creates the relayer, and on an empty page its id is 0.
    QCOMPARE(created, QList<int>{0});
    QCOMPARE(shown, stepInputs.get());

    QVERIFY(addInputThroughDialog(stepInputs.get(), 6001));
    QTRY_COMPARE(windowEnabled.count(), 2); // off while the dialog is open, on again
    QCOMPARE(windowEnabled.last().at(0).toBool(), true);
    // The count label follows the inputs table as rows are added.
    QCOMPARE(stepInputs->findChild<QLabel *>("lblInputsCount")->text(), QString("Inputs (1)"));
    QVERIFY(GuiKit::click(stepInputs.get(), "pbContinue"));
    QCOMPARE(shown, stepDescription.get());
    auto *text = stepDescription->findChild<QTextEdit *>("teDescription");
    text->setFocus();
    // Typed with key clicks after focusing, so the text edit receives real input events.
    QTest::keyClicks(text, "north gate");
    QVERIFY(GuiKit::click(stepDescription.get(), "pbAdd"));

    // Finishing step 3 closes the dialog area.
    QCOMPARE(shown, nullptr);
    QCOMPARE(outputs.count(), 1);
    // The id in addOutput is the one given in step 1.
    QCOMPARE(outputs.at(0).at(0).toInt(), 0);
    QCOMPARE(outputs.at(0).at(1).value<OutputSettings>().name, QString("Station"));
    QCOMPARE(added.count(), 1);
    // A finished relayer is never dropped; compare closingDropsHalfMadeRelayer.
    QVERIFY(dropped.isEmpty());
    QCOMPARE(page->relayerName(0), QString("Station"));
    QCOMPARE(page->description(0), QString("north gate"));
    // Polled because the file may be written after the click returns.
    QTRY_COMPARE(savedRelayers(*sandbox).size(), 1);
    const QJsonObject saved = savedRelayers(*sandbox).at(0).toObject();
    QCOMPARE(saved.value("setts").toString(), QString("192.168.0.0:5000"));
    QCOMPARE(saved.value("description").toString(), QString("north gate"));
    const QJsonArray inputs = saved.value("inputs").toArray();
    QCOMPARE(inputs.size(), 1);
    QCOMPARE(inputs.at(0).toObject().value("local_port").toInt(), 6001);
    QCOMPARE(inputs.at(0).toObject().value("name").toString(), QString("UDP 0.0.0.0:6001"));
}

void tst_RelayerEditFlow::newIdAfterDelete_data()
{
    QTest::addColumn<int>("deletedId");
    QTest::addColumn<int>("newId");
    QTest::newRow("last one") << 2 << 3; // a deleted id is not given again
    // With id 0 deleted, ids 1 and 2 remain, yet the new relayer still gets 3: neither row reuses
    // the freed id.
    QTest::newRow("first one") << 0 << 3;
}

void tst_RelayerEditFlow::newIdAfterDelete()
{
    QFETCH(int, deletedId);
    QFETCH(int, newId);
    // Three relayers with ids 0..2, names S0..S2 and remote ports 5100..5102.
    for (int id = 0; id < 3; ++id)
        page->addRelayerRow(id, tcpStation(QString("S%1").arg(id), quint16(5100 + id)),
                            new InputTableModel(page.get()), QString("S%1").arg(id), "", true);
    // Each relayer takes two view rows, so relayer id n has its buttons on row 2n.
    QVERIFY(GuiKit::click(rowButton(pageView(), 2 * deletedId, "Delete translation")));
    // Confirms the removal in the RemoveRelayer dialog through its Delete button.
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<RemoveRelayer>());
    // The page is polled until it is enabled again before Add is clicked.
    QTRY_VERIFY(page->isEnabled());
    // Port 5200 lies outside 5100..5102, so the new output cannot clash with the rows above.
    QVERIFY(continueToStepTwo(5200));
    QCOMPARE(created, QList<int>{newId});
}

void tst_RelayerEditFlow::closingDropsHalfMadeRelayer_data()
{
    QTest::addColumn<int>("step");
    // Each row closes the add flow from a different step.
    QTest::newRow("output") << 1;
    QTest::newRow("inputs") << 2;
    QTest::newRow("description") << 3;
}

void tst_RelayerEditFlow::closingDropsHalfMadeRelayer()
{
    QFETCH(int, step);
    QVERIFY(GuiKit::click(page.get(), "pbAdd"));
    // `current` follows the step the flow should be showing when Close is clicked.
    QWidget *current = stepOutput.get();
    if (step >= 2) {
        QVERIFY(continueToStepTwo(5300));
        current = stepInputs.get();
    }
    if (step == 3) {
        QVERIFY(GuiKit::click(stepInputs.get(), "pbContinue"));
        current = stepDescription.get();
    }
    QCOMPARE(shown, current);
    // Every step and the editor has its own pbClose.
    QVERIFY(GuiKit::click(current, "pbClose"));
    QCOMPARE(shown, nullptr);
    // From step 1 nothing was created, so both lists are empty; from steps 2 and 3 both are {0}.
    QCOMPARE(dropped, created);
    // The half-made relayer leaves no rows on the page.
    QCOMPARE(page->modelRowCount(), 0);
    // -1 means no relayer is being built.
    QCOMPARE(flow->pendingId(), -1);
    // Closing writes no relayer to config.json.
    QVERIFY(savedRelayers(*sandbox).isEmpty());
}

void tst_RelayerEditFlow::backFromInputsDropsRelayer()
{
    QVERIFY(continueToStepTwo(5400));
    // Going back from step 2 drops the relayer that step 1 created.
    QVERIFY(GuiKit::click(stepInputs.get(), "pbBack"));
    QCOMPARE(shown, stepOutput.get());
    QCOMPARE(dropped, QList<int>{0});
    // The form still holds the output chosen before, so Continue works without filling it again.
    QVERIFY(GuiKit::click(stepOutput.get(), "pbContinue"));
    // The dropped pending id 0 is given again, unlike an id removed through Delete. The extra
    // parentheses keep the comma inside the macro argument.
    QCOMPARE(created, (QList<int>{0, 0}));
    QCOMPARE(shown, stepInputs.get());
}

void tst_RelayerEditFlow::outputConflicts()
{
    // A relayer with id 7 already uses remote port 5500.
    page->addRelayerRow(7, tcpStation("Taken", 5500), new InputTableModel(page.get()), "Taken", "", true);
    QVERIFY(GuiKit::click(page.get(), "pbAdd"));
    QVERIFY(chooseTcpOutput(5500, "Mine"));
    // The form marks the clash itself, so the operator cannot go on.
    QVERIFY(!stepOutput->findChild<QPushButton *>("pbContinue")->isEnabled());
    // 5501 clears the clash, which re-enables Continue.
    stepOutput->findChild<QSpinBox *>("sbIPPort")->setValue(5501);
    QVERIFY(GuiKit::click(stepOutput.get(), "pbContinue"));
    // Step 2 can be passed with no inputs.
    QVERIFY(GuiKit::click(stepInputs.get(), "pbContinue"));

    // Meanwhile another relayer took the same station.
    page->addRelayerRow(8, tcpStation("Other", 5501), new InputTableModel(page.get()), "Other", "", true);
    // Created only now, so it counts the final Add alone.
    QSignalSpy outputs(flow.get(), &RelayerEditFlow::addOutput);
    QVERIFY(GuiKit::click(stepDescription.get(), "pbAdd"));
    // The clash is found again on the final Add, since the page changed after step 1 was checked.
    auto *warning = GuiKit::waitForTopLevel<WarningBox>();
    QVERIFY(warning);
    QCOMPARE(warning->text(), QString("A connection with these settings already exists."));
    QCOMPARE(warning->windowTitle(), QString("RelayStation"));
    // The flow stays on step 3, so the operator can change the relayer or close the flow.
    QCOMPARE(shown, stepDescription.get());
    QCOMPARE(outputs.count(), 0);
    QCOMPARE(page->modelRowCount(), 4);
    // The warning is closed by its own OK button and awaited before the test ends.
    QVERIFY(GuiKit::click(warning, "pbOk"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<WarningBox>());
}

void tst_RelayerEditFlow::cancelRestoresInputs()
{
    // The page is the model's parent; the same model object is then checked directly against the
    // editor's changes.
    auto *inputs = new InputTableModel(page.get());
    inputs->appendInput(udpPanel("Gate", 5601), "gate");
    page->addRelayerRow(0, tcpStation("Station", 5600), inputs, "Station", "desc", false);
    // Waits until the row is on disk, then keeps its bytes to compare after the cancel.
    QTRY_COMPARE(savedRelayers(*sandbox).size(), 1);
    const QByteArray before = StorageSandbox::read(sandbox->dataFile("config.json"));

    // Opens the editor for the only relayer, on view row 0.
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    QCOMPARE(shown, editor.get());
    QCOMPARE(editor->name(), QString("Station"));
    QCOMPARE(editor->description(), QString("desc"));
    QVERIFY(GuiKit::click(editor.get(), "pbInputs"));
    // The active tab is marked by an "activeTab" dynamic property on its button, not by a checked
    // state.
    QVERIFY(editor->findChild<QPushButton *>("pbInputs")->property("activeTab").toBool());
    QVERIFY(!editor->findChild<QPushButton *>("pbOutput")->property("activeTab").toBool());
    // The new input goes into the same model the page holds: the row count below grows to 2 before
    // any save.
    QVERIFY(addInputThroughDialog(editor->editInputs(), 5602));
    QCOMPARE(inputs->rowCount(), 2);
    QCOMPARE(editor->findChild<QLabel *>("lblInputsCount")->text(), QString("Inputs (2)"));

    // Cancel must undo the edit in that shared model, not only close the editor.
    QVERIFY(GuiKit::click(editor.get(), "pbCancel"));
    QCOMPARE(shown, nullptr);
    QCOMPARE(inputs->rowCount(), 1);
    // The input that remains is the original one on port 5601, not the one added in the editor.
    QCOMPARE(InputTableModel::input(inputs, 0).connection.udpLocalPort, quint16(5601));
    QCOMPARE(page->record(0).inputs.size(), 1);
    // One turn of the event loop lets a deferred write happen, so an unwanted save would show in
    // the compare below.
    QTest::qWait(0);
    QCOMPARE(StorageSandbox::read(sandbox->dataFile("config.json")), before);
}

void tst_RelayerEditFlow::saveStopsRunningRelayer()
{
    auto *inputs = new InputTableModel(page.get());
    inputs->appendInput(udpPanel("A", 5701), "");
    inputs->appendInput(udpPanel("B", 5702), "");
    // Id 3 on view row 0, so record, name and settings lookups use 3 and row lookups use 0.
    page->addRelayerRow(3, tcpStation("Station", 5700), inputs, "Station", "", true);
    // Enables both inputs before the spies below exist, so they count only what the save does.
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "pbEnableAllInputs")));
    QCOMPARE(page->record(3).inputs.size(), 2);
    QSignalSpy started(page.get(), &Relayers::startClicked);
    QSignalSpy enabled(page.get(), &Relayers::enableConnection);
    QSignalSpy edited(flow.get(), &RelayerEditFlow::relayerEdited);

    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    QVERIFY(GuiKit::type(editor.get(), "leConnectionName", "Renamed"));
    // Saving an edited running relayer stops it, as the spies below confirm.
    QVERIFY(GuiKit::click(editor.get(), "pbSave"));
    QVERIFY(GuiKit::visibleTopLevels<WarningBox>().isEmpty()); // no clash with itself
    QCOMPARE(shown, nullptr);

    // Stopped: every running input is switched off (its devices answered by
    // the manager as it removes them), then the relayer reports a stop.
    QCOMPARE(enabled.count(), 2);
    // The fourth argument of enableConnection is the on/off flag; each of the two calls turns an
    // input off.
    for (const QList<QVariant> &call : enabled)
        QCOMPARE(call.at(3).toBool(), false);
    QCOMPARE(started.count(), 1);
    // startClicked reports the stop with false.
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(1).value<OutputSettings>().name, QString("Renamed"));
    QCOMPARE(page->relayerName(3), QString("Renamed"));
    // The toast strip on the page tells the operator the inputs were switched off.
    QPushButton *strip = page->findChild<QPushButton *>("pbToast");
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->text(), QString("All input connections are disabled."));
    QTRY_COMPARE(savedRelayers(*sandbox).size(), 1);
    // The renamed relayer replaces the one stored before instead of adding a second.
    QCOMPARE(savedRelayers(*sandbox).at(0).toObject().value("name").toString(), QString("Renamed"));
}

void tst_RelayerEditFlow::inputClashingWithEditedOutputIsRefused()
{
    // The output is UDP and binds local port 5801 itself, so an input on that port would take the
    // same port.
    OutputSettings output;
    output.connection.type = ConnectionType::Udp;
    output.connection.udpRemoteAddress = "192.168.0.9";
    output.connection.udpRemotePort = 5800;
    output.connection.udpLocalPort = 5801;
    output.protocol.type = ProtocolType::Surgard;
    page->addRelayerRow(0, output, new InputTableModel(page.get()), "", "", true);
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    QVERIFY(GuiKit::click(editor.get(), "pbInputs"));
    // The dialog refuses 5801: Add stays disabled and the helper cancels.
    QVERIFY(addInputThroughDialog(editor->editInputs(), 5801, false));
    // A different port is accepted.
    QVERIFY(addInputThroughDialog(editor->editInputs(), 5802, true));
    // Only the 5802 input was added.
    QCOMPARE(editor->inputModel()->rowCount(), 1);
}

void tst_RelayerEditFlow::editExistingInput()
{
    auto *inputs = new InputTableModel(page.get());
    InputSettings gate = udpPanel("Gate", 5901);
    // Supervision 600 is stored so the dialog can be seen to load it.
    gate.supervision = 600;
    inputs->appendInput(gate, "gate");
    page->addRelayerRow(0, tcpStation("Station", 5900), inputs, "Station", "", true);
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    QVERIFY(GuiKit::click(editor.get(), "pbInputs"));
    auto *edit = editor->editInputs()->findChild<QPushButton *>("pbEditInput");
    // Polled because the edit button may not be visible yet when the inputs tab opens.
    QTRY_VERIFY(edit && edit->isVisible());
    QCOMPARE(edit->toolTip(), QString("Edit input connection"));
    QVERIFY(GuiKit::click(edit));
    AddInputDialog *dialog = GuiKit::waitForTopLevel<AddInputDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>("lblTitle")->text(), QString("Editing an input"));
    auto *save = dialog->findChild<QPushButton *>("pbAdd");
    QCOMPARE(save->text(), QString("Save"));
    // Save stays disabled until a value in the dialog changes.
    QVERIFY(!save->isEnabled());
    auto *port = dialog->findChild<QSpinBox *>("sbIPLocalPort");
    QCOMPARE(port->value(), 5901);
    // Changing the port is what enables Save for the edited input.
    port->setValue(5903);
    // The supervision time as stored; a time under a minute, typed and confirmed, becomes the
    // shortest one.
    auto *supervision = dialog->findChild<QSpinBox *>("sbSupervisionIn");
    QVERIFY(supervision && supervision->isVisible());
    QCOMPARE(supervision->value(), 600);
    // The tool tip states the accepted range, 60 to 90000.
    QVERIFY(supervision->toolTip().contains("60 to 90000"));
    supervision->selectAll();
    QTest::keyClicks(supervision, "30");
    QTest::keyClick(supervision, Qt::Key_Return);
    QCOMPARE(supervision->value(), 60);
    QVERIFY(GuiKit::click(save));
    QVERIFY(GuiKit::waitUntilNoTopLevel<AddInputDialog>());
    // Saving an edited input replaces the row instead of adding one.
    QCOMPARE(inputs->rowCount(), 1);
    QCOMPARE(InputTableModel::input(inputs, 0).connection.udpLocalPort, quint16(5903));
    QCOMPARE(InputTableModel::input(inputs, 0).supervision, 60);
    QCOMPARE(page->record(0).inputs.at(0).settings.supervision, 60);
    // Name and description are carried over from the original row, not rebuilt from the new port.
    QCOMPARE(inputs->index(0, InputTableModel::NameColumn).data().toString(), QString("Gate"));
    QCOMPARE(inputs->index(0, InputTableModel::DescriptionColumn).data().toString(), QString("gate"));
}

void tst_RelayerEditFlow::saveOnlyWhatTheFormAccepts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("key"); // empty: no encryption
    QTest::addColumn<bool>("saved");
    // 32 characters; the row below keeps 31 of them.
    const QString key32 = "00112233445566778899AABBCCDDEEFF";
    // "<" is not typed: it marks the row where the address is erased with Backspace.
    QTest::newRow("address erased") << "<" << 5000 << QString() << false;
    // An all-zeros remote address is refused like an impossible one.
    QTest::newRow("address 0.0.0.0") << "0.0.0.0" << 5000 << QString() << false;
    QTest::newRow("impossible address") << "999.1.1.1" << 5000 << QString() << false;
    // Remote port 0 is refused.
    QTest::newRow("remote port 0") << "10.0.0.1" << 0 << QString() << false;
    // A key one character short keeps Save disabled.
    QTest::newRow("key of 31 digits") << "10.0.0.1" << 5000 << key32.left(31) << false;
    QTest::newRow("key of 32 digits") << "10.0.0.1" << 5000 << key32 << true;
    QTest::newRow("plain and valid") << "10.0.0.1" << 5000 << QString() << true;
}

void tst_RelayerEditFlow::saveOnlyWhatTheFormAccepts()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, key);
    QFETCH(bool, saved);
    // Starts from a valid stored relayer, so Save is enabled before any change.
    page->addRelayerRow(0, tcpStation("Station", 5000), new InputTableModel(page.get()), "Station", "",
                        false);
    QTRY_COMPARE(savedRelayers(*sandbox).size(), 1);
    const QByteArray before = StorageSandbox::read(sandbox->dataFile("config.json"));
    QSignalSpy edited(flow.get(), &RelayerEditFlow::relayerEdited);
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    auto *save = editor->findChild<QPushButton *>("pbSave");
    QVERIFY(save->isEnabled());

    auto *edit = editor->findChild<QLineEdit *>("leIPAddress");
    edit->setFocus();
    // Selecting all first makes the typed address replace the stored one.
    edit->selectAll();
    if (address == "<")
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, address);
    // setValue does not clamp 0 away: the row "remote port 0" expects Save to stay disabled with
    // it.
    editor->findChild<QSpinBox *>("sbIPPort")->setValue(port);
    if (!key.isEmpty()) {
        // Index 1 is the protocol eachEditStartsFromItsRelayer sees saved as Dc09; the key
        // controls are used only with it.
        editor->findChild<QComboBox *>("cbProtocol")->setCurrentIndex(1);
        // Ticking the key box makes the key field ready for typing.
        QVERIFY(GuiKit::click(editor.get(), "cbEncryptionKey"));
        QVERIFY(GuiKit::type(editor.get(), "leEncryptionKey", key));
    }

    // The button's state alone decides the row: enabled exactly for the rows marked saved.
    QCOMPARE(save->isEnabled(), saved);
    // A disabled button takes no click; the editor stays open, nothing is written.
    QCOMPARE(GuiKit::click(save), saved);
    QCOMPARE(edited.count(), saved ? 1 : 0);
    // A refused save leaves the editor shown.
    QCOMPARE(shown, saved ? nullptr : editor.get());
    if (!saved) {
        // Lets a deferred write happen before the file is compared with the bytes kept before the
        // edit.
        QTest::qWait(0);
        QCOMPARE(StorageSandbox::read(sandbox->dataFile("config.json")), before);
        return;
    }
    const OutputSettings settings = edited.at(0).at(1).value<OutputSettings>();
    // The saved address is exactly the typed text.
    QCOMPARE(settings.connection.tcpRemoteAddressText(), address);
    // The key travels as Latin-1 bytes; an empty key gives empty bytes.
    QCOMPARE(settings.protocol.key, key.toLatin1());
    // Encryption is on exactly when a key was typed.
    QCOMPARE(settings.protocol.encryption, !key.isEmpty());
    QTRY_COMPARE(savedRelayers(*sandbox).at(0).toObject().value("setts").toString(),
                 QString("%1:%2").arg(address).arg(port));
}

void tst_RelayerEditFlow::heartbeatTypedAndSaved_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("typed"); // empty: left as shown
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QJsonValue>("written"); // undefined: no "heartbeat" in the file
    // An undefined QJsonValue stands for "key absent", which QJsonObject::value also returns for a
    // missing key.
    const QJsonValue none(QJsonValue::Undefined);
    // From off, typing 30 turns the heartbeat on at 30 seconds.
    QTest::newRow("30 typed") << 0 << "30" << true << QJsonValue(30);
    QTest::newRow("3600 typed") << 0 << "3600" << true << QJsonValue(3600);
    // 5 is the lowest accepted value, the bottom of the "5 to 3600 seconds" tool tip.
    QTest::newRow("5 typed") << 60 << "5" << true << QJsonValue(5);
    // 3 fits the box's 0..3600 range but is below 5, so Save stays disabled.
    QTest::newRow("3 is refused") << 0 << "3" << false << none;
    // Typing 0 turns the heartbeat off, and the key is left out of the file.
    QTest::newRow("0 turns it off") << 60 << "0" << true << none;
    // An untouched box keeps the stored 60.
    QTest::newRow("kept when untouched") << 60 << QString() << true << QJsonValue(60);
    // A relayer stored with the heartbeat off keeps no "heartbeat" key.
    QTest::newRow("off stays absent") << 0 << QString() << true << none;
}

// The operator types the interval into the output form and saves; the file
// holds what the form showed.
void tst_RelayerEditFlow::heartbeatTypedAndSaved()
{
    QFETCH(int, stored);
    QFETCH(QString, typed);
    QFETCH(bool, saved);
    QFETCH(QJsonValue, written);
    OutputSettings output = tcpStation("Station", 5000);
    // 0 stands for off, which the file shows by leaving the key out.
    output.heartbeat = stored;
    page->addRelayerRow(0, output, new InputTableModel(page.get()), "Station", "", false);
    QTRY_COMPARE(savedRelayers(*sandbox).size(), 1);
    // Checks the starting file: the key exists only for a stored value other than 0.
    QCOMPARE(savedRelayers(*sandbox).at(0).toObject().value("heartbeat"),
             stored ? QJsonValue(stored) : QJsonValue(QJsonValue::Undefined));
    QSignalSpy edited(flow.get(), &RelayerEditFlow::relayerEdited);
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));

    auto *box = editor->findChild<QSpinBox *>("sbHeartbeatOut");
    QVERIFY(box && box->isVisible());
    // The box shows "Off" at 0 and "N s" otherwise, e.g. "60 s" for 60.
    QCOMPARE(box->text(), stored ? QString("%1 s").arg(stored) : QString("Off"));
    // The range starts at 0 so "Off" can be chosen, although 1 to 4 cannot be saved.
    QCOMPARE(box->minimum(), 0);
    QCOMPARE(box->maximum(), 3600);
    QVERIFY(box->toolTip().contains("5 to 3600 seconds"));
    QVERIFY(editor->findChild<QLabel *>("lblHeartbeatOut")->isVisible());
    if (!typed.isEmpty()) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, typed);
        // The value follows the typed text without Return being pressed.
        QCOMPARE(box->value(), typed.toInt());
    }
    // A name as well, so the file written after the save is told apart from the one before.
    QVERIFY(GuiKit::type(editor.get(), "leConnectionName", "Station 2"));
    auto *save = editor->findChild<QPushButton *>("pbSave");
    QCOMPARE(save->isEnabled(), saved);
    // The click's result must match the button state: a refused save is not carried out.
    QCOMPARE(GuiKit::click(save), saved);
    if (!saved) {
        QCOMPARE(shown, editor.get());
        QCOMPARE(edited.count(), 0);
        return;
    }
    QCOMPARE(edited.count(), 1);
    // relayerEdited reports off as 0, the value the file leaves out.
    QCOMPARE(edited.at(0).at(1).value<OutputSettings>().heartbeat,
             written.isUndefined() ? 0 : written.toInt());
    QTRY_COMPARE(savedRelayers(*sandbox).at(0).toObject().value("name").toString(), QString("Station 2"));
    const QJsonObject relayer = savedRelayers(*sandbox).at(0).toObject();
    // Both checks are needed: value() returns undefined for a missing key, so contains() tells
    // "absent" from "present".
    QCOMPARE(relayer.contains("heartbeat"), !written.isUndefined());
    QCOMPARE(relayer.value("heartbeat"), written);
}

void tst_RelayerEditFlow::absentComPortIsKept()
{
    // Stored while the port was plugged in; it is not now.
    page->addRelayerRow(0, comStation("/dev/ttyRelayerGone"), new InputTableModel(page.get()), "Printer", "",
                        false);
    QTRY_COMPARE(savedRelayers(*sandbox).size(), 1);
    // The device path followed by the other settings in the order comStation passed them.
    const QString stored = "/dev/ttyRelayerGone,14400,7,2,2";
    QCOMPARE(savedRelayers(*sandbox).at(0).toObject().value("setts").toString(), stored);

    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    auto *ports = editor->findChild<QComboBox *>("cbComPort");
    // The editor shows the stored path although the port list has only the pty.
    QCOMPARE(ports->currentText(), QString("/dev/ttyRelayerGone"));
    auto *hint = editor->findChild<QLabel *>("lblRequiredComPort");
    // A hint tells the operator the stored port is missing but kept.
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QString("This port is not on the computer now; the stored port is kept"));
    QVERIFY(GuiKit::type(editor.get(), "leConnectionName", "Printer 2"));
    QVERIFY(GuiKit::click(editor.get(), "pbSave"));
    QCOMPARE(shown, nullptr);
    QTRY_COMPARE(savedRelayers(*sandbox).at(0).toObject().value("name").toString(), QString("Printer 2"));
    // Saving with only the name changed leaves the stored port untouched.
    QCOMPARE(savedRelayers(*sandbox).at(0).toObject().value("setts").toString(), stored);

    // The operator picks the port that is there: it replaces the stored one.
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    // The stored path is shown again on a second edit of the same relayer.
    QCOMPARE(ports->currentText(), QString("/dev/ttyRelayerGone"));
    // Picking the pty replaces the stored path and hides the hint.
    ports->setCurrentIndex(ports->findText(pty->slavePath()));
    QVERIFY(!hint->isVisible());
    QVERIFY(GuiKit::click(editor.get(), "pbSave"));
    // The new path is saved with the other settings unchanged.
    QTRY_COMPARE(savedRelayers(*sandbox).at(0).toObject().value("setts").toString(),
                 pty->slavePath() + ",14400,7,2,2");
    // The stored port was only shown for that relayer.
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    // findText returns -1: the old path is gone from the list once it is no longer stored.
    QCOMPARE(ports->findText("/dev/ttyRelayerGone"), -1);
}

void tst_RelayerEditFlow::eachEditStartsFromItsRelayer()
{
    const QByteArray key = "00112233445566778899AABBCCDDEEFF";
    // Relayer A: Dc09, local port 7001, with a key.
    page->addRelayerRow(0, udpStation(ProtocolType::Dc09, 7001, key), new InputTableModel(page.get()), "A",
                        "", true);
    // Relayer B: Surgard, local port 0, no key.
    page->addRelayerRow(1, udpStation(ProtocolType::Surgard, 0), new InputTableModel(page.get()), "B", "",
                        true);
    QSignalSpy edited(flow.get(), &RelayerEditFlow::relayerEdited);

    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    // The key box and key field are filled from A's stored settings.
    QVERIFY(editor->findChild<QCheckBox *>("cbEncryptionKey")->isChecked());
    QCOMPARE(editor->findChild<QLineEdit *>("leEncryptionKey")->text(), QString(key));
    QVERIFY(GuiKit::click(editor.get(), "pbCancel"));

    // View row 2 belongs to relayer B, id 1.
    QVERIFY(GuiKit::click(rowButton(pageView(), 2, "Edit translation")));
    QCOMPARE(editor->name(), QString("B"));
    // Switching B to the key-capable protocol must not bring back the key A showed in the editor
    // before.
    editor->findChild<QComboBox *>("cbProtocol")->setCurrentIndex(1);
    QVERIFY(!editor->findChild<QCheckBox *>("cbEncryptionKey")->isChecked());
    QCOMPARE(editor->findChild<QLineEdit *>("leEncryptionKey")->text(), QString());
    QVERIFY(GuiKit::click(editor.get(), "pbSave"));
    QCOMPARE(edited.count(), 1);
    // The edit is reported for id 1, B's id.
    QCOMPARE(edited.at(0).at(0).toInt(), 1);
    const OutputSettings b = edited.at(0).at(1).value<OutputSettings>();
    QCOMPARE(b.protocol.type, int(ProtocolType::Dc09));
    // B is saved without encryption and without a key, though the protocol now allows one.
    QVERIFY(!b.protocol.encryption);
    QVERIFY(b.protocol.key.isEmpty());
    // A's hidden local port stayed A's.
    QCOMPARE(b.connection.udpLocalPort, quint16(0));
    // A's settings on the page are untouched by the edit of B.
    QCOMPARE(page->outputSettings(0).connection.udpLocalPort, quint16(7001));
    QCOMPARE(page->outputSettings(0).protocol.key, key);
}

void tst_RelayerEditFlow::surgardOutputIsNeverEncrypted()
{
    const QByteArray key = "00112233445566778899AABBCCDDEEFF";
    // A starts as Dc09 with a key, so the switch below hides key widgets that still hold one.
    page->addRelayerRow(0, udpStation(ProtocolType::Dc09, 0, key), new InputTableModel(page.get()), "A", "",
                        true);
    QSignalSpy edited(flow.get(), &RelayerEditFlow::relayerEdited);
    QVERIFY(GuiKit::click(rowButton(pageView(), 0, "Edit translation")));
    // The key box stays ticked behind the hidden key widgets.
    editor->findChild<QComboBox *>("cbProtocol")->setCurrentIndex(0);
    QVERIFY(GuiKit::click(editor.get(), "pbSave"));
    QCOMPARE(edited.count(), 1);
    // What the relayer manager gets, the page row and the file agree.
    const OutputSettings sent = edited.at(0).at(1).value<OutputSettings>();
    // After switching to Surgard the key box still holds a key, yet encryption is off and no key
    // is sent.
    QVERIFY(!sent.protocol.encryption);
    QVERIFY(sent.protocol.key.isEmpty());
    QCOMPARE(page->outputSettings(0).protocol, sent.protocol);
    // Polled until the saved protocol value is written, then the file must hold no "session" key.
    QTRY_COMPARE(savedRelayers(*sandbox).at(0).toObject().value("protocol").toInt(), 1);
    QVERIFY(!savedRelayers(*sandbox).at(0).toObject().contains("session"));
}

void tst_RelayerEditFlow::conflictRule_data()
{
    QTest::addColumn<int>("outputType");
    QTest::addColumn<quint16>("outputLocalPort");
    QTest::addColumn<QString>("outputLocalAddress");
    QTest::addColumn<bool>("againstOutput");
    QTest::addColumn<bool>("conflict");
    // A TCP output binds no port of its own: never against an input.
    QTest::newRow("tcp output, input on its port")
        << int(ConnectionType::Tcp) << quint16(0) << "0.0.0.0" << false << false;
    // The UDP output listens on 6000, the port the input listens on.
    QTest::newRow("udp output binds the input's port")
        << int(ConnectionType::Udp) << quint16(6000) << "0.0.0.0" << false << true;
    // A different local port does not clash.
    QTest::newRow("udp output, other port")
        << int(ConnectionType::Udp) << quint16(6001) << "0.0.0.0" << false << false;
    // Same port 6002 as the other output, but a different local address.
    QTest::newRow("same udp station, other local address")
        << int(ConnectionType::Udp) << quint16(6002) << "127.0.0.2" << true << false;
    // Same local address and port as the other output.
    QTest::newRow("same udp station and addresses")
        << int(ConnectionType::Udp) << quint16(6002) << "127.0.0.1" << true << true;
}

void tst_RelayerEditFlow::conflictRule()
{
    QFETCH(int, outputType);
    QFETCH(quint16, outputLocalPort);
    QFETCH(QString, outputLocalAddress);
    QFETCH(bool, againstOutput);
    QFETCH(bool, conflict);
    // TCP and UDP fields are both filled, so only the connection type chooses which ones are
    // compared.
    ConnectionSettings output;
    output.type = outputType;
    output.setTcpRemoteAddress("10.0.0.5");
    output.tcpRemotePort = 6000;
    output.udpRemoteAddress = "10.0.0.5";
    output.udpRemotePort = 7000;
    output.udpLocalPort = outputLocalPort;
    output.udpLocalAddress = outputLocalAddress;

    // A stack model is enough here, since nothing else keeps it.
    InputTableModel inputs;
    InputSettings input;
    input.connection.type = outputType;
    // The input listens on 6000 under either type, so the test type alone decides the outcome.
    input.connection.tcpLocalPort = 6000;
    input.connection.udpLocalPort = 6000;
    inputs.appendInput(input, QString());
    ConnectionSettings other = output;
    other.udpLocalAddress = "127.0.0.1";
    other.udpLocalPort = 6002;
    // The inputs are filed under relayer id 1.
    const QMap<int, QStandardItemModel *> models{{1, &inputs}};
    // Static: each row checks against either the inputs or the other output, passing an empty map
    // or list for the side not checked.
    QCOMPARE(RelayerEditFlow::outputConflicts(
                 output, againstOutput ? QMap<int, QStandardItemModel *>() : models,
                 againstOutput ? QList<ConnectionSettings>{other} : QList<ConnectionSettings>()),
             conflict);
}

// Creates the application object and runs every private slot above as a test.
QTEST_MAIN(tst_RelayerEditFlow)
#include "tst_RelayerEditFlow.moc"
