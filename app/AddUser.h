#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class AddUser;
}
class QLabel;

// The add-user form of the main window's dialog area. "Add" is enabled only
// for matching, non-empty passwords and a name no user of "users.json" has
// (compared case-sensitively), a name without control characters of at
// most UserRules::maxNameLength and a password of the length UserRules asks.
class AddUser : public QWidget
{
    Q_OBJECT
public:
    explicit AddUser(QWidget *parent = nullptr);
    ~AddUser() override;

public slots:
    void clear();

signals:
    void addUser(const QString &name, const QString &password);
    void cancel();

private slots:
    void nameEdited(const QString &name);
    void updateState();
    void add();

private:
    std::unique_ptr<Ui::AddUser> ui;
    bool nameTaken = false;
    QLabel *nameRule;
    QLabel *passwordRule;
};
