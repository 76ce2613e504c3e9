#include "storage/ReplacementTable.h"
#include "support/StorageSandbox.h"

#include <QtTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(JsonFile::Status)

// A replacement table as the service and the pages read it.
class tst_ReplacementTable : public QObject
{
    Q_OBJECT
private slots:
    void paths()
    {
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
        QTest::newRow("one title missing")
            << "file" << QByteArray(R"({"title": {"inTitle": "In"}, "codes": []})") << S::Read << true << 0
            << QStringList();
        QTest::newRow("no codes") << "file"
                                  << QByteArray(R"({"title": {"inTitle": "In", "outTitle": "Out"}})")
                                  << S::Read << false << 0 << titles;
        QTest::newRow("codes of the wrong type")
            << "file" << QByteArray(R"({"codes": {}})") << S::Read << false << 0 << QStringList();
        QTest::newRow("missing") << "none" << QByteArray() << S::Missing << false << 0 << QStringList();
        QTest::newRow("zero bytes") << "file" << QByteArray() << S::Empty << false << 0 << QStringList();
        QTest::newRow("not JSON") << "file" << QByteArray(R"({"codes": [)") << S::NotJson << false << 0
                                  << QStringList();
        QTest::newRow("top level array")
            << "file" << QByteArray("[{}]") << S::NotObject << false << 0 << QStringList();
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
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (kind == "file")
            QVERIFY(StorageSandbox::write(path, content));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const ReplacementTable::Result table = ReplacementTable::read(path);
        QCOMPARE(table.file.status, status);
        QCOMPARE(table.hasCodes, hasCodes);
        QCOMPARE(table.codes.size(), codes);
        QCOMPARE(table.file.problem.isEmpty(), status == S::Read || status == S::Empty);
        QCOMPARE(ReplacementTable::titles(table.file.object), titles);
        if (kind == "file")
            QCOMPARE(StorageSandbox::read(path), content);
    }

private:
    using S = JsonFile::Status;
};

QTEST_GUILESS_MAIN(tst_ReplacementTable)
#include "tst_ReplacementTable.moc"
