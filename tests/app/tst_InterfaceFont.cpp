/*
 * Tests for InterfaceFont, which sets the application's point size from the stored setting and
 * scales font sizes in widget style sheets to match. Each case gets a fresh GuiKit::Sandbox, and
 * the application font is saved before the case and restored after it. The data-driven cases trace
 * the scaling rule, under which a size scales by the point size divided by 12, and the clamp of
 * the stored value to 8..20 with 10 when nothing is stored. The remaining cases watch live widgets
 * as the size changes: their fonts, their rewritten sheets and the text of connection-details
 * boxes.
 */
#include "app/InterfaceFont.h"
#include "storage/AppSettings.h"
#include "support/GuiKit.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>
#include <memory>

class tst_InterfaceFont : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scaledStyleSheet_data();
    void scaledStyleSheet();
    void sizeFromSettings_data();
    void sizeFromSettings();
    void setterClampsStoresAndApplies();
    void replacedSheetBecomesBase();
    void connectionDetailsGetTheDetailsFont();

private:
    // Recreated for every case by init, so a size stored by one case cannot leak into the next.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    // Copy of the application font taken before InterfaceFont replaces it, so that cleanup can put
    // it back.
    QFont applicationFont;
};

void tst_InterfaceFont::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    applicationFont = QApplication::font();
}

void tst_InterfaceFont::cleanup()
{
    // The font is restored before the sandbox goes, so the next case starts from the application's
    // own font and not from one scaled by this case.
    QApplication::setFont(applicationFont);
    sandbox.reset();
}

void tst_InterfaceFont::scaledStyleSheet_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("expected");

    // The scale is size/12: 24px at size 10 is 24*10/12 = 20, and the result always has two
    // decimals.
    QTest::newRow("bold px") << "font: bold 24px" << 10 << "font: bold 20.00px";
    QTest::newRow("font-size pt") << "font-size: 12pt" << 10 << "font-size: 10.00pt";
    QTest::newRow("design size") << "QPushButton { font: bold 12px \"Geist\"; color: white; }" << 12
                                 << "QPushButton { font: bold 12.00px \"Geist\"; color: white; }";
    QTest::newRow("several rules") << "QLabel { font-size: 16px; } QPushButton {font-size:9.5pt}" << 20
                                   << "QLabel { font-size: 26.67px; } QPushButton {font-size:15.83pt}";
    // Only sizes inside font and font-size declarations change: 14*8/12 = 9.33, while border and
    // padding keep their 2px and 4px.
    QTest::newRow("other px untouched") << "border: 2px solid; font: 14px; padding: 4px" << 8
                                        << "border: 2px solid; font: 9.33px; padding: 4px";
    QTest::newRow("font-weight untouched")
        << "font-weight: 600; min-height: 48px" << 20 << "font-weight: 600; min-height: 48px";
    // Only px and pt sizes are scaled, so a relative unit such as em is left as written.
    QTest::newRow("other units untouched") << "font-size: 2em" << 10 << "font-size: 2em";
    QTest::newRow("empty") << "" << 14 << "";
}

void tst_InterfaceFont::scaledStyleSheet()
{
    QFETCH(QString, sheet);
    QFETCH(int, size);
    QFETCH(QString, expected);
    QCOMPARE(InterfaceFont::scaledStyleSheet(sheet, size), expected);
}

void tst_InterfaceFont::sizeFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    // With nothing stored the size is 10.
    QTest::newRow("absent") << QVariant() << 10;
    QTest::newRow("14") << QVariant(14) << 14;
    QTest::newRow("above 20") << QVariant(30) << 20;
    QTest::newRow("below 8") << QVariant(5) << 8;
    // A value that is not a number is held at the lower bound of 8, the same as a size that is too
    // small.
    QTest::newRow("not a number") << QVariant("large") << 8;
}

void tst_InterfaceFont::sizeFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    // Rows without a stored value leave the key absent, which is the "absent" case.
    if (stored.isValid())
        AppSettings::store().setValue(AppSettings::fontPointSizeKey, stored);

    // The constructor alone applies the stored size, both to the application font and to widgets
    // shown afterwards.
    auto font = std::make_unique<InterfaceFont>(qApp);
    QCOMPARE(font->fontPointSize(), expected);
    QCOMPARE(QApplication::font().pointSize(), expected);

    QLabel label("Relayers");
    label.show();
    QCOMPARE(label.font().pointSize(), expected);
    // Reading settles nothing: what is stored stays as it was.
    QCOMPARE(AppSettings::store().value(AppSettings::fontPointSizeKey), stored);
}

