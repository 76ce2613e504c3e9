/*
 * Main window that owns the relayer manager, the tray icon, the login and the general settings,
 * and stays hidden until a login succeeds. The three main pages sit in stackMain. Relayer and user
 * forms open in stackDialog beside them inside contentSplitter, and closing a form gives back the
 * width it took. Page and edit-flow signals keep the maps outputs, inputs and descriptions in step
 * with the manager; these maps name relayers in audit lines and choose each relayer's replacement
 * table. Account states are read once from the accounts file and are saved by a timer, on
 * confirmed events and at destruction.
 */
#include "app/Window.h"

#include "app/Login.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/RelayerManager.h"
#include "core/RelayerTypes.h"
#include "storage/AccountsFile.h"
#include "storage/AppSettings.h"
#include "storage/AuditLog.h"
#include "storage/JournalLog.h"
#include "storage/JsonManager.h"
#include "storage/ProgramLog.h"
#include "storage/ReplacementTable.h"
#include "storage/UserNotifier.h"
#include "storage/UserRules.h"
#include "ui/AccountsView.h"
#include "ui/GeneralSettings.h"
#include "ui/InfoBox.h"
#include "ui/InputTableModel.h"
#include "ui/RelayerEditFlow.h"
#include "ui/WarningBox.h"
#include "ui_Window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <csignal>
#include <spdlog/spdlog.h>

namespace {
// Marks the page whose navigation button was pressed last; showPage swaps it with inactiveStyle on
// the other buttons.
const QString activeStyle =
    QStringLiteral("QPushButton { color: #1565C0; font-weight: normal; background: #F4F4F5 }");
const QString inactiveStyle = QStringLiteral("QPushButton { font-weight: normal }");
const QString menuStyle =
    QStringLiteral("QMenu { background: #F4F4F5; } QMenu::item:selected { background: #95C0FF; }");

// Set only by assumeTrayUsable; while it is empty, trayUsable asks the platform each time.
std::optional<bool> trayOverride;
} // namespace

