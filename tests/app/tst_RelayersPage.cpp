/*
 * Drives the main window's relayers page end to end, as an operator would: each test writes a
 * config.json into a fresh sandbox, builds the Window, logs in as alice, then reads the page back
 * through the relayers table's cells and index widgets. The helpers find the table, a row's status
 * label and action buttons, open a relayer's inputs panel in the row below it, and read the
 * program log and saved config from the sandbox's data path. initTestCase shortens the TCP retry
 * and serial reopen intervals once for the whole run. init gives every test its own sandbox, user
 * file and loopback TCP station, and cleanup tears them down in reverse. start or
 * makeWindowAndLogIn must run before any view helper, since those dereference window.
 */
#include "app/Login.h"
#include "app/Window.h"
#include "storage/ProgramLog.h"
#include "transport/SerialConnection.h"
#include "ui/AddInputDialog.h"
#include "ui/InputTableModel.h"
#include "ui/Inputs.h"
#include "ui/Relayers.h"
#include "ui/RemoveRelayer.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>
#include <memory>
#include <spdlog/spdlog.h>

#include "UserFiles.h"
#include "support/AlarmMessages.h"
#include "support/ConfigJson.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/LongWait.h"
#include "support/LoopbackStation.h"
#include "support/PtyPair.h"
#include "support/ScopedTcpTiming.h"
#include "ui/IpV4Edit.h"

// The relayers page in the main window with the real relayer manager, as an
// operator works it: what an input's row and a relayer's status say about
// real ports (held by another program, missing, lost), starting a relayer
// whose inputs are all disabled, names that follow their settings, and ids
// that are never given twice.
class tst_RelayersPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void inputRowSaysWhatItsPortDoes_data();
    void inputRowSaysWhatItsPortDoes();
    void inputStartedUnderStoppedRelayerWaitsForIt();
    void lostComPortIsNoStationLoss();
    void startWithoutEnabledInputsOffersToEnableThem_data();
    void startWithoutEnabledInputsOffersToEnableThem();
    void automaticNameFollowsThePort_data();
    void automaticNameFollowsThePort();
    void deletedRelayersIdIsNotGivenAgain();