void tst_InterfaceFont::setterClampsStoresAndApplies()
{
    auto font = std::make_unique<InterfaceFont>(qApp);
    QLabel label("Relayers");
    label.setStyleSheet("QLabel { font: bold 24px; }");
    label.show();
    // The sheet is scaled as soon as it is set, at the default size 10: 24*10/12 = 20.00px.
    QCOMPARE(label.styleSheet(), QString("QLabel { font: bold 20.00px; }"));

    // 25 is above the bound of 20, so 20 is what gets stored and applied.
    font->setFontPointSize(25);
    QCOMPARE(font->fontPointSize(), 20);
    QCOMPARE(AppSettings::store().value(AppSettings::fontPointSizeKey).toInt(), 20);
    QCOMPARE(QApplication::font().pointSize(), 20);
    QCOMPARE(label.font().pointSize(), 20);
    // The scale is taken from the original 24px and not from the 20.00px now shown: 24*20/12 =
    // 40.00.
    QCOMPARE(label.styleSheet(), QString("QLabel { font: bold 40.00px; }"));

    font->setFontPointSize(3);
    QCOMPARE(AppSettings::store().value(AppSettings::fontPointSizeKey).toInt(), 8);
    QCOMPARE(label.styleSheet(), QString("QLabel { font: bold 16.00px; }"));
    // The unscaled sheet is kept in this property as the base for every later rescale, which is
    // why 24*8/12 gives 16.00 here instead of a value compounded from 40.00.
    QCOMPARE(label.property(InterfaceFont::originalStyleProperty).toString(),
             QString("QLabel { font: bold 24px; }"));
}

void tst_InterfaceFont::replacedSheetBecomesBase()
{
    auto font = std::make_unique<InterfaceFont>(qApp);
    QLabel label("Status");
    label.setStyleSheet("font: 24px");
    label.show();
    // 24*10/12 = 20.
    QCOMPARE(label.styleSheet(), QString("font: 20.00px"));

    // Someone replaces the sheet: the restyle takes the new one as its base.
    label.setStyleSheet("font: 36px; color: red");
    QCOMPARE(label.styleSheet(), QString("font: 30.00px; color: red"));
    font->setFontPointSize(12);
    // At size 12 the factor is 1, so the replaced 36px comes back as 36.00px.
    QCOMPARE(label.styleSheet(), QString("font: 36.00px; color: red"));
}

void tst_InterfaceFont::connectionDetailsGetTheDetailsFont()
{
    AppSettings::setFontPointSize(16);
    auto font = std::make_unique<InterfaceFont>(qApp);

    QTextEdit details;
    // The property marks this edit as a connection-details box, so every character gets the
    // interface size at normal weight and not just the default font.
    details.setProperty(InterfaceFont::connectionDetailsProperty, true);
    details.setHtml("<b style=\"font-size:9pt\">Type TCP client</b><br>Remote 10.0.0.1:5000");
    QTextEdit plain;
    plain.setHtml("<b style=\"font-size:9pt\">Type TCP client</b>");
    details.show();
    plain.show();

    const auto firstCharacter = [](QTextEdit &edit) {
        QTextCursor cursor(edit.document());
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().font();
    };
    // The details box: all of its text in the interface size at normal weight.
    QCOMPARE(firstCharacter(details).pointSize(), 16);
    QCOMPARE(firstCharacter(details).weight(), int(QFont::Normal));
    QCOMPARE(details.document()->defaultFont().pointSize(), 16);
    // Any other text edit: only the document's default font changes.
    QCOMPARE(plain.document()->defaultFont().pointSize(), 16);
    // The inline 9pt of an unmarked edit survives; only its document default follows the interface
    // size.
    QCOMPARE(firstCharacter(plain).pointSize(), 9);
}

QTEST_MAIN(tst_InterfaceFont)
#include "tst_InterfaceFont.moc"
