/*
 * Keeps one QSettings store for the process, created on demand by store() either under the
 * organization and application names or, after useFile, from an INI path. Typed getters and
 * setters sit over fixed keys. On creation the backing file is restricted to its owner unless
 * read-only use was set beforehand. Launch at startup goes through LaunchAtLogin and is logged to
 * debug output and the journal.
 */
#include "storage/AppSettings.h"

#include "core/Log.h"
#include "storage/platform/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
// The function-local statics are built on their first call, so no other file's static
// initialisation can see them unset.
std::unique_ptr<QSettings> &storeHolder()
{
    static std::unique_ptr<QSettings> settings; // GUI thread
    return settings;
}
QString &storeFile()
{
    static QString path;
    return path;
}
bool &readOnlyUse()
{
    static bool readOnly = false;
    return readOnly;
}

// The store can hold an initial password and the protected session key: no
// other local user may read it. QSettings rewrites the file through a save
// file that keeps the permissions it finds, so setting them once is enough.
void restrictToOwner(const QString &path)
{
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
#ifdef Q_OS_UNIX
    // O_CREAT with O_EXCL creates the file only if it is absent, and gives it mode 0600 from the
    // start, so it never exists with wider permissions. An existing file makes the call fail and
    // falls through to setPermissions.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
#endif
    // Reached off Unix, or when the file already existed or could not be created; a missing path
    // or a directory is left alone.
    if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
} // namespace

QSettings &AppSettings::store()
{
    auto &settings = storeHolder();
    if (!settings) {
        if (storeFile().isEmpty())
            settings = std::make_unique<QSettings>(QString::fromLatin1(organization),
                                                   QString::fromLatin1(application));
        else
            settings = std::make_unique<QSettings>(storeFile(), QSettings::IniFormat);
        // The read-only flag is checked only when the store is created, so setReadOnlyUse must
        // come before the first store() call or before useFile.
        if (!readOnlyUse())
            restrictToOwner(settings->fileName());
    }
    return *settings;
}

void AppSettings::useFile(const QString &iniPath)
{
    // Pending writes of the old store are flushed before it is destroyed. The next store() then
    // opens iniPath, or the native store when the path is empty.
    if (auto &settings = storeHolder())
        settings->sync();
    storeHolder().reset();
    storeFile() = iniPath;
}

void AppSettings::setReadOnlyUse(bool readOnly)
{
    readOnlyUse() = readOnly;
}

QString AppSettings::dataPath()
{
    return store().value(QLatin1String(pathKey)).toString();
}

void AppSettings::setDataPath(const QString &path)
{
    store().setValue(QLatin1String(pathKey), path);
    store().sync();
}

QString AppSettings::language()
{
    return store().value(QLatin1String(languageKey), QStringLiteral("system")).toString();
}

QString AppSettings::effectiveLanguage()
{
    // Anything other than "ru" or "en", including an unknown stored value, is treated as "system".
    const QString value = language();
    return (value == QLatin1String("ru") || value == QLatin1String("en")) ? value : QStringLiteral("system");
}

void AppSettings::setLanguage(const QString &language)
{
    store().setValue(QLatin1String(languageKey), language);
    store().sync();
}

int AppSettings::clampFontPointSize(int size)
{
    return qBound(minFontPointSize, size, maxFontPointSize);
}

int AppSettings::fontPointSize()
{
    // Text that is not a number reads as 0 and so as the smallest size.
    return clampFontPointSize(store().value(QLatin1String(fontPointSizeKey), defaultFontPointSize).toInt());
}

void AppSettings::setFontPointSize(int size)
{
    // The value is clamped before it is stored, so the store never holds a size out of range from
    // this setter. This setter does not sync; writing is left to QSettings.
    store().setValue(QLatin1String(fontPointSizeKey), clampFontPointSize(size));
}

bool AppSettings::startMinimized()
{
    return store().value(QLatin1String(startMinimizedKey), false).toBool();
}

void AppSettings::setStartMinimized(bool on)
{
    store().setValue(QLatin1String(startMinimizedKey), on);
    store().sync();
}

bool AppSettings::journalLevelShown(const QString &boxName)
{
    // The key is journalGroup followed directly by boxName, and a box never stored counts as
    // shown.
    return store().value(QLatin1String(journalGroup) + boxName, true).toBool();
}

void AppSettings::setJournalLevelShown(const QString &boxName, bool shown)
{
    store().setValue(QLatin1String(journalGroup) + boxName, shown);
}

QByteArray AppSettings::geometry()
{
    return store().value(QLatin1String(geometryKey)).toByteArray();
}

void AppSettings::setGeometry(const QByteArray &value)
{
    store().setValue(QLatin1String(geometryKey), value);
}

QByteArray AppSettings::windowGeometry()
{
    return store().value(QLatin1String(windowGeometryKey)).toByteArray();
}

void AppSettings::setWindowGeometry(const QByteArray &value)
{
    store().setValue(QLatin1String(windowGeometryKey), value);
}

double AppSettings::editRelayerWidthRatio()
{
    // Callers see 0.0 when nothing is stored.
    return store().value(QLatin1String(editRelayerWidthRatioKey), 0.0).toDouble();
}

void AppSettings::setEditRelayerWidthRatio(double ratio)
{
    store().setValue(QLatin1String(editRelayerWidthRatioKey), ratio);
}

QString AppSettings::selectedDictionary()
{
    return store().value(QLatin1String(selectedDictionaryKey)).toString();
}

void AppSettings::setSelectedDictionary(const QString &name)
{
    store().setValue(QLatin1String(selectedDictionaryKey), name);
}

bool AppSettings::setLaunchAtStartup(const QString &valueName, bool on, const QString &programPath)
{
    LaunchAtLogin &entries = LaunchAtLogin::instance();
    bool done;
    // Removal is attempted for any name. Adding needs a non-empty name and a program path, which
    // defaults to the running executable and is passed with native separators.
    if (!on) {
        done = entries.remove(valueName);
    } else {
        const QString path = programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
        done =
            !valueName.isEmpty() && !path.isEmpty() && entries.add(valueName, QDir::toNativeSeparators(path));
    }
    // Logs the requested state, whether or not the change succeeded.
    const QString state = on ? QCoreApplication::translate("AppSettings", "ON")
                             : QCoreApplication::translate("AppSettings", "OFF");
    qDebug().noquote() << QCoreApplication::translate("AppSettings", "Launch at OS startup is %1").arg(state);
    Log::write(Log::Journal, spdlog::level::info,
               on ? QStringLiteral("Launch at OS startup is ON")
                  : QStringLiteral("Launch at OS startup is OFF"));
    return done;
}

bool AppSettings::isLaunchAtStartup(const QString &valueName)
{
    // An empty name gives false without asking LaunchAtLogin.
    return !valueName.isEmpty() && LaunchAtLogin::instance().contains(valueName);
}

QString AppSettings::programBaseName()
{
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Keeps the text before the first dot, so "app.v2.exe" gives "app".
    return fileName.section(QLatin1Char('.'), 0, 0);
}
