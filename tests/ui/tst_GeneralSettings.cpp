/*
 * Qt Test suite that drives the GeneralSettings window through its named child widgets. It checks
 * what the widgets show, what AppSettings holds and what the sandbox's settings file and autostart
 * entries contain afterwards. Qt Test calls init before each test function and cleanup after it,
 * so every test gets its own GuiKit::Sandbox. Cleanup also closes windows, drops the "qtlog"
 * logger and restores the application font so no test leaks state into the next. The helpers read
 * the settings file directly or inspect journal lines in the QTextEdit by text or by block
 * visibility.
 */
#include "app/InterfaceFont.h"
#include "core/Log.h"
#include "storage/AppSettings.h"
#include "support/GuiKit.h"
#include "ui/GeneralSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>
#include <memory>
#include <spdlog/spdlog.h>

namespace {
// What another process would read from the settings file right now.
QVariant storedOnDisk(const GuiKit::Sandbox &sandbox, const QString &key)
{
    // Uses its own QSettings on the sandbox's settings.ini in INI format; a key that is absent
    // gives an invalid QVariant, which the callers' toString or toBool turn into empty or false.
    QSettings file(sandbox.path() + "/settings.ini", QSettings::IniFormat);
    return file.value(key);
}

bool lineShown(const QTextEdit &log, const QString &text)
{
    // Only the first block containing the text decides; later matching blocks are ignored, and no
    // match returns false, the same as a hidden line.
    for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next())
        if (block.text().contains(text))
            return block.isVisible();
    return false;
}

bool lineExists(const QTextEdit &log, const QString &text)
{
    // Unlike lineShown, this also finds hidden blocks, so a line hidden by a level box or the
    // filter still counts until the log is cleared.
    return log.toPlainText().contains(text);
}
} // namespace

class tst_GeneralSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form();
    void badStoredValuesFallBack();
    void saveEnabledOnlyForANewSize();
    void saveAppliesTypedSize();
    void resetAppliesDefaultAtOnce();
    void closeDropsUnsavedSizeAndOnlyHides();
    void language_data();
    void language();
    void languageChoiceStoredAtOnce();
    void levelBoxFiltersAndIsStored();
    void startMinimizedStored();
    void launchAtStartup();

private:
    // Held by pointer so init can build a new sandbox for each test and cleanup can destroy it
    // after the windows are closed.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    // Captured in init and restored in cleanup because tests that connect InterfaceFont may change
    // the application font.
    QFont applicationFont;
};

void tst_GeneralSettings::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    applicationFont = QApplication::font();
}

void tst_GeneralSettings::cleanup()
{
    GuiKit::closeAllWindows();
    // Removes any logger of that name from spdlog's registry; spdlog rejects registering a name
    // already taken, so keeping it would carry it into the next test.
    spdlog::drop("qtlog");
    QApplication::setFont(applicationFont);
    sandbox.reset();
}

void tst_GeneralSettings::form()
{
    GeneralSettings page;
    QCOMPARE(page.windowTitle(), QString("General settings"));
    QVERIFY(page.isWindow());
    QCOMPARE(page.windowModality(), Qt::NonModal);
    // Default size when nothing is stored; badStoredValuesFallBack expects the same size when
    // stored geometry cannot be restored.
    QCOMPARE(page.size(), QSize(1024, 600));
    QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->minimum(), 8);
    QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->maximum(), 20);
    QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->suffix(), QString(" pt"));
    QVERIFY(!GuiKit::find<QPushButton>(&page, "pbSaveFontSize")->isEnabled());
    QVERIFY(!GuiKit::find<QPushButton>(&page, "pbSaveFontSize")->icon().isNull());
    QVERIFY(!GuiKit::find<QPushButton>(&page, "pbClearLog")->icon().isNull());
    QCOMPARE(GuiKit::find<QGroupBox>(&page, "gbJornal")->title(), QString("Journal"));
    QVERIFY(GuiKit::find<QTextEdit>(&page, "teLog")->isReadOnly());
    // In a fresh sandbox all six level boxes start checked, so every level is shown by default.
    for (const char *name :
         {"cbLogTrace", "cbLogDebug", "cbLogInfo", "cbLogWarning", "cbLogError", "cbLogCritical"})
        QVERIFY2(GuiKit::find<QCheckBox>(&page, name)->isChecked(), name);
    QVERIFY(!GuiKit::find<QCheckBox>(&page, "cbStartMinimized")->isChecked());
    QVERIFY(!GuiKit::find<QCheckBox>(&page, "cbOSStartup")->isChecked());
}

