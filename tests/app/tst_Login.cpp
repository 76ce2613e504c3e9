/*
 * Tests for the Login dialog, run against a users file in a private data directory. Each case
 * writes or damages users.json through UserFiles and StorageSandbox, drives the fields and buttons
 * through GuiKit, and watches the loginUser and firstUserCreated signals. Message boxes are read
 * and dismissed by UserFiles::answerMessageBox. Clock lets the lockout case move time without
 * waiting. cleanup resets the clock, removes the installer password variable and closes any
 * windows left open.
 */
#include "app/Login.h"
#include "core/Clock.h"
#include "storage/InstallationSecrets.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include "UserFiles.h"

// The login dialog against a real users file in a private data directory:
// who gets in, what the operator is told, the first start without any user,
// and the pause after repeated wrong passwords.
class tst_Login : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<UserInfo>("UserInfo"); }
    void cleanup();
    void checksNameAndPassword_data();
    void checksNameAndPassword();
    void emptyFieldsAreReported_data();
    void emptyFieldsAreReported();
    void unreadableUsersFileLetsNobodyIn();
    void firstStartCreatesTheFirstUser_data();
    void firstStartCreatesTheFirstUser();
    void firstStartRefusesABadPassword_data();
    void firstStartRefusesABadPassword();
    void provisionedPasswordSkipsFirstStart();
    void wrongPasswordsPauseTheLogin();
    void closingDeletesTheDialog();
    void russianTexts();
};

namespace {
// Names and passwords differ in case and contain a blank, so that the rows below can check exact
// matching.
const QVector<UserInfo> twoUsers = {{"alice", "s3cret"}, {"Bob", "pa ss"}};

// The three ways to submit: the button, Return in the user field and Enter in the password field.
enum Press
{
    Button,
    EnterInUser,
    EnterInPassword
};

// Replaces the text of both fields and then submits in the chosen way. Return and the keypad Enter
// key are both sent, so both keys must submit.
void attempt(Login *login, const QString &name, const QString &password, Press press = Button)
{
    GuiKit::type(login, "leUser", name);
    GuiKit::type(login, "lePassword", password);
    switch (press) {
    case Button:
        GuiKit::click(login, "pbLogin");
        break;
    case EnterInUser:
        QTest::keyClick(GuiKit::find<QLineEdit>(login, "leUser"), Qt::Key_Return);
        break;
    case EnterInPassword:
        QTest::keyClick(GuiKit::find<QLineEdit>(login, "lePassword"), Qt::Key_Enter);
        break;
    }
}
} // namespace

// Clears everything a case may leave behind: the fixed time, the provisioned password and open
// dialogs.
void tst_Login::cleanup()
{
    Clock::reset();
    qunsetenv(InstallationSecrets::initialPasswordVariable);
    GuiKit::closeAllWindows();
}

void tst_Login::checksNameAndPassword_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("button") << "alice"
                            << "s3cret" << int(Button) << true;
    QTest::newRow("Enter in the user field") << "Bob"
                                             << "pa ss" << int(EnterInUser) << true;
    QTest::newRow("Enter in the password field") << "alice"
                                                 << "s3cret" << int(EnterInPassword) << true;
    QTest::newRow("name in another case") << "Alice"
                                          << "s3cret" << int(Button) << false;
    QTest::newRow("password in another case") << "alice"
                                              << "S3cret" << int(Button) << false;
    QTest::newRow("password of the other user") << "alice"
                                                << "pa ss" << int(Button) << false;
    QTest::newRow("unknown user") << "carol"
                                  << "s3cret" << int(EnterInPassword) << false;
    // A trailing blank is not trimmed at login, so "alice " is refused.
    QTest::newRow("name with a blank") << "alice "
                                       << "s3cret" << int(Button) << false;
}

void tst_Login::checksNameAndPassword()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, press);
    QFETCH(bool, accepted);

    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write(twoUsers));
    // QPointer, so that after a success the test can check the dialog still exists.
    QPointer<Login> login = new Login;
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    QVERIFY(!login->isFirstStart());
    // Focus starts in the user field.
    QCOMPARE(QApplication::focusWidget(), GuiKit::find<QWidget>(login, "leUser"));
    QSignalSpy loggedIn(login.data(), &Login::loginUser);

    attempt(login, name, password, Press(press));

    if (accepted) {
        QCOMPARE(loggedIn.count(), 1);
        const auto user = loggedIn.at(0).at(0).value<UserInfo>();
        QCOMPARE(user.name, name);
        QCOMPARE(user.password, password);
        QVERIFY(!login->isVisible());
        QVERIFY(login); // hidden for the next time, not deleted
        QVERIFY(GuiKit::visibleTopLevels<QMessageBox>().isEmpty());
    } else {
        // A refusal does not say whether the name or the password was wrong.
        QCOMPARE(UserFiles::answerMessageBox(), QString("Incorrect login or password"));
        QCOMPARE(loggedIn.count(), 0);
        QVERIFY(login->isVisible());
        QCOMPARE(GuiKit::find<QLineEdit>(login, "leUser")->text(), name);
        QCOMPARE(GuiKit::find<QLineEdit>(login, "lePassword")->text(), password);
    }
    // The dialog was only hidden, so the test deletes it itself.
    delete login;
}

