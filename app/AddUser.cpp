/*
 * Judges the add-user fields while the operator types, and emits addUser with the typed name and
 * password once every check passes. Name edits reread the users file into the cached flag
 * nameTaken. Every edit then ends in updateState, which recomputes the rule labels, the repeat
 * hint and the Add button. The constructor ends with clear, so the form starts empty with Add
 * disabled.
 */
#include "app/AddUser.h"

#include "app/UserRuleTexts.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonManager.h"
#include "storage/UserInfo.h"
#include "ui/TabOutCatcher.h"
#include "ui_AddUser.h"

#include <algorithm>

AddUser::AddUser(QWidget *parent) : QWidget(parent), ui(new Ui::AddUser)
{
    ui->setupUi(this);
    nameRule =
        UserRuleTexts::addRuleLabel(ui->verticalLayout, ui->lblUsernameExist, QStringLiteral("lblNameRule"));
    passwordRule =
        UserRuleTexts::addRuleLabel(ui->verticalLayout, ui->lePassword, QStringLiteral("lblPasswordRule"));
    // If the users file still waits for its first user and no initial password is provisioned,
    // nothing is created here; the login dialog's first-start form handles that case.
    if (!JsonManager::usersFileNeedsFirstUser(this) || InstallationSecrets::hasInitialPassword())
        JsonManager::ensureJsonFile(QStringLiteral("users"), this);

    auto *tabCatcher = new TabOutCatcher(this);
    ui->lePassword->installEventFilter(tabCatcher);
    // Tab out of the password field goes straight to the repeat field.
    connect(tabCatcher, &TabOutCatcher::catchedKeyTab, ui->leRepeatPassword,
            [this] { ui->leRepeatPassword->setFocus(Qt::TabFocusReason); });

    connect(ui->leUsername, &QLineEdit::textChanged, this, &AddUser::nameEdited);
    connect(ui->lePassword, &QLineEdit::textChanged, this, &AddUser::updateState);
    connect(ui->leRepeatPassword, &QLineEdit::textChanged, this, &AddUser::updateState);
    connect(ui->pbAdd, &QPushButton::clicked, this, &AddUser::add);
    connect(ui->pbCancel, &QPushButton::clicked, this, &AddUser::cancel);
    clear();
}

AddUser::~AddUser() = default;

void AddUser::clear()
{
    ui->leUsername->clear();
    ui->lePassword->clear();
    ui->leRepeatPassword->clear();
    nameTaken = false;
    ui->lblUsernameExist->hide();
    ui->lblRequiredRepeatPassword->hide();
    nameRule->hide();
    passwordRule->hide();
    ui->pbAdd->setEnabled(false);
}

void AddUser::nameEdited(const QString &name)
{
    const QVector<UserInfo> users = JsonManager::readUsers(JsonManager::PlainPasswords::Keep, this);
    // The flag reflects the file as read at the last name edit; password edits reuse it without
    // rereading.
    nameTaken =
        std::any_of(users.begin(), users.end(), [&](const UserInfo &user) { return user.name == name; });
    ui->lblUsernameExist->setVisible(nameTaken);
    updateState();
}

void AddUser::updateState()
{
    const QString password = ui->lePassword->text();
    const bool valid = !password.isEmpty() && password == ui->leRepeatPassword->text();
    const auto nameProblem = UserRules::nameProblem(ui->leUsername->text());
    const auto passwordProblem = UserRules::passwordProblem(password);
    UserRuleTexts::show(nameRule, UserRuleTexts::nameText(nameProblem));
    UserRuleTexts::show(passwordRule,
                        password.isEmpty() ? QString() : UserRuleTexts::passwordText(passwordProblem));
    ui->pbAdd->setEnabled(valid && !nameTaken && nameProblem == UserRules::NameProblem::None &&
                          passwordProblem == UserRules::PasswordProblem::None);
    // Shown only when the repeat does not match a typed password: "abc" with an empty repeat shows
    // it, and an empty password hides it.
    ui->lblRequiredRepeatPassword->setVisible(!valid && !password.isEmpty());
}

void AddUser::add()
{
    // Checked again so that a call while the button is disabled emits nothing.
    if (ui->pbAdd->isEnabled())
        emit addUser(ui->leUsername->text(), ui->lePassword->text());
}
