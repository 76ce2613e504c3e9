#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class EditUser;
}
class QLabel;

// The edit-user form of the main window's dialog area, in one of two modes:
// rename (the widgets whose names end in "Name") or change password (those
// ending in "Pass"). The current password to check against is kept in the
// dynamic property "pass" of the current-password field.
class EditUser : public QWidget
{
    Q_OBJECT
public:
    enum class Mode
    {
        Rename,
        ChangePassword
    };

    explicit EditUser(QWidget *parent = nullptr);
    ~EditUser() override;

    Mode mode() const { return currentMode; }
    void setMode(Mode mode);
    void setName(const QString &name);
    void setCurrentPassword(const QString &password);

public slots:
    void clear();
    // Open in a mode: clear, switch, fill.
    void editName(const QString &name);
    void editPassword(const QString &pass);

signals:
    void cancel();
    void updatePassword(const QString &pass);
    void updateName(const QString &name);

private slots:
    void nameEdited(const QString &name);
    void currentPasswordFinished();
    void repeatChanged();
    void passwordEdited(const QString &text);
    void change();

private:
    QString storedPassword() const;

    std::unique_ptr<Ui::EditUser> ui;
    Mode currentMode = Mode::Rename;
    QLabel *nameRule;
    QLabel *passwordRule;
};
