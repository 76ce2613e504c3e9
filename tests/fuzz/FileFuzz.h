#pragma once

// Shared by the fuzz targets of the file readers: the input becomes a real
// file in a folder of its own, so the reader under test takes the same road
// as with a file in the data directory (size check, regular-file check,
// parse). The folder also serves as HOME and XDG folders, so a reader that
// reaches for the key of protected values finds no one's real key.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

inline const QString &folder()
{
    static const QString path = [] {
        QByteArray name = QDir::tempPath().toLocal8Bit() + "/relayer-fuzz-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        const QString made = QString::fromLocal8Bit(name);
        static char made8[4096];
        qstrncpy(made8, name.constData(), sizeof made8);
        std::atexit([] { QDir(QString::fromLocal8Bit(made8)).removeRecursively(); });
        for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(variable, name.constData(), 1);
        return made;
    }();
    return path;
}

// Qt's own warnings (an unreadable settings file) go nowhere either.
inline void silenceQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// Writes the bytes to `name` in folder() and returns its path.
inline QString fileWith(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

// A failed check: libFuzzer keeps the input that led here.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzz
