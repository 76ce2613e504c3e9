/*
 * Drives an IpV4Edit with simulated key presses and mouse clicks, then checks the resulting text
 * and cursor position. Each row of keys_data names a start text, a selection or cursor, a key
 * string and the expected outcome. keys() applies these in that order, and press turns each
 * character of the key string into one key click. The other slots cover read-only mode, setAddress
 * with no address, and where a click on the field places the cursor.
 */
#include "ui/IpV4Edit.h"

#include <QtTest>

namespace {
// One character per key: digits and letters as typed, '<' Backspace,
// '>' Delete, 'H' Home, 'E' End, 'L' Left, 'R' Right.
void press(QLineEdit &edit, const QString &keys)
{
    // Each character is a separate click, so "192.5" sends five key events. Because capital H, E,
    // L and R are used for navigation, those letters can never be typed as text through this
    // helper.
    for (const QChar key : keys) {
        switch (key.unicode()) {
        case '<':
            QTest::keyClick(&edit, Qt::Key_Backspace);
            break;
        case '>':
            QTest::keyClick(&edit, Qt::Key_Delete);
            break;
        case 'H':
            QTest::keyClick(&edit, Qt::Key_Home);
            break;
        case 'E':
            QTest::keyClick(&edit, Qt::Key_End);
            break;
        case 'L':
            QTest::keyClick(&edit, Qt::Key_Left);
            break;
        case 'R':
            QTest::keyClick(&edit, Qt::Key_Right);
            break;
        default:
            // Any character outside the escape set is sent as its Latin-1 keystroke, which is how
            // a letter such as 'x' reaches the edit.
            QTest::keyClick(&edit, key.toLatin1());
        }
    }
}
} // namespace

class tst_IpV4Edit : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void readOnlyIgnoresEditing();
    void emptyAddressIsAllZeros();
    void clickOnEmptyAddressGoesToFront();
};

// Only one of selectFrom/selectLength and cursor takes effect: selectLength is used only when
// selectFrom is 0 or more, and cursor only when selectFrom is -1.
void tst_IpV4Edit::keys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectFrom"); // -1: no selection, cursor at `cursor`
    QTest::addColumn<int>("selectLength");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");

    // Whole text selected.
    QTest::newRow("digit over all") << "0.0.0.0" << 0 << 7 << 0 << "1"
                                    << "1.0.0.0" << 1;
    QTest::newRow("digit over a whole address") << "10.20.30.40" << 0 << 11 << 0 << "7"
                                                << "7.0.0.0" << 1;
    QTest::newRow("backspace over all") << "10.20.30.40" << 0 << 11 << 0 << "<"
                                        << "0.0.0.0" << 0;
    QTest::newRow("delete over all") << "10.20.30.40" << 0 << 11 << 0 << ">"
                                     << "0.0.0.0" << 0;
    // A non-digit over a full selection leaves the text as it was, and the cursor ends at 11, the
    // end of the selection.
    QTest::newRow("letter over all is ignored") << "10.20.30.40" << 0 << 11 << 0 << "x"
                                                << "10.20.30.40" << 11;

    // Typing over placeholders; only "." moves on to the next number, so a
    // number that cannot be one is shown as typed, never split into two.
    QTest::newRow("placeholder replaced") << "0.0.0.0" << -1 << 0 << 0 << "192"
                                          << "192.0.0.0" << 3;
    // The digits 192 fill the first number. The dot then jumps over the existing separator instead
    // of adding one, so 5 lands at index 4 and the cursor ends at 5.
    QTest::newRow("dot moves to the next number") << "0.0.0.0" << -1 << 0 << 0 << "192.5"
                                                  << "192.5.0.0" << 5;
    // From cursor 5, inside 168, a dot moves to index 8, the start of the next number, and the
    // text does not change.
    QTest::newRow("dot from inside a number") << "192.168.1.20" << -1 << 0 << 5 << "."
                                              << "192.168.1.20" << 8;
    QTest::newRow("dot over a selection in a number") << "192.168.1.20" << 4 << 3 << 0 << "."
                                                      << "192.168.1.20" << 8;
    QTest::newRow("dot in the last number is shown") << "1.2.3.4" << -1 << 0 << 7 << ".5"
                                                     << "1.2.3.4.5" << 9;
    // 267 is above 255, but the expected text keeps it as one number rather than splitting it into
    // 26 and 7.
    QTest::newRow("267 stays one number") << "26.0.0.0" << -1 << 0 << 2 << "7"
                                          << "267.0.0.0" << 3;
    QTest::newRow("25 takes a third digit") << "25.0.0.0" << -1 << 0 << 2 << "5"
                                            << "255.0.0.0" << 3;
    QTest::newRow("a fourth digit stays in its number") << "0.0.0.0" << -1 << 0 << 0 << "1925"
                                                        << "1925.0.0.0" << 4;
    QTest::newRow("leading zero stays") << "0.0.0.0" << -1 << 0 << 0 << "051"
                                        << "051.0.0.0" << 3;
    QTest::newRow("a whole address typed") << "0.0.0.0" << 0 << 7 << 0 << "192.168.1"
                                           << "192.168.1.0" << 9;
    QTest::newRow("last number grows to 255") << "1.2.3.25" << -1 << 0 << 8 << "5"
                                              << "1.2.3.255" << 9;

    // Backspace and Delete step over the dots.
    QTest::newRow("backspace after a dot") << "192.168.0.1" << -1 << 0 << 4 << "<"
                                           << "19.168.0.1" << 2;
    // Cursor 3 sits after both dots of "1..3.4". Backspace steps over the two dots and removes the
    // 1, so the cursor ends at 0.
    QTest::newRow("backspace after two dots") << "1..3.4" << -1 << 0 << 3 << "<"
                                              << "..3.4" << 0;
    QTest::newRow("backspace at the front") << "1.2.3.4" << -1 << 0 << 0 << "<"
                                            << "1.2.3.4" << 0;
    // Delete at 3 steps over the dot at index 3 and removes the 1 of 168, leaving the cursor at 4,
    // just past the dot.
    QTest::newRow("delete before a dot") << "192.168.0.1" << -1 << 0 << 3 << ">"
                                         << "192.68.0.1" << 4;
    QTest::newRow("delete at the end") << "1.2.3.4" << -1 << 0 << 7 << ">"
                                       << "1.2.3.4" << 7;

    // A selection across dots keeps three dots.
    QTest::newRow("digit over dots") << "1.2.3.4" << 1 << 3 << 0 << "5"
                                     << "15..3.4" << 2;
    // The selection ".2." holds two dots. Both stay so the address keeps three separators, and
    // only the 2 is removed.
    QTest::newRow("backspace over dots") << "1.2.3.4" << 1 << 3 << 0 << "<"
                                         << "1..3.4" << 2;
    // After setSelection the cursor is at 4, and Left moves it to 3 without changing the text.
    QTest::newRow("arrow keeps the selection's text") << "1.2.3.4" << 1 << 3 << 0 << "L"
                                                      << "1.2.3.4" << 3;
}