bool Window::trayUsable()
{
    return trayOverride.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void Window::assumeTrayUsable(std::optional<bool> usable)
{
    // Passing std::nullopt goes back to asking the platform.
    trayOverride = usable;
}

// Builds everything the window owns. The window itself does not show yet, because setVisible shows
// the login instead until someone logs in.
Window::Window()
    : QWidget(nullptr), ui(new Ui::Window), manager(new RelayerManager), tray(new QSystemTrayIcon(this)),
      trayMenu(new QMenu(this)), login(new Login), settings(new GeneralSettings)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_AlwaysShowToolTips);

    ui->lblVersion->setText(tr("ver. %1").arg(QCoreApplication::applicationVersion()));
    connect(settings, &GeneralSettings::interfaceFontSizeChanged, this, &Window::interfaceFontSizeChanged);
    // The relayers page takes the font of the event-code table, when that page has a child table
    // view named "view".
    if (auto *codesTable = ui->pageCodes->findChild<QTableView *>(QStringLiteral("view")))
        ui->pageRelayers->setTableFont(codesTable->font());

    // Share of the splitter width that the side area takes on the relayer editor; openDialogPage
    // applies it and splitterMoved updates it.
    editWidthRatio = AppSettings::editRelayerWidthRatio();
    connect(ui->contentSplitter, &QSplitter::splitterMoved, this, &Window::splitterMoved);
    ui->contentSplitter->setStretchFactor(0, 1);
    ui->contentSplitter->setStretchFactor(1, 1);

    // The form gives the text leading blanks to keep it off the icon.
    ui->pbSettings->setText(ui->pbSettings->text().trimmed());

    // The loggers are set up before anything below can write to them; the destructor drops both by
    // name.
    ProgramLog::init(this);
    settings->initJournalLogger();

    restoreGeometry(AppSettings::windowGeometry());

    // Created now so that showWarning and warningBox find a box; it stays hidden until a warning
    // comes.
    makeWarningBox()->hide();
    connect(ui->pbSettings, &QPushButton::clicked, settings, [this] {
        settings->show();
        settings->raise();
        settings->activateWindow();
    });
    connect(ui->pbAbout, &QPushButton::clicked, this, &Window::showAbout);
    connect(login, &Login::loginUser, this, &Window::loginUser);
    connect(login, &Login::firstUserCreated, ui->pageUsers, &Users::loadConfig);
    // If the login goes away outside the destructor, which disconnects first, the program ends.
    // The quit is queued so it runs after the deletion has finished.
    connect(login, &QObject::destroyed, this, [] {
        AuditLog::write(QStringLiteral("Program closed at the login"));
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    connect(ui->pbLogout, &QPushButton::clicked, this, &Window::logOut);
    // After a log out the login is all there is: closing it must not stop
    // relaying without a word either.
    login->setCloseGuard([this] {
        // Returning true lets the login close. With relayers running, the login asks the operator
        // instead, and closeConfirmed then ends the program through quitNow.
        if (runningRelayers() == 0)
            return true;
        login->askToClose(runningRelayers());
        return false;
    });
    connect(login, &Login::closeConfirmed, this, &Window::quitNow);
    connect(ui->pageUsers, &Users::userRenamed, this, [this](const QString &oldName, const QString &newName) {
        // Only renaming the logged-in operator changes the name used by the audit trail and the
        // operator label.
        if (AuditLog::loggedIn() && AuditLog::currentOperator() == oldName) {
            AuditLog::renameOperator(newName);
            showOperator(newName);
        }
    });
    connect(ui->acMinimize, &QAction::triggered, this, &QWidget::hide);
    connect(ui->acMaximize, &QAction::triggered, this, &QWidget::showMaximized);
    connect(ui->acRestore, &QAction::triggered, this, &QWidget::showNormal);
    connect(ui->acQuit, &QAction::triggered, this, &Window::requestQuit);
    connect(qApp, &QCoreApplication::aboutToQuit, tray, &QSystemTrayIcon::hide);
    connect(tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { trayActivated(int(reason)); });
    connect(manager, &RelayerManager::occurredEvent, this, &Window::onOccurredEvent);
    connect(manager, &RelayerManager::inputStateChanged, ui->pageRelayers, &Relayers::setInputState);
    // This connection has no context object, so the lambda runs when the destructor deletes the
    // manager, and the closing line reaches the program log before it is flushed and dropped.
    connect(manager, &QObject::destroyed, [] { ProgramLog::writeClosed(); });
    // Leaving the event codes asks first when rows are not saved.
    for (const auto &[button, index] : {std::pair{ui->pbRelayers, 0}, {ui->pbUsers, 1}, {ui->pbCodes, 2}})
        connect(button, &QPushButton::clicked, this, [this, index = index] {
            if (ui->stackMain->currentIndex() == 2 && index != 2)
                ui->pageCodes->confirmLeave([this, index] { showPage(index); });
            else
                showPage(index);
        });
    connectRelayers();
    connectEditFlow();
    connectUserForms();
    connectCodes();

    trayMenu->setStyleSheet(menuStyle);
    trayMenu->addAction(ui->acMinimize);
    trayMenu->addAction(ui->acMaximize);
    trayMenu->addAction(ui->acRestore);
    trayMenu->addSeparator();
    trayMenu->addAction(ui->acQuit);
    // The entry point sets the window icon; a window made without it (tests)
    // still needs a picture for the tray.
    tray->setIcon(QApplication::windowIcon().isNull() ? QIcon(QStringLiteral(":/relayer.png"))
                                                      : QApplication::windowIcon());
    tray->setToolTip(tr("RelayStation"));
    tray->setContextMenu(trayMenu);
    tray->show();

    // Runs before the first page is chosen, so each button is already sized for its active style.
    fitNavigationButtons();
    // The click goes through the navigation lambda, so it also sets the button styles for page 0.
    ui->pbRelayers->click();
    // The side area starts hidden; openDialogPage shows it and treats a hidden area as the start
    // of a new dialog.
    ui->stackDialog->hide();
    sizeByCurrentPage(ui->stackDialog);
    // The form's 1800 pixels, or a geometry stored on a larger screen, would
    // put the page's buttons off a smaller one.
    fitIntoScreen();
}

Window::~Window()
{
    tray->hide();
    // Saved while the manager and its account registries still exist; saveAccounts does nothing
    // once manager is null.
    saveAccounts();
    // Stops every relayer thread before the pages and their models go.
    delete manager;
    manager = nullptr;
    if (login)
        disconnect(login, nullptr, this, nullptr);
    delete login;
    AuditLog::forgetOperator();
    delete warning;
    // "Program closed" is written; a later window of this process (tests)
    // makes its own logs.
    if (auto program = spdlog::get(ProgramLog::loggerName))
        program->flush();
    spdlog::drop(JournalLog::loggerName);
    spdlog::drop(ProgramLog::loggerName);
    delete settings;
}

void Window::fitNavigationButtons()
{
    for (QPushButton *button : {ui->pbRelayers, ui->pbUsers, ui->pbCodes}) {
        // Wide enough for the active style, which the hover makes bold.
        button->setStyleSheet(activeStyle);
        const QSize hint = button->sizeHint();
        // Example: a size hint of 92 pixels in the active style gives a minimum width of 100,
        // unless the form already asks for more.
        button->setMinimumWidth(qMax(button->minimumWidth(), hint.width() + 8));
        button->setStyleSheet(inactiveStyle);
    }
    ui->pbSettings->setMinimumWidth(ui->pbSettings->sizeHint().width() + 8);
}

void Window::showPage(int index)
{
    ui->stackMain->setCurrentIndex(index);
    sizeByCurrentPage(ui->stackMain);
    const QList<QPushButton *> buttons{ui->pbRelayers, ui->pbUsers, ui->pbCodes};
    // The button at the shown page's index gets the active style and the others the inactive one.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setStyleSheet(i == index ? activeStyle : inactiveStyle);
}

void Window::loadAtStartup()
{
    JsonManager::installSampleTable(this);
    // On the first start there is no users file yet: the login creates it
    // and the users page loads it then (firstUserCreated).
    if (JsonManager::jsonFileExists(QStringLiteral("users"), this))
        ui->pageUsers->loadConfig();
    ui->pageCodes->loadConfig();
    ui->pageRelayers->loadConfig();
}

void Window::connectRelayers()
{
    Relayers *page = ui->pageRelayers;
    connect(page, &Relayers::startClicked, this, [this, page](bool state) {
        const int id = page->currentId();
        AuditLog::write(relayerLabel(id) + (state ? QStringLiteral(" started") : QStringLiteral(" stopped")));
        // Starting loads the replacement table named by the stored output. An unknown id gives an
        // empty table name, which loadRelayerTable turns into clearing the table.
        if (state) {
            running.insert(id);
            manager->startRelayer(id);
            loadRelayerTable(id, outputs.value(id).dictionary);
            return;
        }
        running.remove(id);
        manager->stopRelayer(id);
        // Stopping closes any open side area and gives back the width it took.
        ui->stackDialog->hide();
        restoreSize();
    });
    // A refused start is only audited; nothing is started.
    connect(page, &Relayers::startRefused, this, [this](int id) {
        AuditLog::write(relayerLabel(id) + QStringLiteral(" not started: no input connection is enabled"));
    });
    connect(page, &Relayers::delClicked, this, [this](int id) {
        AuditLog::write(relayerLabel(id) + QStringLiteral(" deleted"));
        removeRelayer(id);
    });
    connect(page, &Relayers::enableConnection, this,
            [this](int id, int row, const InConnection::InputSettings &input, bool state) {
                AuditLog::write(relayerLabel(id) + QLatin1Char(' ') + AuditLog::input(input) +
                                (state ? QStringLiteral(" started") : QStringLiteral(" stopped")));
                // The row number identifies the input connection both when it is added and when it
                // is removed.
                if (state)
                    manager->addIncomingConnection(row, id, input);
                else
                    manager->delIncomingConnection(id, row);
            });
    connect(page, &Relayers::loadOutput, this, [this](int id, const OutConnection::OutputSettings &output) {
        // A nonzero result from addNewRelayer means no relayer was made, so nothing is connected
        // or remembered for it.
        if (manager->addNewRelayer(id) != 0)
            return;
        // Carried accounts are restored into the newly made relayer before its output connection
        // is added.
        restoreAccounts(id);
        manager->addOutgoingConnection(0, id, output);
        outputs.insert(id, output);
    });
    connect(page, &Relayers::loadInputs, this,
            [this](int id, QStandardItemModel *model) { inputs.insert(id, model); });
    connect(page, &Relayers::loadDescription, this,
            [this](int id, const QString &text) { descriptions.insert(id, text); });
    connect(page, &Relayers::restoreSize, this, &Window::restoreSize);

    connect(page, &Relayers::accountsClicked, this, [this, page](int id) {
        const std::shared_ptr<AccountRegistry> registry = manager->accounts(id);
        if (!registry)
            return;
        QStringList names;
        // A relayer without an inputs model gives an empty list of names.
        const QStandardItemModel *model = page->inputModel(id);
        for (int row = 0; model && row < model->rowCount(); ++row)
            names << InputTableModel::input(model, row).name;
        auto *view = new AccountsView(page->relayerName(id), registry, names, this);
        view->show();
    });
    // The relayer rows say when an account has fallen silent.
    auto *silentCheck = new QTimer(this);
    connect(silentCheck, &QTimer::timeout, this, [this, page] {
        for (int id : page->relayerIds()) {
            if (const std::shared_ptr<AccountRegistry> registry = manager->accounts(id))
                page->setSilentAccounts(id, registry->silentCount());
        }
    });
    // Uses the same interval as the accounts view's refresh.
    silentCheck->start(AccountsView::refreshMs);
    auto *accountsSave = new QTimer(this);
    connect(accountsSave, &QTimer::timeout, this, &Window::saveAccounts);
    // A confirmed trouble or restore is saved at once: after a crash the
    // station must not get it again.
    connect(manager, &RelayerManager::generatedEventConfirmed, this, &Window::saveAccounts,
            Qt::QueuedConnection);
    // Saves periodically, every 60 supervision units, in addition to the save on each confirmed
    // event and the one in the destructor.
    accountsSave->start(60 * AccountRegistry::supervisionUnit());
}

void Window::restoreAccounts(int relayerId)
{
    // The file is read only once, when the first relayer is loaded; every later relayer takes its
    // part from carriedAccounts.
    if (!accountsLoaded) {
        accountsLoaded = true;
        const QString directory = JsonManager::dataDirectory(this);
        const AccountsFile::Result file = AccountsFile::read(AccountsFile::path(directory));
        if (file.read) {
            for (auto it = file.content.relayers.constBegin(); it != file.content.relayers.constEnd(); ++it)
                carriedAccounts.insert(it.key(), it.value());
        } else if (!file.missing && !directory.isEmpty()) {
            Log::write(Log::Both, spdlog::level::warn,
                       "{} cannot be read: {}. The accounts are supervised afresh.",
                       AccountsFile::path(directory), file.problem);
        }
    }
    QVector<AccountRegistry::Account> supervised;
    // take removes the relayer's entry, so its accounts are restored only once; accounts whose
    // supervision is 0 or less are dropped.
    for (const AccountRegistry::Account &a : carriedAccounts.take(relayerId))
        if (a.supervision > 0)
            supervised << a;
    if (const std::shared_ptr<AccountRegistry> registry = manager->accounts(relayerId))
        registry->restore(supervised, Clock::steadyMs(), Clock::nowUtc());
}

void Window::saveAccounts()
{
    // Nothing is written before the file has been read, so a save cannot replace accounts that
    // were not yet restored. A null manager means the destructor has already passed its save.
    if (!manager || !accountsLoaded)
        return;
    AccountsFile::Content content;
    content.written = Clock::nowUtc();
    int heard = 0;
    for (int id : ui->pageRelayers->relayerIds()) {
        if (const std::shared_ptr<AccountRegistry> registry = manager->accounts(id)) {
            content.relayers.insert(id, registry->snapshot(Clock::steadyMs()));
            // heard counts the accounts of all relayers together.
            heard += content.relayers.value(id).size();
        }
    }
    const QString directory = AppSettings::dataPath();
    if (directory.isEmpty())
        return;
    const QString path = AccountsFile::path(directory);
    // With no account heard and no file yet, no empty file is created; an existing file is still
    // rewritten with the current snapshots.
    if (heard == 0 && !QFileInfo::exists(path))
        return;
    if (!AccountsFile::write(path, content))
        Log::write(Log::Program, spdlog::level::err, "{} cannot be written", path);
}

void Window::connectEditFlow()
{
    flow = new RelayerEditFlow(ui->pageRelayers, ui->pageAddRelayer, ui->pageAddInputs,
                               ui->pageAddDescription, ui->pageEditRelayer, this);
    // The flow asks the manager whether an id is already taken.
    flow->setIdKnown([this](int id) { return manager->containsRelayer(id); });
    // currentId is -1 while no relayer is being added or edited; it holds the relayer's id once
    // one is created or chosen for editing.
    connect(ui->pageRelayers, &Relayers::addClicked, this, [this] { currentId = -1; });
    connect(ui->pageRelayers, &Relayers::editClicked, this, [this] {
        currentId = ui->pageRelayers->currentId();
        // The audit line of the edit names the inputs added and removed.
        editStartInputs = inputTexts(ui->pageRelayers->inputModel(currentId));
    });
    connect(flow, &RelayerEditFlow::showPage, this,
            [this](QWidget *page) { openDialogPage(dialogIndexOf(page)); });
    connect(flow, &RelayerEditFlow::closeDialogArea, this, [this] {
        currentId = -1;
        closeDialogArea();
    });
    connect(flow, &RelayerEditFlow::setWindowEnabled, this, &QWidget::setEnabled);
    connect(flow, &RelayerEditFlow::createRelayer, this, [this](int id) {
        if (const int code = manager->addNewRelayer(id); code != 0) {
            flow->creationFailed();
            // creationFailed tells the flow that the relayer was not made, and the error code is
            // shown to the operator.
            UserNotifier::showCritical(this, tr("An error (%1) occurred while creating").arg(code));
            return;
        }
        currentId = id;
    });
    connect(flow, &RelayerEditFlow::deleteRelayer, this, [this](int id) {
        removeRelayer(id);
        currentId = -1;
    });
    connect(flow, &RelayerEditFlow::addOutput, this,
            [this](int id, const OutConnection::OutputSettings &output) {
                manager->addOutgoingConnection(0, id, output);
                outputs.insert(id, output);
                loadRelayerTable(id, output.dictionary);
            });
    connect(flow, &RelayerEditFlow::relayerAdded, this,
            [this](int id, const OutConnection::OutputSettings &output, QStandardItemModel *model,
                   const QString &description) {
                outputs.insert(id, output);
                inputs.insert(id, model);
                descriptions.insert(id, description);
                currentId = -1;
                AuditLog::write(relayerLabel(id) + QStringLiteral(" added"));
            });
    // The page stopped the relayer before this, switching its inputs off
    // one by one; they come back with the next start.
    connect(
        flow, &RelayerEditFlow::relayerEdited, this,
        [this](int id, const OutConnection::OutputSettings &output, QStandardItemModel *model,
               const QString &description) {
            // The "before" state is built from the maps before they are overwritten below,
            // together with the inputs listed when editing started.
            const AuditLog::RelayerState before{outputs.value(id), editStartInputs, descriptions.value(id)};
            outputs.insert(id, output);
            inputs.insert(id, model);
            descriptions.insert(id, description);
            AuditLog::write(relayerLabel(id) + QStringLiteral(" edited (") +
                            AuditLog::changes(before, {output, inputTexts(model), description}) +
                            QLatin1Char(')'));
            manager->editOutgoingConnection(0, id, output);
            // The edited output may name a different table, so the table is loaded again.
            loadRelayerTable(id, output.dictionary);
            currentId = -1;
        });
}

int Window::dialogIndexOf(const QWidget *page) const
{
    for (int i = 0; i < ui->stackDialog->count(); ++i) {
        const QWidget *slot = ui->stackDialog->widget(i);
        const auto *area = qobject_cast<const QScrollArea *>(slot);
        // A page sits either directly in the stack or as the widget of a scroll area in it; the
        // result is -1 when it is in neither.
        if (slot == page || (area && area->widget() == page))
            return i;
    }
    return -1;
}

QString Window::relayerLabel(int id) const
{
    QString name = outputs.value(id).name;
    // A blank output name falls back to the name shown on the relayers page.
    if (name.trimmed().isEmpty())
        name = ui->pageRelayers->relayerName(id);
    return AuditLog::relayer(id, name);
}

QStringList Window::inputTexts(const QStandardItemModel *model) const
{
    QStringList texts;
    for (int row = 0; model && row < model->rowCount(); ++row)
        texts.append(AuditLog::input(InputTableModel::input(model, row)));
    return texts;
}

void Window::removeRelayer(int id)
{
    running.remove(id);
    // delRelayer is called only for ids the manager knows, but the maps are cleared either way.
    if (manager->containsRelayer(id))
        manager->delRelayer(id);
    outputs.remove(id);
    inputs.remove(id);
    descriptions.remove(id);
}

void Window::connectUserForms()
{
    connect(ui->pageUsers, &Users::addClicked, this, [this] {
        // The form is emptied before it opens, and again after it is used or cancelled.
        ui->pageAddUser->clear();
        openDialogPage(AddUserPage);
    });
    connect(ui->pageUsers, &Users::editName, this, [this](const QString &name) {
        ui->pageEditUser->editName(name);
        openDialogPage(EditUserPage);
    });
    connect(ui->pageUsers, &Users::editPassword, this, [this](const QString &pass) {
        ui->pageEditUser->editPassword(pass);
        openDialogPage(EditUserPage);
    });
    connect(ui->pageAddUser, &AddUser::addUser, this, [this](const QString &name, const QString &password) {
        ui->pageUsers->addUser(name, password);
        ui->pageAddUser->clear();
        closeDialogArea();
    });
    connect(ui->pageAddUser, &AddUser::cancel, this, [this] {
        ui->pageAddUser->clear();
        closeDialogArea();
    });
    connect(ui->pageEditUser, &EditUser::updateName, this, [this](const QString &name) {
        ui->pageUsers->updateUser(name);
        closeDialogArea();
    });
    connect(ui->pageEditUser, &EditUser::updatePassword, this, [this](const QString &pass) {
        ui->pageUsers->updatePassword(pass);
        closeDialogArea();
    });
    connect(ui->pageEditUser, &EditUser::cancel, this, [this] {
        ui->pageEditUser->clear();
        closeDialogArea();
    });
}

void Window::connectCodes()
{
    ui->pageCodes->setTableUsers([this](const QString &table) {
        // Counts the relayer outputs that name `table`, so the codes page can tell how many
        // relayers use it.
        int count = 0;
        for (const OutConnection::OutputSettings &output : qAsConst(outputs))
            count += output.dictionary == table ? 1 : 0;
        return count;
    });
    // A saved or emptied table reaches every relayer whose output uses it.
    connect(ui->pageCodes, &EventCodes::updateCodes, this, [this](int, const QJsonArray &codes) {
        const QString table = ui->pageCodes->currentTable();
        for (auto it = outputs.cbegin(); it != outputs.cend(); ++it)
            if (it->dictionary == table)
                manager->loadReplacingEvents(it.key(), codes, 0);
    });
    connect(ui->pageCodes, &EventCodes::clearCodes, this, [this] {
        const QString table = ui->pageCodes->currentTable();
        for (auto it = outputs.cbegin(); it != outputs.cend(); ++it)
            if (it->dictionary == table)
                manager->clearReplacingEvents(it.key(), 0);
    });
    connect(ui->pageCodes, &EventCodes::dictionaryRemoved, this, [this](const QString &name) {
        for (auto it = outputs.begin(); it != outputs.end(); ++it) {
            if (it->dictionary != name)
                continue;
            // The removed table's name is cleared in place, so a later start or updateCodes no
            // longer finds it.
            it->dictionary.clear();
            manager->clearReplacingEvents(it.key(), 0);
            ui->pageRelayers->setReplacementTable(it.key(), QString());
        }
    });
}

void Window::loadRelayerTable(int relayerId, const QString &tableName)
{
    // An empty name, or a table no longer on disk, leaves the relayer with no replacement codes.
    if (tableName.isEmpty() || !JsonManager::tableExists(tableName, this)) {
        manager->clearReplacingEvents(relayerId, 0);
        return;
    }
    const QJsonArray codes = JsonManager::readCodes(ReplacementTable::relativePath(tableName), this);
    // A hand-edited file can hold what the editor refuses; sending a code
    // the station cannot read is worse than sending the device's own.
    if (const QStringList rows = ReplacementTable::unsendableRows(codes); !rows.isEmpty()) {
        manager->clearReplacingEvents(relayerId, 0);
        Log::write(Log::Both, spdlog::level::warn,
                   "{}: the replacement table {} is not used, codes are sent unchanged. {}",
                   relayerLabel(relayerId), AuditLog::quoted(tableName), rows.join(QLatin1Char(' ')));
        showWarning(tr("%1 does not use the replacement table \"%2\": codes are sent unchanged until "
                       "these rows are corrected in \"Event codes\".\n%3")
                        .arg(relayerLabel(relayerId), tableName, rows.join(QLatin1Char('\n'))));
        return;
    }
    manager->loadReplacingEvents(relayerId, codes, 0);
}

void Window::openDialogPage(int index)
{
    // A hidden side area means a new dialog starts now; later calls while it is showing only
    // change the page.
    if (ui->stackDialog->isHidden()) {
        // Opened over a main page, not a move between wizard steps.
        savedSize = size();
        ui->stackMain->setEnabled(false);
        // A half-made relayer or user must not be left behind by a log out.
        for (QPushButton *button : {ui->pbRelayers, ui->pbUsers, ui->pbCodes, ui->pbLogout})
            button->setEnabled(false);
        // The geometry is stored before the window grows to make room for the side area.
        saveGeometryNow();
    }
    // Only the relayer editor may grow wider than dialogMaxWidth.
    ui->stackDialog->setMaximumWidth(index == EditRelayerPage ? QWIDGETSIZE_MAX : dialogMaxWidth);
    ui->stackDialog->setCurrentIndex(index);
    sizeByCurrentPage(ui->stackDialog);
    const int widthBefore = width();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(ui->stackDialog->currentWidget())) {
        // Each page opens scrolled to its top-left corner.
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
    }
    ui->stackDialog->show();
    layout()->activate();
    // The side panel takes its room from the page, not from beyond the
    // screen; a window already wider than the screen keeps its width.
    if (width() > widthBefore) {
        const QRect area = availableArea();
        if (area.isValid() && width() > area.width())
            resize(qMax(widthBefore, area.width()), height());
        layout()->activate();
    }
    // The handle of a freshly shown side appears only when the splitter
    // recalculates; the sizes below must already count it.
    ui->contentSplitter->refresh();

    // Only the relayer editor can be resized by dragging the handle.
    ui->contentSplitter->handle(1)->setEnabled(index == EditRelayerPage);
    int handle = ui->contentSplitter->handleWidth();
    // Handle widths of 0, 1 or 2 are all counted as 2.
    if (handle < 3)
        handle = 2;
    const int total = ui->contentSplitter->width() - handle;
    // Example: a splitter 1000 pixels wide with handle width 1 gives handle 2, total 998, and
    // right as the smaller of 499 and dialogMaxWidth.
    int right = qMin(total / 2, dialogMaxWidth);
    if (index == EditRelayerPage && editWidthRatio > 0 && editWidthRatio < 1) {
        // Example: a stored ratio of 0.4 with total 998 gives lround(399.2) = 399, which is then
        // kept between 2 and total - 1 = 997.
        right = int(std::lround(editWidthRatio * total));
        right = qMax(qMin(right, total - 1), 2);
    }
    ui->contentSplitter->setSizes({total - right, right});
}

