#pragma once

#include <QByteArray>
#include <QString>

// Every file the programs write goes through here. A file is written to a
// temporary file in the same folder, flushed to the disk and renamed over its
// name, so a reader sees the old content or the new one, never a part. The
// file is the owner's alone (0600) whatever the umask: the files hold account
// numbers, keys and, at trace level, decrypted traffic.
//
// A symbolic link at the name is replaced by the file, never followed: a
// link planted in the data directory must not make the program overwrite a
// file elsewhere or create one where the link points. Refusing would leave
// the program unable to keep its accounts and settings until someone
// removes the link; the file itself stays in the data directory, where the
// program reads it, and the program log says that a link was replaced.
class SafeFile
{
public:
    struct Result
    {
        bool written = false;
        QString problem;      // a clause when not written ("a temporary file cannot be made in ...")
        QString replacedLink; // where the link that stood at the name pointed, when one did
        explicit operator bool() const { return written; }
    };

    // Replaces the file whole; on failure the old file stays as it was.
    static Result write(const QString &path, const QByteArray &bytes);
    // Writes a new file only: nothing is touched when the name exists (a
    // dangling link included). A half-written new file is removed.
    static Result create(const QString &path, const QByteArray &bytes);
    // Makes `path` ready for a writer that appends (the program log): a link
    // at the name is removed, a missing file is made empty, and the file is
    // made the owner's alone. Writes no log line, since the log itself calls
    // it. Returns the link's target when it removed one.
    static Result prepareAppend(const QString &path);
    // Restricts an open file to its owner.
    static void restrictToOwner(int fd);
    // Restricts a regular file that exists to its owner (not a link's target).
    static void restrictToOwner(const QString &path);
};
