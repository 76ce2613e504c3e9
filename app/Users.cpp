/*
 * Shows the users file as a two-column table and sends every change to that file through
 * changeFile. loadConfig clears the model and emits addUserToModel once per user, and appendRow
 * turns each into a row with its own action buttons. Those buttons record their row in
 * selectedUser and hand the name or password to forms outside; the forms' results come back
 * through updateUser and updatePassword. Adding, renaming, changing a password and deleting each
 * give changeFile a lambda that edits the freshly read list, and each writes an audit line only
 * when the write succeeded.
 */
#include "app/Users.h"

#include "core/Log.h"
#include "storage/AuditLog.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonManager.h"
#include "ui/RemoveRelayer.h"
#include "ui/WarningBox.h"
#include "ui_Users.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>

namespace {
// Base name of the users file, in the form JsonManager takes it.
const QString usersName = QStringLiteral("users");

// Makes a flat button that shows only an icon, is fixed at 24 pixels wide, and has the tool tip as
// its only text.
QPushButton *rowButton(const QString &objectName, const QString &icon, const QString &toolTip,
                       QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(QIcon(icon));
    button->setToolTip(toolTip);
    button->setFlat(true);
    button->setFixedWidth(24);
    return button;
}
} // namespace

Users::Users(QWidget *parent)
    : QWidget(parent), ui(new Ui::Users), usersModel(new QStandardItemModel(0, 2, this))
{
    // Registers UserInfo so the addUserToModel signal can carry it through queued connections as
    // well as direct ones.
    qRegisterMetaType<UserInfo>("UserInfo");
    ui->setupUi(this);
    usersModel->setHorizontalHeaderLabels({tr("Username"), tr("Actions")});
    ui->table->setModel(usersModel);
    QHeaderView *header = ui->table->horizontalHeader();
    header->setMinimumSectionSize(120);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    // Column 1 is fixed at the minimum section size of 120 pixels, and column 0 stretches over the
    // rest.
    header->resizeSection(1, header->minimumSectionSize());
    ui->table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(ui->pbAdd, &QPushButton::clicked, this, &Users::addClicked);
    // Both ends are in this object's thread, so the connection is direct and each row exists as
    // soon as the signal returns.
    connect(this, &Users::addUserToModel, this, &Users::appendRow);
}

Users::~Users() = default;

void Users::loadConfig()
{
    // Without a provisioned initial password the login dialog's first-start
    // form creates the file; asking the file store here would only report
    // that it cannot.
    if (!JsonManager::usersFileNeedsFirstUser(this) || InstallationSecrets::hasInitialPassword())
        JsonManager::ensureJsonFile(usersName, this);
    // Removing every row also invalidates the persistent index in selectedUser, so rename and
    // change-password act on nothing until a row button is pressed again.
    usersModel->removeRows(0, usersModel->rowCount());
    // appendRow rebuilds count, adding one for each user emitted below.
    count = 0;
    const QVector<UserInfo> users = JsonManager::readUsers(JsonManager::PlainPasswords::Protect, this);
    for (const UserInfo &user : users)
        emit addUserToModel(user);
}

void Users::appendRow(const UserInfo &user)
{
    auto *nameItem = new QStandardItem(user.name);
    // Qt::UserRole holds the name as it was read; selectedName and askDelete take it from there.
    nameItem->setData(user.name, Qt::UserRole);
    // The password is stored with the row so it can be handed to the change-password form.
    nameItem->setData(user.password, passwordRole);
    nameItem->setEditable(false);
    auto *actionsItem = new QStandardItem;
    actionsItem->setEditable(false);
    usersModel->appendRow({nameItem, actionsItem});
    // A persistent index stays valid while later rows are appended, unlike a plain one; each
    // button lambda keeps its own copy.
    const QPersistentModelIndex row(nameItem->index());

    auto *actions = new QWidget;
    auto *layout = new QHBoxLayout(actions);
    layout->setContentsMargins(4, 0, 4, 0);
    QPushButton *key = rowButton(QStringLiteral("pbChangePassword"), QStringLiteral("://images/key.png"),
                                 tr("Change user password"), actions);
    QPushButton *rename = rowButton(QStringLiteral("pbRename"), QStringLiteral("://images/settings.png"),
                                    tr("Rename user"), actions);
    QPushButton *remove = rowButton(QStringLiteral("pbDelete"), QStringLiteral("://images/trash.png"),
                                    tr("Delete user"), actions);
    layout->addWidget(key);
    layout->addWidget(rename);
    layout->addWidget(remove);
    layout->addStretch();
    // The view takes ownership of the actions widget, which was created without a parent.
    ui->table->setIndexWidget(actionsItem->index(), actions);

    connect(key, &QPushButton::clicked, this, [this, row] {
        selectedUser = row;
        emit editPassword(row.data(passwordRole).toString());
    });
    connect(rename, &QPushButton::clicked, this, [this, row] {
        selectedUser = row;
        emit editName(row.data(Qt::DisplayRole).toString());
    });
    connect(remove, &QPushButton::clicked, this, [this, row] { askDelete(row); });
    ++count;
}

QString Users::selectedName() const
{
    return selectedUser.isValid() ? selectedUser.data(Qt::UserRole).toString() : QString();
}

