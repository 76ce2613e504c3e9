#pragma once

#include "storage/RelayerRecord.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

class QObject;

// config.json <-> relayer records, without any widget: the relayers page and
// a headless service both load and save through here. The file store (data
// directory, atomic writes, protected "session" values) does the file work.
class RelayersConfig
{
public:
    // What config.json held when it was read.
    enum class FileState
    {
        Readable,  // a "config" array (possibly with no relayers)
        Empty,     // zero bytes, or an empty object: nothing to lose
        Unreadable // anything else: saving over it would destroy what the operator wrote
    };
    enum class UnreadableFile
    {
        Keep,   // a save does not replace a file that cannot be read
        Replace // the operator agreed: a copy is kept beside it, then it is replaced
    };

    struct Content
    {
        QVector<RelayerRecord> relayers;
        // The highest relayer id given in this data directory so far ("lastId",
        // or the largest id when the file predates it); -1 when none. A new
        // relayer gets a higher one, so an id in a log names one relayer only.
        int lastId = -1;
        // What the reader changed or assumed about one relayer: a clause to
        // follow the relayer's name ("the id 4 is used by an earlier relayer,
        // so this one runs as relayer 10"). Also written to the program log.
        struct Note
        {
            int relayer = 0; // index into relayers
            QString text;
        };
        QVector<Note> notes;
        // Members of a relayer or input that are unknown (a typo: "lauch")
        // or of the wrong type, one whole sentence each ("unknown key "lauch"
        // in relayer 1 (Station) is ignored; did you mean "launch"?"). Also
        // written to the program log.
        QVector<Note> memberNotes;
        // A COM "setts" had fewer than five fields; that connection kept the
        // defaults. The page shows notValidMessage().
        bool notValid = false;
        FileState fileState = FileState::Readable;
        // Why an unreadable file could not be read, as a clause ("it is not
        // valid JSON (unterminated object at byte 20)").
        QString fileProblem;
    };

    // The file's object (with plain "session" values) to records. Never fails:
    // missing or odd members take the defaults. Ids repeated by hand-editing,
    // or ids that are no int, are renumbered to a free id past the largest
    // (the lowest free one when that is the largest int), with a note, so no
    // relayer is dropped or refused later. Ports that are no port read as 0
    // and are named in the records' readErrors.
    static Content fromJson(const QJsonObject &root);
    // The same from the object as stored on disk: decrypts the protected
    // "session" values of relayers and inputs, and names in the records'
    // keyError those that could not be read; their stored values stay in
    // storedKey, and toJson writes them back as they were. Never makes a
    // session key.
    static Content fromStoredJson(const QJsonObject &root);
    // Records to the file's object (plain "session" values; the store protects them).
    // A `lastId` of 0 or more is written as "lastId".
    static QJsonObject toJson(const QVector<RelayerRecord> &relayers, int lastId = -1);
    // A digest of one relayer's stored form: equal digests, same settings.
    // A digest rather than the text, as the text holds DC-09 keys in clear.
    static QByteArray digest(const RelayerRecord &relayer);

    // Makes sure config.json exists and reads it. False when the file could
    // not be made (the store has shown its message); an unreadable file gives
    // no relayers, with content->fileState Unreadable and the reason.
    static bool load(Content *content, QObject *parent = nullptr);
    // Writes every relayer; false (old file intact) when the write failed: the
    // page then shows notUpdatedMessage(). A config.json that cannot be read
    // is replaced only with UnreadableFile::Replace, and only after a copy
    // named config.json.unreadable-<UTC time> is kept beside it.
    static bool save(const QVector<RelayerRecord> &relayers, QObject *parent = nullptr,
                     UnreadableFile unreadable = UnreadableFile::Keep, int lastId = -1);
    // What config.json in `directory` holds now, without a message.
    static FileState fileState(const QString &directory, QString *problem = nullptr);

    static QString notValidMessage();
    static QString notUpdatedMessage();

    // The parts of a relayer object, for pages that show them.
    static QString extraText(const OutputSettings &output);
    // False when the text has fewer than five fields: the output then gets
    // the connection form's defaults (confirmation on, 3 repeats, 1 s).
    static bool applyExtra(const QString &extra, OutputSettings *output);
    // "COM3,9600,8,1,0", or remote address ":" remote port for TCP and UDP.
    static QString settsText(const ConnectionSettings &connection);
    // False (defaults kept) when the text has fewer than five fields.
    static bool parseComSetts(const QString &setts, ConnectionSettings *connection);
};