void Window::sizeByCurrentPage(QStackedWidget *stack)
{
    // A stacked widget asks for the room of its largest page; the hidden
    // pages are ignored, so the window needs only the room of what it shows.
    for (int i = 0; i < stack->count(); ++i) {
        QWidget *page = stack->widget(i);
        const QSizePolicy::Policy policy =
            i == stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
    }
    stack->updateGeometry();
}

QRect Window::availableArea() const
{
    // Falls back to the primary screen before the window has one. With no screen at all it returns
    // an invalid rectangle, which fitIntoScreen treats as nothing to fit.
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn)
        return QRect();
    QRect area = shownOn->availableGeometry();
    // The frame of a shown window takes its part of the area.
    const QSize frame = frameGeometry().size() - size();
    // Before the window shows, or while its frame size is negative, the whole available area is
    // used.
    if (isVisible() && frame.isValid())
        area.setSize(area.size() - frame);
    return area;
}

void Window::fitIntoScreen()
{
    const QRect area = availableArea();
    if (!area.isValid())
        return;
    // The minimum of what shows now, not of the pages shown while building.
    // A hidden splitter does not recount its minimum by itself.
    ui->contentSplitter->refresh();
    layout()->invalidate();
    layout()->activate();
    // Shrinks the window to the area but never below its minimum size, so a minimum larger than
    // the screen wins.
    const QSize fitted = size().boundedTo(area.size()).expandedTo(minimumSize());
    if (fitted != size())
        resize(fitted);
    const QRect frame = frameGeometry();
    if (!area.contains(frame.topLeft()) || frame.right() > area.right() || frame.bottom() > area.bottom())
        move(qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width() + 1)),
             qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height() + 1)));
}

