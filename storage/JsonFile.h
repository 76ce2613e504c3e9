#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One JSON file read or written whole, without any message box: the result
// and, when it failed, a clause that says why ("it is not a regular file",
// "it is not valid JSON (unterminated object at byte 20)"). The formats on top
// (ConfigFile, UsersFile, ReplacementTable) and the desktop program's
// JsonManager read and write through here.
class JsonFile
{
public:
    enum class Status
    {
        Read,       // a JSON object
        Missing,    // no such file
        Empty,      // zero bytes
        CannotRead, // no regular file, too large, or the read failed
        NotJson,
        NotObject
    };
    struct Result
    {
        Status status = Status::Missing;
        QJsonObject object; // when Read
        QString problem;    // a clause, empty when Read or Empty
        int parseError = 0; // QJsonParseError::ParseError when NotJson
        bool isRead() const { return status == Status::Read; }
    };

    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;

    // Never writes, never blocks on a FIFO.
    static Result read(const QString &path);
    // Where byte `offset` of `bytes` is, as an editor shows it: "line 3, column 14".
    static QString textPosition(const QByteArray &bytes, int offset);
    // Reads a whole regular file of at most maxFileSize bytes. FIFOs and
    // devices are refused before they are opened: reading one can block for
    // ever or never end. On failure `problem` gets a clause.
    static bool readRegularFile(const QString &path, QByteArray *bytes, QString *problem);

    // Writes the object indented, whole or not at all (SafeFile): the old
    // file stays when the write fails, and `problem` gets a clause.
    static bool write(const QString &path, const QJsonObject &object, QString *problem = nullptr);
    static bool writeBytes(const QString &path, const QByteArray &bytes, QString *problem = nullptr);
    // Writes a new file only: false, and nothing touched, when one exists
    // (a dangling link included). A half-written new file is removed.
    static bool create(const QString &path, const QJsonObject &object);
    static QByteArray text(const QJsonObject &object);
};
