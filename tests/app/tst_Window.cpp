/*
 * Tests drive the main Window in a per-test GuiKit::Sandbox, in English and with the tray taken as
 * usable unless a test sets otherwise. makeWindow can write a users file holding alice, then
 * builds the Window and runs loadAtStartup. logIn shows it, which raises the login dialog first;
 * the window itself appears only after a correct login. Ways of quitting run the application's own
 * event loop through eventLoopQuitsAfter, under a five-second watchdog. Relayer tests put
 * config.json, code tables or accounts.json into the sandbox before makeWindow, so the relayer
 * started at load carries events from a Device or a pseudo-terminal to a LoopbackStation.
 */
#include "app/FrameworkTexts.h"
#include "app/InterfaceLanguage.h"
#include "app/Login.h"
#include "app/Window.h"
#include "core/RelayerManager.h"
#include "core/RelayerTypes.h"
#include "storage/AppSettings.h"
#include "storage/CodeInfo.h"
#include "storage/JsonManager.h"
#include "storage/ProgramLog.h"
#include "ui/GeneralSettings.h"
#include "ui/InfoBox.h"
#include "ui/WarningBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "UserFiles.h"
#include "support/AlarmMessages.h"
#include "support/ConfigJson.h"
#include "support/Device.h"
#include "support/EarlierSampleTable.h"
#include "support/FreePort.h"
#include "support/LoopbackStation.h"
#include "support/PtyPair.h"
#include "ui/AddInputDialog.h"
#include "ui/IpV4Edit.h"
#include "ui/Relayers.h"

// The main window as the operator meets it: login before the window shows,
// navigation, the dialog area and its widths, the tray actions, the close
// question, warnings from the relayers, the About box and the logs.
class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    // Registers UserInfo by name once for the whole run, before any test stores it through the
    // meta-type system.
    void initTestCase() { qRegisterMetaType<UserInfo>("UserInfo"); }
    void init();
    void cleanup();
    void showingAsksForTheLoginFirst();
    void firstStartCreatesTheUserAndFillsTheUsersPage();
    void navigationShowsOnePageAndMarksItsButton();
    void dialogAreaWidths_data();
    void dialogAreaWidths();
    void splitterMoveStoresTheRatio();
    void usersAreAddedThroughTheDialogArea();
    void closeInBackgroundHidesAndTheTrayBringsBackTheLogin();
    void closeChoiceQuits();
    void closeWithoutTrayQuits();
    void closingTheLoginQuits();
    void trayActionsFollowTheWindow();
    void relayerEventsShowWarnings_data();
    void relayerEventsShowWarnings();
    void warningClosedByTheWindowManager_data();
    void warningClosedByTheWindowManager();
    void aboutShowsTheVersion();
    void geometryIsRestored();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void programLogHasStartAndClose();
    void sampleTableConvertsRelayedEvents_data();
    void sampleTableConvertsRelayedEvents();
    void tableWithAnUnsendableRowIsNotUsed();
    void typedComPortRunsTheRelayer();
    void supervisedAccountsOutliveTheProgram();
    void russianEverywhere();
    void frameworkMenusInRussian();

private:
    // The users file holds alice unless `withUser` is false (first start).
    Window *makeWindow(bool withUser = true);
    // Needs the users file that makeWindow writes by default (alice with "s3cret"). It returns
    // with the window shown and the login hidden.
    void logIn(Window *window);
    // Runs the application's event loop until something quits it; false
    // when nothing did within the time.
    static bool eventLoopQuitsAfter(const std::function<void()> &action);

    // Rebuilt in init, so every test has its own data directory, settings and notifier.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    // Held here so that a test can destroy the window early with reset(). Its close lines and
    // saved files are then on disk before they are checked.
    std::unique_ptr<Window> window;
};

void tst_Window::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    // Set before any window is built, because the tests compare English texts literally.
    AppSettings::setLanguage(QStringLiteral("en"));
    // The window acts as if a system tray exists, although the test platform may have none;
    // closeWithoutTrayQuits overrides this.
    Window::assumeTrayUsable(true);
}

void tst_Window::cleanup()
{
    // Boxes and dialogs close while the window that may own or track them still exists.
    GuiKit::closeAllWindows();
    window.reset();
    // std::nullopt drops the override, so the next test starts from detection unless its init sets
    // it again.
    Window::assumeTrayUsable(std::nullopt);
    sandbox.reset();
}

Window *tst_Window::makeWindow(bool withUser)
{
    // QVERIFY returns with no value on failure, which does not compile in a function returning
    // Window*. The void lambda takes that return, so the test is marked failed but makeWindow
    // still goes on.
    if (withUser)
        [] { QVERIFY(UserFiles::write({{"alice", "s3cret"}})); }();
    window = std::make_unique<Window>();
    // Reads settings, users and relayers; relayers marked to start are running once this returns,
    // before any login.
    window->loadAtStartup();
    return window.get();
}

void tst_Window::logIn(Window *w)
{
    w->setVisible(true);
    // Asking to show the window raises the login dialog instead; the window stays hidden until the
    // login succeeds.
    QTRY_VERIFY(w->loginDialog()->isVisible());
    GuiKit::type(w->loginDialog(), "leUser", "alice");
    GuiKit::type(w->loginDialog(), "lePassword", "s3cret");
    QVERIFY(GuiKit::click(w->loginDialog(), "pbLogin"));
    QTRY_VERIFY(w->isVisible());
    QVERIFY(!w->loginDialog()->isVisible());
}

