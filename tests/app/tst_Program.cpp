#include "app/Login.h"
#include "app/Window.h"
#include "storage/CodeInfo.h"
#include "storage/JsonManager.h"
#include "storage/ProgramLog.h"
#include "support/AlarmMessages.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/GuiKit.h"
#include "support/LoopbackStation.h"
#include "support/ScopedTcpTiming.h"
#include "ui/AddInputDialog.h"
#include "ui/EventCodes.h"
#include "ui/InfoBox.h"
#include "ui/Relayers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "ui/IpV4Edit.h"

using namespace AlarmMessages;

// The whole desktop program as an operator uses it: first start, a relayer
// added through the wizard between a loopback device and a loopback station,
// events relayed and acknowledged, the station lost and back, an edit with a
// replacement table, quitting, the next start with autostart, and a change
// of the table reaching the running relayer. Each step is a case; they share
// one program run (the fixture below) and run in order, so a failed step
// shows its own failure and the later steps still report theirs.
class tst_Program : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStartCreatesTheFirstUser();
    void wizardAddsARelayer();
    void startedRelayerIsKeptForTheNextStart();
    void eventIsRelayedAndAcknowledged();
    void stationLostAndBack();
    void tableChosenInTheEditorConvertsEvents();
    void quitThroughTheCloseQuestion();
    void serviceReadsTheSavedFiles();
    void nextStartRunsTheRelayerBeforeLogin();
    void savedTableChangeReachesTheRunningRelayer();

private:
    QTableView *relayersView() const
    {
        return GuiKit::find<QTableView>(GuiKit::find<QWidget>(window.get(), "pageRelayers"), "view");
    }
    QWidget *cell(int column) const
    {
        QTableView *view = relayersView();
        return view && view->model()->rowCount() > 0 ? view->indexWidget(view->model()->index(0, column))
                                                     : nullptr;
    }
    QString status() const
    {
        QWidget *c = cell(Relayers::StatusColumn);
        QLabel *label = c ? c->findChild<QLabel *>() : nullptr;
        return label ? label->text() : QString();
    }
    QPushButton *action(const QString &nameOrTip) const
    {
        QWidget *c = cell(Relayers::ActionsColumn);
        for (QPushButton *b : c ? c->findChildren<QPushButton *>() : QList<QPushButton *>())
            if (b->objectName() == nameOrTip || b->toolTip() == nameOrTip)
                return b;
        return nullptr;
    }
    QStackedWidget *dialogArea() const { return GuiKit::find<QStackedWidget>(window.get(), "stackDialog"); }
    // The input listens once its relayer runs: a new device for each try.
    static bool connectDevice(std::unique_ptr<Device> &device, quint16 port)
    {
        return QTest::qWaitFor(
            [&] {
                device = std::make_unique<Device>(Device::Tcp);
                return device->connectTo(port, QHostAddress::LocalHost, 500);
            },
            10000);
    }
    static bool eventLoopQuitsAfter(const std::function<void()> &act);
    // How often the output took a one-row replacement table so far (the
    // program log is flushed every second).
    static int tableLoads(const GuiKit::Sandbox &sandbox)
    {
        return StorageSandbox::read(ProgramLog::filePath(sandbox.dataPath()))
            .count("1 replacing codes loaded");
    }

    // The fixture: one data directory, station and input port for the whole day.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    // The output finds a restarted station within a fraction of a second.
    std::unique_ptr<ScopedTcpTiming> quickReconnect;
    std::unique_ptr<LoopbackStation> station;
    quint16 stationPort = 0;
    quint16 inputPort = 0;
    std::unique_ptr<Device> device;
    std::unique_ptr<Window> window;
};

bool tst_Program::eventLoopQuitsAfter(const std::function<void()> &act)
{
    bool timedOut = false;
    QTimer::singleShot(0, act);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(10000);
    QCoreApplication::exec();
    return !timedOut;
}

void tst_Program::initTestCase()
{
    qRegisterMetaType<UserInfo>("UserInfo");
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    Window::assumeTrayUsable(true);
    quickReconnect = std::make_unique<ScopedTcpTiming>(TcpConnection::Timing{200, 2000});
    station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
    QVERIFY(station->isListening());
    stationPort = station->port();
    station->setTerminator(DC4);
    station->setPolicy(LoopbackStation::surgardAck());
    inputPort = freeTcpPort();
}

