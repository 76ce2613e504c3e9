#include "app/Users.h"

#include "core/Log.h"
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
const QString usersName = QStringLiteral("users");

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
    qRegisterMetaType<UserInfo>("UserInfo");
    ui->setupUi(this);
    usersModel->setHorizontalHeaderLabels({tr("Username"), tr("Actions")});
    ui->table->setModel(usersModel);
    QHeaderView *header = ui->table->horizontalHeader();
    header->setMinimumSectionSize(120);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->resizeSection(1, header->minimumSectionSize());
    ui->table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(ui->pbAdd, &QPushButton::clicked, this, &Users::addClicked);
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
    usersModel->removeRows(0, usersModel->rowCount());
    count = 0;
    const QVector<UserInfo> users = JsonManager::readUsers(JsonManager::PlainPasswords::Protect, this);
    for (const UserInfo &user : users)
        emit addUserToModel(user);
}

void Users::appendRow(const UserInfo &user)
{
    auto *nameItem = new QStandardItem(user.name);
    nameItem->setData(user.name, Qt::UserRole);
    nameItem->setData(user.password, passwordRole);
    nameItem->setEditable(false);
    auto *actionsItem = new QStandardItem;
    actionsItem->setEditable(false);
    usersModel->appendRow({nameItem, actionsItem});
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

void Users::addUser(const QString &name, const QString &password)
{
    emit addUserToModel(UserInfo{name, password});
    saveOrReload();
}

void Users::updateUser(const QString &name)
{
    if (!selectedUser.isValid())
        return;
    usersModel->setData(selectedUser, name, Qt::DisplayRole);
    usersModel->setData(selectedUser, name, Qt::UserRole);
    saveOrReload();
}

void Users::updatePassword(const QString &password)
{
    if (!selectedUser.isValid())
        return;
    usersModel->setData(selectedUser, password, passwordRole);
    saveOrReload();
}

void Users::askDelete(const QPersistentModelIndex &row)
{
    if (usersModel->rowCount() == 1) {
        auto *box = new WarningBox(this);
        box->setText(tr("It is forbidden to delete\nthe last user"));
        box->setMinimumSize(qMax(box->minimumWidth(), 200), qMax(box->minimumHeight(), 37));
        connect(box, &WarningBox::okPressed, box, &QWidget::close);
        box->show();
        return;
    }
    auto *box = new RemoveRelayer(tr("Are you sure you want to delete the user?"), tr("User delete"), this);
    connect(box, &RemoveRelayer::accepted, this, [this, row] {
        if (!row.isValid())
            return;
        usersModel->removeRow(row.row());
        --count;
        saveUsers();
        loadConfig();
    });
    box->show();
}

void Users::saveOrReload()
{
    if (!saveUsers())
        loadConfig();
}

bool Users::saveUsers()
{
    if (!JsonManager::jsonFileExists(usersName, this)) {
        Log::write(Log::Program, spdlog::level::debug, QStringLiteral("Users file not exist"));
        return false;
    }
    QVector<UserInfo> users;
    for (int row = 0; row < usersModel->rowCount(); ++row) {
        const QModelIndex index = usersModel->index(row, 0);
        users.append(UserInfo{index.data(Qt::DisplayRole).toString(), index.data(passwordRole).toString()});
    }
    if (!JsonManager::writeUsers(users, this))
        return false;
    Log::write(Log::Program, spdlog::level::debug, "{} users saved to file", users.size());
    return true;
}
