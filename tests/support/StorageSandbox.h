#pragma once

#include "storage/AppSettings.h"
#include "storage/InstallationSecrets.h"
#include "storage/platform/SodiumDataProtection.h"
#include "support/RecordingNotifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A private world for one storage test: settings in an INI file, the data
// directory, the master key folder and the recorded messages all inside one
// temporary folder. Everything is put back when the object goes away.
class StorageSandbox
{
public:
    StorageSandbox() : protection(dir.path() + QLatin1String("/keys"))
    {
        AppSettings::useFile(dir.path() + QLatin1String("/settings.ini"));
        AppSettings::setDataPath(dataPath());
        DataProtection::install(&protection);
        InstallationSecrets::forgetSessionKey();
        InstallationSecrets::provideInitialPassword(QString());
    }
    ~StorageSandbox()
    {
        DataProtection::install(nullptr);
        InstallationSecrets::forgetSessionKey();
        InstallationSecrets::provideInitialPassword(QString());
        AppSettings::useFile(QString());
    }
    StorageSandbox(const StorageSandbox &) = delete;
    StorageSandbox &operator=(const StorageSandbox &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString dataPath() const { return dir.path() + QLatin1String("/data"); }
    QString dataFile(const QString &relative) const { return dataPath() + QLatin1Char('/') + relative; }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    SodiumDataProtection protection;
    RecordingNotifier notifier;
};