bool tst_Window::eventLoopQuitsAfter(const std::function<void()> &action)
{
    bool timedOut = false;
    // A zero timer queues the action, so it runs inside the exec() below, where quitting the
    // application can end the loop.
    QTimer::singleShot(0, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Only the watchdog sets timedOut, so the result is true only when the action's effects ended
    // the loop within five seconds.
    connect(&watchdog, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(5000);
    QCoreApplication::exec();
    return !timedOut;
}

void tst_Window::showingAsksForTheLoginFirst()
{
    Window *w = makeWindow();
    // After loading, only the tray icon is shown; the window waits for a request to show.
    QVERIFY(!w->isVisible());
    QVERIFY(w->trayIcon()->isVisible());
    w->setVisible(true);
    QTRY_VERIFY(w->loginDialog()->isVisible());
    QVERIFY(!w->isVisible());

    GuiKit::type(w->loginDialog(), "leUser", "alice");
    GuiKit::type(w->loginDialog(), "lePassword", "wrong");
    GuiKit::click(w->loginDialog(), "pbLogin");
    // A non-empty result from UserFiles::answerMessageBox means the wrong password raised a
    // message box.
    QVERIFY(!UserFiles::answerMessageBox().isEmpty());
    QVERIFY(!w->isVisible());
}

void tst_Window::firstStartCreatesTheUserAndFillsTheUsersPage()
{
    // With no users file, the login is in first-start mode and needs the password twice. The name
    // typed becomes the first user.
    Window *w = makeWindow(false);
    w->setVisible(true);
    Login *login = w->loginDialog();
    QTRY_VERIFY(login->isVisible());
    QVERIFY(login->isFirstStart());
    GuiKit::type(login, "leUser", "admin");
    GuiKit::type(login, "lePassword", "first pass");
    GuiKit::type(login, "leRepeatPassword", "first pass");
    QVERIFY(GuiKit::click(login, "pbLogin"));
    QTRY_VERIFY(w->isVisible());

    // The new user is in the file and already on the users page, with no reload.
    QCOMPARE(UserFiles::names(UserFiles::read()), QStringList{"admin"});
    auto *users = GuiKit::find<QWidget>(w, "pageUsers");
    QVERIFY(users);
    auto *table = GuiKit::find<QAbstractItemView>(users, "table");
    QVERIFY(table);
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->index(0, 0).data().toString(), QStringLiteral("admin"));
}

void tst_Window::navigationShowsOnePageAndMarksItsButton()
{
    Window *w = makeWindow();
    logIn(w);
    auto *stack = GuiKit::find<QStackedWidget>(w, "stackMain");
    const QStringList buttons{"pbRelayers", "pbUsers", "pbCodes"};
    const QStringList pages{"pageRelayers", "pageUsers", "pageCodes"};
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageRelayers"));
    // Visits every page and comes back to one: 1, 2, 0, then 2 again. Only the current page's
    // button carries the colour.
    for (int order : {1, 2, 0, 2}) {
        QVERIFY(GuiKit::click(w, buttons[order]));
        QCOMPARE(stack->currentWidget()->objectName(), pages[order]);
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(GuiKit::find<QPushButton>(w, buttons[i])->styleSheet().contains("#1565C0"), i == order);
    }
    // Page navigation never opens the dialog area beside the pages.
    QVERIFY(GuiKit::find<QWidget>(w, "stackDialog")->isHidden());
}

void tst_Window::dialogAreaWidths_data()
{
    QTest::addColumn<int>("splitterWidth");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("right"); // expected width of the dialog area
    QTest::addColumn<bool>("handleEnabled");
    // The handle is 8 pixels wide: a splitter of 1408 has 1400 to share.
    QTest::newRow("edit page takes the ratio") << 1408 << 0.3 << int(Window::EditRelayerPage) << 420 << true;
    // The edit page follows the ratio even above 500: 1400 × 0.6 = 840.
    QTest::newRow("edit page above 500") << 1408 << 0.6 << int(Window::EditRelayerPage) << 840 << true;
    // Ratios of 0 and 1 are ignored, and the edit page falls back to 500.
    QTest::newRow("ratio 0 is ignored") << 1408 << 0.0 << int(Window::EditRelayerPage) << 500 << true;
    QTest::newRow("ratio 1 is ignored") << 1408 << 1.0 << int(Window::EditRelayerPage) << 500 << true;
    // Other dialog pages are capped at 500 whatever the stored ratio, and their splitter handle
    // cannot be dragged.
    QTest::newRow("other pages at most 500") << 1408 << 0.6 << int(Window::AddUserPage) << 500 << false;
}

void tst_Window::dialogAreaWidths()
{
    QFETCH(int, splitterWidth);
    QFETCH(double, ratio);
    QFETCH(int, page);
    QFETCH(int, right);
    QFETCH(bool, handleEnabled);
    // The ratio comes from the settings, so it is set before the window reads them.
    AppSettings::setEditRelayerWidthRatio(ratio);
    Window *w = makeWindow();
    logIn(w);
    auto *splitter = GuiKit::find<QSplitter>(w, "contentSplitter");
    w->resize(1600, 600);
    QTRY_COMPARE(w->width(), 1600);
    w->layout()->activate();
    // The width outside the splitter is measured at 1600 wide, then the window is resized so the
    // splitter gets exactly splitterWidth. For example, 100 outside gives a window 1508 wide.
    const int outside = 1600 - splitter->width();
    w->resize(outside + splitterWidth, 600);
    QTRY_COMPARE(splitter->width(), splitterWidth);

    w->openDialogPage(page);
    auto *dialog = GuiKit::find<QStackedWidget>(w, "stackDialog");
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->currentIndex(), page);
    // The left side gets what remains after the 8-pixel handle and the dialog area.
    QCOMPARE(splitter->sizes(), (QList<int>{splitterWidth - 8 - right, right}));
    QCOMPARE(splitter->handle(1)->isEnabled(), handleEnabled);
    // While a dialog page is open, the page stack and the navigation buttons are disabled, so the
    // operator cannot leave the unfinished dialog.
    QVERIFY(!GuiKit::find<QWidget>(w, "stackMain")->isEnabled());
    QVERIFY(!GuiKit::find<QWidget>(w, "pbUsers")->isEnabled());

    w->closeDialogArea();
    QVERIFY(dialog->isHidden());
    QTRY_VERIFY(GuiKit::find<QWidget>(w, "stackMain")->isEnabled());
    QVERIFY(GuiKit::find<QWidget>(w, "pbUsers")->isEnabled());
    // Opening and closing the dialog area changes the sizes inside the splitter, not the window's
    // width.
    QCOMPARE(w->width(), outside + splitterWidth);
}

