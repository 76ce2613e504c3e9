/*
 * Qt Test cases for the AddUser form, each run against a users.json written inside a
 * GuiKit::Sandbox. They fill the form's line edits by typing or pasting through GuiKit helpers,
 * then check whether pbAdd is enabled, which warning labels show, and what addUser and cancel
 * emit. The data-driven cases pair a _data table with a test function that fetches one row per
 * run. The expectations pin down the rules: the name-taken check is case-sensitive, the password
 * length is bounded, and control characters in a name are refused.
 */
#include "app/AddUser.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "UserFiles.h"

// The add-user form: when "Add" is offered, which warnings show, and what
// it hands on.
class tst_AddUser : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so no form window from one case is still open when the next
    // starts.
    void cleanup() { GuiKit::closeAllWindows(); }
    void enablesAddOnlyForAValidUser_data();
    void enablesAddOnlyForAValidUser();
    void addAndCancel();
    void tabInPasswordGoesToRepeat();
    void clearResetsTheForm();
    void refusesWhatTheRulesForbid_data();
    void refusesWhatTheRulesForbid();
    void nameCheckOnlyReads();
};

// The name is checked at every keystroke: that reads users.json and never
// writes it, not even to protect the plain password of an older file.

void tst_AddUser::nameCheckOnlyReads()
{
    // The sandbox is created before the path is built, so the file written below is the one the
    // form reads during this case.
    GuiKit::Sandbox sandbox;
    const QString path = JsonManager::dataDirectory() + QStringLiteral("/users.json");
    // The stored password is in plain text, and the comparison at the end needs these exact bytes
    // to be unchanged.
    const QByteArray plain = R"({"users": [{"user": "alice", "password": "a-pass"}]})";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(plain) == plain.size());
    file.close();
    AddUser form;
    form.show();
    GuiKit::type(&form, "leUsername", "alice");
    // The form reads the file when the name is typed, because the taken-name warning depends on
    // its contents.
    QVERIFY(GuiKit::find<QLabel>(&form, "lblUsernameExist")->isVisible());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A byte-for-byte match shows the keystroke checks never rewrote the file, not even to
    // re-encode the plain password.
    QCOMPARE(file.readAll(), plain);
}

void tst_AddUser::enablesAddOnlyForAValidUser_data()
{
    // Three inputs and three expected outcomes per row; only "alice" exists in the file.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("addEnabled");
    QTest::addColumn<bool>("existsShown");
    QTest::addColumn<bool>("repeatWarningShown");

    QTest::newRow("new user") << "dave"
                              << "password1"
                              << "password1" << true << false << false;
    QTest::newRow("existing name") << "alice"
                                   << "password1"
                                   << "password1" << false << true << false;
    // The taken-name check is case-sensitive, so "Alice" is accepted while "alice" exists.
    QTest::newRow("name in another case") << "Alice"
                                          << "password1"
                                          << "password1" << true << false << false;
    // A repeat that differs in a single letter's case counts as a mismatch.
    QTest::newRow("repeat differs") << "dave"
                                    << "password1"
                                    << "passworD1" << false << false << true;
    QTest::newRow("repeat missing") << "dave"
                                    << "password1"
                                    << "" << false << false << true;
    // With no password, a missing or different repeat does not show the repeat warning; it only
    // shows once a password has been typed.
    QTest::newRow("no password") << "dave"
                                 << ""
                                 << "" << false << false << false;
    QTest::newRow("only the repeat") << "dave"
                                     << ""
                                     << "password1" << false << false << false;
    // The table expects Add to be enabled with an empty name as long as both passwords match.
    QTest::newRow("empty name") << ""
                                << "password1"
                                << "password1" << true << false << false;
    // Both warnings can show at once, and either one is enough to keep Add disabled.
    QTest::newRow("existing name, bad repeat") << "alice"
                                               << "password1"
                                               << "x" << false << true << true;
}

void tst_AddUser::enablesAddOnlyForAValidUser()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(bool, addEnabled);
    QFETCH(bool, existsShown);
    QFETCH(bool, repeatWarningShown);

    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write({{"alice", "a-pass"}}));
    AddUser form;
    form.show();
    // Before any input, Add is disabled and both warnings are hidden.
    QVERIFY(!GuiKit::find<QWidget>(&form, "pbAdd")->isEnabled());
    QVERIFY(GuiKit::find<QLabel>(&form, "lblUsernameExist")->isHidden());
    QVERIFY(GuiKit::find<QLabel>(&form, "lblRequiredRepeatPassword")->isHidden());

    // Typed in an unusual order on purpose: the verdict follows every field.
    GuiKit::type(&form, "leRepeatPassword", repeat);
    // An empty name is reached by typing "x" and then clearing it, so the name field has still
    // gone through an edit and ends empty.
    GuiKit::type(&form, "leUsername", name.isEmpty() ? "x" : name);
    if (name.isEmpty())
        GuiKit::type(&form, "leUsername", QString());
    GuiKit::type(&form, "lePassword", password);

    // All three outcomes are checked only after the last field, so the verdict must be recomputed
    // from all fields on every edit, not only from the field just changed.
    QCOMPARE(GuiKit::find<QWidget>(&form, "pbAdd")->isEnabled(), addEnabled);
    QCOMPARE(GuiKit::find<QLabel>(&form, "lblUsernameExist")->isVisible(), existsShown);
    QCOMPARE(GuiKit::find<QLabel>(&form, "lblRequiredRepeatPassword")->isVisible(), repeatWarningShown);
}

void tst_AddUser::addAndCancel()
{
    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write({{"alice", "a-pass"}}));
    AddUser form;
    form.show();
    // The spies are attached before any input, so every emission during the case is counted.
    QSignalSpy added(&form, &AddUser::addUser);
    QSignalSpy cancelled(&form, &AddUser::cancel);

    GuiKit::type(&form, "leUsername", "dave");
    GuiKit::type(&form, "lePassword", "d password");
    GuiKit::type(&form, "leRepeatPassword", "d password");
    QVERIFY(GuiKit::click(&form, "pbAdd"));
    QCOMPARE(added.count(), 1);
    // addUser carries exactly the name and the password, in that order; the repeat is not passed
    // on.
    QCOMPARE(added.at(0), (QVariantList{"dave", "d password"}));

    QVERIFY(GuiKit::click(&form, "pbCancel"));
    QCOMPARE(cancelled.count(), 1);
    // Cancel emits only cancel; the addUser count stays at the single earlier emission.
    QCOMPARE(added.count(), 1);
    // Both password fields mask their input.
    QCOMPARE(GuiKit::find<QLineEdit>(&form, "lePassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(GuiKit::find<QLineEdit>(&form, "leRepeatPassword")->echoMode(), QLineEdit::Password);
}

void tst_AddUser::tabInPasswordGoesToRepeat()
{
    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write({{"alice", "a-pass"}}));
    AddUser form;
    form.show();
    // Keyboard focus only moves in an active window, so the test waits for activation before
    // setting focus.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *password = GuiKit::find<QLineEdit>(&form, "lePassword");
    password->setFocus();
    QTRY_VERIFY(password->hasFocus());
    // Tab from the password field must land on the repeat field, so no other widget sits between
    // them in the tab order.
    QTest::keyClick(password, Qt::Key_Tab);
    QTRY_VERIFY(GuiKit::find<QLineEdit>(&form, "leRepeatPassword")->hasFocus());
}

