/*
 * Encrypts and decrypts the "session" strings of a configuration object. convertSessionObject()
 * and convertSessions() call each other to walk objects and arrays. They apply a conversion only
 * to members named "session" that hold strings and copy every other value unchanged. protect()
 * pads the UTF-8 text and encrypts it with AES-128-CBC under InstallationSecrets::sessionKey();
 * unprotect() reverses this with existingSessionKey() and checks the padding. anyLost() compares a
 * plain object with its protected copy to find values that protection turned empty.
 */
#include "storage/SessionValues.h"

#include "core/Log.h"
#include "protocol/aes/CAES128.h"
#include "storage/InstallationSecrets.h"
#include "storage/platform/DataProtection.h"

#include <QByteArray>
#include <QJsonArray>

namespace {
const QLatin1String sessionKeyName("session");
// Values with this prefix count as protected: protect() leaves them alone, and only they are
// decoded by unprotect().
const QLatin1String encryptedPrefix("enc:");

using Convert = QString (*)(const QString &);

// Declared ahead because it and convertSessionObject() call each other.
QJsonValue convertSessions(const QJsonValue &value, Convert convert);

QJsonObject convertSessionObject(const QJsonObject &object, Convert convert)
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A "session" member that is not a string is walked like any other value.
        if (it.key() == sessionKeyName && it.value().isString())
            result.insert(it.key(), convert(it.value().toString()));
        else
            result.insert(it.key(), convertSessions(it.value(), convert));
    }
    return result;
}

QJsonValue convertSessions(const QJsonValue &value, Convert convert)
{
    if (value.isObject())
        return convertSessionObject(value.toObject(), convert);
    if (value.isArray()) {
        QJsonArray result;
        for (const QJsonValue &element : value.toArray())
            result.append(convertSessions(element, convert));
        return result;
    }
    return value;
}

// Checks the key length before SetKey, so a wrong-sized key becomes a sentence naming the required
// size.
bool useCipher(AES::CAES128 &cipher, const QByteArray &key, QString *error)
{
    if (key.size() != AES::CAES128::keySize) {
        *error = QStringLiteral("the session key must be %1 bytes").arg(AES::CAES128::keySize);
        return false;
    }
    cipher.SetKey(reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()));
    return true;
}
} // namespace

QJsonObject SessionValues::protectAll(const QJsonObject &object)
{
    return convertSessionObject(object, &SessionValues::protect);
}

QJsonObject SessionValues::unprotectAll(const QJsonObject &object)
{
    return convertSessionObject(object, [](const QString &text) { return unprotect(text); });
}

bool SessionValues::anyLost(const QJsonValue &plain, const QJsonValue &stored)
{
    if (plain.isArray()) {
        const QJsonArray plainArray = plain.toArray();
        const QJsonArray storedArray = stored.toArray();
        for (int i = 0; i < plainArray.size(); ++i)
            if (anyLost(plainArray.at(i), storedArray.at(i)))
                return true;
        return false;
    }
    if (!plain.isObject())
        return false;
    const QJsonObject plainObject = plain.toObject();
    const QJsonObject storedObject = stored.toObject();
    for (auto it = plainObject.begin(); it != plainObject.end(); ++it) {
        const QJsonValue protectedValue = storedObject.value(it.key());
        // Only a non-empty plain value that became empty counts as lost; an empty value stays
        // empty under protect().
        if (it.key() == sessionKeyName && it.value().isString()) {
            if (!it.value().toString().isEmpty() && protectedValue.toString().isEmpty())
                return true;
        } else if (anyLost(it.value(), protectedValue)) {
            return true;
        }
    }
    return false;
}