// Each row runs on a fresh edit, so no state carries over from one row to the next.
void tst_IpV4Edit::keys()
{
    QFETCH(QString, text);
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(int, cursor);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);

    IpV4Edit edit;
    edit.setText(text);
    // setSelection puts the cursor at the end of the selection, and the keys act on the selection
    // from there.
    if (selectFrom >= 0)
        edit.setSelection(selectFrom, selectLength);
    else
        edit.setCursorPosition(cursor);
    press(edit, keys);

    QCOMPARE(edit.text(), expected);
    QCOMPARE(edit.cursorPosition(), expectedCursor);
}

// Both paths must change nothing: editing over a whole selection, and Backspace, Delete and a
// digit at a single cursor.
void tst_IpV4Edit::readOnlyIgnoresEditing()
{
    IpV4Edit edit;
    edit.setText("10.0.0.1");
    edit.setReadOnly(true);
    edit.selectAll();
    press(edit, "<5");
    edit.setCursorPosition(3);
    press(edit, "<>7");
    QCOMPARE(edit.text(), QString("10.0.0.1"));
}

// When no address is given the field shows four zeros rather than staying empty, and a real
// address then replaces them exactly as given.
void tst_IpV4Edit::emptyAddressIsAllZeros()
{
    IpV4Edit edit;
    edit.setAddress(QString());
    QCOMPARE(edit.text(), QString("0.0.0.0"));
    edit.setAddress("172.16.4.1");
    QCOMPARE(edit.text(), QString("172.16.4.1"));
}

// The widget has to be shown and exposed so that a click position maps onto the laid-out text.
void tst_IpV4Edit::clickOnEmptyAddressGoesToFront()
{
    IpV4Edit edit;
    edit.resize(200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    edit.setAddress(QString());
    edit.setCursorPosition(5);
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit.width() - 5, edit.height() / 2));
    QCOMPARE(edit.cursorPosition(), 0);
    press(edit, "8");
    QCOMPARE(edit.text(), QString("8.0.0.0"));

    // Elsewhere a click places the cursor as usual.
    edit.setText("10.0.0.1");
    edit.setCursorPosition(0);
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit.width() - 5, edit.height() / 2));
    QCOMPARE(edit.cursorPosition(), 8);
}

QTEST_MAIN(tst_IpV4Edit)
#include "tst_IpV4Edit.moc"