void tst_Program::cleanupTestCase()
{
    window.reset();
    device.reset();
    station.reset();
    Window::assumeTrayUsable(std::nullopt);
}

// The operator creates the first user and is in.
void tst_Program::firstStartCreatesTheFirstUser()
{
    window = std::make_unique<Window>();
    window->loadAtStartup();
    window->setVisible(true);
    Login *login = window->loginDialog();
    QTRY_VERIFY(login->isVisible());
    QVERIFY(login->isFirstStart());
    GuiKit::type(login, "leUser", "operator");
    GuiKit::type(login, "lePassword", "night shift");
    GuiKit::type(login, "leRepeatPassword", "night shift");
    QVERIFY(GuiKit::click(login, "pbLogin"));
    QTRY_VERIFY(window->isVisible());
    window->resize(1600, 800);
    // Nothing was missing that the operator had to be told about.
    QVERIFY2(sandbox->notifier.messages.isEmpty(), qPrintable(sandbox->notifier.messages.join('\n')));
}

// TCP output to the station, one TCP Surgard input.
void tst_Program::wizardAddsARelayer()
{
    QVERIFY(window);
    QVERIFY(GuiKit::click(GuiKit::find<QWidget>(window.get(), "pageRelayers"), "pbAdd"));
    QTRY_VERIFY(dialogArea()->isVisible());
    QCOMPARE(dialogArea()->currentIndex(), int(Window::AddRelayerPage));
    auto *stepOutput = GuiKit::find<QWidget>(window.get(), "pageAddRelayer");
    GuiKit::find<QComboBox>(stepOutput, "cbOutputType")->setCurrentIndex(1);
    GuiKit::find<IpV4Edit>(stepOutput, "leIPAddress")->setAddress("127.0.0.1");
    GuiKit::find<QSpinBox>(stepOutput, "sbIPPort")->setValue(stationPort);
    // The station answers from this test's busy thread: a loaded machine must
    // not turn a late receipt into a NAK.
    GuiKit::find<QSpinBox>(stepOutput, "sbRepeatTimeoutOut")->setValue(5);
    QVERIFY(GuiKit::type(stepOutput, "leConnectionName", "Station"));
    QVERIFY(GuiKit::click(stepOutput, "pbContinue"));
    QTRY_COMPARE(dialogArea()->currentIndex(), int(Window::AddInputsPage));

    auto *stepInputs = GuiKit::find<QWidget>(window.get(), "pageAddInputs");
    QVERIFY(GuiKit::click(stepInputs, "pbAddInput"));
    AddInputDialog *inputDialog = GuiKit::waitForTopLevel<AddInputDialog>();
    QVERIFY(inputDialog);
    QVERIFY(!window->isEnabled()); // the dialog is modal over the whole window
    GuiKit::find<QComboBox>(inputDialog, "cbOutputType")->setCurrentIndex(1);
    GuiKit::find<QSpinBox>(inputDialog, "sbIPLocalPort")->setValue(inputPort);
    QVERIFY(GuiKit::type(inputDialog, "leConnectionName", "Panel"));
    QVERIFY(GuiKit::click(inputDialog, "pbAdd"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<AddInputDialog>());
    QTRY_VERIFY(window->isEnabled());
    QVERIFY(GuiKit::click(stepInputs, "pbContinue"));
    QTRY_COMPARE(dialogArea()->currentIndex(), int(Window::AddDescriptionPage));
    QVERIFY(GuiKit::click(GuiKit::find<QWidget>(window.get(), "pageAddDescription"), "pbAdd"));
    QTRY_VERIFY(dialogArea()->isHidden());
    QCOMPARE(relayersView()->model()->rowCount(), 2); // relayer row and inputs row
    QCOMPARE(relayersView()->model()->index(0, Relayers::NameColumn).data().toString(),
             QStringLiteral("Station"));
}

// Started, and the operator wants it back after a restart too.
void tst_Program::startedRelayerIsKeptForTheNextStart()
{
    QVERIFY(window);
    QTRY_VERIFY(action("pbEnableAllInputs") && action("pbEnableAllInputs")->isEnabled());
    QVERIFY(GuiKit::click(action("pbEnableAllInputs")));
    QTRY_COMPARE(status(), QStringLiteral("Launched"));
    auto *autostart = qobject_cast<QCheckBox *>(cell(Relayers::AutostartColumn));
    QVERIFY(autostart && autostart->isEnabled());
    QVERIFY(GuiKit::click(autostart));
    QVERIFY(autostart->isChecked());
}

void tst_Program::eventIsRelayedAndAcknowledged()
{
    QVERIFY(window);
    QVERIFY(connectDevice(device, inputPort));
    QVERIFY(device->send(surgard("1234", "E13001015")));

    QTRY_COMPARE_WITH_TIMEOUT(station->payloads(),
                              QList<QByteArray>{"5011 18001234113001015" + QByteArray(1, DC4)}, 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        device->received() == QByteArray(1, ACK),
        StorageSandbox::read(ProgramLog::filePath(sandbox->dataPath())).right(3000).constData(), 20000);
}

// The station goes away and comes back on the same port.
void tst_Program::stationLostAndBack()
{
    QVERIFY(window);
    station.reset();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Connection lost"), 10000);
    station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp, QHostAddress::LocalHost, stationPort);
    QVERIFY(station->isListening());
    station->setTerminator(DC4);
    station->setPolicy(LoopbackStation::surgardAck());
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Launched"), 10000);
}