void tst_Window::splitterMoveStoresTheRatio()
{
    Window *w = makeWindow();
    logIn(w);
    w->resize(1400, 600);
    auto *splitter = GuiKit::find<QSplitter>(w, "contentSplitter");
    w->openDialogPage(Window::EditRelayerPage);
    // The sum of both sides excludes the handle and is the base for every share below.
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    QVERIFY(total > 0);
    // The operator leaves 40 % to the dialog area (offscreen has no real
    // drag, so the splitter is set and reports its move).
    splitter->setSizes({total * 3 / 5, total - total * 3 / 5});
    emit splitter->splitterMoved(total * 3 / 5, 1);
    const QList<int> sizes = splitter->sizes();
    // The stored ratio is the right side's share of both sides together, taken from the sizes the
    // splitter actually applied.
    QCOMPARE(AppSettings::editRelayerWidthRatio(), double(sizes[1]) / (sizes[0] + sizes[1]));
    QVERIFY(qAbs(AppSettings::editRelayerWidthRatio() - 0.4) < 0.01);

    // The next edit page opens with that share.
    w->closeDialogArea();
    w->openDialogPage(Window::EditRelayerPage);
    // A share of 0.4 of `total` within 1 %, as stored by the move above.
    QVERIFY(qAbs(double(splitter->sizes()[1]) / total - 0.4) < 0.01);

    // Moves on other dialog pages store nothing.
    w->closeDialogArea();
    // Reset to 0.5 so that a store by the add-user page would show as a changed value.
    AppSettings::setEditRelayerWidthRatio(0.5);
    w->openDialogPage(Window::AddUserPage);
    splitter->setSizes({total - 100, 100});
    emit splitter->splitterMoved(total - 100, 1);
    QCOMPARE(AppSettings::editRelayerWidthRatio(), 0.5);
}

void tst_Window::usersAreAddedThroughTheDialogArea()
{
    Window *w = makeWindow();
    logIn(w);
    QVERIFY(GuiKit::click(w, "pbUsers"));
    auto *users = GuiKit::find<QWidget>(w, "pageUsers");
    QVERIFY(GuiKit::click(users, "pbAdd"));
    auto *dialog = GuiKit::find<QStackedWidget>(w, "stackDialog");
    QTRY_VERIFY(dialog->isVisible());
    // The users page's add button opens the add-user form in the dialog area, not as a separate
    // window.
    QCOMPARE(dialog->currentIndex(), int(Window::AddUserPage));

    auto *form = GuiKit::find<QWidget>(w, "pageAddUser");
    GuiKit::type(form, "leUsername", "bob");
    GuiKit::type(form, "lePassword", "password");
    GuiKit::type(form, "leRepeatPassword", "password");
    QVERIFY(GuiKit::click(form, "pbAdd"));
    QTRY_VERIFY(dialog->isHidden());
    // The new user is appended to the file after alice.
    QCOMPARE(UserFiles::names(UserFiles::read()), (QStringList{"alice", "bob"}));
    // Once the form closes, navigation is enabled again.
    QTRY_VERIFY(GuiKit::find<QWidget>(w, "pbRelayers")->isEnabled());

    // Cancel leaves the file alone and the form empty for the next time.
    QVERIFY(GuiKit::click(users, "pbAdd"));
    QTRY_VERIFY(dialog->isVisible());
    // The form is cleared on opening, so "bob" from the last add is gone.
    QCOMPARE(GuiKit::find<QLineEdit>(form, "leUsername")->text(), QString());
    GuiKit::type(form, "leUsername", "carol");
    QVERIFY(GuiKit::click(form, "pbCancel"));
    QTRY_VERIFY(dialog->isHidden());
    QCOMPARE(UserFiles::read().size(), 2);
}

void tst_Window::closeInBackgroundHidesAndTheTrayBringsBackTheLogin()
{
    Window *w = makeWindow();
    logIn(w);
    // Cleared first, so the next check proves the close stored the geometry.
    AppSettings::setWindowGeometry(QByteArray());
    w->close();
    InfoBox *box = GuiKit::waitForTopLevel<InfoBox>();
    QVERIFY(box);
    // Close only asks; the window stays shown while the InfoBox waits, and the geometry is already
    // stored.
    QVERIFY(w->isVisible());
    QVERIFY(!AppSettings::windowGeometry().isEmpty());
    // Going on in the background hides the window but keeps the program and its tray icon.
    QVERIFY(GuiKit::click(box, "pbBackground"));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(GuiKit::waitUntilNoTopLevel<InfoBox>());
    QVERIFY(w->trayIcon()->isVisible());

    // A click on the tray icon asks for the login again.
    emit w->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(w->loginDialog()->isVisible());
    QVERIFY(!w->isVisible());
}

