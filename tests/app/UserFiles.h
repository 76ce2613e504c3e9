#pragma once

// Users files for the login and user-management tests, written and read
// through the file store like the program does.

#include "storage/JsonManager.h"
#include "storage/UserInfo.h"
#include "storage/platform/DataProtection.h"

#include <QMessageBox>
#include <QPushButton>

#include "support/GuiKit.h"

namespace UserFiles {

inline bool write(const QVector<UserInfo> &users)
{
    QJsonObject content;
    content.insert(QStringLiteral("users"), UserInfo::toUsersArray(users));
    return JsonManager::writeJsonFile(QStringLiteral("users"), content);
}

inline QVector<UserInfo> read()
{
    return UserInfo::fromUsersArray(JsonManager::readJsonArray(QStringLiteral("users")));
}

inline QStringList names(const QVector<UserInfo> &users)
{
    QStringList result;
    for (const UserInfo &user : users)
        result << user.name;
    return result;
}

// Waits for the one visible message box, presses its OK and returns its
// text; empty when none appeared.
inline QString answerMessageBox()
{
    QMessageBox *box = GuiKit::waitForTopLevel<QMessageBox>();
    if (!box)
        return QString();
    const QString text = box->text();
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    if (ok)
        ok->click();
    else
        box->close();
    GuiKit::waitUntilNoTopLevel<QMessageBox>();
    return text;
}

// Protection that can be told to refuse, wrapped around the sandbox's real one.
class SwitchableProtection : public DataProtection
{
public:
    explicit SwitchableProtection(DataProtection *real) : real(real) { DataProtection::install(this); }
    ~SwitchableProtection() override { DataProtection::install(real); }

    QString format() const override { return real->format(); }
    bool protect(const QByteArray &plain, QByteArray *blob, int *errorCode) override
    {
        if (failProtect) {
            *errorCode = 5;
            return false;
        }
        return real->protect(plain, blob, errorCode);
    }
    bool unprotect(const QByteArray &blob, QByteArray *plain, int *errorCode) override
    {
        return real->unprotect(blob, plain, errorCode);
    }
    QString errorText(int errorCode) const override { return real->errorText(errorCode); }

    bool failProtect = false;

private:
    DataProtection *real;
};

} // namespace UserFiles