void tst_AddUser::clearResetsTheForm()
{
    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write({{"alice", "a-pass"}}));
    AddUser form;
    form.show();
    GuiKit::type(&form, "leUsername", "alice");
    GuiKit::type(&form, "lePassword", "pw");
    QVERIFY(GuiKit::find<QLabel>(&form, "lblUsernameExist")->isVisible());
    // The password "pw" with an empty repeat shows the repeat warning, so clear() is tested with
    // both warnings showing.
    QVERIFY(GuiKit::find<QLabel>(&form, "lblRequiredRepeatPassword")->isVisible());

    // clear() must empty all three edits, hide both warnings and disable Add in one call.
    form.clear();
    for (const char *edit : {"leUsername", "lePassword", "leRepeatPassword"})
        QVERIFY2(GuiKit::find<QLineEdit>(&form, edit)->text().isEmpty(), edit);
    QVERIFY(GuiKit::find<QLabel>(&form, "lblUsernameExist")->isHidden());
    QVERIFY(GuiKit::find<QLabel>(&form, "lblRequiredRepeatPassword")->isHidden());
    QVERIFY(!GuiKit::find<QWidget>(&form, "pbAdd")->isEnabled());

    // A name that existed before the clear is judged afresh.
    GuiKit::type(&form, "lePassword", "password");
    // With the name field empty after the clear, matching passwords enable Add, so the earlier
    // taken-name verdict for "alice" was not kept.
    GuiKit::type(&form, "leRepeatPassword", "password");
    QVERIFY(GuiKit::find<QWidget>(&form, "pbAdd")->isEnabled());
}

void tst_AddUser::refusesWhatTheRulesForbid_data()
{
    // Each row names the rule label expected to show and its exact text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("message");

    const QString good = QStringLiteral("password");
    // Seven characters is one below the eight-character minimum.
    QTest::newRow("seven characters") << "dave"
                                      << "passwor"
                                      << "lblPasswordRule"
                                      << "The password must have at least 8 characters";
    QTest::newRow("line feed in the name") << "da\nve" << good << "lblNameRule"
                                           << "The name must not contain control characters";
    QTest::newRow("escape in the name") << "da\x1bve" << good << "lblNameRule"
                                        << "The name must not contain control characters";
    // 10,000 characters is far past the 64-character limit for names.
    QTest::newRow("10,000-character name") << QString(10000, 'n') << good << "lblNameRule"
                                           << "The name can have at most 64 characters";
    // 10,000 characters is far past the 128-character limit for passwords.
    QTest::newRow("10,000-character password") << "dave" << QString(10000, 'p') << "lblPasswordRule"
                                               << "The password can have at most 128 characters";
}

void tst_AddUser::refusesWhatTheRulesForbid()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, label);
    QFETCH(QString, message);

    GuiKit::Sandbox sandbox;
    QVERIFY(UserFiles::write({{"alice", "a-pass"}}));
    AddUser form;
    form.show();
    QSignalSpy added(&form, &AddUser::addUser);
    // Text is pasted rather than typed, so control characters and very long strings reach the
    // field in one edit; each paste must report success.
    QVERIFY(GuiKit::paste(&form, "leUsername", name));
    QVERIFY(GuiKit::paste(&form, "lePassword", password));
    // The repeat matches the password, so the rule label is the only thing keeping Add disabled.
    QVERIFY(GuiKit::paste(&form, "leRepeatPassword", password));

    auto *shown = GuiKit::find<QLabel>(&form, label);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->text(), message);
    // click returns false here because pbAdd is disabled, and no addUser is emitted.
    QVERIFY(!GuiKit::click(&form, "pbAdd"));
    QCOMPARE(added.count(), 0);
    // The stored users are still just "alice", so a refused entry never reaches the file.
    QCOMPARE(UserFiles::names(UserFiles::read()), QStringList{"alice"});

    // Put right, the form offers "Add" again.
    GuiKit::type(&form, "leUsername", "dave");
    GuiKit::type(&form, "lePassword", "password");
    GuiKit::type(&form, "leRepeatPassword", "password");
    // Once every field is valid again, the same label object is hidden and Add is enabled again.
    QVERIFY(shown->isHidden());
    QVERIFY(GuiKit::find<QWidget>(&form, "pbAdd")->isEnabled());
}

QTEST_MAIN(tst_AddUser)
#include "tst_AddUser.moc"