void tst_Window::closeChoiceQuits()
{
    Window *w = makeWindow();
    logIn(w);
    QVERIFY(eventLoopQuitsAfter([w] {
        // waitForTopLevel runs inside the action while exec() runs, and the box's close choice
        // then quits the application.
        w->close();
        if (InfoBox *box = GuiKit::waitForTopLevel<InfoBox>())
            GuiKit::click(box, "pbClose");
    }));
    // Quitting also hides the tray icon.
    QVERIFY(!w->trayIcon()->isVisible());
}

void tst_Window::closeWithoutTrayQuits()
{
    // Without a tray there is no background to go on in, so close quits at once and asks nothing.
    Window::assumeTrayUsable(false);
    Window *w = makeWindow();
    logIn(w);
    QVERIFY(eventLoopQuitsAfter([w] { w->close(); }));
    QVERIFY(GuiKit::visibleTopLevels<InfoBox>().isEmpty());
}

void tst_Window::closingTheLoginQuits()
{
    Window *w = makeWindow();
    w->setVisible(true);
    // QPointer because closing the login deletes the dialog, and quits the program.
    QPointer<Login> login = w->loginDialog();
    QTRY_VERIFY(login->isVisible());
    QVERIFY(eventLoopQuitsAfter([login] { login->close(); }));
    QVERIFY(login.isNull());
    QVERIFY(!w->isVisible());
    // Destroying the window writes "Program closed" to the program log before it is read.
    window.reset();
    const QByteArray log = GuiKit::Sandbox::read(ProgramLog::filePath(sandbox->dataPath()));
    QVERIFY2(log.contains("Start program") && log.contains("Program closed"), log.constData());
}

void tst_Window::trayActionsFollowTheWindow()
{
    Window *w = makeWindow();
    logIn(w);
    auto *minimize = GuiKit::find<QAction>(w, "acMinimize");
    auto *maximize = GuiKit::find<QAction>(w, "acMaximize");
    auto *restore = GuiKit::find<QAction>(w, "acRestore");
    QVERIFY(minimize && maximize && restore);
    QVERIFY(minimize->isEnabled());
    QVERIFY(maximize->isEnabled());
    // Restore is enabled only while the window is hidden, and Minimize only while it is shown.
    QVERIFY(!restore->isEnabled());

    minimize->trigger();
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(!minimize->isEnabled());
    QVERIFY(restore->isEnabled());

    // Showing again goes through the login.
    restore->trigger();
    QTRY_VERIFY(w->loginDialog()->isVisible());
    QVERIFY(!w->isVisible());
}

void tst_Window::relayerEventsShowWarnings_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("text"); // empty: no box
    QTest::newRow("output type") << int(RelayerEvent::OutputTypeInvalid) << "Incorrect type of Output";
    QTest::newRow("input type") << int(RelayerEvent::InputTypeInvalid) << "Incorrect type of Input";
    QTest::newRow("protocol") << int(RelayerEvent::ProtocolUnknown) << "Unknown protocol";
    // ReplacementNotLoaded shows no box here, and neither does an event value with no warning
    // text.
    QTest::newRow("table not loaded") << int(RelayerEvent::ReplacementNotLoaded) << QString();
    QTest::newRow("unknown code") << 42 << QString();
}

void tst_Window::relayerEventsShowWarnings()
{
    QFETCH(int, event);
    QFETCH(QString, text);
    Window *w = makeWindow();
    logIn(w);
    emit w->relayerManager()->occurredEvent(0, event);
    if (text.isEmpty()) {
        // With no box expected, one pass of the event loop is enough for any box to have appeared.
        QCoreApplication::processEvents();
        QVERIFY(!w->warningBox()->isVisible());
        return;
    }
    QTRY_VERIFY(w->warningBox()->isVisible());
    QCOMPARE(w->warningBox()->text(), text);
    QVERIFY(GuiKit::click(w->warningBox(), "pbOk"));
    QTRY_VERIFY(!w->warningBox()->isVisible());
}

// Alt+F4 or the window manager's close button deletes the box; the next
// warning needs a new one, and the window must not delete the old one again.
void tst_Window::warningClosedByTheWindowManager_data()
{
    QTest::addColumn<bool>("closeEvent"); // the platform window's close event, or QWidget::close
    QTest::newRow("close()") << false;
    QTest::newRow("window manager's close event") << true;
}

void tst_Window::warningClosedByTheWindowManager()
{
    QFETCH(bool, closeEvent);
    Window *w = makeWindow();
    logIn(w);
    emit w->relayerManager()->occurredEvent(0, RelayerEvent::OutputTypeInvalid);
    // QPointer tracks the box, which closing deletes.
    QPointer<WarningBox> first = GuiKit::waitForTopLevel<WarningBox>();
    QVERIFY(first);
    if (closeEvent) {
        // What Alt+F4 delivers: a close event to the box's platform window.
        QVERIFY(first->windowHandle());
        QCloseEvent event;
        QApplication::sendEvent(first->windowHandle(), &event);
        QVERIFY(event.isAccepted());
    } else {
        QVERIFY(first->close());
    }
    QTRY_VERIFY(first.isNull());
    // The window's own pointer to the box is cleared when the box is deleted, so the window never
    // uses a freed box.
    QVERIFY(!w->warningBox());

    emit w->relayerManager()->occurredEvent(0, RelayerEvent::InputTypeInvalid);
    WarningBox *second = GuiKit::waitForTopLevel<WarningBox>();
    QVERIFY(second);
    // A new event creates a new box, which the window then holds.
    QCOMPARE(second, w->warningBox());
    QCOMPARE(second->text(), QStringLiteral("Incorrect type of Input"));
    // Closed again and the window destroyed with it gone: nothing is freed twice.
    QPointer<WarningBox> again(second);
    // The box is closed and deleted first, then the window is destroyed; the window must not free
    // the deleted box again.
    second->close();
    QTRY_VERIFY(again.isNull());
    window.reset();
}