void tst_Login::emptyFieldsAreReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // The name is checked before the password, so with both fields empty the name is reported.
    QTest::newRow("no name") << ""
                             << "s3cret"
                             << "Insert user's name"
                             << "leUser";
    QTest::newRow("nothing") << ""
                             << ""
                             << "Insert user's name"
                             << "leUser";
    QTest::newRow("no password") << "alice"
                                 << ""
                                 << "Insert user's password"
                                 << "lePassword";
}

void tst_Login::emptyFieldsAreReported()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write(twoUsers));
    Login login;
    login.show();
    QSignalSpy loggedIn(&login, &Login::loginUser);
    GuiKit::find<QLineEdit>(&login, "lePassword")->setText(password);
    GuiKit::find<QLineEdit>(&login, "leUser")->setText(name);
    GuiKit::click(&login, "pbLogin");

    QMessageBox *box = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("RelayStation"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(UserFiles::answerMessageBox(), message);
    // QTRY because focus moves back to the dialog only after the message box has been answered and
    // closed.
    QTRY_COMPARE(QApplication::focusWidget(), GuiKit::find<QWidget>(&login, focus));
    QCOMPARE(loggedIn.count(), 0);
}

void tst_Login::unreadableUsersFileLetsNobodyIn()
{
    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write(twoUsers));
    // Another machine's key: the protected passwords cannot be turned back.
    QByteArray bytes = StorageSandbox::read(sandbox.dataFile("users.json"));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    QJsonArray users = object.value("users").toArray();
    QJsonObject first = users.at(0).toObject();
    QJsonObject password = first.value("password").toObject();
    // Only the first user's encrypted password is overwritten with 48 bytes that no key can
    // decrypt.
    password.insert("data", QString(QByteArray(48, 'x').toBase64()));
    first.insert("password", password);
    users.replace(0, first);
    bytes = QJsonDocument(QJsonObject{{"users", users}}).toJson();
    QVERIFY(StorageSandbox::write(sandbox.dataFile("users.json"), bytes));

    Login login;
    login.show();
    QVERIFY(!login.isFirstStart()); // a damaged file is never taken for a missing one
    QSignalSpy loggedIn(&login, &Login::loginUser);
    attempt(&login, "Bob", "pa ss");

    QCOMPARE(UserFiles::answerMessageBox(), QString("Incorrect login or password"));
    QCOMPARE(loggedIn.count(), 0);
    // Bob's entry is untouched and is still refused, so one unreadable password makes the whole
    // file unusable; the operator is told through the notifier.
    QVERIFY2(sandbox.notifier.messages.join('\n').contains("Unable to decrypt user passwords"),
             qPrintable(sandbox.notifier.messages.join('\n')));
    // The damaged file is left as it was and is not replaced with a fresh one.
    QCOMPARE(StorageSandbox::read(sandbox.dataFile("users.json")), bytes);
}

void tst_Login::firstStartCreatesTheFirstUser_data()
{
    QTest::addColumn<QByteArray>("usersFile"); // "-": no file at all

    // "-" stands for no file at all. Zero bytes, blank text and an empty users array all count as
    // a first start too.
    QTest::newRow("no users file") << QByteArray("-");
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("blank") << QByteArray(" \n");
    QTest::newRow("no users listed") << QByteArray("{\"users\": []}");
}

