#include "app/InterfaceFont.h"
#include "storage/AppSettings.h"
#include "ui/GeneralSettings.h"
#include "ui/MessageBoxNotifier.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>

namespace {
QIcon squareWindowIcon()
{
    const QPixmap picture(QStringLiteral(":/relayer.png"));
    if (picture.isNull())
        return QIcon();
    const int side = qMax(picture.width(), picture.height());
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawPixmap((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
    return QIcon(square);
}

// The catalogue catalogue chosen by "catalogue/language", then the
// framework's own catalogue for the same language.
void loadTranslation(QApplication &application)
{
    const QString language = AppSettings::language();
    QStringList candidates;
    if (language == QLatin1String("ru"))
        candidates << QStringLiteral("ru_RU");
    else if (language != QLatin1String("en"))
        candidates = QLocale::system().uiLanguages();

    for (const QString &candidate : qAsConst(candidates)) {
        const QLocale locale(candidate);
        const QString baseName = locale.language() == QLocale::Russian
                                     ? QStringLiteral("Relayer_ru_RU")
                                     : QLatin1String("Relayer_") + locale.name();
        auto *catalogue = new QTranslator(&application);
        if (!catalogue->load(QLatin1String(":/i18n/") + baseName + QLatin1String(".qm"))) {
            delete catalogue;
            continue;
        }
        application.installTranslator(catalogue);
        const QString code = locale.name().left(2);
        const QStringList folders = {QCoreApplication::applicationDirPath() + QLatin1String("/translations"),
                                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
        auto *framework = new QTranslator(&application);
        bool found = false;
        for (const QString &folder : folders) {
            for (const QString &prefix : {QStringLiteral("qtbase_"), QStringLiteral("qt_")}) {
                if (!found && framework->load(prefix + code, folder))
                    found = application.installTranslator(framework);
            }
        }
        if (!found) {
            delete framework;
            qWarning() << "Unable to load Qt translations for" << locale.name();
        }
        return;
    }
    if (language == QLatin1String("ru"))
        qWarning().noquote() << "Unable to load an catalogue translation for"
                             << QLatin1Char('(') + candidates.join(QLatin1String(", ")) + QLatin1Char(')');
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Relayer"));
    QApplication::setApplicationDisplayName(QStringLiteral("RelayStation"));
    QApplication::setApplicationVersion(QStringLiteral("1.00.84"));
    QApplication::setWindowIcon(squareWindowIcon());

    loadTranslation(application);

    MessageBoxNotifier notifier;
    UserNotifier::install(&notifier);

    InterfaceFont interfaceFont(&application);

    // Until the main window exists the settings window is the program's only
    // window; closing it ends the program.
    GeneralSettings settings;
    QObject::connect(&settings, &GeneralSettings::interfaceFontSizeChanged, &interfaceFont,
                     &InterfaceFont::setFontPointSize);
    settings.initJournalLogger();
    interfaceFont.applyToAll();
    settings.show();

    const int result = application.exec();
    UserNotifier::install(nullptr);
    return result;
}