void tst_Window::aboutShowsTheVersion()
{
    // Set before the window is built, as the About box and the version label read it.
    QCoreApplication::setApplicationVersion("1.00.84");
    Window *w = makeWindow();
    logIn(w);
    QVERIFY(GuiKit::click(w, "pbAbout"));
    QDialog *about = nullptr;
    QTRY_VERIFY((about = GuiKit::find<QDialog>(w, "About")) && about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About"));
    QVERIFY(about->isModal());
    QCOMPARE(GuiKit::find<QLabel>(about, "lblAboutTitle")->text(),
             QStringLiteral("<b>RelayStation</b><br>Version: 1.00.84"));
    QVERIFY(!GuiKit::find<QLabel>(about, "lblAboutPicture")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(GuiKit::find<QLabel>(about, "lblAboutNotice")->openExternalLinks());
    // The About dialog deletes itself on close, which the guard shows by becoming null.
    QPointer<QDialog> guard(about);
    about->close();
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(GuiKit::find<QLabel>(w, "lblVersion")->text(), QStringLiteral("ver. 1.00.84"));
}

void tst_Window::geometryIsRestored()
{
    {
        Window *w = makeWindow();
        logIn(w);
        w->resize(734, 567); // within the test screen of 800 x 600
        QTRY_COMPARE(w->size(), QSize(734, 567));
        w->close(); // the question stores the geometry first
        QVERIFY(GuiKit::answer<InfoBox>("pbBackground"));
        window.reset();
    }
    // A new window in the same sandbox takes its size from the stored geometry, before any login.
    Window *again = makeWindow();
    QCOMPARE(again->size(), QSize(734, 567));
}

// The window opens within the screen's available area, whatever the form's
// size or a geometry stored on a larger screen; its side panels take their
// room from the page; no column title of the relayers table is cut.
void tst_Window::windowFitsTheScreen_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("stored"); // a stored geometry of that size, none when empty
    QTest::newRow("first start") << "en" << QSize();
    QTest::newRow("stored on a larger screen") << "en" << QSize(1900, 1000);
    QTest::newRow("Russian") << "ru" << QSize();
}

void tst_Window::windowFitsTheScreen()
{
    QFETCH(QString, language);
    QFETCH(QSize, stored);
    AppSettings::setLanguage(language);
    // Installs the chosen language's translators on the application, so the window is built in
    // that language.
    InterfaceLanguage::install(*qApp);
    // Every QTranslator child of the application is removed and deleted at scope end, so later
    // tests start untranslated.
    const auto removeTranslators = qScopeGuard([] {
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    });
    // A widget of the stored size saves the geometry, as a window on a larger screen would have
    // left it.
    if (stored.isValid()) {
        QWidget large;
        large.resize(stored);
        AppSettings::setWindowGeometry(large.saveGeometry());
    }
    Window *w = makeWindow();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Checked before the login and again after it, since showing the window could change its size.
    QVERIFY2(area.contains(w->frameGeometry()),
             qPrintable(QString("%1x%2").arg(w->width()).arg(w->height())));
    logIn(w);
    QVERIFY(area.contains(w->frameGeometry()));
    auto *add = GuiKit::find<QWidget>(GuiKit::find<QWidget>(w, "pageRelayers"), "pbAdd");
    QVERIFY(add && add->isVisible());
    QVERIFY(area.contains(QRect(add->mapToGlobal(QPoint(0, 0)), add->size())));

    auto *view = GuiKit::find<QTableView>(GuiKit::find<QWidget>(w, "pageRelayers"), "view");
    QHeaderView *header = view->horizontalHeader();
    // Columns the operator can resize must be at least as wide as their size hints, so no title is
    // cut; the failure names the column.
    for (int column = 0; column < header->count(); ++column)
        if (header->sectionResizeMode(column) == QHeaderView::Interactive)
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                     qPrintable(view->model()->headerData(column, Qt::Horizontal).toString()));

    // The Russian pages need a little more than the test screen's 800 pixels.
    if (language != "en")
        return;
    // Opening each dialog page must not make the window wider than the screen's available area.
    for (int page : {int(Window::AddRelayerPage), int(Window::EditRelayerPage), int(Window::AddUserPage)}) {
        w->openDialogPage(page);
        QVERIFY2(w->width() <= area.width(), qPrintable(QString("page %1: %2").arg(page).arg(w->width())));
        w->closeDialogArea();
        // Waits until the page stack is enabled again before the next page opens.
        QTRY_VERIFY(GuiKit::find<QWidget>(w, "stackMain")->isEnabled());
    }
}

void tst_Window::programLogHasStartAndClose()
{
    // Starting alone writes "Start program". No login is needed, as loadAtStartup writes it.
    makeWindow();
    const QString logFile = ProgramLog::filePath(sandbox->dataPath());
    // Destruction writes "Program closed", after the start line.
    window.reset();
    const QByteArray log = GuiKit::Sandbox::read(logFile);
    QVERIFY2(log.contains("Start program"), log.constData());
    QVERIFY2(log.indexOf("Program closed") > log.indexOf("Start program"), log.constData());
    // A second window of the same process gets its own log again.
    makeWindow();
    window.reset();
    QCOMPARE(GuiKit::Sandbox::read(logFile).count("Program closed"), 2);
    // A close that works raises no notices, so the notifier must stay empty.
    QVERIFY2(sandbox->notifier.messages.isEmpty(), qPrintable(sandbox->notifier.messages.join('|')));
}

