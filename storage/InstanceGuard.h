#pragma once

#include <QString>

// One running program per data directory: the desktop program and relayerd
// take the same lock, so two of them never serve the same relayers and ports.
//
// The lock is an flock() on "instance.lock" in the data directory. The kernel
// drops it when the holder ends, however it ends, so a crashed or killed
// program never blocks the next start (a named shared-memory segment would
// outlive a crash on Linux). The holder writes its program name into the file
// for the refused one to name.
class InstanceGuard
{
public:
    static constexpr const char *lockFileName = "instance.lock";

    InstanceGuard() = default;
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    enum Result
    {
        Acquired,
        HeldByOther, // holder() names the program that runs
        Failed,      // error() says why
    };

    // Creates the directory when needed. `program` is written into the lock
    // file ("relayer", "relayerd").
    Result acquire(const QString &dataDirectory, const QString &program);
    void release();

    bool isHeld() const { return fd >= 0; }
    // The program named in the lock file by the instance that holds it;
    // empty when the file names none.
    QString holder() const { return otherProgram; }
    QString error() const { return failure; }

    // The directory the desktop program will use, found without creating or
    // storing anything: the settings key "path", else the default location.
    static QString defaultDataDirectory();

private:
    int fd = -1;
    QString otherProgram;
    QString failure;
};
