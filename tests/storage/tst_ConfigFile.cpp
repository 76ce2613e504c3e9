/*
 * Tests ConfigFile::read, which classifies config.json into a State with a problem text and a root
 * object. Data rows put a regular file, a FIFO, a directory, an oversize sparse file or nothing at
 * the path. They then check the state, the problem wording, the number of entries in the config
 * array, and that the root is empty in every state but Readable. A second test checks that JSON
 * syntax errors name a line and a column counted in characters.
 */
#include "storage/ConfigFile.h"
#include "storage/JsonFile.h"
#include "support/StorageSandbox.h"

#include <QtTest>

#include <sys/stat.h>

// Lets QTest carry ConfigFile::State in a data column and QFETCH it.
Q_DECLARE_METATYPE(ConfigFile::State)

// config.json's envelope as the service and the relayers page read it.
class tst_ConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QString>("kind"); // file, none, fifo, directory, huge
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<ConfigFile::State>("state");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("relayers");
        using S = ConfigFile::State;
        QTest::newRow("relayers") << "file" << QByteArray(R"({"config": [{"id": 1}, {"id": 2}]})")
                                  << S::Readable << QString() << 2;
        QTest::newRow("no relayers") << "file" << QByteArray(R"({"config": []})") << S::Readable << QString()
                                     << 0;
        QTest::newRow("missing") << "none" << QByteArray() << S::Missing << "the file does not exist" << 0;
        // Zero bytes is its own state with no problem text, set apart from Unreadable.
        QTest::newRow("zero bytes") << "file" << QByteArray() << S::ZeroBytes << QString() << 0;
        // An empty object has its own state, yet its problem text matches a file whose config
        // array is absent or of another type.
        QTest::newRow("empty object")
            << "file" << QByteArray("{}") << S::EmptyObject << "it has no \"config\" array" << 0;
        QTest::newRow("not JSON") << "file" << QByteArray(R"({"config": [)") << S::Unreadable
                                  << "it is not valid JSON (" << 0;
        QTest::newRow("top level array")
            << "file" << QByteArray("[]") << S::Unreadable << "its top level is not a JSON object" << 0;
        QTest::newRow("no config array") << "file" << QByteArray(R"({"relayers": []})") << S::Unreadable
                                         << "it has no \"config\" array" << 0;
        QTest::newRow("config of the wrong type") << "file" << QByteArray(R"({"config": {}})")
                                                  << S::Unreadable << "it has no \"config\" array" << 0;
        QTest::newRow("fifo") << "fifo" << QByteArray() << S::Unreadable << "it is not a regular file" << 0;
        QTest::newRow("directory") << "directory" << QByteArray() << S::Unreadable
                                   << "it is not a regular file" << 0;
        // The expected text gives the limit in words and the actual size in bytes, here one byte
        // over JsonFile::maxFileSize.
        QTest::newRow("huge") << "huge" << QByteArray() << S::Unreadable
                              << QString("it is larger than 16 MiB (%1 bytes)").arg(JsonFile::maxFileSize + 1)
                              << 0;
    }
    void read()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(ConfigFile::State, state);
        QFETCH(QString, problem);
        QFETCH(int, relayers);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = ConfigFile::path(dir.path());
        // The file name is fixed inside the given folder.
        QCOMPARE(path, dir.path() + "/config.json");
        if (kind == "file") {
            StorageSandbox::write(path, content);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "directory") {
            // mkpath makes a directory named config.json, so the path exists but is no regular
            // file.
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(JsonFile::maxFileSize + 1));
        }
        const ConfigFile::Result result = ConfigFile::read(path);
        QCOMPARE(result.state, state);
        // The parser's wording is Qt's; the clause around it is ours.
        if (problem.endsWith('('))
            QVERIFY2(result.problem.startsWith(problem) && result.problem.contains(" at line "),
                     qPrintable(result.problem));
        else
            QCOMPARE(result.problem, problem);
        QCOMPARE(result.root.value("config").toArray().size(), relayers);
        // The root is kept only when the envelope is readable; every other state hands back an
        // empty object.
        QCOMPARE(result.root.isEmpty(), state != ConfigFile::State::Readable);
        // Reading writes nothing: the file is as it was, nothing beside it.
        if (kind == "file")
            QCOMPARE(StorageSandbox::read(path), content);
        // QDir::System is needed for the FIFO to appear in the listing; no temporary or backup
        // file may appear beside config.json.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 kind == "none" ? QStringList() : QStringList{"config.json"});
    }

    // A syntax error is found where an editor would show it: lines counted
    // from 1, columns in characters (a multi-byte name before it counts once).
    void syntaxErrorsGiveLineAndColumn_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("position");
        QTest::newRow("first line") << QByteArray(R"({"config": [{"id": 1},]})") << "line 1, column 24";
        QTest::newRow("third line") << QByteArray("{\n  \"config\": [\n    {\"id\": 1,}\n  ]\n}")
                                    << "line 3, column 15";
        QTest::newRow("after UTF-8 text")
            << QByteArray("{\"config\": [\n{\"name\": \"\xd0\xa1\xd1\x82\", \"id\" 1}]}")
            << "line 2, column 22";
        QTest::newRow("missing end") << QByteArray("{\"config\": [\n") << "line 2, column 1";
    }
    void syntaxErrorsGiveLineAndColumn()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, position);
        StorageSandbox sandbox;
        const QString path = sandbox.path() + "/config.json";
        QVERIFY(StorageSandbox::write(path, content));
        const ConfigFile::Result result = ConfigFile::read(path);
        QCOMPARE(result.state, ConfigFile::State::Unreadable);
        // Only the wrapper and the position are fixed; the wording between them is Qt's.
        QVERIFY2(result.problem.startsWith("it is not valid JSON (") &&
                     result.problem.endsWith(" at " + position + ")"),
                 qPrintable(result.problem));
    }
};

QTEST_GUILESS_MAIN(tst_ConfigFile)
#include "tst_ConfigFile.moc"