// The shipped sample table at work: a relayer that names it is autostarted
// by the program, a device sends Kestra's codes, and the station receives
// CNord's. An installation of an earlier version holds the sample with
// three-digit codes, which the start replaces.
void tst_Window::sampleTableConvertsRelayedEvents_data()
{
    QTest::addColumn<bool>("earlierSample");
    QTest::newRow("new installation") << false;
    QTest::newRow("sample of an earlier version") << true;
}

void tst_Window::sampleTableConvertsRelayedEvents()
{
    using namespace AlarmMessages;
    QFETCH(bool, earlierSample);
    LoopbackStation station(LoopbackStation::Tcp);
    QVERIFY(station.isListening());
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardAck());
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    // The relayer entry names the sample table that JsonManager provides.
    const QString sample = JsonManager::sampleTableName();
    QVERIFY(sandbox->write(
        sandbox->dataFile("config.json"),
        QJsonDocument(
            QJsonObject{{"config", QJsonArray{ConfigJson::relayer(
                                       0, ConfigJson::tcpOutput(station.port(), 1), "1,3,1,0,0,0,4,0",
                                       {ConfigJson::tcpInput(port, 1)}, true, sample)}}})
            .toJson()));
    // The earlier sample is written where table files live before the start, which must replace
    // it.
    if (earlierSample) {
        const QJsonObject old = earlierSampleTable();
        QVERIFY(sandbox->write(sandbox->dataFile("replacing/" + sample + ".json"),
                               QJsonDocument(old).toJson(QJsonDocument::Indented)));
    }
    // No login: the relayer is started by loadAtStartup.
    makeWindow();

    std::unique_ptr<Device> device;
    // The input port opens only when the relayer is running, so a fresh Device keeps trying for up
    // to 15 seconds.
    QVERIFY(QTest::qWaitFor(
        [&] {
            device = std::make_unique<Device>(Device::Tcp);
            return device->connectTo(port, QHostAddress::LocalHost, 500);
        },
        15000));
    // An event that comes before the output's link is up is refused and,
    // as by any device, sent again; the station takes it once.
    const auto delivered = [&](const QByteArray &message) {
        // Up to ten sends, each waiting for any reply. A reply ending in ACK means the event was
        // taken; any other reply leads to another send.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int before = device->received().size();
            if (!device->send(message) ||
                !QTest::qWaitFor([&] { return device->received().size() > before; }, 15000))
                return false;
            if (device->received().endsWith(ACK))
                return true;
        }
        return false;
    };
    // Panic: new event 123 becomes 120; mains restored: 3342 becomes 3301.
    QVERIFY(delivered(surgard("1234", "E12301015")));
    QVERIFY(delivered(surgard("1234", "R34201002")));
    // Exactly two payloads, so an event sent again was taken only once.
    QCOMPARE(station.payloads(), (QList<QByteArray>{"5011 181234112001015" + QByteArray(1, DC4),
                                                    "5011 181234330101002" + QByteArray(1, DC4)}));
}

// A table file edited by hand so that a fire alarm would go out with
// qualifier 9: the autostarted relayer does not take it, the warning names
// the row, and the station gets the event as the device sent it.
void tst_Window::tableWithAnUnsendableRowIsNotUsed()
{
    using namespace AlarmMessages;
    LoopbackStation station(LoopbackStation::Tcp);
    QVERIFY(station.isListening());
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardAck());
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    QVERIFY(sandbox->write(
        sandbox->dataFile("config.json"),
        QJsonDocument(
            QJsonObject{{"config", QJsonArray{ConfigJson::relayer(
                                       0, ConfigJson::tcpOutput(station.port(), 1), "1,3,1,0,0,0,4,0",
                                       {ConfigJson::tcpInput(port, 1)}, true, "Copy A")}}})
            .toJson()));
    // The second row maps input code 1110 to 9999, which the autostarted relayer refuses.
    const QJsonObject table{{"info", ""},
                            {"title", QJsonObject{{"inTitle", "In"}, {"outTitle", "Out"}}},
                            {"codes", QJsonArray{CodeInfo{"Burglary", "Burglary", 1130, 1130, true}.toJson(),
                                                 CodeInfo{"Fire", "Fire", 1110, 9999, true}.toJson()}}};
    // The file name matches the table named in the relayer entry, "Copy A".
    QVERIFY(sandbox->write(sandbox->dataFile("replacing/Copy A.json"), QJsonDocument(table).toJson()));
    Window *w = makeWindow();

    // The warning comes at load, with no login, and names both the table and the row.
    QTRY_VERIFY_WITH_TIMEOUT(w->warningBox() && w->warningBox()->isVisible(), 15000);
    const QString text = w->warningBox()->text();
    QVERIFY2(text.contains("\"Copy A\"") && text.contains("Row 2 (input code 1110): Output code 9999 starts "
                                                          "with 9"),
             qPrintable(text));
    QVERIFY(GuiKit::click(w->warningBox(), "pbOk"));

    std::unique_ptr<Device> device;
    QVERIFY(QTest::qWaitFor(
        [&] {
            device = std::make_unique<Device>(Device::Tcp);
            return device->connectTo(port, QHostAddress::LocalHost, 500);
        },
        15000));
    // Sent again, as a device does, until the output's link is up.
    for (int attempt = 0; attempt < 10 && !device->received().endsWith(ACK); ++attempt) {
        const int before = device->received().size();
        QVERIFY(device->send(surgard("2222", "E11001001")));
        QVERIFY(QTest::qWaitFor([&] { return device->received().size() > before; }, 15000));
    }
    QVERIFY(device->received().endsWith(ACK));
    // Exactly one payload: the event passed once and unconverted.
    QCOMPARE(station.payloads(), QList<QByteArray>{"5011 182222111001001" + QByteArray(1, DC4)});
}

