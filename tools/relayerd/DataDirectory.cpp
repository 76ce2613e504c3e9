/*
 * Picks the data directory, either the given path or the desktop program's directory as the chosen
 * use finds it. It then checks that the directory exists, is a directory and can be read, written
 * and entered, and returns the absolute path or an empty string with one sentence in error.
 */
#include "tools/relayerd/DataDirectory.h"

#include "storage/AppSettings.h"
#include "storage/JsonManager.h"

#include <QFileInfo>
#include <QStandardPaths>

QString DataDirectory::resolve(const QString &given, QString *error, Use use)
{
    QString path = given;
    // error must not be null: every failure path writes through it.
    if (path.isEmpty()) {
        // A check looks where the desktop program would, without creating or storing anything.
        if (use == Check) {
            // When the settings key is empty, the standard location is only looked up, never
            // created.
            path = AppSettings::dataPath();
            if (path.isEmpty())
                path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        } else {
            path = JsonManager::dataDirectory();
        }
        if (path.isEmpty()) {
            *error = QStringLiteral("No data directory: the settings key \"path\" is empty and the default "
                                    "location cannot be created.");
            return QString();
        }
    }
    const QFileInfo info(path);
    // A relative path becomes absolute against the current directory, so the result and every
    // message name the full path.
    const QString absolute = info.absoluteFilePath();
    if (!info.exists())
        *error = QStringLiteral("Data directory %1 does not exist.").arg(absolute);
    else if (!info.isDir())
        *error = QStringLiteral("Data directory %1 is not a directory.").arg(absolute);
    else if (!info.isReadable() || !info.isWritable() || !info.isExecutable())
        *error = QStringLiteral("Data directory %1 cannot be used: it must be readable and writable.")
                     .arg(absolute);
    else
        return absolute;
    return QString();
}
