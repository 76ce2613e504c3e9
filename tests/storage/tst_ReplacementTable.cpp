/*
 * Checks ReplacementTable, the reader for a single replacement table file. The tests cover how a
 * table name maps to a path, and how read sorts a file into a JsonFile::Status with its codes and
 * titles. They also cover which active rows unsendableRows rejects. Each read row builds its own
 * temporary folder and puts a regular file, nothing, or a FIFO at the path.
 */
#include "storage/ReplacementTable.h"
#include "support/StorageSandbox.h"

#include <QtTest>

#include <sys/stat.h>

// Needed so JsonFile::Status can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(JsonFile::Status)

// A replacement table as the service and the pages read it.
class tst_ReplacementTable : public QObject
{
    Q_OBJECT
private slots:
    void paths()
    {
        // The name keeps its blanks; only the replacing/ folder and .json are added around it.
        QCOMPARE(ReplacementTable::relativePath("Kestra to CNord"),
                 QString("replacing/Kestra to CNord.json"));
        QCOMPARE(ReplacementTable::path("/data", "Night"), QString("/data/replacing/Night.json"));
    }

    void read_data()
    {
        QTest::addColumn<QString>("kind"); // file, none, fifo
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<JsonFile::Status>("status");
        QTest::addColumn<bool>("hasCodes");
        QTest::addColumn<int>("codes");
        QTest::addColumn<QStringList>("titles");
        using S = JsonFile::Status;
        const QStringList titles{"In", "Out"};
        QTest::newRow("table")
            << "file"
            << QByteArray(R"({"title": {"inTitle": "In", "outTitle": "Out"}, "codes": [{"inCode": 1}, {}]})")
            << S::Read << true << 2 << titles;
        QTest::newRow("no rows") << "file" << QByteArray(R"({"codes": []})") << S::Read << true << 0
                                 << QStringList();
        // Titles come back only when both inTitle and outTitle are present.
        QTest::newRow("one title missing")
            << "file" << QByteArray(R"({"title": {"inTitle": "In"}, "codes": []})") << S::Read << true << 0
            << QStringList();
        // Titles are read even without codes; hasCodes is false then.
        QTest::newRow("no codes") << "file"
                                  << QByteArray(R"({"title": {"inTitle": "In", "outTitle": "Out"}})")
                                  << S::Read << false << 0 << titles;
        // codes must be an array; an object means no codes, yet the file itself still reads.
        QTest::newRow("codes of the wrong type")
            << "file" << QByteArray(R"({"codes": {}})") << S::Read << false << 0 << QStringList();
        QTest::newRow("missing") << "none" << QByteArray() << S::Missing << false << 0 << QStringList();
        // A zero-byte file is Empty and, like Read, carries no problem text.
        QTest::newRow("zero bytes") << "file" << QByteArray() << S::Empty << false << 0 << QStringList();
        QTest::newRow("not JSON") << "file" << QByteArray(R"({"codes": [)") << S::NotJson << false << 0
                                  << QStringList();
        QTest::newRow("top level array")
            << "file" << QByteArray("[{}]") << S::NotObject << false << 0 << QStringList();
        // A FIFO is not a regular file; the expected status is CannotRead.
        QTest::newRow("fifo") << "fifo" << QByteArray() << S::CannotRead << false << 0 << QStringList();
    }
    void read()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(JsonFile::Status, status);
        QFETCH(bool, hasCodes);
        QFETCH(int, codes);
        QFETCH(QStringList, titles);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = ReplacementTable::path(dir.path(), "T");
        // path puts the file under replacing/, which is created here first.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (kind == "file")
            QVERIFY(StorageSandbox::write(path, content));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const ReplacementTable::Result table = ReplacementTable::read(path);
        QCOMPARE(table.file.status, status);
        QCOMPARE(table.hasCodes, hasCodes);
        QCOMPARE(table.codes.size(), codes);
        // Every status other than Read and Empty must come with a problem text.
        QCOMPARE(table.file.problem.isEmpty(), status == S::Read || status == S::Empty);
        QCOMPARE(ReplacementTable::titles(table.file.object), titles);
        if (kind == "file")
            QCOMPARE(StorageSandbox::read(path), content);
    }

    // The rule the editor saves by and relayers load by: an active row sends
    // a qualifier of 1, 3 or 6 and a three-digit event code.
    void unsendableRows_data()
    {
        // Rows given by their codes, and the exact messages expected, one per unsendable row in
        // row order.
        QTest::addColumn<QJsonArray>("codes");
        QTest::addColumn<QStringList>("rows");
        const auto row = [](int in, int out, bool active) {
            return QJsonObject{{"inCode", in}, {"outCode", out}, {"isActive", active}};
        };
        const QString noQualifier = "Output code %1 does not have four digits: the qualifier (1 new event, "
                                    "3 restore, 6 status) and the three-digit event code, for example 1130.";
        const QString badQualifier = "Output code %1 starts with %2: the first digit is the qualifier and "
                                     "must be 1 (new event), 3 (restore) or 6 (status).";
        // 1999 is sendable: its first digit is 1 and it has four digits.
        QTest::newRow("sendable") << QJsonArray{row(1130, 1130, true), row(3130, 3110, true),
                                                row(1602, 6602, true), row(1999, 1999, true)}
                                  << QStringList();
        // 9999 has four digits but starts with 9, so row 2 reports qualifier 9; rows are counted
        // from 1.
        QTest::newRow("qualifier 9, second row")
            << QJsonArray{row(1130, 1401, true), row(1110, 9999, true)}
            << QStringList{"Row 2 (input code 1110): " + badQualifier.arg(9999).arg(9)};
        QTest::newRow("every wrong qualifier")
            << QJsonArray{row(1, 2130, true), row(2, 4130, true), row(3, 5130, true), row(4, 7130, true),
                          row(5, 8130, true)}
            << QStringList{"Row 1 (input code 1): " + badQualifier.arg(2130).arg(2),
                           "Row 2 (input code 2): " + badQualifier.arg(4130).arg(4),
                           "Row 3 (input code 3): " + badQualifier.arg(5130).arg(5),
                           "Row 4 (input code 4): " + badQualifier.arg(7130).arg(7),
                           "Row 5 (input code 5): " + badQualifier.arg(8130).arg(8)};
        // 130 and 0 have fewer than four digits, 10000 has more, and a negative code never counts
        // as four digits.
        QTest::newRow("too few or too many digits")
            << QJsonArray{row(1130, 130, true), row(1131, 0, true), row(1132, 10000, true),
                          row(1133, -1130, true)}
            << QStringList{"Row 1 (input code 1130): " + noQualifier.arg(130),
                           "Row 2 (input code 1131): " + noQualifier.arg(0),
                           "Row 3 (input code 1132): " + noQualifier.arg(10000),
                           "Row 4 (input code 1133): " + noQualifier.arg(-1130)};
        // Rows that are not sent may hold anything.
        QTest::newRow("inactive") << QJsonArray{row(1130, 9999, false), row(1131, 0, false)} << QStringList();
        // The first row has no codes, which read as 0; the second has no isActive and so is not
        // sent.
        QTest::newRow("missing members") << QJsonArray{QJsonObject{{"isActive", true}}, QJsonObject{}}
                                         << QStringList{"Row 1 (input code 0): " + noQualifier.arg(0)};
    }
    void unsendableRows()
    {
        QFETCH(QJsonArray, codes);
        QFETCH(QStringList, rows);
        QCOMPARE(ReplacementTable::unsendableRows(codes), rows);
    }

private:
    using S = JsonFile::Status;
};

QTEST_GUILESS_MAIN(tst_ReplacementTable)
#include "tst_ReplacementTable.moc"
