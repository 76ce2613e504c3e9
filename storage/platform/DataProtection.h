#pragma once

#include <QByteArray>
#include <QString>

// Per-user protection of small secrets at rest: protect() turns bytes into an
// opaque blob that only the same user account (on the same machine) can turn
// back; failures come with an error code. Windows would use DPAPI; the Linux
// form is SodiumDataProtection.
class DataProtection
{
public:
    virtual ~DataProtection();

    // The tag stored next to a blob in the users file ("dpapi-v1" on Windows).
    virtual QString format() const = 0;
    virtual bool protect(const QByteArray &plain, QByteArray *blob, int *errorCode) = 0;
    virtual bool unprotect(const QByteArray &blob, QByteArray *plain, int *errorCode) = 0;
    // "<code> (<reason>)" for log lines.
    virtual QString errorText(int errorCode) const = 0;

    // The platform's implementation unless another one is installed (tests).
    static DataProtection &instance();
    static void install(DataProtection *protection); // not owned; null restores the default

    // Overwrites the bytes with zeros and empties the array.
    static void wipe(QByteArray &bytes);
};
