#pragma once

#include <QByteArray>
#include <QString>

// Secrets that belong to an installation, not to the program: the 16-byte key
// of the "session" values of config.json and the initial password of the
// user "admin". GUI thread only.
//
// Session key, first source that has one:
//   1. a key set with setSessionKey (kept in memory only);
//   2. the environment variable RELAYER_SESSION_KEY, 32 hexadecimal digits;
//   3. the settings value "security/sessionKey", the key in the per-user
//      protected form ({"format", "data"} as compact JSON);
//   4. none of these: a new random key, stored protected under 3. Only
//      writing makes one (sessionKey); reading (existingSessionKey) never
//      does, since a new key cannot decrypt anything already written.
// A stored key that cannot be unprotected is an error, never replaced: the
// values written with it would be lost.
//
// Initial password: one given with provideInitialPassword (the operator chose
// it at first start), else RELAYER_ADMIN_PASSWORD, else the settings value
// "security/initialAdminPassword". The settings value is removed once the
// users file has been created with it.
class InstallationSecrets
{
public:
    static constexpr int sessionKeySize = 16;
    static constexpr const char *sessionKeySetting = "security/sessionKey";
    static constexpr const char *sessionKeyVariable = "RELAYER_SESSION_KEY";
    static constexpr const char *initialPasswordSetting = "security/initialAdminPassword";
    static constexpr const char *initialPasswordVariable = "RELAYER_ADMIN_PASSWORD";

    // The key, or empty with the reason in `error`. Makes and stores a new key
    // when there is none: for protecting values.
    static QByteArray sessionKey(QString *error = nullptr);
    // The key from sources 1 to 3, or empty with the reason in `error`; creates
    // nothing, neither a settings value nor a master key file: for reading.
    static QByteArray existingSessionKey(QString *error = nullptr);
    // The reason existingSessionKey gives when this user has no key at all:
    // it says how to provide one.
    static QString missingKeyText();
    static void setSessionKey(const QByteArray &key);
    // Forgets the key held in memory; the next use reads it again.
    static void forgetSessionKey();

    static QString initialPassword();
    static bool hasInitialPassword() { return !initialPassword().isEmpty(); }
    static void provideInitialPassword(const QString &password);
    // The users file now holds the password: drop the copies kept for it.
    static void initialPasswordUsed();
};
