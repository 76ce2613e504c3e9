/*
 * Keeps login-start entries as desktop entry files named <name>.desktop in the autostart folder.
 * entryPath() joins the folder with a vetted name and is the gate for add, remove and contains: an
 * empty path means there is no usable folder or name, and each of them then fails. add() builds
 * the entry text, runs the program path through execValue, and writes it through SafeFile.
 */
#include "storage/platform/XdgLaunchAtLogin.h"

#include "storage/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// The name becomes a file name: it must not leave the folder or hide the file.
bool usableName(const QString &name)
{
    // A leading dot refuses hidden files and also "." and "..". Slashes, backslashes, C0 controls
    // and DEL are refused below.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// A string value of a desktop entry: backslashes escaped (control characters are refused earlier).
QString escapedValue(const QString &text)
{
    QString out;
    // Backslash is the only character escaped, so a\b becomes a\\b.
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else
            out += c;
    }
    return out;
}
} // namespace

XdgLaunchAtLogin::XdgLaunchAtLogin(const QString &folder) : fixedFolder(folder)
{
}

QString XdgLaunchAtLogin::folder() const
{
    if (!fixedFolder.isEmpty())
        return fixedFolder;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QLatin1String("/autostart");
}

QString XdgLaunchAtLogin::entryPath(const QString &name) const
{
    const QString dir = folder();
    if (dir.isEmpty() || !usableName(name))
        return QString();
    return dir + QLatin1Char('/') + name + QLatin1String(".desktop");
}

QString XdgLaunchAtLogin::execValue(const QString &programPath)
{
    // Inside double quotes the Exec rules want ", `, $ and \ escaped with a
    // backslash and a literal % doubled; the value as a whole is then escaped once more.
    QString quoted = QStringLiteral("\"");
    // Example: /opt/x$y/run%d becomes "/opt/x\$y/run%%d" after quoting, and the outer escapedValue
    // pass then doubles the backslash to "/opt/x\\$y/run%%d".
    for (QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapedValue(quoted);
}

bool XdgLaunchAtLogin::add(const QString &name, const QString &programPath)
{
    const QString path = entryPath(name);
    if (path.isEmpty() || programPath.isEmpty())
        return false;
    // A newline in the path would end the Exec line and start a new key, so any C0 control
    // character refuses the entry.
    for (QChar c : programPath)
        if (c.unicode() < 0x20)
            return false;
    // The autostart folder is created with its parents when it does not exist yet.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString text = QLatin1String("[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=") +
                         escapedValue(name) + QLatin1String("\nExec=") + execValue(programPath) +
                         QLatin1String("\nTerminal=false\n"
                                       "X-GNOME-Autostart-enabled=true\n");
    return SafeFile::write(path, text.toUtf8()).written;
}

bool XdgLaunchAtLogin::remove(const QString &name)
{
    const QString path = entryPath(name);
    if (path.isEmpty())
        return false;
    // An absent entry counts as removed. An existing entry that cannot be deleted gives false.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool XdgLaunchAtLogin::contains(const QString &name) const
{
    const QString path = entryPath(name);
    // isFile leaves out a directory, or anything else that is not a regular file, carrying the
    // entry's name.
    return !path.isEmpty() && QFileInfo(path).isFile();
}
