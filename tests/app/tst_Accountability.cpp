/*
 * Drives the real main window end to end. Each test gets a fresh sandbox holding a users file with
 * two users and a config with one relayer: a Device sends to its TCP input, and its output reaches
 * a LoopbackStation that acknowledges. Tests type, paste and click through GuiKit, deliver alarm
 * messages with delivered(), and check both the journal view and the flushed program log file with
 * inBothLogs(). The close tests run the application's event loop under a watchdog timer and answer
 * the quit dialogs from a queued lambda.
 */
#include "app/Login.h"
#include "app/Users.h"
#include "app/Window.h"
#include "storage/AppSettings.h"
#include "storage/ProgramLog.h"
#include "ui/EventCodes.h"
#include "ui/GeneralSettings.h"
#include "ui/InfoBox.h"
#include "ui/Relayers.h"
#include "ui/RemoveRelayer.h"
#include "ui/WarningBox.h"

#include <QAction>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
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

// Who did what, as the operators meet it in the main window with a real
// relayer between a loopback device and station: the audit lines in both
// logs, log out and in while relaying, users who cannot lock everyone out,
// and the question before a close that stops relaying.
class tst_Accountability : public QObject
{
    Q_OBJECT

private slots:
    // Registers UserInfo with Qt's meta-type system so it can be carried in QVariant and queued
    // signals during the tests.
    void initTestCase() { qRegisterMetaType<UserInfo>("UserInfo"); }
    void init();
    void cleanup();
    void loginsAreLogged_data();
    void loginsAreLogged();
    void logOutAndInAsAnotherWhileRelaying();
    void operatorCannotDeleteThemself();
    void editedRelayerIsLogged();
    void leavingUnsavedEventCodesAsks();
    void closeAsksWhenRelayingWouldStop_data();
    void closeAsksWhenRelayingWouldStop();
    void closeAtTheLoginNeedsAnOperator_data();
    void closeAtTheLoginNeedsAnOperator();

private:
    void makeWindow();
    void logIn(const QString &name, const QString &password);
    // Sends `message` until the device gets ACK (an event before the
    // output's link is up is refused and sent again, as devices do).
    bool delivered(const QByteArray &message);
    // The line is in the program log file and in the journal view.
    bool inBothLogs(const QString &line) const;
    QString programLog() const;

    // Created first in init() and destroyed last in cleanup(), after everything that may still use
    // its data folder.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<LoopbackStation> station;
    // Connected lazily by delivered() on first use, to the relayer's input port.
    std::unique_ptr<Device> device;
    std::unique_ptr<Window> window;
    // A free TCP port picked in init() for the relayer's input.
    quint16 inputPort = 0;
};

namespace {
const QString alicePassword = QStringLiteral("s3cret"); // older than the 8-character rule: still works
// Twelve characters, within the current length rule.
const QString bobPassword = QStringLiteral("bob-password");
} // namespace

void tst_Accountability::init()
{
    using namespace AlarmMessages;
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    AppSettings::setLanguage(QStringLiteral("en"));
    Window::assumeTrayUsable(true);
    // The users are written before any window exists, so the login reads them at startup.
    QVERIFY(UserFiles::write({{"alice", alicePassword}, {"bob", bobPassword}}));

    station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
    QVERIFY(station->isListening());
    station->setTerminator(DC4);
    station->setPolicy(LoopbackStation::surgardAck());
    inputPort = freeTcpPort();
    QVERIFY(inputPort != 0);
    // One relayer, number 4, with a TCP output to the station and one TCP input on inputPort. It
    // starts by itself when the window loads, as logOutAndInAsAnotherWhileRelaying checks.
    const QJsonObject config{{"config", QJsonArray{ConfigJson::relayer(
                                            4, ConfigJson::tcpOutput(station->port(), 1), "1,3,1,0,0,0,4,0",
                                            {ConfigJson::tcpInput(inputPort, 1)}, true)}}};
    QVERIFY(sandbox->write(sandbox->dataFile("config.json"), QJsonDocument(config).toJson()));
}

void tst_Accountability::cleanup()
{
    // Windows are closed and destroyed before the device and station. The tray assumption is reset
    // so the next test starts from the default, and the sandbox goes last.
    GuiKit::closeAllWindows();
    window.reset();
    device.reset();
    station.reset();
    Window::assumeTrayUsable(std::nullopt);
    sandbox.reset();
}

