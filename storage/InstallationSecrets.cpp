/*
 * Finds, creates, caches and forgets the installation's 16-byte session key and the initial admin
 * password. lookUpKey tries the sources in order: the in-process cache, the environment variable,
 * then the protected settings value, and makes a new random key only when asked to. Keys read from
 * the settings or newly made are cached; the environment key is parsed again on every call. The
 * password comes from a value held in process memory, then the environment, then the settings, and
 * initialPasswordUsed drops the memory and settings copies. Both helpers keep function-local
 * statics, so this state lasts for the whole process.
 */
#include "storage/InstallationSecrets.h"

#include "storage/AppSettings.h"
#include "storage/platform/DataProtection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cctype>
#include <sodium.h>

namespace {
// Process memory, GUI thread.
QByteArray &cachedKey()
{
    // Empty means no key is known yet; lookUpKey takes a non-empty value as the answer and skips
    // every other source.
    static QByteArray key;
    return key;
}
QString &providedPassword()
{
    static QString password;
    return password;
}

// Lets each helper report through an optional error pointer; a null one just drops the text.
void fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Returns an empty array unless the trimmed text is exactly 32 hex digits: a 32-digit value with a
// trailing newline gives 16 bytes, while 31 digits or one 'g' gives nothing. Each digit is checked
// first because QByteArray::fromHex skips invalid characters instead of failing.
QByteArray keyFromHex(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.size() != 2 * InstallationSecrets::sessionKeySize)
        return QByteArray();
    for (char c : trimmed)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    return QByteArray::fromHex(trimmed);
}

// Parses the settings text as a JSON object and requires its "format" to equal the current
// DataProtection format and its base64 "data" to decode to something, then unprotects it. Any
// failure returns empty with a reason; a result of the wrong size goes through
// DataProtection::wipe before it is dropped.
QByteArray storedKey(const QString &stored, QString *error)
{
    DataProtection &protection = DataProtection::instance();
    const QJsonObject object = QJsonDocument::fromJson(stored.toUtf8()).object();
    const QByteArray blob = QByteArray::fromBase64(object.value(QLatin1String("data")).toString().toLatin1());
    if (object.value(QLatin1String("format")).toString() != protection.format() || blob.isEmpty()) {
        fail(error, QStringLiteral("the stored session key is not in the form %1").arg(protection.format()));
        return QByteArray();
    }
    QByteArray key;
    int code = 0;
    if (!protection.unprotect(blob, &key, &code)) {
        fail(error, QStringLiteral("the stored session key cannot be unprotected: %1")
                        .arg(protection.errorText(code)));
        return QByteArray();
    }
    if (key.size() != InstallationSecrets::sessionKeySize) {
        DataProtection::wipe(key);
        fail(error, QStringLiteral("the stored session key has a wrong size"));
        return QByteArray();
    }
    return key;
}

// Fills 16 bytes from libsodium's random generator, protects them, and stores the
// {"format","data"} object as compact JSON under the settings key.
QByteArray newKey(QString *error)
{
    QByteArray key(InstallationSecrets::sessionKeySize, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    DataProtection &protection = DataProtection::instance();
    QByteArray blob;
    int code = 0;
    if (!protection.protect(key, &blob, &code)) {
        DataProtection::wipe(key);
        fail(error,
             QStringLiteral("a new session key cannot be protected: %1").arg(protection.errorText(code)));
        return QByteArray();
    }
    const QJsonObject object{{QStringLiteral("format"), protection.format()},
                             {QStringLiteral("data"), QString::fromLatin1(blob.toBase64())}};
    QSettings &settings = AppSettings::store();
    settings.setValue(QLatin1String(InstallationSecrets::sessionKeySetting),
                      QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    settings.sync();
    // A key that is not kept would make everything written with it unreadable later.
    if (settings.status() != QSettings::NoError) {
        DataProtection::wipe(key);
        fail(error, QStringLiteral("a new session key cannot be stored in the settings"));
        return QByteArray();
    }
    return key;
}
} // namespace

namespace {
enum class Missing
{
    Create,
    Fail,
};

QByteArray lookUpKey(QString *error, Missing missing)
{
    if (!cachedKey().isEmpty())
        return cachedKey();
    // An environment key takes precedence over the settings and is not cached; an invalid one
    // returns empty with the reason and does not fall through to the settings value.
    const QByteArray variable = qgetenv(InstallationSecrets::sessionKeyVariable);
    if (!variable.isEmpty()) {
        const QByteArray key = keyFromHex(variable);
        if (key.isEmpty())
            fail(error, QStringLiteral("%1 must hold 32 hexadecimal digits")
                            .arg(QLatin1String(InstallationSecrets::sessionKeyVariable)));
        return key;
    }
    // sodium_init has to succeed before newKey calls randombytes_buf; a negative result means the
    // library cannot be used.
    if (sodium_init() < 0) {
        fail(error, QStringLiteral("libsodium failed to start"));
        return QByteArray();
    }
    const QString stored =
        AppSettings::store().value(QLatin1String(InstallationSecrets::sessionKeySetting)).toString();
    // When reading with no stored key, the lookup stops here with the text that says how to supply
    // one, before anything is written to the settings.
    if (stored.isEmpty() && missing == Missing::Fail) {
        fail(error, InstallationSecrets::missingKeyText());
        return QByteArray();
    }
    // The result is cached even when empty, which leaves the cache unset, so a failed lookup is
    // tried again on the next call.
    const QByteArray key = stored.isEmpty() ? newKey(error) : storedKey(stored, error);
    cachedKey() = key;
    return key;
}
} // namespace

QByteArray InstallationSecrets::sessionKey(QString *error)
{
    return lookUpKey(error, Missing::Create);
}

QByteArray InstallationSecrets::existingSessionKey(QString *error)
{
    return lookUpKey(error, Missing::Fail);
}

QString InstallationSecrets::missingKeyText()
{
    return QStringLiteral("this user has no session key; set %1 to the 32 hexadecimal digits of the key "
                          "the file was written with, or write the DC-09 key in plain text as the "
                          "\"session\" value")
        .arg(QLatin1String(sessionKeyVariable));
}

void InstallationSecrets::setSessionKey(const QByteArray &key)
{
    // The previous key goes through DataProtection::wipe before the new one takes its place.
    DataProtection::wipe(cachedKey());
    cachedKey() = key;
}

void InstallationSecrets::forgetSessionKey()
{
    DataProtection::wipe(cachedKey());
}

// The order of precedence is the value given in this process, then the environment variable, then
// the settings; an empty string at one level falls through to the next.
QString InstallationSecrets::initialPassword()
{
    if (!providedPassword().isEmpty())
        return providedPassword();
    const QString variable = qEnvironmentVariable(initialPasswordVariable);
    if (!variable.isEmpty())
        return variable;
    return AppSettings::store().value(QLatin1String(initialPasswordSetting)).toString();
}

void InstallationSecrets::provideInitialPassword(const QString &password)
{
    providedPassword() = password;
}

void InstallationSecrets::initialPasswordUsed()
{
    // The characters are overwritten with zeros before clear; the settings copy is removed and
    // synced only when it is present.
    providedPassword().fill(QChar(0));
    providedPassword().clear();
    QSettings &settings = AppSettings::store();
    if (settings.contains(QLatin1String(initialPasswordSetting))) {
        settings.remove(QLatin1String(initialPasswordSetting));
        settings.sync();
    }
}