private:
    // config.json with `relayers`, then the window with alice logged in.
    void start(const QJsonArray &relayers);
    void makeWindowAndLogIn();
    // Builds one relayer whose TCP output points at the loopback station's port under the given
    // name, with input as its only input; the autostarted cases pass launch true, the others
    // false.
    QJsonObject relayer(int id, const QJsonObject &input, bool launch, const QString &name = "Station") const
    {
        return ConfigJson::relayer(id, ConfigJson::tcpOutput(station->port(), 1, name), "1,3,1,0,0,0,4,0",
                                   {input}, launch);
    }
    QTableView *view() const
    {
        // Two lookups: first the relayers page, then the table named "view" inside it.
        return GuiKit::find<QTableView>(GuiKit::find<QWidget>(window.get(), "pageRelayers"), "view");
    }
    QString text(int column, int row = 0) const
    {
        // Reads a cell's display text from the model; row 0 is the first relayer.
        return view()->model()->index(row, column).data().toString();
    }
    QLabel *statusLabel(int row = 0) const
    {
        // The status is an index widget, not model text, so it is found through indexWidget; null
        // when that cell has no widget yet.
        QWidget *cell = view()->indexWidget(view()->model()->index(row, Relayers::StatusColumn));
        return cell ? cell->findChild<QLabel *>("lblStatus") : nullptr;
    }
    // Gives an empty string while there is no label, so QTRY_COMPARE keeps polling instead of
    // dereferencing null.
    QString status(int row = 0) const { return statusLabel(row) ? statusLabel(row)->text() : QString(); }
    QPushButton *action(const QString &nameOrTip, int row = 0) const
    {
        QWidget *cell = view()->indexWidget(view()->model()->index(row, Relayers::ActionsColumn));
        // Matches on object name or tooltip, because some buttons are only known by their tooltip,
        // such as "Edit translation" and "Delete translation".
        for (QPushButton *b : cell ? cell->findChildren<QPushButton *>() : QList<QPushButton *>())
            if (b->objectName() == nameOrTip || b->toolTip() == nameOrTip)
                return b;
        return nullptr;
    }
    // Opens the relayer's inputs row as the operator does (its first cell).
    bool expand(int row = 0);
    QTableView *inputsView(int row = 0) const
    {
        // The inputs panel is the index widget at column 0 of the row just below its relayer, so
        // relayer 0 has its panel at model row 1; the delete test addresses its second relayer at
        // row 2 for the same reason. Null until expand has opened it.
        auto *panel = qobject_cast<Inputs *>(view()->indexWidget(view()->model()->index(row + 1, 0)));
        return panel ? panel->findChild<QTableView *>("view") : nullptr;
    }
    QString inputStatus(int input = 0) const
    {
        // Always looks in relayer 0's panel; the argument picks the row inside the inner inputs
        // table.
        QTableView *inputs = inputsView();
        QWidget *cell =
            inputs ? inputs->indexWidget(inputs->model()->index(input, InputTableModel::StatusColumn))
                   : nullptr;
        QLabel *label = cell ? cell->findChild<QLabel *>("lblStatus") : nullptr;
        return label ? label->text() : QString();
    }
    QPushButton *inputStart(int input = 0) const
    {
        QTableView *inputs = inputsView();
        QWidget *cell =
            inputs ? inputs->indexWidget(inputs->model()->index(input, InputTableModel::ActionsColumn))
                   : nullptr;
        // The same button toggles: in these tests a click moves a disabled input to "Stopped" and
        // a faulted running one to "Disabled".
        return cell ? cell->findChild<QPushButton *>("startBtn") : nullptr;
    }
    QString programLog() const
    {
        // Flushes first so lines spdlog still buffers reach the file; without it a QTRY check
        // could read a stale file. With no logger registered, the file is read as it is.
        if (auto program = spdlog::get(ProgramLog::loggerName))
            program->flush();
        return QString::fromUtf8(GuiKit::Sandbox::read(ProgramLog::filePath(sandbox->dataPath())));
    }
    QJsonObject savedConfig() const
    {
        // Parses the file on every call; unparsable content yields an empty object, so the chained
        // value() calls give defaults and QTRY checks keep polling.
        return QJsonDocument::fromJson(GuiKit::Sandbox::read(sandbox->dataFile("config.json"))).object();
    }
    bool addThroughWizard(quint16 stationPort, quint16 inputPort);

    // Made anew in init and dropped in cleanup, so no test sees another's files.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    // A held port that is let go is taken within a fraction of a second.
    std::unique_ptr<ScopedTcpTiming> quickRetry;
    std::unique_ptr<LoopbackStation> station;
    std::unique_ptr<Window> window;
    // Lives for the whole run; holds the fake tty paths the COM cases use.
    QTemporaryDir dir;
};

namespace {
// Must match what init writes with UserFiles::write and what makeWindowAndLogIn types.
const QString password = QStringLiteral("alice-password");
}

void tst_RelayersPage::initTestCase()
{
    // Registering the type lets UserInfo pass through queued signal connections and QVariant.
    qRegisterMetaType<UserInfo>("UserInfo");
    QVERIFY(dir.isValid());
    // Kept in a member so its scope covers every test, not only this function.
    quickRetry = std::make_unique<ScopedTcpTiming>(TcpConnection::Timing{200, 2000});
    // A short reopen interval lets the COM cases see "Port open" or "Port missing" well within
    // longWait.
    SerialConnection::setReopenInterval(100);
}

void tst_RelayersPage::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    // Forces the tray to count as usable; cleanup resets it with std::nullopt so it does not leak
    // into later tests.
    Window::assumeTrayUsable(true);
    // The user file has to exist before the Window is built, or alice cannot log in.
    QVERIFY(UserFiles::write({{"alice", password}}));
    station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
    QVERIFY(station->isListening());
    // Station terminator and acknowledgement policy are set per test, since the station is
    // recreated in init.
    station->setTerminator(AlarmMessages::DC4);
    station->setPolicy(LoopbackStation::surgardAck());
}

void tst_RelayersPage::cleanup()
{
    // Windows close first, then the window, station and sandbox go in the reverse order of their
    // creation.
    GuiKit::closeAllWindows();
    window.reset();
    station.reset();
    Window::assumeTrayUsable(std::nullopt);
    sandbox.reset();
}

void tst_RelayersPage::start(const QJsonArray &relayers)
{
    // The relayer array sits under the "config" key, the same key savedConfig reads back.
    QVERIFY(sandbox->write(sandbox->dataFile("config.json"),
                           QJsonDocument(QJsonObject{{"config", relayers}}).toJson()));
    makeWindowAndLogIn();
}