void Window::closeDialogArea()
{
    ui->stackDialog->hide();
    restoreSize();
}

void Window::restoreSize()
{
    // Runs on the next turn of the event loop. The width only shrinks back to what it was before
    // the side area opened; it never grows here.
    QTimer::singleShot(0, this, [this] {
        if (savedSize.isValid()) {
            resize(qMin(savedSize.width(), width()), height());
            savedSize = QSize();
        }
        // Re-enables the main pages and navigation buttons that openDialogPage disabled.
        ui->stackMain->setEnabled(true);
        for (QPushButton *button : {ui->pbRelayers, ui->pbUsers, ui->pbCodes, ui->pbLogout})
            button->setEnabled(true);
    });
}

void Window::splitterMoved()
{
    // Only a drag on the relayer editor sets the ratio; other pages use half the width, up to
    // dialogMaxWidth.
    if (!isVisible() || ui->stackDialog->isHidden() || ui->stackDialog->currentIndex() != EditRelayerPage)
        return;
    const QList<int> sizes = ui->contentSplitter->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0)
        return;
    // Example: side sizes of 600 and 400 store a ratio of 0.4.
    editWidthRatio = double(sizes[1]) / (sizes[0] + sizes[1]);
    AppSettings::setEditRelayerWidthRatio(editWidthRatio);
}