void tst_Accountability::makeWindow()
{
    window = std::make_unique<Window>();
    window->loadAtStartup();
}

void tst_Accountability::logIn(const QString &name, const QString &password)
{
    // Showing the window while nobody is logged in brings up the login dialog instead. The main
    // window becomes visible only after a successful login.
    window->setVisible(true);
    QTRY_VERIFY(window->loginDialog()->isVisible());
    GuiKit::type(window->loginDialog(), "leUser", name);
    GuiKit::type(window->loginDialog(), "lePassword", password);
    QVERIFY(GuiKit::click(window->loginDialog(), "pbLogin"));
    QTRY_VERIFY(window->isVisible());
}

bool tst_Accountability::delivered(const QByteArray &message)
{
    if (!device) {
        // Each try makes a new Device with a 500 ms connect timeout, until the relayer's input
        // accepts or longWait runs out.
        const bool connected = QTest::qWaitFor(
            [&] {
                device = std::make_unique<Device>(Device::Tcp);
                return device->connectTo(inputPort, QHostAddress::LocalHost, 500);
            },
            longWait);
        if (!connected)
            return false;
    }
    // Up to ten sends. Each send needs some new reply within longWait, and only an ACK at the end
    // of what was received returns true.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int before = device->received().size();
        if (!device->send(message) ||
            !QTest::qWaitFor([&] { return device->received().size() > before; }, longWait))
            return false;
        if (device->received().endsWith(AlarmMessages::ACK))
            return true;
    }
    return false;
}

QString tst_Accountability::programLog() const
{
    // Flushed first so the file holds every line logged so far. get() gives null when no such
    // logger is registered.
    if (auto program = spdlog::get(ProgramLog::loggerName))
        program->flush();
    return QString::fromUtf8(GuiKit::Sandbox::read(ProgramLog::filePath(sandbox->dataPath())));
}

bool tst_Accountability::inBothLogs(const QString &line) const
{
    const auto *journal = GuiKit::find<QTextEdit>(window->settingsWindow(), "teLog");
    return journal && journal->toPlainText().contains(line) && programLog().contains(line);
}

void tst_Accountability::loginsAreLogged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("line");

    QTest::newRow("good login") << "bob" << bobPassword << "Operator \"bob\" logged in";
    QTest::newRow("wrong password") << "bob"
                                    << "not-his-password"
                                    << "Login refused for the name \"bob\"";
    QTest::newRow("unknown name") << "mallory"
                                  << "guess-guess"
                                  << "Login refused for the name \"mallory\"";
    // A name holding a newline and a fake log line. The newline is logged as \x0a and the quotes
    // are escaped, so the fake line never starts a log line of its own.
    QTest::newRow("control characters")
        << "bob\nOperator \"x\" logged in"
        << "guess-guess"
        << "Login refused for the name \"bob\\x0aOperator \\\"x\\\" logged in\"";
    // The refusal line shows the first 64 characters of the name followed by "...", and the
    // 10,000-character password must appear nowhere.
    QTest::newRow("10,000 characters") << QString(10000, 'n') << QString(10000, 'p')
                                       << "Login refused for the name \"" + QString(64, 'n') + "...\"";
}

void tst_Accountability::loginsAreLogged()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, line);

    makeWindow();
    window->setVisible(true);
    Login *login = window->loginDialog();
    QTRY_VERIFY(login->isVisible());
    // Pasted, as control characters and long texts reach a line edit.
    for (const auto &[edit, text] : {std::pair{"leUser", name}, {"lePassword", password}}) {
        QGuiApplication::clipboard()->setText(text);
        auto *field = GuiKit::find<QLineEdit>(login, edit);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    QVERIFY(GuiKit::click(login, "pbLogin"));
    // Only rows whose expected line reports a login are successes. The others must end at the
    // error box with the window still hidden.
    const bool good = line.endsWith("logged in") && !line.startsWith("Login refused");
    if (!good)
        QCOMPARE(UserFiles::answerMessageBox(), QString("Incorrect login or password"));
    QCOMPARE(window->isVisible(), good);

    QTRY_VERIFY2(inBothLogs(line), qPrintable(programLog()));
    QVERIFY(!programLog().contains(password)); // never the password
    // One line each: the log holds no line of the name's own making.
    QVERIFY(!programLog().contains("] Operator \"x\" logged in"));
    // The "] " prefix matches only text at the start of a log message, after its bracketed header,
    // so escaped copies inside a refusal line are not counted.
    QCOMPARE(programLog().count("] Operator \"bob\" logged in"), good ? 1 : 0);
    if (good)
        QCOMPARE(GuiKit::find<QLabel>(window.get(), "lblOperator")->text(), QString("Operator: bob"));
}

