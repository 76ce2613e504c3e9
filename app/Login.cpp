/*
 * Drives the login dialog. Each show rechecks the users file to pick the plain or the first-start
 * form, and login validates the fields before either checking the name and password or creating
 * the first user. A match goes through succeed, which resets the failure count and the pause,
 * writes the audit trail and emits loginUser, or closeConfirmed in the close mode set by
 * askToClose. wrongPassword counts failures and sets a pause from five in a row. Every message
 * appears in a warning box that does not block the dialog.
 */
#include "app/Login.h"

#include "app/UserRuleTexts.h"
#include "core/Clock.h"
#include "storage/AuditLog.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonManager.h"
#include "ui_Login.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>

Login::Login(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(new Ui::Login)
{
    // Registers UserInfo by name, which its signals need to be delivered over queued connections.
    qRegisterMetaType<UserInfo>("UserInfo");
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->pbLogin, &QPushButton::clicked, this, &Login::login);
    // Enter goes through the same check as the button, also while the
    // attempts are paused.
    connect(ui->leUser, &QLineEdit::returnPressed, this, &Login::login);
    connect(ui->lePassword, &QLineEdit::returnPressed, this, &Login::login);
    connect(ui->leRepeatPassword, &QLineEdit::returnPressed, this, &Login::login);
    connect(ui->pbCancelClose, &QPushButton::clicked, this, [this] { setCloseMode(false); });
    setCloseMode(false);
    // A provisional form; showEvent calls refreshMode, which chooses from the users file.
    setFirstStart(false);
}

Login::~Login() = default;

void Login::showEvent(QShowEvent *event)
{
    refreshMode();
    ui->leUser->setFocus();
    QWidget::showEvent(event);
}

