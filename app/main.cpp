#include "app/InterfaceFont.h"
#include "app/Window.h"
#include "storage/AppSettings.h"
#include "storage/InstanceGuard.h"
#include "ui/MessageBoxNotifier.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTranslator>
#include <spdlog/spdlog.h>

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

// The interface catalogue chosen by "interface/language", then the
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
        qWarning().noquote() << "Unable to load an interface translation for"
                             << QLatin1Char('(') + candidates.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Shows why this copy does not start; the caller then returns 1.
void refuseSecondCopy(const InstanceGuard &guard)
{
    QMessageBox box(QMessageBox::Warning, QString(),
                    guard.holder() == QLatin1String("relayerd")
                        ? QObject::tr("The service relayerd is already running on this data directory.\n"
                                      "Stop it to run the desktop program.")
                        : QObject::tr("The application is already running.\n"
                                      "You can only run one instance of the application."));
    box.exec();
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Relayer"));
    QApplication::setApplicationDisplayName(QStringLiteral("RelayStation"));
    QApplication::setApplicationVersion(QStringLiteral("1.00.84"));
    QApplication::setWindowIcon(squareWindowIcon());
    // The program lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    loadTranslation(application);

    // Before anything writes: a second copy touches no log and no setting.
    InstanceGuard guard;
    switch (guard.acquire(InstanceGuard::defaultDataDirectory(), QStringLiteral("relayer"))) {
    case InstanceGuard::Acquired:
        break;
    case InstanceGuard::HeldByOther:
        refuseSecondCopy(guard);
        return 1;
    case InstanceGuard::Failed:
        // The data directory's own checks report this to the operator.
        qWarning().noquote() << guard.error();
        break;
    }

    MessageBoxNotifier notifier;
    UserNotifier::install(&notifier);

    InterfaceFont interfaceFont(&application);
    int result = 0;
    {
        Window window;
        interfaceFont.applyToAll();
        QObject::connect(&window, &Window::interfaceFontSizeChanged, &interfaceFont,
                         &InterfaceFont::setFontPointSize);
        window.loadAtStartup();

        bool minimized = AppSettings::startMinimized();
        if (minimized && !Window::trayUsable()) {
            qWarning() << "No system tray: starting with the login instead of minimized";
            minimized = false;
        }
        window.setVisible(!minimized);

        result = application.exec();
    }
    UserNotifier::install(nullptr);
    spdlog::shutdown();
    return result;
}
