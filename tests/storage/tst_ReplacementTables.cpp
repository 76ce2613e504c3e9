/*
 * Tests the table operations of JsonManager on the replacing folder inside a fresh StorageSandbox.
 * They cover name validation, listing, create, duplicate and delete, reading titles and codes,
 * saving codes into an existing file and installing the sample table. init checks that
 * replacingDirectory is the sandbox's replacing folder and already exists. Most tests also check
 * the notifier messages the sandbox collects. readCodes and readTitles take a path from the data
 * folder (replacing/T.json), while saveCodes takes a name within the replacing folder (T.json).
 */
#include "storage/CodeInfo.h"
#include "storage/JsonManager.h"
#include "support/EarlierSampleTable.h"
#include "support/LogCapture.h"
#include "support/StorageSandbox.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {
// Exact texts validateTableName reports; the dot is forbidden too.
const QString forbidden = "Table name contains forbidden characters: \\ / % < > : \" | ? * .";
const QString reserved = "This name is reserved by the operating system.";

QJsonObject parse(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QJsonArray rows()
{
    // Two rows, one active and one not; the numbers and flag are inCode, outCode and isActive in
    // that order, as codeRowsToleratesMissingMembers shows.
    return QJsonArray{CodeInfo{"Fire", "Fire alarm", 115, 110, true}.toJson(),
                      CodeInfo{"Arm", "Close", 402, 401, false}.toJson()};
}
} // namespace

