#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

// The settings store of organisation "Vantor", application "Relayer": its keys,
// defaults and the few rules around them. All static, GUI thread only.
class AppSettings
{
public:
    static constexpr const char *organization = "Vantor";
    static constexpr const char *application = "Relayer";

    static constexpr const char *pathKey = "path";
    static constexpr const char *languageKey = "interface/language";
    static constexpr const char *fontPointSizeKey = "interface/fontPointSize";
    static constexpr const char *startMinimizedKey = "startup/startMinimized";
    static constexpr const char *journalGroup = "journal/";
    static constexpr const char *geometryKey = "geometry";
    static constexpr const char *windowGeometryKey = "windowGeometry";
    static constexpr const char *editRelayerWidthRatioKey = "editRelayerWidthRatio";
    static constexpr const char *selectedDictionaryKey = "eventCodes/selectedDictionary";

    static constexpr int minFontPointSize = 8;
    static constexpr int maxFontPointSize = 20;
    static constexpr int defaultFontPointSize = 10;

    // The process-wide store, created on first use.
    static QSettings &store();
    // Points the store at an INI file instead of the user's native store (tests,
    // a headless service); an empty path goes back to the native store.
    static void useFile(const QString &iniPath);
    // For a check that must leave no trace: the store is read as it is and no
    // file is created for it.
    static void setReadOnlyUse(bool readOnly);

    static QString dataPath();
    static void setDataPath(const QString &path); // flushed at once

    // Stored value ("system" when absent) and the value that takes effect:
    // anything but "ru" or "en" counts as "system".
    static QString language();
    static QString effectiveLanguage();
    static void setLanguage(const QString &language); // flushed at once

    static int clampFontPointSize(int size);
    static int fontPointSize();
    static void setFontPointSize(int size);

    static bool startMinimized();
    static void setStartMinimized(bool on); // flushed at once

    // Journal level boxes, keyed by the box's object name (cbLogTrace ...).
    static bool journalLevelShown(const QString &boxName);
    static void setJournalLevelShown(const QString &boxName, bool shown);

    static QByteArray geometry();
    static void setGeometry(const QByteArray &value);
    static QByteArray windowGeometry();
    static void setWindowGeometry(const QByteArray &value);
    static double editRelayerWidthRatio();
    static void setEditRelayerWidthRatio(double ratio);
    static QString selectedDictionary();
    static void setSelectedDictionary(const QString &name);

    // Launch at logon through the platform's autostart entry named `valueName`.
    // Writes the debug line and the journal line either way; returns whether
    // the entry now is as asked.
    static bool setLaunchAtStartup(const QString &valueName, bool on, const QString &programPath = QString());
    static bool isLaunchAtStartup(const QString &valueName);
    // The program file's name up to its first full stop: the autostart entry's name.
    static QString programBaseName();
};