void tst_RelayersPage::makeWindowAndLogIn()
{
    window = std::make_unique<Window>();
    // Config is loaded before the window is shown; the login dialog comes first, and the main
    // window is only visible once the login succeeds.
    window->loadAtStartup();
    window->setVisible(true);
    QTRY_VERIFY(window->loginDialog()->isVisible());
    QVERIFY(GuiKit::type(window->loginDialog(), "leUser", "alice"));
    QVERIFY(GuiKit::type(window->loginDialog(), "lePassword", password));
    QVERIFY(GuiKit::click(window->loginDialog(), "pbLogin"));
    QTRY_VERIFY(window->isVisible());
    // Made wide so clicks at cell centres, as expand does, land inside the viewport.
    window->resize(1600, 800);
}

bool tst_RelayersPage::expand(int row)
{
    QTableView *table = view();
    const QRect cell = table->visualRect(table->model()->index(row, Relayers::ExpandColumn));
    // An invalid rect means the row does not exist, so there is nothing to click.
    if (!cell.isValid())
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // True only once the inputs panel exists and is visible, within qWaitFor's default timeout.
    return QTest::qWaitFor([&] { return inputsView(row) && inputsView(row)->isVisible(); });
}

void tst_RelayersPage::inputRowSaysWhatItsPortDoes_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("inputSays");
    QTest::addColumn<QString>("relayerSays");
    QTest::addColumn<QString>("activeLinks");

    QTest::newRow("TCP port free") << "tcp free"
                                   << "Listening"
                                   << "Launched"
                                   << "1";
    QTest::newRow("TCP port held by another program") << "tcp held"
                                                      << "Port busy"
                                                      << "Input fault"
                                                      << "0";
    QTest::newRow("UDP port held by another program") << "udp held"
                                                      << "Port busy"
                                                      << "Input fault"
                                                      << "0";
    QTest::newRow("COM port that does not exist") << "com missing"
                                                  << "Port missing"
                                                  << "Input fault"
                                                  << "0";
    QTest::newRow("COM port present") << "com present"
                                      << "Port open"
                                      << "Launched"
                                      << "1";
}

// An autostarted relayer: the input's row, the relayer's status and the
// active links tell what the port really does.
void tst_RelayersPage::inputRowSaysWhatItsPortDoes()
{
    QFETCH(QString, port);
    QFETCH(QString, inputSays);
    QFETCH(QString, relayerSays);
    QFETCH(QString, activeLinks);

    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    PtyPair pty;
    QJsonObject input;
    // Only "udp held" needs a free UDP port; the COM cases ignore the number.
    const quint16 number = port.startsWith("udp") ? freeUdpPort() : freeTcpPort();
    if (port == "tcp free" || port == "tcp held") {
        input = ConfigJson::tcpInput(number, 1);
        if (port == "tcp held")
            QVERIFY(tcpHolder.listen(QHostAddress::LocalHost, number));
    } else if (port == "udp held") {
        input = ConfigJson::udpInput(number, 1);
        // DontShareAddress keeps the input from binding the same port beside this socket.
        QVERIFY(udpHolder.bind(QHostAddress::LocalHost, number, QAbstractSocket::DontShareAddress));
    } else if (port == "com missing") {
        // A path in the temp dir that nothing creates, so the port is missing.
        input = ConfigJson::comInput(dir.path() + "/ttyNone", 1);
    } else {
        // The pty's slave end stands in for a serial device that exists.
        QVERIFY(pty.isValid());
        input = ConfigJson::comInput(pty.slavePath(), 1);
    }
    // Relayer 4 starts with the window, so no button is pressed.
    start({relayer(4, input, true)});
    QVERIFY(expand());

    // Opening the port may take up to longWait; the relayer's status follows it, hence a QTRY for
    // that too.
    QTRY_COMPARE_WITH_TIMEOUT(inputStatus(), inputSays, longWait);
    QTRY_COMPARE(status(), relayerSays);
    QCOMPARE(text(Relayers::ActiveColumn), activeLinks);
    if (relayerSays == "Input fault")
        QCOMPARE(statusLabel()->toolTip(), "Panel: " + inputSays);

    // The other program lets the port go: the input takes it.
    if (port == "tcp held") {
        // Once the port is released, the short retry timing lets the input take it within
        // longWait.
        tcpHolder.close();
        QTRY_COMPARE_WITH_TIMEOUT(inputStatus(), QString("Listening"), longWait);
        QTRY_COMPARE(status(), QString("Launched"));
        QCOMPARE(text(Relayers::ActiveColumn), QString("1"));
        Device device(Device::Tcp);
        // A real connection proves the input listens, not only that its label says so.
        QVERIFY(device.connectTo(number));
    }
}

