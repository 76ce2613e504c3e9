/*
 * Qt Test cases for the EditUser form, which works either as a rename form (editName) or as a
 * change-password form (editPassword). init builds a fresh sandbox, a users.json holding "alice"
 * and "Bob", and a shown form before every test function, and cleanup tears them down after it.
 * Each case switches the form into a mode, fills fields through GuiKit helpers, and checks which
 * widgets and warnings are visible, whether pbChange is enabled, and what updateName,
 * updatePassword and cancel emit. The password mode compares the typed current password with the
 * one passed to editPassword.
 */
#include "app/EditUser.h"
#include "storage/UserRules.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "UserFiles.h"

// The edit-user form in its two modes: what is shown, when "Change" is
// offered, and what it hands on.
class tst_EditUser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void modesShowTheirOwnWidgets_data();
    void modesShowTheirOwnWidgets();
    void renameRules_data();
    void renameRules();
    void passwordRules_data();
    void passwordRules();
    void wrongCurrentPasswordIsReportedOnLeaving();
    void cancelEmits();

private:
    // Held by pointer so that init and cleanup can create and destroy these around each test
    // function.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<EditUser> form;
};

void tst_EditUser::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    // "Bob" is capitalised so that case differences can be tested against a name that is not the
    // one being edited.
    QVERIFY(UserFiles::write({{"alice", "a-pass"}, {"Bob", "b-pass"}}));
    form = std::make_unique<EditUser>();
    form->show();
}

void tst_EditUser::cleanup()
{
    // The form is destroyed first and the sandbox last, the reverse of the order in which init
    // created them.
    form.reset();
    GuiKit::closeAllWindows();
    sandbox.reset();
}

void tst_EditUser::modesShowTheirOwnWidgets_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("rename") << true;
    QTest::newRow("change password") << false;
}

void tst_EditUser::modesShowTheirOwnWidgets()
{
    QFETCH(bool, rename);

    // Leave the other mode in a dirty state first.
    form->editPassword("a-pass");
    GuiKit::type(form.get(), "leCurrPass", "wrong");
    GuiKit::type(form.get(), "leNewPass", "n");
    emit GuiKit::find<QLineEdit>(form.get(), "leCurrPass")->editingFinished();
    if (rename)
        form->editName("alice");
    else
        form->editPassword("b-pass");

    // Each mode must show exactly its own widgets; the other mode's widgets are all hidden.
    const QStringList nameWidgets = {"lblTitleName", "lblUserName", "leUserName"};
    const QStringList passWidgets = {"lblTitlePass", "lblCurrPass",   "leCurrPass",  "lblNewPass",
                                     "leNewPass",    "lblRepeatPass", "leRepeatPass"};
    for (const QString &name : nameWidgets)
        QVERIFY2(GuiKit::find<QWidget>(form.get(), name)->isVisible() == rename, qPrintable(name));
    for (const QString &name : passWidgets)
        QVERIFY2(GuiKit::find<QWidget>(form.get(), name)->isVisible() != rename, qPrintable(name));
    // Warnings left over from the previous mode are all hidden after the switch.
    for (const char *label : {"lblIncorrectPass", "lblRequiredRepeatPass", "lblUsernameExist"})
        QVERIFY2(GuiKit::find<QWidget>(form.get(), label)->isHidden(), label);
    auto *change = GuiKit::find<QWidget>(form.get(), "pbChange");
    QVERIFY(change->isVisible() && !change->isEnabled());
    QVERIFY(GuiKit::find<QWidget>(form.get(), "pbCancel")->isVisible());
    for (const char *edit : {"leCurrPass", "leNewPass", "leRepeatPass"})
        QVERIFY2(GuiKit::find<QLineEdit>(form.get(), edit)->text().isEmpty(), edit);
    // Rename mode prefills the name field with the name given to editName; password mode leaves it
    // empty.
    QCOMPARE(GuiKit::find<QLineEdit>(form.get(), "leUserName")->text(),
             rename ? QString("alice") : QString());
    QCOMPARE(form->mode(), rename ? EditUser::Mode::Rename : EditUser::Mode::ChangePassword);
}

void tst_EditUser::renameRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("changeEnabled");
    QTest::addColumn<bool>("existsShown");

    QTest::newRow("free name") << "carol" << true << false;
    // Keeping one's own name counts as taken: Change stays disabled and the taken-name warning
    // shows.
    QTest::newRow("own name") << "alice" << false << true;
    QTest::newRow("other user's name") << "Bob" << false << true;
    // The check is case-sensitive, so changing only the case of the own name is allowed.
    QTest::newRow("own name in another case") << "Alice" << true << false;
    // Unlike the add form, an empty name disables Change here.
    QTest::newRow("emptied") << "" << false << false;
    // A tab is a control character, so it is refused by the name rule label rather than by the
    // taken-name warning.
    QTest::newRow("tab in the name") << "car\tol" << false << false;
    QTest::newRow("10,000 characters") << QString(10000, 'c') << false << false;
}

void tst_EditUser::renameRules()
{
    QFETCH(QString, typed);
    QFETCH(bool, changeEnabled);
    QFETCH(bool, existsShown);

    form->editName("alice");
    QSignalSpy updateName(form.get(), &EditUser::updateName);
    QSignalSpy updatePassword(form.get(), &EditUser::updatePassword);
    QVERIFY(GuiKit::paste(form.get(), "leUserName", typed));

    QCOMPARE(GuiKit::find<QWidget>(form.get(), "pbChange")->isEnabled(), changeEnabled);
    QCOMPARE(GuiKit::find<QWidget>(form.get(), "lblUsernameExist")->isVisible(), existsShown);
    // A name the rules forbid says why.
    const bool ruled = UserRules::nameProblem(typed) != UserRules::NameProblem::None;
    QCOMPARE(GuiKit::find<QLabel>(form.get(), "lblNameRule")->isVisible(), ruled);
    // click returns true only when pbChange is enabled; the signal counts below must match.
    QCOMPARE(GuiKit::click(form.get(), "pbChange"), changeEnabled);
    QCOMPARE(updateName.count(), changeEnabled ? 1 : 0);
    if (changeEnabled)
        QCOMPARE(updateName.at(0).at(0).toString(), typed);
    QCOMPARE(updatePassword.count(), 0);
}