class tst_ReplacementTables : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        box = std::make_unique<StorageSandbox>();
        QVERIFY(box->isValid());
        log = std::make_unique<LogCapture>();
        folder = JsonManager::replacingDirectory();
        QCOMPARE(folder, box->dataFile("replacing"));
        QVERIFY(QFileInfo(folder).isDir());
    }
    void cleanup()
    {
        log.reset();
        box.reset();
    }

    void validatesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error"); // empty: valid
        QTest::newRow("plain") << "Kestra to CNord" << QString();
        QTest::newRow("100 characters") << QString(100, 'x') << QString();
        QTest::newRow("101 characters")
            << QString(101, 'x') << "Table name is too long (maximum 100 characters).";
        // Blanks are trimmed before the length is counted: 104 characters with blanks, 100
        // without.
        QTest::newRow("blanks around count not") << "  " + QString(100, 'x') + "  " << QString();
        QTest::newRow("empty") << ""
                               << "Table name cannot be empty.";
        QTest::newRow("blank") << " \t "
                               << "Table name cannot be empty.";
        for (const char *c : {"\\", "/", "%", "<", ">", ":", "\"", "|", "?", "*", "."})
            QTest::newRow(qPrintable(QString("contains %1").arg(c))) << QString("a%1b").arg(c) << forbidden;
        // Control characters and NUL are refused with the same message as the listed characters.
        QTest::newRow("control character") << QString("a") + QChar(0x1F) + "b" << forbidden;
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << forbidden;
        // Device names match after trimming and regardless of case; COM10 is not one of them.
        QTest::newRow("reserved, lower case, blanks") << " com1 " << reserved;
        QTest::newRow("reserved NUL") << "nul" << reserved;
        QTest::newRow("reserved LPT9") << "LPT9" << reserved;
        QTest::newRow("COM10") << "COM10" << QString();
        // The file store takes any "users.json" or "config.json" for its own files.
        const QString program = "This name is reserved by the program.";
        // The whole name must match, trimmed and in any case; users2 and console pass.
        QTest::newRow("users") << "users" << program;
        QTest::newRow("USERS, blanks") << " USERS " << program;
        QTest::newRow("Config") << "Config" << program;
        QTest::newRow("users2") << "users2" << QString();
        QTest::newRow("console") << "console" << QString();
        // Too long wins over forbidden characters: the first failing rule speaks.
        QTest::newRow("long and forbidden")
            << QString(101, '.') << "Table name is too long (maximum 100 characters).";
    }
    void validatesNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        // A valid name must leave the message untouched.
        QString message = "unchanged";
        QCOMPARE(JsonManager::validateTableName(name, &message), error.isEmpty());
        QCOMPARE(message, error.isEmpty() ? QString("unchanged") : error);
        // The overload without a message pointer gives the same verdict.
        QCOMPARE(JsonManager::validateTableName(name), error.isEmpty());
    }

    void listsJsonFilesSortedWithoutCase()
    {
        // Only names ending in .json, in any case, are tables; gamma.txt and delta.Json.bak are
        // not.
        for (const char *name : {"gamma.txt", "beta.json", "Alpha.JSON", "delta.Json.bak"})
            QVERIFY(StorageSandbox::write(folder + "/" + name, "{}"));
        // A directory whose name ends in .json is skipped too.
        QVERIFY(QDir().mkpath(folder + "/folder.json"));
        // Sorted ignoring case (Alpha before beta) and listed without the extension.
        QCOMPARE(JsonManager::listTables(), (QStringList{"Alpha", "beta"}));
    }

    void createDuplicateDelete()
    {
        // The name is trimmed, so the file is First.json, made with empty info, the two default
        // titles and no codes.
        QVERIFY(JsonManager::createTable("  First "));
        const QByteArray created = StorageSandbox::read(folder + "/First.json");
        QCOMPARE(parse(created), (QJsonObject{{"info", ""},
                                              {"title", QJsonObject{{"inTitle", "Input description"},
                                                                    {"outTitle", "Output description"}}},
                                              {"codes", QJsonArray()}}));
        QVERIFY(JsonManager::tableExists("First"));
        // An existing table is not overwritten and an invalid name is refused; the file stays byte
        // for byte.
        QVERIFY(!JsonManager::createTable("First"));
        QVERIFY(!JsonManager::createTable("bad.name"));
        QCOMPARE(StorageSandbox::read(folder + "/First.json"), created);

        // The copy is of the file on disk, "info" and "title" included.
        QJsonObject edited = parse(created);
        edited.insert("info", "kept");
        edited.insert("codes", rows());
        QVERIFY(StorageSandbox::write(folder + "/First.json", QJsonDocument(edited).toJson()));
        // Refused when the target exists, the source is missing or the target name is reserved; no
        // file is made.
        QVERIFY(JsonManager::duplicateTable("First", "Second"));
        QCOMPARE(parse(StorageSandbox::read(folder + "/Second.json")), edited);
        QVERIFY(!JsonManager::duplicateTable("First", "Second"));
        QVERIFY(!JsonManager::duplicateTable("Missing", "Third"));
        QVERIFY(!JsonManager::duplicateTable("First", "COM1"));
        QVERIFY(!QFile::exists(folder + "/Third.json"));

        QVERIFY(JsonManager::deleteTable("Second"));
        QVERIFY(!JsonManager::tableExists("Second"));
        // Deleting a table that is gone or a blank name returns false.
        QVERIFY(!JsonManager::deleteTable("Second"));
        QVERIFY(!JsonManager::deleteTable("  "));
        QVERIFY(!JsonManager::tableExists(" "));
        QCOMPARE(JsonManager::listTables(), QStringList{"First"});
        QVERIFY(box->notifier.messages.isEmpty());
    }

    void namesCannotReachOutsideTheFolder()
    {
        // Makes config.json in the data folder, one level above the tables, as the target of the
        // calls below.
        QVERIFY(JsonManager::ensureJsonFile("config"));
        QVERIFY(!JsonManager::tableExists("../config"));
        QVERIFY(!JsonManager::deleteTable("../config"));
        QVERIFY(!JsonManager::duplicateTable("../config", "Copy"));
        // A path from the data folder that climbs out of it yields no rows.
        QVERIFY(JsonManager::readCodes("replacing/../../outside.json").isEmpty());
        QVERIFY(!JsonManager::saveCodes("../config.json", rows()));
        QVERIFY(QFile::exists(box->dataFile("config.json")));
        QVERIFY(!QFile::exists(folder + "/Copy.json"));
    }

    void readsTitlesAndCodes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("codes");
        QTest::addColumn<QStringList>("messages");
        // Notifier texts; a JSON syntax error names the QJsonParseError code instead.
        const QString parsing = "An error occurred while parsing the codes file";
        QTest::newRow("good") << QJsonDocument(QJsonObject{{"title", QJsonObject{{"inTitle", "In"},
                                                                                 {"outTitle", "Out"}}},
                                                           {"codes", rows()}})
                                     .toJson()
                              << QStringList{"In", "Out"} << 2 << QStringList();
        // Titles still read when codes is an object; reading the codes fails with one parsing
        // message.
        QTest::newRow("codes is an object")
            << QByteArray("{\"title\": {\"inTitle\": \"In\", \"outTitle\": \"Out\"}, \"codes\": {}}")
            << QStringList{"In", "Out"} << 0 << QStringList{parsing};
        QTest::newRow("title lacks outTitle")
            << QByteArray("{\"title\": {\"inTitle\": \"In\"}, \"codes\": []}") << QStringList() << 0
            << QStringList{parsing};
        // For an unterminated object both readTitles and readCodes report, so the message appears
        // twice.
        QTest::newRow("not json") << QByteArray("{codes") << QStringList() << 0
                                  << QStringList{QString("An error occurred (%1) while parsing the json file")
                                                     .arg(int(QJsonParseError::UnterminatedObject)),
                                                 QString("An error occurred (%1) while parsing the json file")
                                                     .arg(int(QJsonParseError::UnterminatedObject))};
    }
    void readsTitlesAndCodes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, titles);
        QFETCH(int, codes);
        QFETCH(QStringList, messages);
        QVERIFY(StorageSandbox::write(folder + "/T.json", content));
        QCOMPARE(JsonManager::readTitles("replacing/T.json"), titles);
        QCOMPARE(JsonManager::readCodes("replacing/T.json").size(), codes);
        QCOMPARE(box->notifier.messages, messages);
    }

    void saveCodesKeepsTheRest()
    {
        QVERIFY(JsonManager::createTable("T"));
        QJsonObject table = parse(StorageSandbox::read(folder + "/T.json"));
        table.insert("info", "hand-written note");
        table.insert("title", QJsonObject{{"inTitle", "Panel"}, {"outTitle", "Station"}});
        table.insert("extra", 7);
        QVERIFY(StorageSandbox::write(folder + "/T.json", QJsonDocument(table).toJson()));

        // Only codes is replaced; info, title and the unknown extra member are kept.
        QVERIFY(JsonManager::saveCodes("T.json", rows()));
        table.insert("codes", rows());
        QCOMPARE(parse(StorageSandbox::read(folder + "/T.json")), table);
        QCOMPARE(CodeInfo::fromJson(JsonManager::readCodes("replacing/T.json").at(0).toObject()),
                 (CodeInfo{"Fire", "Fire alarm", 115, 110, true}));
        QVERIFY(box->notifier.messages.isEmpty());
    }

    void saveCodesRefusesBadFiles_data()
    {
        // A null array means the test writes no file at all.
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QStringList>("messages");
        // A missing file raises two messages: the open failure, then not found.
        QTest::newRow("missing") << QByteArray()
                                 << QStringList{"An error occurred while opening the json file",
                                                "Codes file not found"};
        QTest::newRow("codes is an object")
            << QByteArray("{\"info\": \"\", \"codes\": {}}") << QStringList{"Codes file is incorrect"};
        QTest::newRow("no codes") << QByteArray("{\"info\": \"\"}") << QStringList{"Codes file is incorrect"};
        // An empty object reports not found, while an object with info but no codes reports
        // incorrect.
        QTest::newRow("empty object") << QByteArray("{}") << QStringList{"Codes file not found"};
    }
    void saveCodesRefusesBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, messages);
        if (!content.isNull())
            QVERIFY(StorageSandbox::write(folder + "/T.json", content));
        QVERIFY(!JsonManager::saveCodes("T.json", rows()));
        QCOMPARE(box->notifier.messages, messages);
        // A refused save leaves the file as it was.
        QCOMPARE(StorageSandbox::read(folder + "/T.json"), content);
    }

    void codeRowsToleratesMissingMembers()
    {
        // Missing members default to empty names, 0 and false.
        QCOMPARE(CodeInfo::fromJson(QJsonObject{{"inCode", 130}}), (CodeInfo{"", "", 130, 0, false}));
        QCOMPARE(CodeInfo::fromJson(CodeInfo{"a", "b", 1, 2, true}.toJson()),
                 (CodeInfo{"a", "b", 1, 2, true}));
        // toJson always writes all five members; QJsonObject lists its keys sorted.
        QCOMPARE(CodeInfo{}.toJson().keys(),
                 (QStringList{"inCode", "inName", "isActive", "outCode", "outName"}));
    }

    void sampleTableComesBackWhenMissing()
    {
        const QString sample = folder + "/Kestra to CNord.json";
        QVERIFY(JsonManager::installSampleTable());
        QCOMPARE(parse(StorageSandbox::read(sample)), JsonManager::builtInSampleTable());
        QVERIFY(JsonManager::readTitles("replacing/Kestra to CNord.json").size() == 2);
        QVERIFY(!JsonManager::readCodes("replacing/Kestra to CNord.json").isEmpty());

        // An existing sample, edited or not, is left alone.
        QVERIFY(StorageSandbox::write(sample, "{\"edited\": true}"));
        // Returns true yet leaves an existing sample alone, edited or not.
        QVERIFY(JsonManager::installSampleTable());
        QCOMPARE(StorageSandbox::read(sample), QByteArray("{\"edited\": true}"));

        // A copy shipped beside the program wins over the built-in one.
        QVERIFY(QFile::remove(sample));
        // The shipped copy is looked up from the current directory, so the test moves to the
        // sandbox root and restores the previous directory before any check can end the test
        // early.
        const QString previous = QDir::currentPath();
        QVERIFY(StorageSandbox::write(box->path() + "/settings/replacing_events/Kestra to CNord.json",
                                      "{\"shipped\": 1}"));
        QVERIFY(QDir::setCurrent(box->path()));
        const bool installed = JsonManager::installSampleTable();
        QDir::setCurrent(previous);
        QVERIFY(installed);
        QCOMPARE(StorageSandbox::read(sample), QByteArray("{\"shipped\": 1}"));
        // The shipped copy is installed under the sample name and is the only table.
        QCOMPARE(JsonManager::listTables(), QStringList{"Kestra to CNord"});
        QVERIFY(box->notifier.messages.isEmpty());
    }

    // Events are looked up by qualifier and event code (1130): every row of
    // the sample has four-digit codes. The three-digit sample of earlier
    // versions is replaced while untouched; any change keeps it.
    void sampleHasFourDigitCodesAndReplacesTheOldOne()
    {
        // Every row of the built-in sample must have four-digit input and output codes; the input
        // name labels a failing row.
        const QJsonArray codes = JsonManager::builtInSampleTable().value("codes").toArray();
        QVERIFY(!codes.isEmpty());
        for (const QJsonValue &row : codes) {
            const CodeInfo code = CodeInfo::fromJson(row.toObject());
            QVERIFY2(code.inCode >= 1000 && code.outCode >= 1000, qPrintable(code.inName));
        }

        // An untouched three-digit sample in the earlier form is replaced by the built-in one.
        QJsonObject old = earlierSampleTable();
        QJsonArray oldRows = old.value("codes").toArray();
        const QString sample = folder + "/Kestra to CNord.json";
        QVERIFY(StorageSandbox::write(sample, QJsonDocument(old).toJson(QJsonDocument::Indented)));
        QVERIFY(JsonManager::installSampleTable());
        QCOMPARE(parse(StorageSandbox::read(sample)), JsonManager::builtInSampleTable());

        // Edited by the operator: one output code changed.
        QJsonObject panic = oldRows.at(1).toObject();
        // Any change, here one output code, makes it an operator's table that stays as written.
        panic.insert("outCode", 121);
        oldRows.replace(1, panic);
        old.insert("codes", oldRows);
        const QByteArray edited = QJsonDocument(old).toJson(QJsonDocument::Indented);
        QVERIFY(StorageSandbox::write(sample, edited));
        QVERIFY(JsonManager::installSampleTable());
        QCOMPARE(StorageSandbox::read(sample), edited);
        QVERIFY(box->notifier.messages.isEmpty());
    }

private:
    std::unique_ptr<StorageSandbox> box;
    std::unique_ptr<LogCapture> log;
    QString folder;
};

QTEST_GUILESS_MAIN(tst_ReplacementTables)
#include "tst_ReplacementTables.moc"