// An input started with its own button while its relayer is stopped does
// not listen, and its row says so; the relayer's start opens its port.
void tst_RelayersPage::inputStartedUnderStoppedRelayerWaitsForIt()
{
    const quint16 number = freeTcpPort();
    start({relayer(4, ConfigJson::tcpInput(number, 1), false)});
    QVERIFY(expand());
    QCOMPARE(inputStatus(), QString("Disabled"));
    QVERIFY(GuiKit::click(inputStart()));
    // Starting the input under a stopped relayer only moves it to "Stopped"; the relayer stays
    // stopped with no active links.
    QCOMPARE(inputStatus(), QString("Stopped"));
    QCOMPARE(status(), QString("Stopped"));
    QCOMPARE(text(Relayers::ActiveColumn), QString("0"));
    {
        Device refused(Device::Tcp);
        // Refused within 500 proves nothing listens; the block ends the device before the status
        // is checked again.
        QVERIFY(!refused.connectTo(number, QHostAddress::LocalHost, 500));
    }
    QCOMPARE(inputStatus(), QString("Stopped"));

    // The relayer's own start is what opens the input's port.
    QVERIFY(GuiKit::click(action("pbPlay")));
    QTRY_COMPARE_WITH_TIMEOUT(inputStatus(), QString("Listening"), longWait);
    QCOMPARE(status(), QString("Launched"));
    QCOMPARE(text(Relayers::ActiveColumn), QString("1"));
    Device device(Device::Tcp);
    QVERIFY(device.connectTo(number));
}

// A COM input whose port goes away is the input's fault, not the station's.
void tst_RelayersPage::lostComPortIsNoStationLoss()
{
    // Held through a pointer so the pty can be destroyed mid-test.
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->isValid());
    const QString path = dir.path() + "/ttyPanel";
    // QFile::link does not overwrite, so a link left behind by an earlier run is removed first.
    QFile::remove(path);
    // The input opens the link, so destroying the pty leaves a dangling path, which reads as "Port
    // missing".
    QVERIFY(QFile::link(pty->slavePath(), path));
    start({relayer(4, ConfigJson::comInput(path, 1), true)});
    QVERIFY(expand());
    QTRY_COMPARE_WITH_TIMEOUT(inputStatus(), QString("Port open"), longWait);
    QCOMPARE(status(), QString("Launched"));

    // Destroying the pty acts as the cable being pulled.
    pty.reset(); // the cable is pulled
    QTRY_COMPARE_WITH_TIMEOUT(inputStatus(), QString("Port missing"), longWait);
    QTRY_COMPARE(status(), QString("Input fault"));
    QCOMPARE(statusLabel()->toolTip(), QString("Panel: Port missing"));
    QCOMPARE(text(Relayers::ActiveColumn), QString("0"));

    // Stopping the input ends its fault.
    QVERIFY(GuiKit::click(inputStart()));
    QCOMPARE(inputStatus(), QString("Disabled"));
    // With its only input disabled the relayer reports "Partially launched" rather than a fault.
    QCOMPARE(status(), QString("Partially launched"));
    // Drops the dangling link so later runs can make it again.
    QFile::remove(path);
}

void tst_RelayersPage::startWithoutEnabledInputsOffersToEnableThem_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("relayerSays");
    QTest::addColumn<QString>("auditLine");

    QTest::newRow("enable all and start") << "pbEnableAndStart"
                                          << "Launched"
                                          << "Relayer 4 \"Station\" started by operator \"alice\"";
    QTest::newRow("cancel") << "pbCancel"
                            << "Stopped"
                            << "Relayer 4 \"Station\" not started: no input connection is enabled by "
                               "operator \"alice\"";
}