void tst_Login::firstStartCreatesTheFirstUser()
{
    QFETCH(QByteArray, usersFile);

    GuiKit::Sandbox sandbox;
    if (usersFile != "-")
        QVERIFY(StorageSandbox::write(sandbox.dataFile("users.json"), usersFile));
    QPointer<Login> login = new Login;
    login->show();
    QVERIFY(login->isFirstStart());
    auto *repeat = GuiKit::find<QLineEdit>(login, "leRepeatPassword");
    QVERIFY(repeat->isVisible());
    QVERIFY(GuiKit::find<QLabel>(login, "lblFirstStart")->isVisible());
    QCOMPARE(repeat->echoMode(), QLineEdit::Password);
    QCOMPARE(GuiKit::find<QLineEdit>(login, "lePassword")->echoMode(), QLineEdit::Password);
    QSignalSpy loggedIn(login.data(), &Login::loginUser);
    QSignalSpy created(login.data(), &Login::firstUserCreated);

    // Blanks around the name are trimmed on a first start, so the user becomes "operator".
    GuiKit::type(login, "leUser", " operator ");
    GuiKit::type(login, "lePassword", "Kx7-first");
    GuiKit::type(repeat, "Kx7-first");
    // Return in the repeat field submits the first-start form.
    QTest::keyClick(repeat, Qt::Key_Return);

    QCOMPARE(loggedIn.count(), 1);
    // Both the login and the creation are signalled once, for the trimmed name.
    QCOMPARE(loggedIn.at(0).at(0).value<UserInfo>(), (UserInfo{"operator", "Kx7-first"}));
    QCOMPARE(created.count(), 1);
    QVERIFY(!login->isVisible());
    const QByteArray stored = StorageSandbox::read(sandbox.dataFile("users.json"));
    // The password must not appear as plain text in the stored file.
    QVERIFY2(!stored.contains("Kx7-first"), stored.constData());
    QCOMPARE(UserFiles::read(), (QVector<UserInfo>{{"operator", "Kx7-first"}}));

    // The next showing is the plain login, and the new user gets in.
    login->show();
    // The file now has a user, so the next showing hides the repeat field and accepts that user.
    QVERIFY(!login->isFirstStart());
    QVERIFY(!repeat->isVisible());
    attempt(login, "operator", "Kx7-first");
    QCOMPARE(loggedIn.count(), 2);
    delete login;
}

// A refused first user: a message, the field to correct, no users.json.
void tst_Login::firstStartRefusesABadPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::newRow("repeat differs") << "one-first"
                                    << "two-first"
                                    << "The passwords do not match."
                                    << "leRepeatPassword";
    // The minimum length is 8, so a 7-character password is refused. Focus is not checked for this
    // row.
    QTest::newRow("seven characters") << "seven77"
                                      << "seven77"
                                      << "The password must have at least 8 characters"
                                      << "";
}

void tst_Login::firstStartRefusesABadPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    GuiKit::Sandbox sandbox;
    Login login;
    login.show();
    QVERIFY(login.isFirstStart());
    QSignalSpy loggedIn(&login, &Login::loginUser);

    GuiKit::type(&login, "leUser", "operator");
    GuiKit::type(&login, "lePassword", password);
    GuiKit::type(&login, "leRepeatPassword", repeat);
    GuiKit::click(&login, "pbLogin");

    QCOMPARE(UserFiles::answerMessageBox(), message);
    // An empty name in the data means the focus is not checked.
    if (!focused.isEmpty())
        QTRY_COMPARE(QApplication::focusWidget(), GuiKit::find<QWidget>(&login, focused));
    QCOMPARE(loggedIn.count(), 0);
    // A refused first user writes no file, so the next try is still a first start.
    QVERIFY(!QFileInfo::exists(sandbox.dataFile("users.json")));
    QVERIFY(login.isFirstStart());
}

void tst_Login::provisionedPasswordSkipsFirstStart()
{
    GuiKit::Sandbox sandbox;
    // With this variable set, the constructor creates "admin" with the given password, so the
    // dialog never enters first start.
    qputenv(InstallationSecrets::initialPasswordVariable, "from-the-installer");
    Login login;
    login.show();

    QVERIFY(!login.isFirstStart());
    QCOMPARE(UserFiles::read(), (QVector<UserInfo>{{"admin", "from-the-installer"}}));
    QSignalSpy loggedIn(&login, &Login::loginUser);
    attempt(&login, "admin", "from-the-installer");
    QCOMPARE(loggedIn.count(), 1);
}