void tst_Accountability::logOutAndInAsAnotherWhileRelaying()
{
    using namespace AlarmMessages;
    makeWindow();
    // Autostart happens with nobody logged in.
    QTRY_VERIFY2(inBothLogs("Relayer 4 \"Station\" started by the program"), qPrintable(programLog()));
    QVERIFY(inBothLogs(
        QStringLiteral("Relayer 4 \"Station\" input \"Panel\" (TCP port %1 Surgard) started by the "
                       "program")
            .arg(inputPort)));
    logIn("alice", alicePassword);
    QCOMPARE(GuiKit::find<QLabel>(window.get(), "lblOperator")->text(), QString("Operator: alice"));
    // The first of three events: one before the log out, one while nobody is logged in, and one
    // after the next user logs in.
    QVERIFY(delivered(surgard("1234", "E13001001")));

    QVERIFY(GuiKit::click(window.get(), "pbLogout"));
    QTRY_VERIFY(window->loginDialog()->isVisible());
    QVERIFY(!window->isVisible());
    // Logging out clears the password field.
    QCOMPARE(GuiKit::find<QLineEdit>(window->loginDialog(), "lePassword")->text(), QString());
    QTRY_VERIFY2(inBothLogs("Operator \"alice\" logged out"), qPrintable(programLog()));
    // Nobody is logged in, and the relayer goes on.
    QVERIFY(delivered(surgard("1234", "E13001002")));

    logIn("bob", bobPassword);
    QCOMPARE(GuiKit::find<QLabel>(window.get(), "lblOperator")->text(), QString("Operator: bob"));
    QVERIFY(delivered(surgard("1234", "E13001003")));
    QTRY_VERIFY2(inBothLogs("Operator \"bob\" logged in"), qPrintable(programLog()));
    // All three events reached the station, and the relayer kept running across both logins.
    QCOMPARE(station->payloads().size(), 3);
    QCOMPARE(window->runningRelayers(), 1);
}

void tst_Accountability::operatorCannotDeleteThemself()
{
    makeWindow();
    logIn("alice", alicePassword);
    QVERIFY(GuiKit::click(window.get(), "pbUsers"));
    auto *page = GuiKit::find<Users>(window.get(), "pageUsers");
    auto *table = GuiKit::find<QTableView>(page, "table");
    const auto deleteButton = [&](int row) {
        // Column 1 of each row holds the row's action widget with its delete button.
        return GuiKit::find<QAbstractButton>(table->indexWidget(page->model()->index(row, 1)), "pbDelete");
    };

    QVERIFY(GuiKit::click(deleteButton(0))); // alice
    // Deleting the logged-in user shows a warning and never the delete confirmation, and the users
    // file keeps both names.
    WarningBox *box = GuiKit::waitForTopLevel<WarningBox>();
    QVERIFY(box);
    QCOMPARE(box->text(), QString("You are logged in as this user\nand cannot delete it"));
    QVERIFY(GuiKit::visibleTopLevels<RemoveRelayer>().isEmpty());
    QVERIFY(GuiKit::click(box, "pbOk"));
    QCOMPARE(UserFiles::names(UserFiles::read()), (QStringList{"alice", "bob"}));

    QVERIFY(GuiKit::click(deleteButton(1))); // bob
    // The confirmation for deleting a user is a RemoveRelayer dialog. Answering its delete button
    // removes the user and logs who did it.
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QCOMPARE(UserFiles::names(UserFiles::read()), QStringList{"alice"});
    QTRY_VERIFY2(inBothLogs("User \"bob\" deleted by operator \"alice\""), qPrintable(programLog()));
}

