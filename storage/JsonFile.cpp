/*
 * Reads and writes whole JSON files for the storage formats. read checks that the file exists and
 * loads the bytes through readRegularFile, which applies the size and file-type limits. It then
 * parses them and sorts the outcome into one Status with a problem clause. Writes go through
 * SafeFile. textPosition turns a parser byte offset into the line and column an editor shows.
 */
#include "storage/JsonFile.h"

#include "storage/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool JsonFile::readRegularFile(const QString &path, QByteArray *bytes, QString *problem)
{
    bytes->clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        *problem = QStringLiteral("the file does not exist");
        return false;
    }
    if (!info.isFile()) {
        *problem = QStringLiteral("it is not a regular file");
        return false;
    }
    // The limit is shown in MiB and the actual size in bytes, for example "larger than 16 MiB
    // (20000000 bytes)".
    const auto tooLarge = [problem](qint64 size) {
        *problem =
            QStringLiteral("it is larger than %1 MiB (%2 bytes)").arg(maxFileSize / (1024 * 1024)).arg(size);
        return false;
    };
    // This check before opening is repeated after the read, because the file can grow between the
    // two.
    if (info.size() > maxFileSize)
        return tooLarge(info.size());
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without blocking and checked again on the open descriptor: the
    // name may have been replaced by a FIFO since the check above.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // fstat on the open descriptor refuses a FIFO or device that replaced the name after the
    // QFileInfo check.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *problem = QStringLiteral("it is not a regular file");
        return false;
    }
    // With AutoCloseHandle, the QFile closes the descriptor once it has opened it successfully.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *problem = file.errorString();
        return false;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
#endif
    *bytes = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        bytes->clear();
        return false;
    }
    // Reading one byte more than the limit reveals a file that grew past it after the size check;
    // its bytes are dropped.
    if (bytes->size() > maxFileSize) {
        bytes->clear();
        return tooLarge(file.size());
    }
    return true;
}

QString JsonFile::textPosition(const QByteArray &bytes, int offset)
{
    // An editor counts lines and characters, not bytes.
    const int at = qBound(0, offset, int(bytes.size()));
    const int lineStart = at > 0 ? int(bytes.lastIndexOf('\n', at - 1)) + 1 : 0;
    const int line = int(bytes.left(lineStart).count('\n')) + 1;
    // Counting decoded characters makes a two-byte UTF-8 letter one column.
    const int column = QString::fromUtf8(bytes.mid(lineStart, at - lineStart)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

JsonFile::Result JsonFile::read(const QString &path)
{
    Result result;
    QByteArray bytes;
    // Checked before readRegularFile so that a missing file gets its own status rather than
    // CannotRead.
    if (!QFileInfo::exists(path)) {
        result.status = Status::Missing;
        result.problem = QStringLiteral("the file does not exist");
        return result;
    }
    if (!readRegularFile(path, &bytes, &result.problem)) {
        result.status = Status::CannotRead;
        return result;
    }
    // An empty file is not a parse error: it gets Empty with no problem text, and callers decide
    // what it stands for.
    if (bytes.isEmpty()) {
        result.status = Status::Empty;
        return result;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        result.status = Status::NotJson;
        result.parseError = int(error.error);
        result.problem = QStringLiteral("it is not valid JSON (%1 at %2)")
                             .arg(error.errorString(), textPosition(bytes, error.offset));
        return result;
    }
    if (!document.isObject()) {
        result.status = Status::NotObject;
        result.problem = QStringLiteral("its top level is not a JSON object");
        return result;
    }
    result.status = Status::Read;
    result.object = document.object();
    return result;
}

QByteArray JsonFile::text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool JsonFile::write(const QString &path, const QJsonObject &object, QString *problem)
{
    return writeBytes(path, text(object), problem);
}

// Reports only whether SafeFile wrote the file; the reason for a refusal is not passed on.
bool JsonFile::create(const QString &path, const QJsonObject &object)
{
    return SafeFile::create(path, text(object)).written;
}

bool JsonFile::writeBytes(const QString &path, const QByteArray &bytes, QString *problem)
{
    const SafeFile::Result result = SafeFile::write(path, bytes);
    if (problem)
        *problem = result.problem;
    return result.written;
}