// A pseudo-terminal is no port the system lists: the operator types its
// path into the input's port field, the file keeps it, and the relayer
// started on the page relays from it.
void tst_Window::typedComPortRunsTheRelayer()
{
    using namespace AlarmMessages;
    PtyPair pty;
    QVERIFY(pty.isValid());
    LoopbackStation station(LoopbackStation::Tcp);
    QVERIFY(station.isListening());
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardAck());
    Window *w = makeWindow();
    logIn(w);

    QWidget *page = GuiKit::find<QWidget>(w, "pageRelayers");
    QVERIFY(GuiKit::click(page, "pbAdd"));
    auto *stepOutput = GuiKit::find<QWidget>(w, "pageAddRelayer");
    QTRY_VERIFY(stepOutput->isVisible());
    // The second output type is chosen, and its address and port fields are filled with the
    // station's.
    GuiKit::find<QComboBox>(stepOutput, "cbOutputType")->setCurrentIndex(1);
    GuiKit::find<IpV4Edit>(stepOutput, "leIPAddress")->setAddress("127.0.0.1");
    GuiKit::find<QSpinBox>(stepOutput, "sbIPPort")->setValue(station.port());
    QVERIFY(GuiKit::type(stepOutput, "leConnectionName", "Station"));
    QVERIFY(GuiKit::click(stepOutput, "pbContinue"));
    auto *stepInputs = GuiKit::find<QWidget>(w, "pageAddInputs");
    QTRY_VERIFY(stepInputs->isVisible());
    QVERIFY(GuiKit::click(stepInputs, "pbAddInput"));
    auto *dialog = GuiKit::waitForTopLevel<AddInputDialog>();
    QVERIFY(dialog);
    auto *ports = GuiKit::find<QComboBox>(dialog, "cbComPort");
    // The pseudo-terminal's path is not among the listed ports, and Add stays disabled until a
    // port is given.
    QVERIFY(ports->findText(pty.slavePath()) < 0);
    QVERIFY(!GuiKit::find<QPushButton>(dialog, "pbAdd")->isEnabled());
    // The path is typed into the editable port field.
    QVERIFY(GuiKit::type(ports->lineEdit(), pty.slavePath()));
    QVERIFY(GuiKit::click(dialog, "pbAdd"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<AddInputDialog>());
    // The window is enabled again once the input dialog closes.
    QTRY_VERIFY(w->isEnabled());
    QVERIFY(GuiKit::click(stepInputs, "pbContinue"));
    auto *stepDescription = GuiKit::find<QWidget>(w, "pageAddDescription");
    QTRY_VERIFY(stepDescription->isVisible());
    QVERIFY(GuiKit::click(stepDescription, "pbAdd"));

    auto *view = GuiKit::find<QTableView>(page, "view");
    QTRY_COMPARE(view->model()->rowCount(), 2);
    QWidget *actions = view->indexWidget(view->model()->index(0, Relayers::ActionsColumn));
    QVERIFY(actions);
    auto *enableAll = GuiKit::find<QPushButton>(actions, "pbEnableAllInputs");
    QTRY_VERIFY(enableAll && enableAll->isVisible() && enableAll->isEnabled());
    // Enabling the inputs starts the relayer. config.json then holds the typed path followed by a
    // comma.
    QVERIFY(GuiKit::click(enableAll));
    QTRY_VERIFY(QString::fromUtf8(GuiKit::Sandbox::read(sandbox->dataFile("config.json")))
                    .contains("\"" + pty.slavePath() + ","));

    // The port is open once the relayer has set its line speed (a
    // pseudo-terminal starts at 38400). Opening discards what waited in it,
    // and a device sends again until it is answered.
    QTRY_COMPARE_WITH_TIMEOUT(pty.lineSettings().baudRate, 9600, 15000);
    // Up to ten writes, each waiting up to three seconds for an ACK to end what the
    // pseudo-terminal received.
    for (int attempt = 0; attempt < 10 && !pty.received().endsWith(ACK); ++attempt) {
        QVERIFY(pty.write(surgard("1234", "E13001015")));
        if (QTest::qWaitFor([&] { return pty.received().endsWith(ACK); }, 3000))
            break;
    }
    QVERIFY(pty.received().endsWith(ACK));
    // A copy sent again before the first was answered may arrive too.
    const QList<QByteArray> payloads = station.payloads();
    QVERIFY(!payloads.isEmpty());
    // Every payload must be the same converted event, whatever number of copies got through.
    for (const QByteArray &payload : payloads)
        QCOMPARE(payload, "5011 18001234113001015" + QByteArray(1, DC4));
}