void tst_Accountability::editedRelayerIsLogged()
{
    makeWindow();
    logIn("alice", alicePassword);
    auto *page = GuiKit::find<Relayers>(window.get(), "pageRelayers");
    auto *view = GuiKit::find<QTableView>(page, "view");
    // Row 0 is the one relayer from init(). Its actions column holds buttons told apart only by
    // their tool tips.
    QWidget *actions = view->indexWidget(view->model()->index(0, Relayers::ActionsColumn));
    QPushButton *edit = nullptr;
    for (QPushButton *button : actions->findChildren<QPushButton *>())
        if (button->toolTip() == "Edit translation")
            edit = button;
    QVERIFY(GuiKit::click(edit));
    auto *editor = GuiKit::find<QWidget>(window.get(), "pageEditRelayer");
    QTRY_VERIFY(editor->isVisible());
    QVERIFY(GuiKit::type(editor, "leConnectionName", "Kestra"));
    QVERIFY(GuiKit::click(editor, "pbSave"));

    // Saving stops the running relayer first, as the page always did.
    QTRY_VERIFY2(inBothLogs("Relayer 4 \"Station\" stopped by operator \"alice\""), qPrintable(programLog()));
    QTRY_VERIFY2(
        inBothLogs(
            "Relayer 4 \"Kestra\" edited (name \"Station\" changed to \"Kestra\") by operator \"alice\""),
        qPrintable(programLog()));
    // After the rename the relayer is left stopped.
    QCOMPARE(window->runningRelayers(), 0);
}

void tst_Accountability::leavingUnsavedEventCodesAsks()
{
    makeWindow();
    logIn("alice", alicePassword);
    QVERIFY(GuiKit::click(window.get(), "pbCodes"));
    auto *codes = GuiKit::find<EventCodes>(window.get(), "pageCodes");
    QVERIFY(GuiKit::click(codes, "pbAddEvent"));
    QVERIFY(codes->hasUnsavedRows());
    auto *stack = GuiKit::find<QStackedWidget>(window.get(), "stackMain");

    // The move to another page is first refused by staying, then allowed by discarding, which also
    // drops the unsaved row.
    for (const QString answer : {"pbStay", "pbDiscard"}) {
        QVERIFY(GuiKit::click(window.get(), "pbRelayers"));
        QMessageBox *box = GuiKit::waitForTopLevel<QMessageBox>();
        QVERIFY(box);
        QCOMPARE(box->objectName(), QString("unsavedRowsBox"));
        QVERIFY(GuiKit::click(box, answer));
        QVERIFY(GuiKit::waitUntilNoTopLevel<QMessageBox>());
        QCOMPARE(stack->currentWidget(), answer == "pbStay"
                                             ? static_cast<QWidget *>(codes)
                                             : GuiKit::find<QWidget>(window.get(), "pageRelayers"));
    }
    QVERIFY(!codes->hasUnsavedRows());
}

void tst_Accountability::closeAsksWhenRelayingWouldStop_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("closedBy"); // the end of the "Program closed" line

    QTest::newRow("window without a tray") << "window"
                                           << "by operator \"alice\"";
    QTest::newRow("window with a tray, Close chosen") << "tray"
                                                      << "by operator \"alice\"";
}