QString SessionValues::protect(const QString &text)
{
    // Already protected text is not encrypted again, so protectAll() can run over an object that
    // mixes both kinds.
    if (text.isEmpty() || text.startsWith(encryptedPrefix))
        return text;
    QString error;
    const QByteArray key = InstallationSecrets::sessionKey(&error);
    if (key.isEmpty()) {
        Log::write(Log::Program, spdlog::level::err, "Session key encryption failed: {}", error);
        return QString();
    }
    QByteArray buffer = text.toUtf8();
    // PKCS#7 always adds 1 to 16 bytes, each holding the count. Example: 5 bytes of text get 11
    // bytes of value 11; 16 bytes get a whole block of sixteens. The length is therefore always a
    // non-zero multiple of 16.
    const int pad = 16 - buffer.size() % 16;
    buffer.append(QByteArray(pad, char(pad)));
    try {
        AES::CAES128 cipher;
        if (!useCipher(cipher, key, &error)) {
            DataProtection::wipe(buffer);
            Log::write(Log::Program, spdlog::level::err, "Session key encryption failed: {}", error);
            return QString();
        }
        // Sized like the padded buffer, which CBC fills block for block.
        QByteArray encrypted(buffer.size(), '\0');
        cipher.EncryptCBC(reinterpret_cast<const unsigned char *>(buffer.constData()),
                          reinterpret_cast<unsigned char *>(encrypted.data()), size_t(buffer.size()));
        DataProtection::wipe(buffer);
        // Base64 is ASCII, so the Latin-1 conversion is exact. Example: 5 bytes of text give 16
        // encrypted bytes, which become 24 Base64 characters after "enc:".
        return QString(encryptedPrefix) + QString::fromLatin1(encrypted.toBase64());
    } catch (const AES::aes_exception &e) {
        DataProtection::wipe(buffer);
        Log::write(Log::Program, spdlog::level::err, "Session key encryption failed: {}", e.what());
        return QString();
    }
}

QString SessionValues::unprotect(const QString &text, QString *error)
{
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };
    // Text without the prefix comes back unchanged, and `error` is left alone.
    if (!text.startsWith(encryptedPrefix))
        return text;
    // mid(4) drops the four characters of "enc:".
    const QByteArray encrypted = QByteArray::fromBase64(text.mid(4).toLatin1());
    // protect() always writes whole 16-byte blocks, so an empty or ragged result cannot be one of
    // its values.
    if (encrypted.isEmpty() || encrypted.size() % 16 != 0) {
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Session key has invalid format"));
        return failed(QStringLiteral("invalid format"));
    }
    QString reason;
    // Reading never makes a key: a new one could not decrypt this value.
    const QByteArray key = InstallationSecrets::existingSessionKey(&reason);
    if (key.isEmpty()) {
        Log::write(Log::Program, spdlog::level::err, "Session key decryption failed: {}", reason);
        return failed(reason);
    }
    QByteArray plain(encrypted.size(), '\0');
    try {
        AES::CAES128 cipher;
        if (!useCipher(cipher, key, &reason)) {
            Log::write(Log::Program, spdlog::level::err, "Session key decryption failed: {}", reason);
            return failed(reason);
        }
        cipher.DecryptCBC(reinterpret_cast<const unsigned char *>(encrypted.constData()),
                          reinterpret_cast<unsigned char *>(plain.data()), size_t(encrypted.size()));
    } catch (const AES::aes_exception &e) {
        Log::write(Log::Program, spdlog::level::err, "Session key decryption failed: {}", e.what());
        return failed(QString::fromUtf8(e.what()));
    }
    // Full PKCS#7 check: a value written with another key is refused instead of
    // being read as garbage most of the time.
    const int pad = uchar(plain.at(plain.size() - 1));
    bool padded = pad >= 1 && pad <= 16;
    for (int i = plain.size() - pad; padded && i < plain.size(); ++i)
        padded = uchar(plain.at(i)) == pad;
    if (!padded) {
        DataProtection::wipe(plain);
        Log::write(Log::Program, spdlog::level::err, QStringLiteral("Session key has invalid padding"));
        return failed(QStringLiteral("invalid padding"));
    }
    // The padding is cut off before the bytes are read as UTF-8.
    const QString value = QString::fromUtf8(plain.constData(), plain.size() - pad);
    DataProtection::wipe(plain);
    return value;
}
