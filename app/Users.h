#pragma once

#include "storage/UserInfo.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <functional>
#include <memory>

class QStandardItemModel;
namespace Ui {
class Users;
}

// The users page: one row per operator with buttons to change the password,
// rename and delete. Every change is made to "users.json" as it is on disk
// at that moment (another program may have changed it meanwhile), written at
// once and written to the audit trail; then the page shows the file again.
// A change that no longer fits the file (its user is gone, the new name is
// taken) or cannot be written is dropped with a message. Rename and
// change-password act on the row whose button was pressed last. The
// logged-in operator cannot delete themself, nor anybody the last user.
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
    // A user was renamed in the file (the operator may have renamed themself).
    void userRenamed(const QString &oldName, const QString &newName);

public slots:
    void loadConfig();
    void addUser(const QString &name, const QString &password);
    void updateUser(const QString &name);
    void updatePassword(const QString &password);

private slots:
    void appendRow(const UserInfo &user);

private:
    // Applies `change` to the users read from the file now and writes them;
    // `change` returns a problem for the operator, or nothing to go ahead.
    // The page is loaded from the file afterwards either way.
    bool changeFile(const std::function<QString(QVector<UserInfo> &)> &change);
    void askDelete(const QPersistentModelIndex &row);
    void deleteUser(const QString &name);
    void warn(const QString &text);
    QString selectedName() const;

    std::unique_ptr<Ui::Users> ui;
    QStandardItemModel *usersModel;
    int count = 0;
    QPersistentModelIndex selectedUser; // column 0 of the last renamed or re-keyed row
};
