/*
 * Tests AppSettings, a static front over one QSettings store, and the XDG autostart entries behind
 * its launch-at-login calls. init points the store at an INI file in a fresh temporary folder
 * before each test. cleanup uninstalls the LaunchAtLogin backend and returns the store to its
 * native location, so a test reaches the user's real settings only by switching back on purpose.
 * The tests cover key names, defaults, clamping of font size and language, owner-only file
 * permissions, and how entry names and Exec paths are checked and quoted.
 */
#include "storage/AppSettings.h"
#include "storage/platform/XdgLaunchAtLogin.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_AppSettings : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // A new folder per test keeps stored values out of the next test; replacing the unique_ptr
        // deletes the previous folder.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        iniPath = dir->path() + "/settings.ini";
        AppSettings::useFile(iniPath);
    }
    void cleanup()
    {
        // Passing nullptr uninstalls the backend a test installed, since the XdgLaunchAtLogin it
        // pointed to lived on that test's stack.
        LaunchAtLogin::install(nullptr);
        // An empty path switches back to the native store.
        AppSettings::useFile(QString());
    }

    void nativeStoreLivesUnderTheUsersConfigFolder()
    {
        AppSettings::useFile(QString());
        QSettings &store = AppSettings::store();
        QCOMPARE(store.organizationName(), QString("Vantor"));
        QCOMPARE(store.applicationName(), QString("Relayer"));
        // Assumes XDG_CONFIG_HOME is set in the test environment; unset, the expected path would
        // start with a bare slash.
        QCOMPARE(store.fileName(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Vantor/Relayer.conf");
    }

    // The store may hold an initial password: no other local user reads it,
    // neither a new file nor one left readable by an older version.
    void storeIsReadableByItsOwnerOnly()
    {
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                            QFileDevice::WriteOther;
        AppSettings::setLanguage("ru");
        QVERIFY(QFileInfo(iniPath).exists());
        // Masks to the owner, group and other read and write bits only; the new file must be
        // readable and writable by its owner alone.
        QCOMPARE(QFileInfo(iniPath).permissions() & (ownerOnly | others), ownerOnly);

        AppSettings::useFile(QString());
        // The store is detached first so the loosened mode is what the next useFile finds.
        QVERIFY(QFile::setPermissions(iniPath, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        AppSettings::useFile(iniPath);
        QCOMPARE(AppSettings::language(), QString("ru"));
        // Reopening the file must strip the group and other bits before any write, and the stored
        // value must still read back.
        QCOMPARE(QFileInfo(iniPath).permissions() & others, QFileDevice::Permissions());
        AppSettings::setLanguage("en");
        QCOMPARE(QFileInfo(iniPath).permissions() & (ownerOnly | others), ownerOnly);
    }

    void defaultsWhenNothingIsStored()
    {
        // With the fresh INI empty, each getter returns its own default.
        QCOMPARE(AppSettings::dataPath(), QString());
        QCOMPARE(AppSettings::language(), QString("system"));
        QCOMPARE(AppSettings::fontPointSize(), 10);
        QCOMPARE(AppSettings::startMinimized(), false);
        // All six journal level boxes default to shown.
        for (const char *box :
             {"cbLogTrace", "cbLogDebug", "cbLogInfo", "cbLogWarning", "cbLogError", "cbLogCritical"})
            QVERIFY(AppSettings::journalLevelShown(box));
        QVERIFY(AppSettings::geometry().isEmpty());
        QVERIFY(AppSettings::windowGeometry().isEmpty());
        QCOMPARE(AppSettings::editRelayerWidthRatio(), 0.0);
        QCOMPARE(AppSettings::selectedDictionary(), QString());
    }

    void valuesLandUnderTheirKeys()
    {
        AppSettings::setLanguage("ru");
        AppSettings::setStartMinimized(true);
        AppSettings::setDataPath("/srv/relayer");
        // These three are flushed at once: another reader sees them without a sync.
        QSettings other(iniPath, QSettings::IniFormat);
        QCOMPARE(other.value("interface/language").toString(), QString("ru"));
        QCOMPARE(other.value("startup/startMinimized").toBool(), true);
        QCOMPARE(other.value("path").toString(), QString("/srv/relayer"));

        AppSettings::setJournalLevelShown("cbLogDebug", false);
        // 42 is above the range and is stored as 20, the same upper bound used when reading.
        AppSettings::setFontPointSize(42);
        AppSettings::setGeometry("g1");
        AppSettings::setWindowGeometry("g2");
        AppSettings::setEditRelayerWidthRatio(0.25);
        AppSettings::setSelectedDictionary("Table");
        // The remaining setters are not flushed at once, so the store is synced before rereading.
        AppSettings::store().sync();
        QSettings reread(iniPath, QSettings::IniFormat);
        QCOMPARE(reread.value("journal/cbLogDebug").toBool(), false);
        QCOMPARE(reread.value("interface/fontPointSize").toInt(), 20);
        QCOMPARE(reread.value("geometry").toByteArray(), QByteArray("g1"));
        QCOMPARE(reread.value("windowGeometry").toByteArray(), QByteArray("g2"));
        QCOMPARE(reread.value("editRelayerWidthRatio").toDouble(), 0.25);
        QCOMPARE(reread.value("eventCodes/selectedDictionary").toString(), QString("Table"));
        // Turning one box off leaves the others at their default.
        QVERIFY(!AppSettings::journalLevelShown("cbLogDebug"));
        QVERIFY(AppSettings::journalLevelShown("cbLogInfo"));
    }

    void fontSizeIsClamped_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("read");
        // Values are held to 8..20: 30 reads as 20, 5 as 8, and the bounds themselves pass
        // unchanged.
        QTest::newRow("30") << QVariant(30) << 20;
        QTest::newRow("5") << QVariant(5) << 8;
        // A value that is no number reads as the lower bound.
        QTest::newRow("not a number") << QVariant("big") << 8;
        QTest::newRow("12") << QVariant(12) << 12;
        QTest::newRow("8") << QVariant(8) << 8;
        QTest::newRow("20") << QVariant(20) << 20;
    }
    void fontSizeIsClamped()
    {
        QFETCH(QVariant, stored);
        // Writes straight into the store, past the setter, so the getter alone must clamp.
        AppSettings::store().setValue("interface/fontPointSize", stored);
        QTEST(AppSettings::fontPointSize(), "read");
    }

    void unknownLanguageMeansSystem_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("effective");
        // Only ru, en and system are known; any other stored code, the empty one included, takes
        // effect as system.
        QTest::newRow("de") << "de"
                            << "system";
        QTest::newRow("empty") << ""
                               << "system";
        QTest::newRow("ru") << "ru"
                            << "ru";
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("system") << "system"
                                << "system";
    }
    void unknownLanguageMeansSystem()
    {
        QFETCH(QString, stored);
        AppSettings::setLanguage(stored);
        QTEST(AppSettings::effectiveLanguage(), "effective");
    }

    void autostartEntryAddRemoveTest()
    {
        // Entries go to a private autostart folder inside the temporary directory; installing them
        // makes AppSettings use it.
        XdgLaunchAtLogin entries(dir->path() + "/autostart");
        LaunchAtLogin::install(&entries);
        // LogCapture counts journal lines so each ON/OFF message can be checked at info level
        // besides the Qt debug output.
        LogCapture log;
        QVERIFY(!AppSettings::isLaunchAtStartup("relayer"));

        // ignoreMessage both expects the debug line and keeps it out of the test output; if the
        // line never comes, the test fails.
        QTest::ignoreMessage(QtDebugMsg, "Launch at OS startup is ON");
        QVERIFY(AppSettings::setLaunchAtStartup("relayer", true, "/opt/Relayer/bin/relayer"));
        QVERIFY(AppSettings::isLaunchAtStartup("relayer"));
        // An empty name never matches an entry.
        QVERIFY(!AppSettings::isLaunchAtStartup(""));
        QVERIFY(log.countExact("Launch at OS startup is ON", Log::journalName, spdlog::level::info) == 1);
        QFile file(dir->path() + "/autostart/relayer.desktop");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        // The path is written quoted, as execValueQuotesThePath checks in detail.
        QVERIFY(text.contains("\nExec=\"/opt/Relayer/bin/relayer\"\n"));

        // An entry that points to another copy still counts.
        QVERIFY(entries.add("relayer", "/elsewhere/relayer"));
        QVERIFY(AppSettings::isLaunchAtStartup("relayer"));

        QTest::ignoreMessage(QtDebugMsg, "Launch at OS startup is OFF");
        QVERIFY(AppSettings::setLaunchAtStartup("relayer", false));
        // Switching off removes the .desktop file itself.
        QVERIFY(!file.exists());
        QVERIFY(!AppSettings::isLaunchAtStartup("relayer"));
        // Off again: nothing to remove, both lines still written.
        QTest::ignoreMessage(QtDebugMsg, "Launch at OS startup is OFF");
        QVERIFY(AppSettings::setLaunchAtStartup("relayer", false));
        QCOMPARE(log.countExact("Launch at OS startup is OFF", Log::journalName, spdlog::level::info), 2);

        // On with no name: nothing written, lines still there.
        QTest::ignoreMessage(QtDebugMsg, "Launch at OS startup is ON");
        // The empty name is refused and no file appears, though the ON line is still logged.
        QVERIFY(!AppSettings::setLaunchAtStartup("", true, "/opt/Relayer/bin/relayer"));
        QCOMPARE(QDir(dir->path() + "/autostart").entryList(QDir::Files), QStringList());
    }

    void entryNamesStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("slash") << "../escape";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("hidden") << ".relayer";
        QTest::newRow("line break") << "re\nlayer";
    }
    // Each bad name is refused by add, contains and entryPath alike; the listing shows that
    // nothing, not even the autostart folder, was created.
    void entryNamesStayInsideTheFolder()
    {
        QFETCH(QString, name);
        // The folder is two levels deep and does not exist yet.
        XdgLaunchAtLogin entries(dir->path() + "/autostart/inner");
        QVERIFY(!entries.add(name, "/opt/relayer"));
        QVERIFY(!entries.contains(name));
        QCOMPARE(entries.entryPath(name), QString());
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void execValueQuotesThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // Each path comes back wrapped in double quotes; blanks inside need nothing more.
        QTest::newRow("plain") << "/opt/relayer"
                               << "\"/opt/relayer\"";
        QTest::newRow("blank") << "/opt/My Relayer/relayer"
                               << "\"/opt/My Relayer/relayer\"";
        // Inside quotes ", `, $ and \ take a backslash; the value escapes each backslash once more.
        QTest::newRow("specials") << "/opt/a\"b`c$d\\e"
                                  << "\"/opt/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\"";
        // % is doubled to %% because the desktop entry format gives % a meaning in Exec.
        QTest::newRow("percent") << "/opt/100%/relayer"
                                 << "\"/opt/100%%/relayer\"";
    }
    void execValueQuotesThePath()
    {
        QFETCH(QString, path);
        QTEST(XdgLaunchAtLogin::execValue(path), "exec");
    }

    void defaultEntriesGoToTheXdgAutostartFolder()
    {
        // With no folder given, entries use XDG_CONFIG_HOME/autostart; the test adds and removes
        // its entry there so nothing is left behind.
        XdgLaunchAtLogin entries;
        QCOMPARE(entries.entryPath("relayer"),
                 qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/relayer.desktop");
        QVERIFY(entries.add("relayer", "/opt/relayer"));
        QVERIFY(entries.contains("relayer"));
        QVERIFY(entries.remove("relayer"));
        QVERIFY(!entries.contains("relayer"));
    }

    void programBaseNameStopsAtTheFirstDot()
    {
        // The expected name is the test binary's own, the part before any dot.
        QCOMPARE(AppSettings::programBaseName(), QString("tst_AppSettings"));
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString iniPath;
};

QTEST_GUILESS_MAIN(tst_AppSettings)
#include "tst_AppSettings.moc"