// A replacement table, chosen for the output in the editor.
void tst_Program::tableChosenInTheEditorConvertsEvents()
{
    QVERIFY(window);
    QVERIFY(JsonManager::createTable("Night"));
    CodeInfo row;
    row.inCode = 1130;
    row.outCode = 1401;
    row.isActive = true;
    QVERIFY(JsonManager::saveCodes("Night.json", QJsonArray{row.toJson()}));
    QVERIFY(GuiKit::click(action("Edit translation")));
    QTRY_COMPARE(dialogArea()->currentIndex(), int(Window::EditRelayerPage));
    auto *editor = GuiKit::find<QWidget>(window.get(), "pageEditRelayer");
    auto *tables = GuiKit::find<QComboBox>(editor, "cbReplacingDictionaryOut");
    QVERIFY(tables);
    const int night = tables->findData("Night");
    QVERIFY2(night >= 0, "the new table is offered");
    tables->setCurrentIndex(night);
    QVERIFY(GuiKit::type(editor, "leConnectionName", "Central station"));
    QVERIFY(GuiKit::click(editor, "pbSave"));
    QTRY_VERIFY(dialogArea()->isHidden());
    QCOMPARE(relayersView()->model()->index(0, Relayers::NameColumn).data().toString(),
             QStringLiteral("Central station"));
    // Saving stops the relayer; the operator starts it again.
    QTRY_COMPARE(status(), QStringLiteral("Stopped"));
    QTRY_VERIFY(action("pbEnableAllInputs")->isEnabled());
    QVERIFY(GuiKit::click(action("pbEnableAllInputs")));
    // The table went to the output with the saved edit and again on the
    // start, before the next event.
    QTRY_COMPARE_WITH_TIMEOUT(tableLoads(*sandbox), 2, 10000);
    QTRY_COMPARE(status(), QStringLiteral("Launched"));

    std::unique_ptr<Device> second;
    QVERIFY(connectDevice(second, inputPort));
    QVERIFY(second->send(surgard("1234", "E13001015")));
    QTRY_COMPARE_WITH_TIMEOUT(station->payloads().value(0), "5011 18001234140101015" + QByteArray(1, DC4),
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(second->received(), QByteArray(1, ACK), 10000);

    QVERIFY2(sandbox->notifier.messages.isEmpty(), qPrintable(sandbox->notifier.messages.join('\n')));
}

void tst_Program::quitThroughTheCloseQuestion()
{
    QVERIFY(window);
    QVERIFY(eventLoopQuitsAfter([this] {
        window->close();
        GuiKit::answer<InfoBox>("pbClose");
        GuiKit::answer<QMessageBox>("pbQuit");
    }));
    window.reset();
    const QByteArray log = StorageSandbox::read(ProgramLog::filePath(sandbox->dataPath()));
    QVERIFY2(log.endsWith("Program closed\n\r\n"), log.right(200).constData());
}

// The files, as the service reads them.
void tst_Program::serviceReadsTheSavedFiles()
{
    QVERIFY(QFile::exists(sandbox->dataFile("users.json")));
    QVERIFY(QFile::exists(sandbox->dataFile("replacing/Night.json")));
    QProcess check;
    check.start(QStringLiteral(RELAYERD_PATH), {"--check", "--data-dir", sandbox->dataPath()});
    QVERIFY(check.waitForFinished(15000));
    const QByteArray report = check.readAllStandardOutput();
    QCOMPARE(check.exitCode(), 0);
    QVERIFY2(
        report.contains(QStringLiteral("relayer 0 \"Central station\": TCP 127.0.0.1:%1, Surgard, launch yes")
                            .arg(stationPort)
                            .toUtf8()),
        report.constData());
    QVERIFY2(report.contains(
                 QStringLiteral("input 0 \"Panel\": TCP server 0.0.0.0:%1, Surgard").arg(inputPort).toUtf8()),
             report.constData());
    QVERIFY2(report.contains("usable, 1 relayers, 1 inputs"), report.constData());

    const QJsonArray relayers =
        QJsonDocument::fromJson(StorageSandbox::read(sandbox->dataFile("config.json")))
            .object()["config"]
            .toArray();
    QCOMPARE(relayers.size(), 1);
    QCOMPARE(relayers[0].toObject()["dictionary"].toString(), QStringLiteral("Night"));
}

// The relayer runs before anybody logs in.
void tst_Program::nextStartRunsTheRelayerBeforeLogin()
{
    station->clear();
    window = std::make_unique<Window>();
    window->loadAtStartup();
    QTRY_COMPARE(status(), QStringLiteral("Launched"));
    QTRY_COMPARE_WITH_TIMEOUT(tableLoads(*sandbox), 3, 10000);
    QVERIFY(connectDevice(device, inputPort));
    QVERIFY(device->send(surgard("1234", "E13001015")));
    QTRY_COMPARE_WITH_TIMEOUT(station->payloads().value(0), "5011 18001234140101015" + QByteArray(1, DC4),
                              10000);
    QTRY_COMPARE_WITH_TIMEOUT(device->received(), QByteArray(1, ACK), 10000);
}

void tst_Program::savedTableChangeReachesTheRunningRelayer()
{
    QVERIFY(window && device);
    window->setVisible(true);
    QTRY_VERIFY(window->loginDialog()->isVisible());
    QVERIFY(!window->loginDialog()->isFirstStart());
    GuiKit::type(window->loginDialog(), "leUser", "operator");
    GuiKit::type(window->loginDialog(), "lePassword", "night shift");
    QVERIFY(GuiKit::click(window->loginDialog(), "pbLogin"));
    QTRY_VERIFY(window->isVisible());
    QVERIFY(GuiKit::click(window.get(), "pbCodes"));
    auto *codes = GuiKit::find<QWidget>(window.get(), "pageCodes");
    auto *tableChoice = GuiKit::find<QComboBox>(codes, "cbProtocols");
    QVERIFY(tableChoice->findText("Night") >= 0);
    tableChoice->setCurrentIndex(tableChoice->findText("Night"));
    auto *codesView = GuiKit::find<QTableView>(codes, "view");
    QTRY_COMPARE(codesView->model()->rowCount(), 1);
    auto *outCode = qobject_cast<QLineEdit *>(
        codesView->indexWidget(codesView->model()->index(0, EventCodes::OutCodeColumn)));
    QVERIFY(GuiKit::type(outCode, "1402"));
    QVERIFY(GuiKit::click(codes, "pbSave"));
    // The output has the new row before the next event comes.
    QTRY_COMPARE_WITH_TIMEOUT(tableLoads(*sandbox), 4, 10000);
    station->clear();
    QVERIFY(device->send(surgard("1234", "E13001015")));
    QTRY_COMPARE_WITH_TIMEOUT(station->payloads().value(0), "5011 18001234140201015" + QByteArray(1, DC4),
                              10000);
    QVERIFY2(sandbox->notifier.messages.isEmpty(), qPrintable(sandbox->notifier.messages.join('\n')));
}

QTEST_MAIN(tst_Program)
#include "tst_Program.moc"
