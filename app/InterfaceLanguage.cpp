/*
 * Chooses interface locales from the stored setting and loads the program's catalogue for the
 * first one that has a resource. It then tries to add the framework's catalogue for the same
 * language, from the program's translations folder or the framework's own. A missing framework
 * catalogue only warns. A missing program catalogue warns only when Russian was asked for
 * explicitly; a system language without a catalogue falls back to the English source.
 */
#include "app/InterfaceLanguage.h"

#include "storage/AppSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QStringList InterfaceLanguage::candidates(const QString &setting)
{
    if (setting == QLatin1String("ru"))
        return {QStringLiteral("ru_RU")};
    if (setting == QLatin1String("en"))
        return {};
    return QLocale::system().uiLanguages();
}

QString InterfaceLanguage::cataloguePath(const QString &localeName)
{
    const QLocale locale(localeName);
    // Every Russian locale shares one catalogue; other locales use their own name, so "de-DE"
    // becomes ":/i18n/Relayer_de_DE.qm".
    const QString baseName = locale.language() == QLocale::Russian
                                 ? QStringLiteral("Relayer_ru_RU")
                                 : QLatin1String("Relayer_") + locale.name();
    return QLatin1String(":/i18n/") + baseName + QLatin1String(".qm");
}

QString InterfaceLanguage::install(QCoreApplication &application)
{
    const QString setting = AppSettings::language();
    const QStringList tried = candidates(setting);
    for (const QString &candidate : tried) {
        const QLocale locale(candidate);
        auto *catalogue = new QTranslator(&application);
        if (!catalogue->load(cataloguePath(candidate))) {
            delete catalogue;
            continue;
        }
        QCoreApplication::installTranslator(catalogue);
        // Two-letter language code: "ru_RU" gives "ru", tried as qtbase_ru and then qt_ru in each
        // folder.
        const QString code = locale.name().left(2);
        const QStringList folders = {QCoreApplication::applicationDirPath() + QLatin1String("/translations"),
                                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
        auto *framework = new QTranslator(&application);
        bool found = false;
        for (const QString &folder : folders) {
            for (const QString &prefix : {QStringLiteral("qtbase_"), QStringLiteral("qt_")}) {
                // found stops further loads once one catalogue is installed.
                if (!found && framework->load(prefix + code, folder))
                    found = QCoreApplication::installTranslator(framework);
            }
        }
        if (!found) {
            delete framework;
            qWarning() << "Unable to load Qt translations for" << locale.name();
        }
        return locale.name();
    }
    if (setting == QLatin1String("ru"))
        qWarning().noquote() << "Unable to load an interface translation for"
                             << QLatin1Char('(') + tried.join(QLatin1String(", ")) + QLatin1Char(')');
    return QString();
}
