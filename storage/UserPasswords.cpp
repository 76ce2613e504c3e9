/*
 * Converts user passwords between plain strings and {"format","data"} objects made by
 * DataProtection, one at a time or across a "users" array. protect() and unprotect() each handle
 * one password and wipe the UTF-8 bytes they held. protectAll() and unprotectAll() convert a copy
 * of the array and insert it back only after every entry succeeded. Any failure therefore returns
 * false with the object unchanged.
 */
#include "storage/UserPasswords.h"

#include "core/Log.h"
#include "storage/platform/DataProtection.h"

#include <QByteArray>
#include <QJsonArray>

bool UserPasswords::protect(const QString &plain, QJsonObject *protectedPassword)
{
    DataProtection &protection = DataProtection::instance();
    QByteArray bytes = plain.toUtf8();
    QByteArray blob;
    int code = 0;
    // The platform code is kept so that the log line can name its reason.
    const bool ok = protection.protect(bytes, &blob, &code);
    DataProtection::wipe(bytes);
    if (!ok) {
        Log::write(Log::Program, spdlog::level::err, "User password encryption failed: {}",
                   protection.errorText(code));
        return false;
    }
    *protectedPassword = QJsonObject{{QStringLiteral("format"), protection.format()},
                                     {QStringLiteral("data"), QString::fromLatin1(blob.toBase64())}};
    return true;
}

bool UserPasswords::unprotect(const QJsonObject &protectedPassword, QString *plain)
{
    DataProtection &protection = DataProtection::instance();
    const QJsonValue data = protectedPassword.value(QLatin1String("data"));
    if (!data.isString())
        return false;
    const QString text = data.toString();
    const QByteArray blob = QByteArray::fromBase64(text.toLatin1());
    // Only canonical Base64: anything else was not written by this program.
    if (blob.isEmpty() || QString::fromLatin1(blob.toBase64()) != text)
        return false;
    // A blob in another format is refused before any decryption is tried, and nothing is logged
    // for it.
    if (protectedPassword.value(QLatin1String("format")).toString() != protection.format())
        return false;
    QByteArray bytes;
    int code = 0;
    if (!protection.unprotect(blob, &bytes, &code)) {
        Log::write(Log::Program, spdlog::level::err, "User password decryption failed: {}",
                   protection.errorText(code));
        return false;
    }
    *plain = QString::fromUtf8(bytes);
    DataProtection::wipe(bytes);
    return true;
}

bool UserPasswords::unprotectAll(QJsonObject &users, bool *plainFound)
{
    const QJsonValue list = users.value(QLatin1String("users"));
    if (!list.isArray())
        return false;
    QJsonArray array = list.toArray();
    bool plainSeen = false;
    // A string password is already plain; it is kept as it is and noted. Any other kind, a missing
    // one included, fails the whole array.
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            return false;
        QJsonObject user = array.at(i).toObject();
        const QJsonValue password = user.value(QLatin1String("password"));
        if (password.isString()) {
            plainSeen = true;
        } else if (password.isObject()) {
            QString plain;
            if (!unprotect(password.toObject(), &plain))
                return false;
            user.insert(QStringLiteral("password"), plain);
            array.replace(i, user);
        } else {
            return false;
        }
    }
    // Reached only when every entry converted, so a failure leaves `users` as it was.
    users.insert(QStringLiteral("users"), array);
    if (plainFound)
        *plainFound = plainSeen;
    return true;
}

bool UserPasswords::protectAll(QJsonObject &users)
{
    const QJsonValue list = users.value(QLatin1String("users"));
    if (!list.isArray())
        return false;
    QJsonArray array = list.toArray();
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            return false;
        QJsonObject user = array.at(i).toObject();
        const QJsonValue password = user.value(QLatin1String("password"));
        QJsonObject protectedPassword;
        // Every entry must hold a plain string: an object password or a missing one fails the
        // whole call.
        if (!password.isString() || !protect(password.toString(), &protectedPassword))
            return false;
        user.insert(QStringLiteral("password"), protectedPassword);
        array.replace(i, user);
    }
    users.insert(QStringLiteral("users"), array);
    return true;
}
