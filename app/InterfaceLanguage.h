#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Installs the interface catalogue chosen by "interface/language" and the
// framework's own catalogue for the same language. English is the source
// language and needs no catalogue.
class InterfaceLanguage
{
public:
    // Locale names to try for a setting: "ru" gives ru_RU, "en" none, anything
    // else the system's interface languages in their order of preference.
    static QStringList candidates(const QString &setting);
    // The resource of the interface catalogue for a locale name.
    static QString cataloguePath(const QString &localeName);
    // Installs the first catalogue that loads (with translators parented to
    // `application`); the locale name it was loaded for, or empty.
    static QString install(QCoreApplication &application);
};
