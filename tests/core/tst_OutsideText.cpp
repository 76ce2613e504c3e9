#include "core/OutsideText.h"

#include <QtTest>

// Whatever a device, a station, a file or a person sends, the escaped text
// is one line of printable characters that says what was sent.
class tst_OutsideText : public QObject
{
    Q_OBJECT
private slots:
    void bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("plain") << QByteArray("1234 AB") << 64 << QByteArray("1234 AB");
        QTest::newRow("forged line") << QByteArray("12\nFORGED x") << 64 << QByteArray("12\\x0aFORGED x");
        QTest::newRow("CR, NUL, TAB") << QByteArray("a\r\0\tb", 5) << 64 << QByteArray("a\\x0d\\x00\\x09b");
        QTest::newRow("terminal title") << QByteArray("\x1b]0;X\x07") << 64 << QByteArray("\\x1b]0;X\\x07");
        QTest::newRow("DEL and high bytes")
            << QByteArray("\x7f\xc3\xa9") << 64 << QByteArray("\\x7f\\xc3\\xa9");
        // A literal "\x0a" cannot pass for an escaped line feed.
        QTest::newRow("backslash") << QByteArray("a\\x0a") << 64 << QByteArray("a\\\\x0a");
        // Nine bytes with a limit of four keep "1234" and add the dots.
        QTest::newRow("cut") << QByteArray("123456789") << 4 << QByteArray("1234...");
        // Input exactly at the limit is not cut and gets no dots.
        QTest::newRow("exactly the length") << QByteArray("1234") << 4 << QByteArray("1234");
        // The limit of three keeps "12" and the first line feed, which escapes to four characters.
        // The second line feed is then cut away.
        QTest::newRow("cut before the escape") << QByteArray("12\n\n") << 3 << QByteArray("12\\x0a...");
        QTest::newRow("empty") << QByteArray() << 64 << QByteArray();
    }
    void bytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, maxLength);
        QFETCH(QByteArray, escaped);
        QCOMPARE(QByteArray::fromStdString(OutsideText::escaped(bytes, maxLength)), escaped);
    }

    void text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("Cyrillic stays") << QString::fromUtf8("Пульт 1") << 64 << QString::fromUtf8("Пульт 1");
        QTest::newRow("line feed") << QString("a\nb") << 64 << QString("a\\x0ab");
        QTest::newRow("ESC sequence") << QString("\x1b[2J") << 64 << QString("\\x1b[2J");
        QTest::newRow("C1 control") << QString(QChar(0x9b)) + "31m" << 64 << QString("\\x9b31m");
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b" << 64 << QString("a\\u2028b");
        QTest::newRow("right-to-left override")
            << QString("a") + QChar(0x202e) + "gpj.exe" << 64 << QString("a\\u202egpj.exe");
        QTest::newRow("backslash") << QString("C:\\x") << 64 << QString("C:\\\\x");
        QTest::newRow("cut") << QString(100, 'n') << 64 << QString(64, 'n') + "...";
        // Never half of a surrogate pair.
        QTest::newRow("cut at a pair")
            << QString("ab") + QString::fromUtf8("\xF0\x9F\x94\x94") << 3 << QString("ab...");
    }
    void text()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QTEST(OutsideText::escaped(text, maxLength), "escaped");
    }
};

QTEST_GUILESS_MAIN(tst_OutsideText)
#include "tst_OutsideText.moc"