void Login::closeEvent(QCloseEvent *event)
{
    // Without a guard the dialog closes and, by WA_DeleteOnClose, is deleted.
    if (closeGuard && !closeGuard()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Login::refreshMode()
{
    if (!JsonManager::usersFileNeedsFirstUser(this)) {
        setFirstStart(false);
        return;
    }
    // An installation that provides the initial password (environment or
    // settings) gets the user "admin" without asking anybody.
    if (InstallationSecrets::hasInitialPassword())
        JsonManager::ensureJsonFile(QStringLiteral("users"), this);
    // Read again because the provisioning above may just have written the file with a user.
    setFirstStart(JsonManager::usersFileNeedsFirstUser(this));
}

void Login::setFirstStart(bool on)
{
    firstStart = on;
    ui->lblFirstStart->setVisible(on);
    ui->lblRepeatPassword->setVisible(on);
    ui->leRepeatPassword->setVisible(on);
    ui->leRepeatPassword->clear();
    setCloseMode(closeMode);
}

void Login::askToClose(int running)
{
    ui->lblCloseInfo->setText(
        tr("Relayers running: %1. Closing the program stops them, and their devices get no answers. "
           "Only an operator may do this: log in to close the program.")
            .arg(running));
    setCloseMode(true);
    show();
    raise();
    activateWindow();
    ui->leUser->setFocus();
}

void Login::setCloseMode(bool on)
{
    closeMode = on;
    ui->lblCloseInfo->setVisible(on);
    ui->pbCancelClose->setVisible(on);
    // Close mode wins over first start for the button text.
    ui->pbLogin->setText(on ? tr("Log in and close") : firstStart ? tr("Create and log in") : tr("Login"));
    fitHeight();
}

void Login::fitHeight()
{
    int height = firstStart ? 360 : 250;
    if (closeMode) {
        // The info label wraps, so its height is asked for the fixed 320-pixel width minus the
        // layout's side margins; the cancel button and two spacings are then added.
        const int width = 320 - layout()->contentsMargins().left() - layout()->contentsMargins().right();
        height += ui->lblCloseInfo->heightForWidth(width) + ui->pbCancelClose->minimumHeight() +
                  2 * layout()->spacing();
    }
    setFixedSize(320, height);
}

qint64 Login::lockoutRemainingMs() const
{
    if (!lockedUntil.isValid())
        return 0;
    // A clock set back an hour during a 4000 ms pause gives up to about 3604000 ms, which is
    // bounded to 4000.
    const qint64 left = Clock::nowUtc().msecsTo(lockedUntil);
    // A clock set back must not stretch the pause beyond its own length.
    return qBound<qint64>(0, left, lockoutMs);
}

void Login::login()
{
    if (ui->leUser->text().isEmpty()) {
        warn(tr("Insert user's name"), ui->leUser);
        return;
    }
    if (ui->lePassword->text().isEmpty()) {
        warn(tr("Insert user's password"), ui->lePassword);
        return;
    }
    if (firstStart)
        createFirstUser();
    else
        logIn();
}

void Login::logIn()
{
    // A refused attempt during a pause neither counts as a failure nor lengthens the pause.
    // Seconds round up, so 1500 ms shows as 2 s.
    if (const qint64 left = lockoutRemainingMs(); left > 0) {
        AuditLog::writeLine(QStringLiteral("Login refused for the name %1: logging in is paused")
                                .arg(AuditLog::quoted(ui->leUser->text())));
        warn(tr("Too many failed attempts. Try again in %1 s.").arg((left + 999) / 1000));
        return;
    }
    const QString name = ui->leUser->text();
    const QString password = ui->lePassword->text();
    // Plain passwords of an older users file leave the disk at the first login.
    const QVector<UserInfo> users = JsonManager::readUsers(JsonManager::PlainPasswords::Protect, this);
    for (const UserInfo &user : users) {
        // Exact comparison of the untrimmed name, unlike createFirstUser, which trims it.
        if (user.name == name && user.password == password) {
            succeed(UserInfo{name, password});
            return;
        }
    }
    wrongPassword();
}

void Login::wrongPassword()
{
    ++failures;
    // The name tried, never the password.
    AuditLog::writeLine(
        QStringLiteral("Login refused for the name %1").arg(AuditLog::quoted(ui->leUser->text())));
    QString text = tr("Incorrect login or password");
    if (failures >= freeAttempts) {
        const int doublings = qMin(failures - freeAttempts, 5);
        // From the fifth failure in a row, each failure starts a new pause: 5 gives 1000 ms, 6
        // gives 2000, 7 gives 4000, 8 gives 8000 and 9 gives 16000, while 10 would give 32000 and
        // is capped at 30000. Capping the shift at 5 keeps every later failure at that cap.
        lockoutMs = qMin<qint64>(qint64(firstLockoutMs) << doublings, maxLockoutMs);
        lockedUntil = Clock::nowUtc().addMSecs(lockoutMs);
        AuditLog::writeLine(QStringLiteral("Logging in is paused for %1 s after %2 failed attempts in a row")
                                .arg((lockoutMs + 999) / 1000)
                                .arg(failures));
        text += QLatin1Char('\n') +
                tr("Too many failed attempts. Logging in is paused for %1 s.").arg((lockoutMs + 999) / 1000);
    }
    warn(text);
}

void Login::createFirstUser()
{
    // Checks run in order: matching passwords, a name that is not blank once trimmed, then the
    // name and password rules. The name is stored trimmed and the password as typed.
    if (ui->lePassword->text() != ui->leRepeatPassword->text()) {
        warn(tr("The passwords do not match."), ui->leRepeatPassword);
        return;
    }
    if (ui->leUser->text().trimmed().isEmpty()) {
        warn(tr("Insert user's name"), ui->leUser);
        return;
    }
    const UserInfo user{ui->leUser->text().trimmed(), ui->lePassword->text()};
    if (const QString problem = UserRuleTexts::nameText(UserRules::nameProblem(user.name));
        !problem.isEmpty()) {
        warn(problem, ui->leUser);
        return;
    }
    if (const QString problem = UserRuleTexts::passwordText(UserRules::passwordProblem(user.password));
        !problem.isEmpty()) {
        warn(problem, ui->lePassword);
        return;
    }
    if (!JsonManager::createFirstUser(user.name, user.password, this)) {
        // Somebody else wrote the users file meanwhile, or it could not be
        // written (the file store has said so): back to the plain login.
        refreshMode();
        if (!firstStart)
            warn(tr("Users exist already. Log in as one of them."), ui->leUser);
        return;
    }
    ui->leRepeatPassword->clear();
    // The form leaves first start before the signals, so the dialog is in the plain mode when
    // firstUserCreated and then loginUser or closeConfirmed arrive.
    setFirstStart(false);
    AuditLog::writeLine(QStringLiteral("User %1 created as the first user").arg(AuditLog::quoted(user.name)));
    emit firstUserCreated(user);
    succeed(user);
}

void Login::succeed(const UserInfo &user)
{
    failures = 0;
    lockoutMs = 0;
    lockedUntil = QDateTime();
    AuditLog::logIn(user.name);
    // The next operator finds the dialog empty.
    ui->lePassword->clear();
    // In close mode the dialog is not hidden here, and the name stays filled in.
    if (closeMode) {
        emit closeConfirmed();
        return;
    }
    emit loginUser(user);
    hide();
}

void Login::clear()
{
    // Only the fields are emptied; the failure count and any pause stay as they are.
    ui->leUser->clear();
    ui->lePassword->clear();
    ui->leRepeatPassword->clear();
}

QMessageBox *Login::warn(const QString &text, QWidget *focusAfter)
{
    // Answered like the custom boxes: shown without a loop of its own, so the
    // dialog stays responsive and a test finds it among the windows.
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("RelayStation"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (focusAfter) {
        QPointer<QWidget> target = focusAfter;
        connect(box, &QDialog::finished, this, [target] {
            if (target)
                target->setFocus();
        });
        // Focus moves to the field at once and again when the box finishes; the QPointer skips
        // that second step if the field has been deleted meanwhile.
        focusAfter->setFocus();
    }
    // open shows the box window-modal and returns at once.
    box->open();
    return box;
}
