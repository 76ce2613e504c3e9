#include "app/InterfaceFont.h"
#include "app/InterfaceLanguage.h"
#include "app/Window.h"
#include "storage/AppIdentity.h"
#include "storage/AppSettings.h"
#include "storage/InstanceGuard.h"
#include "storage/platform/SignalWatcher.h"
#include "ui/MessageBoxNotifier.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// Without the lock a second copy could serve the same relayers and ports, so
// a lock that cannot be taken stops the start as a running copy would.
void refuseUnguarded(const InstanceGuard &guard)
{
    const QString text = QObject::tr("The program cannot make sure that it runs only once on its data "
                                     "directory, so it does not start.\n%1\nCheck that the data directory "
                                     "exists and can be written.")
                             .arg(guard.error());
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, QString(), text);
    box.exec();
}
} // namespace

namespace {
// The one command-line option of the desktop program, answered before the
// application object exists: it needs no display and touches no file.
bool printVersionIfAsked(int argc, char *argv[])
{
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    std::printf("%s %s\n", AppIdentity::name, AppIdentity::version);
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    if (printVersionIfAsked(argc, argv))
        return 0;
    QApplication application(argc, argv);
    AppIdentity::apply();
    QApplication::setApplicationDisplayName(QString::fromLatin1(AppIdentity::displayName));
    QApplication::setWindowIcon(squareWindowIcon());
    // The program lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    InterfaceLanguage::install(application);

    // Before anything writes: a second copy touches no log and no setting.
    InstanceGuard guard;
    switch (guard.acquire(InstanceGuard::defaultDataDirectory(), QStringLiteral("relayer"))) {
    case InstanceGuard::Acquired:
        break;
    case InstanceGuard::HeldByOther:
        refuseSecondCopy(guard);
        return 1;
    case InstanceGuard::Failed:
        refuseUnguarded(guard);
        return 1;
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

        // A stop by the system or a terminal closes as the tray's Quit does:
        // the audit line, accounts and settings saved, "Program closed".
        SignalWatcher stopSignals({SIGTERM, SIGINT, SIGHUP});
        QObject::connect(&stopSignals, &SignalWatcher::signalReceived, &window, &Window::closeOnSignal);

        result = application.exec();
    }
    UserNotifier::install(nullptr);
    spdlog::shutdown();
    return result;
}