void tst_GeneralSettings::badStoredValuesFallBack()
{
    // Three bad values: a geometry that cannot be restored, a size of 99 above the spin box's
    // maximum of 20, and a number where a language code is expected.
    AppSettings::store().setValue(AppSettings::geometryKey, "not a geometry");
    AppSettings::store().setValue(AppSettings::fontPointSizeKey, 99);
    AppSettings::store().setValue(AppSettings::languageKey, 42);
    GeneralSettings page;
    QCOMPARE(page.size(), QSize(1024, 600));
    // QSpinBox clamps 99 to its maximum of 20, and Save stays disabled, so the clamped value does
    // not count as an operator change.
    QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->value(), 20);
    QVERIFY(!GuiKit::find<QPushButton>(&page, "pbSaveFontSize")->isEnabled());
    QCOMPARE(GuiKit::find<QComboBox>(&page, "cbLanguage")->currentIndex(), 0);
    // Nothing was written back that the operator did not choose.
    QCOMPARE(AppSettings::store().value(AppSettings::fontPointSizeKey).toInt(), 99);
    QCOMPARE(AppSettings::store().value(AppSettings::languageKey).toInt(), 42);
}

void tst_GeneralSettings::saveEnabledOnlyForANewSize()
{
    GeneralSettings page;
    auto *size = GuiKit::find<QSpinBox>(&page, "sbFontSize");
    auto *save = GuiKit::find<QPushButton>(&page, "pbSaveFontSize");
    // 10 is the size when none is stored. Save follows the difference from that value, not whether
    // an edit happened: 10→12 enables it and 12→10 disables it again.
    QCOMPARE(size->value(), 10);
    size->setValue(12);
    QVERIFY(save->isEnabled());
    size->setValue(10);
    QVERIFY(!save->isEnabled());
}

void tst_GeneralSettings::saveAppliesTypedSize()
{
    InterfaceFont font(qApp);
    GeneralSettings page;
    // The page only emits the size; this connection passes it to InterfaceFont as the application
    // would.
    connect(&page, &GeneralSettings::interfaceFontSizeChanged, &font, &InterfaceFont::setFontPointSize);
    QSignalSpy changed(&page, &GeneralSettings::interfaceFontSizeChanged);
    page.show();
    // keyClicks needs a shown, exposed window so the spin box can take focus.
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Typed without Enter: the typed text is what counts.
    auto *size = GuiKit::find<QSpinBox>(&page, "sbFontSize");
    size->setFocus();
    // Selecting all makes "14" replace the "10" instead of being inserted beside it.
    size->selectAll();
    QTest::keyClicks(size, "14");
    QVERIFY(GuiKit::click(&page, "pbSaveFontSize"));

    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 14);
    QCOMPARE(AppSettings::fontPointSize(), 14);
    QCOMPARE(GuiKit::find<QLabel>(&page, "lblFontSize")->font().pointSize(), 14);
    // After saving, the shown size equals the stored one, so Save is disabled again.
    QVERIFY(!GuiKit::find<QPushButton>(&page, "pbSaveFontSize")->isEnabled());
}

