#pragma once

#include "storage/RelayersConfig.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QObject;

// config.json as the relayers page edits it, without any widget: what was
// loaded, what the page cannot show but a save must keep (stored keys this
// user cannot read, values no cell holds), and whether the file may be
// saved over. The page maps its rows to records; this decides what is written.
class RelayersDocument
{
public:
    enum class SaveResult
    {
        Saved,
        // config.json could not be read at the last load and the operator has
        // not agreed to replace it: nothing was written.
        NeedsConsent,
        // The write failed or the file on disk became unreadable meanwhile;
        // the old file stays.
        NotSaved
    };

    // Reads config.json (made when missing) and takes its relayers as the
    // document. False when the file could not be made (the file store has
    // shown its message); the document is then unchanged.
    bool load(QObject *parent = nullptr);
    // Takes `content` as if it had been loaded. A non-empty
    // `unreadableProblem` says config.json could not be read (a clause such
    // as "it is not valid JSON"): saves then wait for the operator's consent.
    void adopt(const RelayersConfig::Content &content, const QString &unreadableProblem = QString());
    const RelayersConfig::Content &content() const { return loaded; }

    // The relayer as config.json gets it: `shown` is what the page holds (id,
    // output, description, launch, inputs with settings and description);
    // `loadedInputs` gives, per input of `shown`, its index in the record as
    // loaded, or -1 for an input added since. What the page cannot hold comes
    // from the record as loaded while the protocol is unchanged (a key
    // entered anew replaces one that could not be read).
    RelayerRecord complete(const RelayerRecord &shown, const QVector<int> &loadedInputs) const;
    // The relayer is gone; its id is not given again.
    void forget(int id);
    // An id for a new relayer: above every id given in this data directory
    // (deleted relayers' included) and every one in `inUse`.
    int newId(const QList<int> &inUse) const;

    bool isUnreadable() const { return unreadable; }
    QString unreadableProblem() const { return problem; }
    // The operator's answer to "replace the unreadable file?": true lets the
    // next saves replace it (a copy of it is kept beside it).
    void setReplaceUnreadable(bool agreed) { replaceAgreed = agreed; }
    bool replaceUnreadableAgreed() const { return replaceAgreed; }

    // Writes `relayers` (from complete()). After an agreed replacement the
    // file is readable again, so no further consent is asked.
    SaveResult save(const QVector<RelayerRecord> &relayers, QObject *parent = nullptr);

    // Why a relayer cannot be started, one sentence each: keys that cannot be
    // read, an output that cannot deliver (unknown protocol, unusable key, no
    // station). Empty when it can run.
    static QStringList runProblems(const RelayerRecord &record);

private:
    RelayersConfig::Content loaded;
    QHash<int, RelayerRecord> kept;
    int lastId = -1; // the highest id given, as saved in "lastId"
    bool unreadable = false;
    bool replaceAgreed = false;
    QString problem;
};
