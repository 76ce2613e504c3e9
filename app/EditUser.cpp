/*
 * Serves two forms in one widget: renaming a user or changing a password. editName and
 * editPassword clear the fields, switch the mode through setMode, and fill in the name or the
 * stored password; setMode hides every hint and disables Change. Operator edits then decide
 * whether Change is enabled, and change emits updateName or updatePassword by mode without
 * checking again.
 */
#include "app/EditUser.h"

#include "app/UserRuleTexts.h"
#include "storage/JsonManager.h"
#include "storage/UserInfo.h"
#include "ui_EditUser.h"

#include <algorithm>

namespace {
// Holds the password to check against on the current-password field itself, apart from its text,
// so the field stays empty for the operator to type.
const char *passProperty = "pass";
}

EditUser::EditUser(QWidget *parent) : QWidget(parent), ui(new Ui::EditUser)
{
    ui->setupUi(this);
    nameRule =
        UserRuleTexts::addRuleLabel(ui->verticalLayout, ui->lblUsernameExist, QStringLiteral("lblNameRule"));
    passwordRule =
        UserRuleTexts::addRuleLabel(ui->verticalLayout, ui->leNewPass, QStringLiteral("lblPasswordRule"));
    // Edits by the operator only: filling the form must not judge it.
    connect(ui->leUserName, &QLineEdit::textEdited, this, &EditUser::nameEdited);
    connect(ui->leCurrPass, &QLineEdit::editingFinished, this, &EditUser::currentPasswordFinished);
    connect(ui->leRepeatPass, &QLineEdit::textChanged, this, &EditUser::repeatChanged);
    for (QLineEdit *edit : {ui->leCurrPass, ui->leNewPass, ui->leRepeatPass})
        connect(edit, &QLineEdit::textEdited, this, &EditUser::passwordEdited);
    connect(ui->pbChange, &QPushButton::clicked, this, &EditUser::change);
    connect(ui->pbCancel, &QPushButton::clicked, this, &EditUser::cancel);
    setMode(Mode::Rename);
}

EditUser::~EditUser() = default;

void EditUser::clear()
{
    for (QLineEdit *edit : {ui->leUserName, ui->leCurrPass, ui->leNewPass, ui->leRepeatPass})
        edit->clear();
}

void EditUser::setMode(Mode mode)
{
    currentMode = mode;
    const bool rename = mode == Mode::Rename;
    // findChildren is recursive, so widgets in nested containers are toggled too.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QString name = widget->objectName();
        if (name.endsWith(QLatin1String("Name")))
            widget->setVisible(rename);
        else if (name.endsWith(QLatin1String("Pass")))
            widget->setVisible(!rename);
    }
    ui->pbChange->show();
    ui->pbChange->setEnabled(false);
    ui->pbCancel->show();
    // lblIncorrectPass and lblRequiredRepeatPass end in "Pass" and were just shown by the loop in
    // password mode; they stay hidden until a check shows them.
    ui->lblIncorrectPass->hide();
    ui->lblRequiredRepeatPass->hide();
    ui->lblUsernameExist->hide();
    nameRule->hide();
    passwordRule->hide();
}

void EditUser::setName(const QString &name)
{
    ui->leUserName->setText(name);
}

void EditUser::setCurrentPassword(const QString &password)
{
    ui->leCurrPass->setProperty(passProperty, password);
}

QString EditUser::storedPassword() const
{
    return ui->leCurrPass->property(passProperty).toString();
}

void EditUser::editName(const QString &name)
{
    // clear runs before setMode: emptying a filled repeat field fires repeatChanged, which in a
    // form left in password mode shows the repeat hint, and setMode hides it again.
    clear();
    setMode(Mode::Rename);
    setName(name);
}

void EditUser::editPassword(const QString &pass)
{
    clear();
    setMode(Mode::ChangePassword);
    setCurrentPassword(pass);
}

void EditUser::nameEdited(const QString &name)
{
    const QVector<UserInfo> users = JsonManager::readUsers(JsonManager::PlainPasswords::Keep, this);
    const bool taken =
        std::any_of(users.begin(), users.end(), [&](const UserInfo &user) { return user.name == name; });
    ui->lblUsernameExist->setVisible(taken);
    const auto problem = UserRules::nameProblem(name);
    UserRuleTexts::show(nameRule, UserRuleTexts::nameText(problem));
    ui->pbChange->setEnabled(!taken && !name.isEmpty() && problem == UserRules::NameProblem::None);
}

void EditUser::currentPasswordFinished()
{
    // Runs on Enter or focus loss, not on each keystroke, so the hint does not flash while typing.
    if (currentMode == Mode::ChangePassword)
        ui->lblIncorrectPass->setVisible(ui->leCurrPass->text() != storedPassword());
}

void EditUser::repeatChanged()
{
    if (currentMode != Mode::ChangePassword)
        return;
    const QString fresh = ui->leNewPass->text();
    // A new "abc" with a repeat "ab" shows the hint; an empty new password shows it even with an
    // empty repeat.
    ui->lblRequiredRepeatPass->setVisible(fresh != ui->leRepeatPass->text() || fresh.isEmpty());
}

void EditUser::passwordEdited(const QString &text)
{
    const QString fresh = ui->leNewPass->text();
    // Only a new password must be long enough; the current one works as it is.
    const auto problem = UserRules::passwordProblem(fresh);
    UserRuleTexts::show(passwordRule, fresh.isEmpty() ? QString() : UserRuleTexts::passwordText(problem));
    // text is the field just edited, so emptying any of the three disables Change at once.
    if (text.isEmpty()) {
        ui->pbChange->setEnabled(false);
        return;
    }
    // With the current password matching, a new "secret" and a repeat "secret" enable Change only
    // if UserRules reports no problem for it.
    ui->pbChange->setEnabled(ui->leCurrPass->text() == storedPassword() &&
                             fresh == ui->leRepeatPass->text() && !fresh.isEmpty() &&
                             problem == UserRules::PasswordProblem::None);
}

void EditUser::change()
{
    if (currentMode == Mode::Rename)
        emit updateName(ui->leUserName->text());
    else
        emit updatePassword(ui->leNewPass->text());
}