void tst_Login::wrongPasswordsPauseTheLogin()
{
    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write(twoUsers));
    QDateTime now = QDateTime::currentDateTimeUtc();
    Clock::setCurrentUtc(now);
    Login login;
    login.show();
    QSignalSpy loggedIn(&login, &Login::loginUser);
    LogCapture log;

    // freeAttempts - 1 wrong passwords bring no pause. The expected log below says the first pause
    // follows 5 failed attempts, counting these refusals and the first press in the next loop.
    for (int i = 1; i < Login::freeAttempts; ++i) {
        attempt(&login, "alice", "guess");
        QCOMPARE(UserFiles::answerMessageBox(), QString("Incorrect login or password"));
    }
    QCOMPARE(login.lockoutRemainingMs(), 0);

    // Each further wrong password doubles the pause, up to thirty seconds.
    // The clock is set right before each press, so the typing takes no time.
    const auto pressAt = [&login](const QString &password, const QDateTime &time) {
        GuiKit::type(&login, "leUser", "alice");
        GuiKit::type(&login, "lePassword", password);
        Clock::setCurrentUtc(time);
        QTest::keyClick(GuiKit::find<QLineEdit>(&login, "lePassword"), Qt::Key_Return);
    };
    // The pause doubles from 1 s and stops at 30 s: 16 would double to 32 and is held at 30. The
    // seven presses bring the count from 5 to 11 failed attempts.
    for (int seconds : {1, 2, 4, 8, 16, 30, 30}) {
        pressAt("guess", now);
        QCOMPARE(
            UserFiles::answerMessageBox(),
            QString("Incorrect login or password\nToo many failed attempts. Logging in is paused for %1 s.")
                .arg(seconds));

        // The right password is not even checked during the pause.
        pressAt("s3cret", now);
        // A press during the pause is refused with the remaining time, and the pause is not
        // lengthened, because the count reaches only 11 after seven rounds.
        QCOMPARE(UserFiles::answerMessageBox(),
                 QString("Too many failed attempts. Try again in %1 s.").arg(seconds));
        QCOMPARE(loggedIn.count(), 0);
        // 200 ms before the pause ends it is still running.
        Clock::setCurrentUtc(now.addMSecs(seconds * 1000 - 200));
        QVERIFY(login.lockoutRemainingMs() > 0);

        // The next round starts one second after the pause ended.
        now = now.addMSecs(seconds * 1000 + 1000);
        Clock::setCurrentUtc(now);
        QCOMPARE(login.lockoutRemainingMs(), 0);
    }

    attempt(&login, "alice", "s3cret");
    QCOMPARE(loggedIn.count(), 1);

    // The audit trail has every refusal and each pause with its length, in
    // both logs, and never a password.
    QCOMPARE(log.countExact("Login refused for the name \"alice\"", "logger", spdlog::level::info), 11);
    // One line for each of the seven right-password presses made during a pause.
    QCOMPARE(log.countExact("Login refused for the name \"alice\": logging in is paused", "qtlog"), 7);
    QCOMPARE(log.countExact("Logging in is paused for 1 s after 5 failed attempts in a row", "qtlog"), 1);
    // 4 free refusals + 7 paused ones = 11, when the pause has reached its 30 s cap.
    QCOMPARE(log.countExact("Logging in is paused for 30 s after 11 failed attempts in a row", "logger"), 1);
    QCOMPARE(log.countExact("Operator \"alice\" logged in", "logger", spdlog::level::info), 1);
    QVERIFY2(!log.contains("guess") && !log.contains("s3cret"), qPrintable(log.dump()));

    // A success starts the count again.
    login.show();
    // After the success, the same number of wrong passwords again brings no pause.
    for (int i = 1; i < Login::freeAttempts; ++i) {
        attempt(&login, "alice", "guess");
        QCOMPARE(UserFiles::answerMessageBox(), QString("Incorrect login or password"));
    }
    QCOMPARE(login.lockoutRemainingMs(), 0);
}

void tst_Login::closingDeletesTheDialog()
{
    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write(twoUsers));
    QPointer<Login> login = new Login;
    login->show();
    QSignalSpy destroyed(login.data(), &QObject::destroyed);
    // QTRY because the deletion arrives later, through the event loop and not inside close.
    QVERIFY(login->close());
    // QPointer becomes null once the dialog is destroyed, which shows close deleted it.
    QTRY_COMPARE(destroyed.count(), 1);
    QVERIFY(login.isNull());
}

void tst_Login::russianTexts()
{
    GuiKit::Sandbox sandbox;
    QTranslator russian;
    // The catalogue is loaded from the application's resources, the same path that
    // InterfaceLanguage::cataloguePath gives for Russian.
    QVERIFY(russian.load(":/i18n/Relayer_ru_RU.qm"));
    QVERIFY(QCoreApplication::installTranslator(&russian));
    {
        Login login;
        login.show();
        QVERIFY(login.isFirstStart());
        // The fresh sandbox has no users file, so the button shows its first-start text.
        QCOMPARE(GuiKit::find<QPushButton>(&login, "pbLogin")->text(), QString::fromUtf8("Создать и войти"));
        QCOMPARE(GuiKit::find<QLabel>(&login, "lblName")->text(), QString::fromUtf8("Пользователь"));
        GuiKit::click(&login, "pbLogin");
        QCOMPARE(UserFiles::answerMessageBox(), QString::fromUtf8("Введите имя пользователя"));
    }
    QCoreApplication::removeTranslator(&russian);
}

QTEST_MAIN(tst_Login)
#include "tst_Login.moc"