// A relayer whose inputs are all disabled (as the wizard makes them): the
// start button offers to enable them, and the audit trail says what happened.
void tst_RelayersPage::startWithoutEnabledInputsOffersToEnableThem()
{
    QFETCH(QString, answer);
    QFETCH(QString, relayerSays);
    QFETCH(QString, auditLine);
    const quint16 number = freeTcpPort();
    start({relayer(4, ConfigJson::tcpInput(number, 1), false)});

    // All inputs are disabled, so the play button asks a question instead of starting.
    QVERIFY(GuiKit::click(action("pbPlay")));
    QMessageBox *question = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(question);
    QCOMPARE(question->objectName(), QString("enableInputsQuestion"));
    // The question must name the relayer it is about.
    QVERIFY2(question->text().contains("\"Station\""), qPrintable(question->text()));
    QVERIFY(GuiKit::click(question, answer));
    // Waits until the box is gone before checking the result.
    QVERIFY(GuiKit::waitUntilNoTopLevel<QMessageBox>());

    QTRY_COMPARE(status(), relayerSays);
    QTRY_VERIFY2(programLog().contains(auditLine), qPrintable(programLog()));
    // Neither answer may log a stop.
    QVERIFY2(!programLog().contains("stopped by operator"), qPrintable(programLog()));
    auto *toast = GuiKit::find<QPushButton>(window.get(), "pbToast");
    // Cancel leaves nothing running, the play button unchecked, and a toast saying why.
    if (answer == "pbCancel") {
        QCOMPARE(window->runningRelayers(), 0);
        QVERIFY(!action("pbPlay")->isChecked());
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->text(), QString("All input connections are disabled."));
        return;
    }
    QCOMPARE(window->runningRelayers(), 1);
    QVERIFY(action("pbPlay")->isChecked());
    QVERIFY(!toast->isVisible());
    QVERIFY(programLog().contains("Relayer 4 \"Station\" input \"Panel\""));
    Device device(Device::Tcp);
    // Listening starts asynchronously, so the connection is retried, each try waiting up to 500,
    // until longWait runs out.
    QVERIFY(
        QTest::qWaitFor([&] { return device.connectTo(number, QHostAddress::LocalHost, 500); }, longWait));
}

void tst_RelayersPage::automaticNameFollowsThePort_data()
{
    QTest::addColumn<bool>("typed"); // the operator typed the name
    QTest::newRow("named after its port") << false;
    QTest::newRow("name typed by the operator") << true;
}

// The editor changes the station's port; a name made from the old port
// follows, one the operator typed stays, in the table, the file and the log.
void tst_RelayersPage::automaticNameFollowsThePort()
{
    QFETCH(bool, typed);
    const quint16 oldPort = station->port();
    const QString oldName = typed ? QString("Kestra") : QString("TCP 127.0.0.1:%1").arg(oldPort);
    start({relayer(4, ConfigJson::tcpInput(freeTcpPort(), 1), false, oldName)});
    QCOMPARE(text(Relayers::NameColumn), oldName);

    QVERIFY(GuiKit::click(action("Edit translation")));
    auto *editor = GuiKit::find<QWidget>(window.get(), "pageEditRelayer");
    QTRY_VERIFY(editor->isVisible());
    auto *name = GuiKit::find<QLineEdit>(editor, "leConnectionName");
    // The name field shows empty for an automatic name and the typed name otherwise.
    QCOMPARE(name->text().isEmpty(), !typed);
    auto *port = GuiKit::find<QSpinBox>(editor, "sbIPPort");
    QVERIFY(port && port->isVisible());
    const quint16 newPort = freeTcpPort();
    port->setFocus();
    port->selectAll();
    // Focus and selectAll make the typed digits replace the old port, as an operator's typing
    // would; the next check confirms the value.
    QTest::keyClicks(port, QString::number(newPort));
    QCOMPARE(port->value(), int(newPort));
    QVERIFY(GuiKit::click(editor, "pbSave"));
    QTRY_VERIFY(!editor->isVisible());

    const QString newName = typed ? oldName : QString("TCP 127.0.0.1:%1").arg(newPort);
    QCOMPARE(text(Relayers::NameColumn), newName);
    QTRY_COMPARE(savedConfig().value("config").toArray().at(0).toObject().value("name").toString(), newName);
    const QString audit =
        typed ? QString("Relayer 4 \"Kestra\" edited (")
              : QString("Relayer 4 \"%1\" edited (name \"%2\" changed to \"%1\"").arg(newName, oldName);
    QTRY_VERIFY2(programLog().contains(audit), qPrintable(programLog()));
}