void Window::saveGeometryNow()
{
    AppSettings::setWindowGeometry(saveGeometry());
}

void Window::updateTrayActions(bool visible)
{
    // Minimize is offered only while the window shows; Restore is offered while it is maximized or
    // hidden.
    ui->acMinimize->setEnabled(visible);
    ui->acMaximize->setEnabled(!isMaximized());
    ui->acRestore->setEnabled(isMaximized() || !visible);
}

void Window::setVisible(bool visible)
{
    // Any attempt to show the hidden window shows the login instead; loginUser shows the window
    // through QWidget::setVisible, which skips this check.
    if (visible && !isVisible()) {
        // The window shows only after a login.
        if (login) {
            login->show();
            login->raise();
            login->activateWindow();
        }
        return;
    }
    updateTrayActions(visible);
    QWidget::setVisible(visible);
}

void Window::loginUser(const UserInfo &user)
{
    showOperator(user.name);
    login->hide();
    ui->acMinimize->setEnabled(true);
    ui->acMaximize->setEnabled(!isMaximized());
    // The window is about to show, so Restore is offered only when it is maximized.
    ui->acRestore->setEnabled(isMaximized());
    QWidget::setVisible(true);
    fitIntoScreen(); // now with its frame
}

void Window::showOperator(const QString &name)
{
    // A long name must not widen the navigation column; the tool tip has more.
    constexpr int shownLength = 24;
    // Example: a 30-character name shows its first 24 characters followed by an ellipsis.
    const QString shown = name.size() > shownLength ? name.left(shownLength) + QChar(0x2026) : name;
    ui->lblOperator->setText(tr("Operator: %1").arg(shown));
    // The tool tip is cut to the longest name UserRules allows.
    ui->lblOperator->setToolTip(name.left(UserRules::maxNameLength));
}

