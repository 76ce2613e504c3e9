#pragma once

#include "storage/RelayerRecord.h"
#include "storage/RelayersConfig.h"

#include <QJsonArray>
#include <QString>
#include <QVector>

// config.json and the replacement tables of one data directory, read and
// checked for a program without a window. Reading is what the desktop
// program does (same reader, same defaults, same RelayerChecks); on top the
// service learns what it must know before it runs unattended: the notes of
// the reader and the replacement tables, in sentences that name the file,
// relayer, input or port.
class ServiceConfig
{
public:
    struct Problem
    {
        bool error = true;  // false: a warning, the relayer still runs
        int relayerId = -1; // -1: the file as a whole; otherRelayers: the relayers named in the text
        QString text;
    };

    // What a relayer's output gets after it is started: the rows of its table,
    // or nothing to clear the replacements.
    struct Table
    {
        bool load = false;
        QJsonArray codes;
    };

    static constexpr int otherRelayers = -2;

    // How a zero-byte config.json reads: at the first start it is the empty
    // file the desktop program creates; at a reload it is a file caught half
    // written, and taking it as "no relayers" would stop every relayer.
    enum class EmptyFile
    {
        NoRelayers,
        Unusable,
    };

    // Reads `dataDirectory`/config.json. Never touches the files. Only a
    // regular file of at most JsonFile::maxFileSize bytes is read.
    static ServiceConfig load(const QString &dataDirectory, EmptyFile emptyFile = EmptyFile::NoRelayers);

    // Leaves out the relayers that do not fit under the open-file limit, in
    // file order, with one error that names them and the limit they need.
    void limitOpenFiles(qint64 limit);
    bool isLeftOut(int relayerId) const { return leftOut.contains(relayerId); }

    QString configPath() const { return path; }
    // One sentence when the file cannot be used at all (missing, unreadable,
    // not JSON, no "config" array); then there are no relayers.
    QString fatalError() const { return fatal; }
    const QVector<RelayerRecord> &relayers() const { return records; }
    const QVector<Problem> &problems() const { return found; }
    int errorCount() const;
    // Usable: loaded, and no errors.
    bool isUsable() const { return fatal.isEmpty() && errorCount() == 0; }
    // A relayer with an error is not started by the service.
    bool hasError(int relayerId) const;
    Table table(int relayerId) const;

    // Texts of the check report.
    static QString transportText(const ConnectionSettings &connection, bool input);
    static QString protocolText(const ProtocolSettings &protocol);

private:
    void check(const RelayersConfig::Content &content, const QString &dataDirectory);
    void readTable(const RelayerRecord &relayer, const QString &dataDirectory);
    void addError(int relayerId, const QString &text) { found.append({true, relayerId, text}); }
    void addWarning(int relayerId, const QString &text) { found.append({false, relayerId, text}); }

    QString path;
    QString fatal;
    QVector<RelayerRecord> records;
    QVector<Problem> found;
    QVector<QPair<int, Table>> tables;
    QVector<int> leftOut;
};