// Walks the add wizard's three steps; any failed click or wait returns false, so the caller's
// QVERIFY fails at this call.
bool tst_RelayersPage::addThroughWizard(quint16 stationPort, quint16 inputPort)
{
    auto *dialogArea = GuiKit::find<QStackedWidget>(window.get(), "stackDialog");
    if (!GuiKit::click(GuiKit::find<QWidget>(window.get(), "pageRelayers"), "pbAdd") ||
        !QTest::qWaitFor([&] { return dialogArea->isVisible(); }))
        return false;
    auto *stepOutput = GuiKit::find<QWidget>(window.get(), "pageAddRelayer");
    GuiKit::find<QComboBox>(stepOutput, "cbOutputType")->setCurrentIndex(1);
    GuiKit::find<IpV4Edit>(stepOutput, "leIPAddress")->setAddress("127.0.0.1");
    GuiKit::find<QSpinBox>(stepOutput, "sbIPPort")->setValue(stationPort);
    if (!GuiKit::click(stepOutput, "pbContinue") ||
        !QTest::qWaitFor([&] { return dialogArea->currentIndex() == int(Window::AddInputsPage); }))
        return false;
    auto *stepInputs = GuiKit::find<QWidget>(window.get(), "pageAddInputs");
    if (!GuiKit::click(stepInputs, "pbAddInput"))
        return false;
    auto *inputDialog = GuiKit::waitForTopLevel<AddInputDialog>();
    if (!inputDialog)
        return false;
    GuiKit::find<QComboBox>(inputDialog, "cbOutputType")->setCurrentIndex(1);
    GuiKit::find<QSpinBox>(inputDialog, "sbIPLocalPort")->setValue(inputPort);
    // The dialog's add is done once the main window is enabled again.
    if (!GuiKit::click(inputDialog, "pbAdd") || !QTest::qWaitFor([&] { return window->isEnabled(); }))
        return false;
    if (!GuiKit::click(stepInputs, "pbContinue") ||
        !QTest::qWaitFor([&] { return dialogArea->currentIndex() == int(Window::AddDescriptionPage); }))
        return false;
    return GuiKit::click(GuiKit::find<QWidget>(window.get(), "pageAddDescription"), "pbAdd") &&
           QTest::qWaitFor([&] { return dialogArea->isHidden(); });
}

// Relayer 1 is deleted; the next relayer, also after a restart, is not
// "Relayer 1" again: the logs would name two relayers by one id.
void tst_RelayersPage::deletedRelayersIdIsNotGivenAgain()
{
    // Ids 0 and 1 under the names "First" and "Second".
    start({relayer(0, ConfigJson::tcpInput(freeTcpPort(), 1), false, "First"),
           relayer(1, ConfigJson::tcpInput(freeTcpPort(), 1), false, "Second")});
    // Row 2 is the second relayer, since each relayer is followed by its inputs row.
    QVERIFY(GuiKit::click(action("Delete translation", 2)));
    // Confirms the delete in the RemoveRelayer dialog.
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QTRY_COMPARE(savedConfig().value("config").toArray().size(), 1);
    QTRY_VERIFY2(programLog().contains("Relayer 1 \"Second\" deleted"), qPrintable(programLog()));

    // Destroying the window and building a new one acts as a restart, so the new one reads the
    // saved config.
    window.reset(); // the program is started again
    makeWindowAndLogIn();
    QVERIFY(addThroughWizard(freeTcpPort(), freeTcpPort()));
    QTRY_COMPARE(savedConfig().value("config").toArray().size(), 2);
    QList<int> ids;
    for (const QJsonValue &saved : savedConfig().value("config").toArray())
        ids << saved.toObject().value("id").toInt();
    // After id 1 is deleted and only 0 remains, the new relayer gets 2; reusing the highest
    // remaining id plus one would have given 1 again.
    QCOMPARE(ids, (QList<int>{0, 2}));
    QTRY_VERIFY2(programLog().contains("Relayer 2 \"TCP 127.0.0.1:"), qPrintable(programLog()));
}

// QTEST_MAIN with a GUI application, since this test shows real windows.
QTEST_MAIN(tst_RelayersPage)
#include "tst_RelayersPage.moc"