void Users::addUser(const QString &name, const QString &password)
{
    const bool added = changeFile([&](QVector<UserInfo> &users) {
        // Names are compared exactly, so two names that differ only in case are both accepted.
        for (const UserInfo &user : qAsConst(users))
            if (user.name == name)
                return tr("The user already exists");
        users.append(UserInfo{name, password});
        return QString();
    });
    if (added)
        AuditLog::write(QStringLiteral("User %1 added").arg(AuditLog::quoted(name)));
}

void Users::updateUser(const QString &name)
{
    // If no row was chosen, or a reload has since removed that row, the file is left alone.
    if (!selectedUser.isValid())
        return;
    const QString old = selectedName();
    const bool renamed = changeFile([&](QVector<UserInfo> &users) {
        UserInfo *found = nullptr;
        for (UserInfo &user : users) {
            // Example: renaming "ann" to "ann" matches "ann" here first and is refused as an
            // existing user.
            if (user.name == name)
                return tr("The user already exists");
            if (user.name == old)
                found = &user;
        }
        if (!found)
            return tr("The user \"%1\" is no longer in the users file; nothing was changed.").arg(old);
        found->name = name;
        return QString();
    });
    if (!renamed)
        return;
    AuditLog::write(
        QStringLiteral("User %1 renamed to %2").arg(AuditLog::quoted(old), AuditLog::quoted(name)));
    // Emitted only after the file was written, so the window can rename the logged-in operator.
    emit userRenamed(old, name);
}

void Users::updatePassword(const QString &password)
{
    if (!selectedUser.isValid())
        return;
    const QString name = selectedName();
    const bool changed = changeFile([&](QVector<UserInfo> &users) {
        for (UserInfo &user : users) {
            if (user.name == name) {
                user.password = password;
                return QString();
            }
        }
        return tr("The user \"%1\" is no longer in the users file; nothing was changed.").arg(name);
    });
    if (changed)
        AuditLog::write(QStringLiteral("Password of user %1 changed").arg(AuditLog::quoted(name)));
}

void Users::warn(const QString &text)
{
    auto *box = new WarningBox(this);
    box->setText(text);
    // Raises the box's minimum to at least 200 by 37 pixels and keeps any larger minimum it
    // already had.
    box->setMinimumSize(qMax(box->minimumWidth(), 200), qMax(box->minimumHeight(), 37));
    connect(box, &WarningBox::okPressed, box, &QWidget::close);
    box->show();
}

void Users::askDelete(const QPersistentModelIndex &row)
{
    const QString name = row.data(Qt::UserRole).toString();
    // These checks use the name and row count the page shows now; deleteUser checks the file again
    // after the operator confirms.
    if (AuditLog::loggedIn() && name == AuditLog::currentOperator()) {
        warn(tr("You are logged in as this user\nand cannot delete it"));
        return;
    }
    if (usersModel->rowCount() == 1) {
        warn(tr("It is forbidden to delete\nthe last user"));
        return;
    }
    auto *box = new RemoveRelayer(tr("Are you sure you want to delete the user?"), tr("User delete"), this);
    // The name is captured rather than the row, because the rows may be rebuilt before the
    // operator answers.
    connect(box, &RemoveRelayer::accepted, this, [this, name] { deleteUser(name); });
    box->show();
}

void Users::deleteUser(const QString &name)
{
    const bool deleted = changeFile([&](QVector<UserInfo> &users) {
        for (int i = 0; i < users.size(); ++i) {
            if (users.at(i).name != name)
                continue;
            // Checked against the file as read now, which may hold a single user even when the
            // page showed more.
            if (users.size() == 1)
                return tr("It is forbidden to delete\nthe last user");
            users.removeAt(i);
            return QString();
        }
        return tr("The user \"%1\" is no longer in the users file; nothing was changed.").arg(name);
    });
    if (deleted)
        AuditLog::write(QStringLiteral("User %1 deleted").arg(AuditLog::quoted(name)));
}

bool Users::changeFile(const std::function<QString(QVector<UserInfo> &)> &change)
{
    // A change never recreates a missing file; loadConfig decides whether to create it.
    if (!JsonManager::jsonFileExists(usersName, this)) {
        Log::write(Log::Program, spdlog::level::debug, QStringLiteral("Users file not exist"));
        loadConfig();
        return false;
    }
    // What is on disk now, not what the page showed: a change made to the
    // file meanwhile stays. A file that cannot be read is not replaced.
    QVector<UserInfo> users = JsonManager::readUsers(JsonManager::PlainPasswords::Keep, this);
    if (users.isEmpty()) {
        loadConfig();
        return false;
    }
    const QString problem = change(users);
    // A refused change writes nothing, and the page is reloaded to show what the file actually
    // holds.
    if (!problem.isEmpty()) {
        warn(problem);
        loadConfig();
        return false;
    }
    const bool written = JsonManager::writeUsers(users, this);
    if (written)
        Log::write(Log::Program, spdlog::level::debug, "{} users saved to file", users.size());
    // The page is reloaded after a failed write too; the returned result tells the caller whether
    // to write an audit line.
    loadConfig();
    return written;
}