void tst_EditUser::passwordRules_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("changeEnabled");
    QTest::addColumn<bool>("repeatWarningShown");

    QTest::newRow("all right") << "b-password"
                               << "new-pass"
                               << "new-pass" << true << false;
    // The current password is compared case-sensitively with the one given to editPassword.
    QTest::newRow("wrong current") << "B-password"
                                   << "new-pass"
                                   << "new-pass" << false << false;
    QTest::newRow("repeat differs") << "b-password"
                                    << "new-pass"
                                    << "neW-pass" << false << true;
    // Reusing the current password as the new one is allowed.
    QTest::newRow("same as before") << "b-password"
                                    << "b-password"
                                    << "b-password" << true << false;
    // Seven characters is one below the minimum, so Change stays disabled without the repeat
    // warning.
    QTest::newRow("new one too short") << "b-password"
                                       << "seven77"
                                       << "seven77" << false << false;
}

void tst_EditUser::passwordRules()
{
    QFETCH(QString, current);
    QFETCH(QString, fresh);
    QFETCH(QString, repeat);
    QFETCH(bool, changeEnabled);
    QFETCH(bool, repeatWarningShown);

    form->editPassword("b-password");
    QSignalSpy updatePassword(form.get(), &EditUser::updatePassword);
    QSignalSpy updateName(form.get(), &EditUser::updateName);
    GuiKit::type(form.get(), "leCurrPass", current);
    GuiKit::type(form.get(), "leNewPass", fresh);
    GuiKit::type(form.get(), "leRepeatPass", repeat);

    QCOMPARE(GuiKit::find<QWidget>(form.get(), "pbChange")->isEnabled(), changeEnabled);
    QCOMPARE(GuiKit::find<QWidget>(form.get(), "lblRequiredRepeatPass")->isVisible(), repeatWarningShown);
    // Only the new password must be long enough, and the form says so.
    auto *rule = GuiKit::find<QLabel>(form.get(), "lblPasswordRule");
    // The length rule label follows only the new password, whatever the current one is.
    QCOMPARE(rule->isVisible(), fresh.size() < 8);
    if (rule->isVisible())
        QCOMPARE(rule->text(), QString("The password must have at least 8 characters"));
    QCOMPARE(GuiKit::click(form.get(), "pbChange"), changeEnabled);
    QCOMPARE(updatePassword.count(), changeEnabled ? 1 : 0);
    if (changeEnabled)
        QCOMPARE(updatePassword.at(0).at(0).toString(), fresh);
    QCOMPARE(updateName.count(), 0);

    // Emptying any of the three fields takes the offer back.
    if (changeEnabled) {
        // With the new password emptied, Change is disabled and the repeat warning hides even
        // though the repeat still holds text.
        GuiKit::type(form.get(), "leNewPass", QString());
        QVERIFY(!GuiKit::find<QWidget>(form.get(), "pbChange")->isEnabled());
        QVERIFY(GuiKit::find<QWidget>(form.get(), "lblRequiredRepeatPass")->isVisible() == false);
        GuiKit::type(form.get(), "leRepeatPass", QString());
        // Once the repeat is emptied as well, the repeat warning is expected to show.
        QVERIFY(GuiKit::find<QWidget>(form.get(), "lblRequiredRepeatPass")->isVisible());
    }
}

void tst_EditUser::wrongCurrentPasswordIsReportedOnLeaving()
{
    form->editPassword("b-pass");
    auto *current = GuiKit::find<QLineEdit>(form.get(), "leCurrPass");
    auto *incorrect = GuiKit::find<QWidget>(form.get(), "lblIncorrectPass");
    QCOMPARE(current->echoMode(), QLineEdit::Password);

    // This helper overload types directly into the given line edit rather than looking it up by
    // name.
    GuiKit::type(current, "b-pas");
    // The wrong-password warning is not shown on keystrokes, only when editingFinished fires.
    QVERIFY(incorrect->isHidden()); // not while typing
    emit current->editingFinished();
    QVERIFY(incorrect->isVisible());
    GuiKit::type(form.get(), "leNewPass", "new-pass");
    GuiKit::type(form.get(), "leRepeatPass", "new-pass");
    // A wrong current password keeps Change disabled even when the new password and its repeat
    // match and are long enough.
    QVERIFY(!GuiKit::find<QWidget>(form.get(), "pbChange")->isEnabled());

    // Correcting the current password and leaving the field again hides the warning and enables
    // Change.
    GuiKit::type(current, "b-pass");
    emit current->editingFinished();
    QVERIFY(incorrect->isHidden());
    QVERIFY(GuiKit::find<QWidget>(form.get(), "pbChange")->isEnabled());
}

void tst_EditUser::cancelEmits()
{
    form->editName("alice");
    QSignalSpy cancelled(form.get(), &EditUser::cancel);
    // Cancel emits the cancel signal exactly once per click.
    QVERIFY(GuiKit::click(form.get(), "pbCancel"));
    QCOMPARE(cancelled.count(), 1);
}

QTEST_MAIN(tst_EditUser)
#include "tst_EditUser.moc"