void tst_GeneralSettings::resetAppliesDefaultAtOnce()
{
    AppSettings::setFontPointSize(16);
    InterfaceFont font(qApp);
    GeneralSettings page;
    connect(&page, &GeneralSettings::interfaceFontSizeChanged, &font, &InterfaceFont::setFontPointSize);
    QSignalSpy changed(&page, &GeneralSettings::interfaceFontSizeChanged);
    page.show();
    QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->value(), 16);

    // Reset needs no Save: exactly one emission of 10, the store updated to 10, and the spin box
    // showing 10.
    QVERIFY(GuiKit::click(&page, "pbResetFontSize"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 10);
    QCOMPARE(AppSettings::fontPointSize(), 10);
    QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->value(), 10);
    QVERIFY(!GuiKit::find<QPushButton>(&page, "pbSaveFontSize")->isEnabled());
}

void tst_GeneralSettings::closeDropsUnsavedSizeAndOnlyHides()
{
    QSignalSpy *changed;
    QByteArray geometry;
    {
        GeneralSettings page;
        changed = new QSignalSpy(&page, &GeneralSettings::interfaceFontSizeChanged);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // 900x500 differs from the default 1024x600, so the size of the second window proves the
        // geometry was stored on close.
        page.resize(900, 500);
        GuiKit::find<QSpinBox>(&page, "sbFontSize")->setValue(12);

        // Closing only hides: the object survives, WA_DeleteOnClose is unset, and the spin box
        // goes back to the stored 10 without emitting.
        QVERIFY(page.close());
        QVERIFY(!page.isVisible());
        QCOMPARE(page.testAttribute(Qt::WA_DeleteOnClose), false);
        QCOMPARE(GuiKit::find<QSpinBox>(&page, "sbFontSize")->value(), 10);
        QVERIFY(!GuiKit::find<QPushButton>(&page, "pbSaveFontSize")->isEnabled());
        QCOMPARE(changed->count(), 0);
        geometry = page.saveGeometry();
        QCOMPARE(AppSettings::geometry(), geometry);
        delete changed;
    }
    // The unsaved 12 was never stored even after the page was destroyed.
    QCOMPARE(AppSettings::fontPointSize(), 10);
    GeneralSettings again;
    QCOMPARE(again.size(), QSize(900, 500));
}

void tst_GeneralSettings::language_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    // Absent, unknown ("de") and wrongly cased ("RU") values all show System language; only exact
    // "ru" and "en" select their entries.
    QTest::newRow("absent") << QVariant() << "System language";
    QTest::newRow("system") << QVariant("system") << "System language";
    QTest::newRow("ru") << QVariant("ru") << QString::fromUtf8("Русский");
    QTest::newRow("en") << QVariant("en") << "English";
    QTest::newRow("de") << QVariant("de") << "System language";
    QTest::newRow("RU is not ru") << QVariant("RU") << "System language";
}

void tst_GeneralSettings::language()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    // For the "absent" row nothing is written, so the final compare checks that the key is still
    // absent: two invalid QVariants compare equal.
    if (stored.isValid())
        AppSettings::store().setValue(AppSettings::languageKey, stored);
    GeneralSettings page;
    auto *box = GuiKit::find<QComboBox>(&page, "cbLanguage");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->currentText(), shown);
    // Showing is not choosing: nothing is written.
    QCOMPARE(AppSettings::store().value(AppSettings::languageKey), stored);
}

void tst_GeneralSettings::languageChoiceStoredAtOnce()
{
    GeneralSettings page;
    auto *box = GuiKit::find<QComboBox>(&page, "cbLanguage");
    // Entry order is 0 System language, 1 ru, 2 en. Each index change is written at once with no
    // Save step, and index 0 stores "system" rather than removing the key.
    box->setCurrentIndex(1);
    QCOMPARE(storedOnDisk(*sandbox, "interface/language").toString(), QString("ru"));
    box->setCurrentIndex(2);
    QCOMPARE(storedOnDisk(*sandbox, "interface/language").toString(), QString("en"));
    box->setCurrentIndex(0);
    QCOMPARE(storedOnDisk(*sandbox, "interface/language").toString(), QString("system"));
}