void tst_Accountability::closeAsksWhenRelayingWouldStop()
{
    using namespace AlarmMessages;
    QFETCH(QString, how);
    QFETCH(QString, closedBy);
    // The data row decides whether the window believes a tray exists. With one, closing first
    // shows a choice, where Close is pressed.
    Window::assumeTrayUsable(how != "window");
    makeWindow();
    logIn("alice", alicePassword);
    QVERIFY(delivered(surgard("1234", "E13001001")));

    // Closing with a running relayer must end in the quit question, which counts the relayers that
    // will stop.
    const auto closeAndAnswer = [&](const QString &answer) {
        window->close();
        if (how == "tray") {
            InfoBox *choice = GuiKit::waitForTopLevel<InfoBox>();
            QVERIFY(choice);
            QVERIFY(GuiKit::click(choice, "pbClose"));
        }
        QMessageBox *question = GuiKit::waitForTopLevel<QMessageBox>();
        QVERIFY(question);
        QCOMPARE(question->objectName(), QString("quitQuestion"));
        QVERIFY2(question->text().startsWith("Running relayers that will stop: 1.\n"),
                 qPrintable(question->text()));
        QVERIFY(GuiKit::click(question, answer));
    };

    closeAndAnswer("pbCancel");
    QVERIFY(GuiKit::waitUntilNoTopLevel<QMessageBox>());
    QVERIFY(window->isVisible());
    QVERIFY(delivered(surgard("1234", "E13001002"))); // still relaying

    // Quitting ends the application's event loop, so the answer is queued to run inside exec().
    // exec returns 0 on a normal quit, while the watchdog exits with 1 after longWait, so a hang
    // fails instead of blocking.
    QTimer::singleShot(0, [&] { closeAndAnswer("pbQuit"); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(longWait);
    QCOMPARE(QCoreApplication::exec(), 0);
    // The close line names the operator who was logged in when the close was confirmed.
    QTRY_VERIFY2(programLog().contains("Program closed " + closedBy), qPrintable(programLog()));
}

void tst_Accountability::closeAtTheLoginNeedsAnOperator_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("login window closed") << "login";
    QTest::newRow("tray menu's Quit") << "tray";
}

// After a log out anyone stands at the login: closing the program there
// would stop relaying, so an operator must log in to do it, and the audit
// trail names them.
void tst_Accountability::closeAtTheLoginNeedsAnOperator()
{
    using namespace AlarmMessages;
    QFETCH(QString, how);
    makeWindow();
    logIn("alice", alicePassword);
    QVERIFY(delivered(surgard("1234", "E13001001")));
    QVERIFY(GuiKit::click(window.get(), "pbLogout"));
    Login *login = window->loginDialog();
    QTRY_VERIFY(login->isVisible());
    // Explains why closing needs a login, and shows only once a close has been asked for.
    auto *info = GuiKit::find<QLabel>(login, "lblCloseInfo");

    const auto close = [&] {
        if (how == "login")
            login->close();
        else
            GuiKit::find<QAction>(window.get(), "acQuit")->trigger();
    };
    close();
    // No box that anyone at the login could confirm.
    QVERIFY2(GuiKit::visibleTopLevels<QMessageBox>().isEmpty(), "the close is only confirmed");
    QVERIFY(info);
    QTRY_VERIFY(info->isVisible());
    // Counts the running relayers, here the one from init().
    QVERIFY2(info->text().startsWith("Relayers running: 1."), qPrintable(info->text()));
    QVERIFY(login->isVisible());
    QVERIFY(GuiKit::visibleTopLevels<QMessageBox>().isEmpty()); // nobody is asked to just confirm
    // The login button takes on the close: logging in now closes the program.
    QCOMPARE(GuiKit::find<QPushButton>(login, "pbLogin")->text(), QString("Log in and close"));

    // Changed their mind: the login is the login again.
    QVERIFY(GuiKit::click(login, "pbCancelClose"));
    QVERIFY(!info->isVisible());
    QCOMPARE(GuiKit::find<QPushButton>(login, "pbLogin")->text(), QString("Login"));
    QVERIFY(delivered(surgard("1234", "E13001002")));

    // Without an operator's password nothing closes.
    close();
    QTRY_VERIFY(info->isVisible());
    QVERIFY(GuiKit::type(login, "leUser", "bob"));
    QVERIFY(GuiKit::type(login, "lePassword", "not-his-password"));
    QVERIFY(GuiKit::click(login, "pbLogin"));
    QCOMPARE(UserFiles::answerMessageBox(), QString("Incorrect login or password"));
    QVERIFY(login->isVisible());
    // A refused login closes nothing, and relaying goes on.
    QVERIFY(delivered(surgard("1234", "E13001003")));

    // Any operator may close, not only the one who logged out. The user field still holds the name
    // typed before the refused attempt.
    QVERIFY(GuiKit::type(login, "lePassword", bobPassword));
    // Same pattern as the tray test: the click that quits is queued into exec() under a watchdog.
    QTimer::singleShot(0, [&] { QVERIFY(GuiKit::click(login, "pbLogin")); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(longWait);
    QCOMPARE(QCoreApplication::exec(), 0);
    QTRY_VERIFY2(programLog().contains("Program closed by operator \"bob\""), qPrintable(programLog()));
    // The close is never attributed to the program itself.
    QVERIFY(!programLog().contains("Program closed by the program"));
}

QTEST_MAIN(tst_Accountability)
#include "tst_Accountability.moc"
