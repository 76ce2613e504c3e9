/*
 * Places config.json in a data directory and sorts what a read of it found into one State.
 * Missing, empty and failed reads come straight from JsonFile's status. A file that did read
 * counts as Readable only when its object holds a "config" array.
 */
#include "storage/ConfigFile.h"

#include <QDir>

QString ConfigFile::path(const QString &dataDirectory)
{
    return QDir(dataDirectory).absoluteFilePath(QStringLiteral("config.json"));
}

ConfigFile::Result ConfigFile::read(const QString &path)
{
    Result result;
    result.file = JsonFile::read(path);
    result.problem = result.file.problem;
    // Missing and Empty keep JsonFile's problem text. Every status other than the three named here
    // becomes Unreadable.
    switch (result.file.status) {
    case JsonFile::Status::Missing:
        result.state = State::Missing;
        return result;
    case JsonFile::Status::Empty:
        result.state = State::ZeroBytes;
        return result;
    case JsonFile::Status::Read:
        break;
    default:
        result.state = State::Unreadable;
        return result;
    }
    const QJsonObject &root = result.file.object;
    if (root.value(QLatin1String("config")).isArray()) {
        result.state = State::Readable;
        result.root = root;
    } else {
        // Only "{}" is EmptyObject. Other keys without the array, or a "config" that is not an
        // array such as "config": {}, make it Unreadable. In both cases root stays empty.
        result.state = root.isEmpty() ? State::EmptyObject : State::Unreadable;
        result.problem = QStringLiteral("it has no \"config\" array");
    }
    return result;
}
