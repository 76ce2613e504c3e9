#pragma once

#include "storage/UserInfo.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class QMessageBox;
namespace Ui {
class Login;
}

// The login dialog. Checks a name and password against "users.json" and
// emits loginUser on a match; it is hidden, not deleted, so it serves the
// next time the main window is to be shown. Closing it deletes it (the main
// window quits on its destruction).
//
// When nobody can log in yet (no users file, or one that lists no user) and
// no initial password is provisioned for the installation, the dialog first
// asks for the first user's name and password (twice), creates the users
// file with them and logs that user in.
//
// After five wrong passwords in a row every further attempt is refused for a
// delay that doubles from one second up to thirty; the count lives in memory
// only. The delay is measured with Clock, which tests move. Every login,
// refused login and pause goes to the audit trail with the name tried.
class Login : public QWidget
{
    Q_OBJECT
public:
    static constexpr int freeAttempts = 5;
    static constexpr int firstLockoutMs = 1000;
    static constexpr int maxLockoutMs = 30000;

    explicit Login(QWidget *parent = nullptr);
    ~Login() override;

    bool isFirstStart() const { return firstStart; }
    // Milliseconds left before the next attempt is checked; 0 when free.
    qint64 lockoutRemainingMs() const;
    // Asked before the dialog closes (which quits the program); false keeps
    // it open, and the guard takes over (asks the operator, maybe quits).
    void setCloseGuard(std::function<bool()> guard) { closeGuard = std::move(guard); }
    // Closing the program would stop `running` relayers: only an operator
    // may. The dialog says so and its button logs in and closes
    // (closeConfirmed) instead of opening the window; Cancel goes back.
    void askToClose(int running);
    bool isAskingToClose() const { return closeMode; }

signals:
    void loginUser(const UserInfo &user);
    // The users file was created by this dialog's first-start form; the
    // users page reloads on it.
    void firstUserCreated(const UserInfo &user);
    // An operator logged in to close the program (askToClose); the audit
    // trail already names them.
    void closeConfirmed();

public slots:
    // Chooses between the login and the first-start form from the users file.
    void refreshMode();
    // Empties the fields for the next operator (after a log out).
    void clear();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void login();

private:
    void logIn();
    void createFirstUser();
    void succeed(const UserInfo &user);
    void wrongPassword();
    void setFirstStart(bool on);
    void setCloseMode(bool on);
    void fitHeight();
    QMessageBox *warn(const QString &text, QWidget *focusAfter = nullptr);

    std::unique_ptr<Ui::Login> ui;
    std::function<bool()> closeGuard;
    bool firstStart = false;
    bool closeMode = false;
    int failures = 0; // wrong passwords in a row
    QDateTime lockedUntil;
    qint64 lockoutMs = 0;
};