void Window::logOut()
{
    // Unsaved event-code rows are settled first; the log out happens only if confirmLeave runs
    // this callback.
    ui->pageCodes->confirmLeave([this] {
        AuditLog::logOut();
        ui->lblOperator->clear();
        ui->lblOperator->setToolTip(QString());
        settings->hide();
        if (warning)
            warning->hide();
        // Goes through the setVisible override, which updates the tray actions and then hides the
        // window.
        setVisible(false);
        if (login) {
            login->clear();
            login->show();
            login->raise();
            login->activateWindow();
        }
    });
}

void Window::requestQuit()
{
    // A quit request passes the event-code check first, then the running-relayer check.
    ui->pageCodes->confirmLeave([this] { askStopRelayers(this); });
}

void Window::askStopRelayers(QWidget *over)
{
    const int count = runningRelayers();
    if (count == 0) {
        // With nothing running there is nothing to lose, so the program quits without asking.
        quitNow();
        return;
    }
    // Nobody logged in (the tray's Quit beside the login): an operator must
    // log in to stop the relayers, and the audit trail names them.
    if (!AuditLog::loggedIn()) {
        if (login)
            login->askToClose(count);
        return;
    }
    auto *box = new QMessageBox(
        QMessageBox::Question, tr("RelayStation"),
        tr("Running relayers that will stop: %1.\nTheir devices get no answers until the program runs again. "
           "Close the program?")
            .arg(count),
        QMessageBox::NoButton, over);
    box->setObjectName(QStringLiteral("quitQuestion"));
    // The box deletes itself when closed. Cancel is both the default and the escape button and
    // only closes the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *quit = box->addButton(tr("Close the program"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("pbQuit"));
    cancel->setObjectName(QStringLiteral("pbCancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(quit, &QPushButton::clicked, this, &Window::quitNow);
    // open() shows the box window-modal over `over` and returns at once.
    box->open();
}

void Window::closeOnSignal(int signalNumber)
{
    // Only SIGTERM, SIGINT and SIGHUP get names; any other number is written as "signal N".
    const char *name = signalNumber == SIGTERM  ? "SIGTERM"
                       : signalNumber == SIGINT ? "SIGINT"
                       : signalNumber == SIGHUP ? "SIGHUP"
                                                : nullptr;
    // Nobody at the window chose this: the line names the signal, not the operator.
    AuditLog::writeLine(
        QStringLiteral("Program closed on %1")
            .arg(name ? QString::fromLatin1(name) : QStringLiteral("signal %1").arg(signalNumber)));
    // No question is asked, even with relayers running.
    QCoreApplication::quit();
}

void Window::quitNow()
{
    AuditLog::write(QStringLiteral("Program closed"));
    QCoreApplication::quit();
}

void Window::trayActivated(int reason)
{
    // Only a click or double click on the icon acts; other activations are ignored here.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    showNormal();
    // showNormal goes through the setVisible override, so a hidden window brings up the login
    // instead; whichever window is in front then gets the focus.
    if (login && login->isVisible()) {
        login->raise();
        login->activateWindow();
    } else {
        raise();
        activateWindow();
    }
}

void Window::closeEvent(QCloseEvent *event)
{
    // Without a tray host a hidden window could never be reached again.
    if (!tray->isVisible() || !trayUsable()) {
        // Relaying stops with the program: ask first when it would.
        if (runningRelayers() == 0 && !ui->pageCodes->hasUnsavedRows()) {
            event->accept();
            quitNow();
            return;
        }
        // The close is refused, and the same questions as the tray's Quit follow.
        event->ignore();
        requestQuit();
        return;
    }
    // With a usable tray, the close always waits for the operator's choice.
    event->ignore();
    saveGeometryNow();
    auto *box = new InfoBox(tr("Exit the program or leave it in the background?"), this);
    connect(box, &InfoBox::backgroundPressed, this, [this, box] {
        box->close();
        // Background only hides the window; the relayers keep running.
        hide();
    });
    connect(box, &InfoBox::closePresssed, this, [this, box] {
        box->close();
        requestQuit();
    });
    box->show();
}

WarningBox *Window::makeWarningBox()
{
    // The box has no parent, so the destructor deletes it; OK only hides it, so it is reused for
    // the next warning.
    warning = new WarningBox;
    connect(warning, &WarningBox::okPressed, warning, &QWidget::hide);
    return warning;
}

void Window::showWarning(const QString &text)
{
    if (!warning)
        makeWarningBox();
    warning->setText(text);
    // Centred over the window while it shows, else where the platform puts it.
    if (isVisible())
        warning->move(geometry().center() - warning->rect().center());
    warning->show();
    warning->raise();
    warning->activateWindow();
}

void Window::onOccurredEvent(int idRelayer, int event)
{
    switch (event) {
    // Both a given-up and a lost output mark the relayer's row as lost until OutputRestored
    // arrives.
    case RelayerEvent::OutputGaveUp:
    case RelayerEvent::OutputLost:
        ui->pageRelayers->setOutputLost(idRelayer, true);
        break;
    case RelayerEvent::OutputRestored:
        ui->pageRelayers->setOutputLost(idRelayer, false);
        break;
    case RelayerEvent::OutputTypeInvalid:
        showWarning(tr("Incorrect type of Output"));
        break;
    case RelayerEvent::InputTypeInvalid:
        showWarning(tr("Incorrect type of Input"));
        break;
    case RelayerEvent::ProtocolUnknown:
        // An unknown protocol also stops the relayer's row; the two invalid-type events only show
        // a warning.
        ui->pageRelayers->stopRelayerRow(idRelayer, true);
        showWarning(tr("Unknown protocol"));
        break;
    // Any other event leaves the window unchanged.
    default:
        break;
    }
}

void Window::showAbout()
{
    // Modal, but without a loop of its own: closing it deletes it.
    auto *dialog = new QDialog(this);
    QDialog &about = *dialog;
    about.setObjectName(QStringLiteral("About"));
    about.setAttribute(Qt::WA_DeleteOnClose);
    about.setModal(true);
    about.setWindowTitle(tr("About"));
    auto *picture = new QLabel(&about);
    picture->setObjectName(QStringLiteral("lblAboutPicture"));
    // The picture is scaled to fit within 160 by 100 pixels, keeping its proportions.
    picture->setPixmap(QPixmap(QStringLiteral(":/relayer.png"))
                           .scaled(160, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto *title =
        new QLabel(QStringLiteral("<b>%1</b><br>%2")
                       .arg(tr("RelayStation").toHtmlEscaped(),
                            tr("Version: %1").arg(QCoreApplication::applicationVersion()).toHtmlEscaped()),
                   &about);
    title->setObjectName(QStringLiteral("lblAboutTitle"));
    auto *notice = new QLabel(tr("Vantor. Relaying of alarm events for security monitoring.<br>"
                                 "Tel.: +7 (000) 000-00-00<br>"
                                 "<a href=\"https://vantor.example\">vantor.example</a> &middot; "
                                 "<a href=\"mailto:support@vantor.example\">support@vantor.example</a>"),
                              &about);
    notice->setObjectName(QStringLiteral("lblAboutNotice"));
    notice->setAlignment(Qt::AlignCenter);
    // Links in the notice open in the platform's browser or mail program.
    notice->setOpenExternalLinks(true);
    notice->setTextInteractionFlags(Qt::TextBrowserInteraction);
    auto *row = new QHBoxLayout;
    row->addWidget(picture);
    row->addWidget(title, 1);
    auto *column = new QVBoxLayout(&about);
    column->addLayout(row);
    column->addWidget(notice);
    about.show();
}

WarningBox *Window::warningBox() const
{
    return warning;
}

Login *Window::loginDialog() const
{
    return login;
}
