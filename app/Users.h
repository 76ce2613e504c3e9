#pragma once

#include "storage/UserInfo.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <memory>

class QStandardItemModel;
namespace Ui {
class Users;
}

// The users page: one row per operator with buttons to change the password,
// rename and delete. Every change is written to "users.json" at once; a
// write that fails reloads the page from the file, dropping the change.
// Rename and change-password act on the row whose button was pressed last.
class Users : public QWidget
{
    Q_OBJECT
public:
    static constexpr int passwordRole = Qt::UserRole + 1;

    explicit Users(QWidget *parent = nullptr);
    ~Users() override;

    QStandardItemModel *model() const { return usersModel; }
    int userCount() const { return count; }

signals:
    void addClicked();
    void addUserToModel(const UserInfo &user);
    void editName(const QString &name);
    void editPassword(const QString &pass);

public slots:
    void loadConfig();
    void addUser(const QString &name, const QString &password);
    void updateUser(const QString &name);
    void updatePassword(const QString &password);

private slots:
    void appendRow(const UserInfo &user);

private:
    bool saveUsers();
    void saveOrReload();
    void askDelete(const QPersistentModelIndex &row);

    std::unique_ptr<Ui::Users> ui;
    QStandardItemModel *usersModel;
    int count = 0;
    QPersistentModelIndex selectedUser; // column 0 of the last renamed or re-keyed row
};