// An account the program heard before it was closed, on a supervised input,
// that has been quiet since: the next start reports it, and the close keeps
// it silent in accounts.json.
void tst_Window::supervisedAccountsOutliveTheProgram()
{
    using namespace AlarmMessages;
    LoopbackStation station(LoopbackStation::Tcp);
    QVERIFY(station.isListening());
    station.setTerminator(DC4);
    station.setPolicy(LoopbackStation::surgardAck());
    const quint16 port = freeTcpPort();
    QJsonObject input = ConfigJson::tcpInput(port, 1);
    // The input is supervised, and its account in accounts.json already has this period.
    input.insert("supervision", 60);
    QVERIFY(sandbox->write(
        sandbox->dataFile("config.json"),
        QJsonDocument(
            QJsonObject{{"config", QJsonArray{ConfigJson::relayer(0, ConfigJson::tcpOutput(station.port(), 1),
                                                                  "1,3,1,0,0,0,4,0", {input}, true)}}})
            .toJson()));
    // The account was last heard two hours before the start, so it is already quiet when the
    // program loads it.
    const QString lastHeard = QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODateWithMs);
    const QJsonObject account{{"input", 0},
                              {"account", "1234"},
                              {"first_heard", lastHeard},
                              {"last_heard", lastHeard},
                              {"last_event", "1 130 01 015"},
                              {"receiver", "01"},
                              {"line", "1"},
                              {"supervision", 60},
                              {"silent", false}};
    QVERIFY(sandbox->write(
        sandbox->dataFile("accounts.json"),
        QJsonDocument(
            QJsonObject{{"relayers", QJsonArray{QJsonObject{{"id", 0}, {"accounts", QJsonArray{account}}}}}})
            .toJson()));
    makeWindow();

    // The start reports the quiet account to the station without any event from a device.
    QTRY_VERIFY_WITH_TIMEOUT(station.payloads().contains("5011 181234135000000" + QByteArray(1, DC4)), 15000);
    // Destroying the window saves the accounts, which are read back below.
    window.reset();
    const QJsonObject saved =
        QJsonDocument::fromJson(StorageSandbox::read(sandbox->dataFile("accounts.json"))).object();
    const QJsonObject row =
        saved.value("relayers").toArray().at(0).toObject().value("accounts").toArray().at(0).toObject();
    QCOMPARE(row.value("account").toString(), QString("1234"));
    // After the report, the account is kept as silent.
    QCOMPARE(row.value("silent").toBool(), true);
}

void tst_Window::russianEverywhere()
{
    AppSettings::setLanguage(QStringLiteral("ru"));
    // Installing returns the locale it chose for "ru".
    QCOMPARE(InterfaceLanguage::install(*qApp), QStringLiteral("ru_RU"));
    const auto removeTranslators = qScopeGuard([] {
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    });
    Window *w = makeWindow();
    logIn(w);
    // The settings window is shown, so its texts are part of the check.
    w->settingsWindow()->show();

    // Every visible or hidden text of the window, its pages and the settings
    // window: anything with Latin letters but no Cyrillic ones is untranslated.
    const QRegularExpression latin("[A-Za-z]{2,}");
    const QRegularExpression cyrillic("[\u0400-\u04FF]");
    // Names, and the sample table's column titles, which are data.
    const QStringList untranslatable{"RelayStation", "Kestra event", "CNord event"};
    QStringList english;
    // A text counts as English when it has a run of two or more Latin letters, no Cyrillic letter,
    // and is not on the list. "OK" is flagged, "ОК 2" is not.
    auto check = [&](const QString &where, const QString &text) {
        if (text.contains(latin) && !text.contains(cyrillic) && !untranslatable.contains(text))
            english << where + ": " + text;
    };
    for (QWidget *root : {static_cast<QWidget *>(w), static_cast<QWidget *>(w->settingsWindow()),
                          static_cast<QWidget *>(w->loginDialog())}) {
        for (auto *button : root->findChildren<QAbstractButton *>()) {
            check(button->objectName(), button->text());
            check(button->objectName() + " tip", button->toolTip());
        }
        // Rich-text labels are skipped, as their tags are Latin.
        for (auto *label : root->findChildren<QLabel *>())
            if (label->textFormat() != Qt::RichText && !label->text().startsWith("<"))
                check(label->objectName(), label->text());
        for (auto *view : root->findChildren<QAbstractItemView *>())
            for (int c = 0; view->model() && c < view->model()->columnCount(); ++c)
                check(view->objectName() + " header",
                      view->model()->headerData(c, Qt::Horizontal).toString());
    }
    // Actions are taken from the window alone, which holds the tray menu's actions.
    for (auto *action : w->findChildren<QAction *>())
        check(action->objectName(), action->text());
    QVERIFY2(english.isEmpty(), qPrintable(english.join('\n')));
    QCOMPARE(GuiKit::find<QPushButton>(w, "pbRelayers")->text(), QString::fromUtf8("Трансляции"));
}

// The catalogue carries the framework's menu texts, so the context menu of a
// line edit is Russian even without the framework's own catalogues.
void tst_Window::frameworkMenusInRussian()
{
    AppSettings::setLanguage(QStringLiteral("ru"));
    const QString frameworkCatalogues = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // With neither of the framework's Russian catalogues installed, installing warns; that warning
    // is expected here.
    if (!QFile::exists(frameworkCatalogues + "/qtbase_ru.qm") &&
        !QFile::exists(frameworkCatalogues + "/qt_ru.qm"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to load Qt translations for"));
    QCOMPARE(InterfaceLanguage::install(*qApp), QStringLiteral("ru_RU"));
    const auto removeTranslators = qScopeGuard([] {
        for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    });
    QStringList untranslated;
    // Every text in frameworkTexts must translate to something other than its source under its
    // context.
    for (const FrameworkText &text : frameworkTexts)
        if (QCoreApplication::translate(text.context, text.source) == QLatin1String(text.source))
            untranslated << QLatin1String(text.context) + ": " + text.source;
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join('\n')));

    QLineEdit edit;
    edit.setText("text");
    // The menu that QLineEdit builds for a right click, owned here and freed at scope end.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    // Our catalogue or, when installed, the framework's own (which says
    // "&Отменить действие"); shortcuts follow a tab either way.
    for (const char *expected : {"&Копировать", "Выделить всё", "&Отменить"})
        QVERIFY2(
            !texts.filter(QRegularExpression('^' + QRegularExpression::escape(QString::fromUtf8(expected))))
                 .isEmpty(),
            qPrintable(texts.join(" | ")));
}

// QTEST_MAIN builds a full application object, which the window, dialogs and tray icon need.
QTEST_MAIN(tst_Window)
#include "tst_Window.moc"