void tst_GeneralSettings::levelBoxFiltersAndIsStored()
{
    GeneralSettings page;
    // The journal logger must exist before Log::write for lines to reach teLog.
    QVERIFY(page.initJournalLogger());
    page.show();
    auto *log = GuiKit::find<QTextEdit>(&page, "teLog");
    Log::write(Log::Journal, spdlog::level::debug, QStringLiteral("Relayer 1. Output connected"));
    Log::write(Log::Journal, spdlog::level::info, QStringLiteral("Relayer 1 started"));
    // QTRY_VERIFY keeps processing events until the line appears, since it may arrive after write
    // returns.
    QTRY_VERIFY(lineExists(*log, "Relayer 1 started"));
    QVERIFY(lineShown(*log, "Output connected"));

    // Unchecking Debug hides the debug line but keeps it in the document, leaves the info line
    // shown, and stores false under the box's object name in the journal group.
    QVERIFY(GuiKit::click(&page, "cbLogDebug"));
    QVERIFY(!lineShown(*log, "Output connected"));
    QVERIFY(lineShown(*log, "Relayer 1 started"));
    QCOMPARE(AppSettings::store().value("journal/cbLogDebug"), QVariant(false));

    // The filter text hides what does not contain it; "Clear log" empties the view.
    QVERIFY(GuiKit::type(&page, "leFilter", "nothing like this"));
    QVERIFY(!lineShown(*log, "Relayer 1 started"));
    QVERIFY(GuiKit::click(&page, "pbClearLog"));
    // Clearing removes the text itself, so even hidden lines are gone.
    QVERIFY(!lineExists(*log, "Relayer 1"));

    // The next window starts with the stored state.
    GeneralSettings next;
    // The new window reads the stored level state: Debug off, Info still on.
    QVERIFY(!GuiKit::find<QCheckBox>(&next, "cbLogDebug")->isChecked());
    QVERIFY(GuiKit::find<QCheckBox>(&next, "cbLogInfo")->isChecked());
}

void tst_GeneralSettings::startMinimizedStored()
{
    GeneralSettings page;
    page.show();
    QVERIFY(GuiKit::click(&page, "cbStartMinimized"));
    // Each click toggles the box and writes the new value to the file at once.
    QCOMPARE(storedOnDisk(*sandbox, "startup/startMinimized").toBool(), true);
    QVERIFY(GuiKit::click(&page, "cbStartMinimized"));
    QCOMPARE(storedOnDisk(*sandbox, "startup/startMinimized").toBool(), false);
}

void tst_GeneralSettings::launchAtStartup()
{
    const QString name = AppSettings::programBaseName();
    // An entry of the same name for a copy of the program elsewhere.
    QVERIFY(sandbox->autostart.add(name, "/opt/elsewhere/" + name));
    {
        GeneralSettings page;
        page.show();
        QVERIFY(GuiKit::find<QCheckBox>(&page, "cbOSStartup")->isChecked());
        // Unchecking removes the entry; checking again writes a new one that must name this
        // executable's path.
        QVERIFY(GuiKit::click(&page, "cbOSStartup"));
        QVERIFY(!sandbox->autostart.contains(name));
        QVERIFY(!GuiKit::find<QCheckBox>(&page, "cbOSStartup")->isChecked());
        QVERIFY(GuiKit::click(&page, "cbOSStartup"));
        QVERIFY(sandbox->autostart.contains(name));
        QVERIFY(GuiKit::find<QCheckBox>(&page, "cbOSStartup")->isChecked());
        const QByteArray entry = StorageSandbox::read(sandbox->autostart.entryPath(name));
        QVERIFY2(entry.contains(QCoreApplication::applicationFilePath().toUtf8()), entry.constData());
    }
    GeneralSettings next;
    // A new window finds the rewritten entry and starts checked.
    QVERIFY(GuiKit::find<QCheckBox>(&next, "cbOSStartup")->isChecked());
}

// Creates the QApplication that the widgets, qApp and QApplication::font need, then runs each
// private slot as a test.
QTEST_MAIN(tst_GeneralSettings)
#include "tst_GeneralSettings.moc"
