// Pictures of the desktop program's pages for the README: the real main
// window on a copy of the sample data, logged in as an operator would, each
// page grabbed into a PNG. Run through tools/screenshots.sh.

#include "app/InterfaceFont.h"
#include "app/InterfaceLanguage.h"
#include "app/Login.h"
#include "app/Window.h"
#include "core/AccountRegistry.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/RelayerManager.h"
#include "storage/AppIdentity.h"
#include "storage/AppSettings.h"
#include "storage/JsonManager.h"
#include "ui/GeneralSettings.h"
#include "ui/MessageBoxNotifier.h"
#include "ui/Relayers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <spdlog/spdlog.h>

namespace {
// Copies every file under `from`, at any depth, to the same relative path under `to`, creating
// folders as needed; for example /s/a/b.json goes to to/a/b.json. It stops at the first copy that
// fails, and QFile::copy fails when the target already exists.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// Five rounds of event processing with 50 ms waits, about a quarter second, let queued layouts,
// repaints and signal deliveries finish before a check or a grab.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(50);
    }
}

class Shooter
{
public:
    Shooter(QString folder, QString language) : folder(std::move(folder)), language(std::move(language)) {}

    // Settles first so that pending repaints appear in the picture. The name is
    // folder/language-page.png, for example out/en-relayers.png. On success the path is printed to
    // standard output; on failure the error goes to standard error and false is returned, which
    // main folds into its exit code.
    bool save(QWidget *widget, const QString &page)
    {
        settle();
        const QString path = QStringLiteral("%1/%2-%3.png").arg(folder, language, page);
        if (!widget->grab().save(path)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }

private:
    QString folder;
    QString language;
};

// Finds a button by object name anywhere below `root`, not only among its direct children.
QAbstractButton *button(QWidget *root, const char *name)
{
    return root->findChild<QAbstractButton *>(QLatin1String(name));
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    AppIdentity::apply();
    QApplication::setApplicationDisplayName(QString::fromLatin1(AppIdentity::displayName));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/relayer.png")));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments();
    // The argument list includes the program name, so 4 means the three required arguments and 5
    // adds a font size.
    if (arguments.size() != 4 && arguments.size() != 5) {
        std::fprintf(stderr, "usage: %s <sample data folder> <output folder> <en|ru> [font size]\n", argv[0]);
        return 2;
    }
    const QString sample = arguments[1];
    // Made absolute so that every path the Shooter prints is absolute.
    const QString output = QFileInfo(arguments[2]).absoluteFilePath();
    const QString language = arguments[3];
    QDir().mkpath(output);

    // Everything the program writes goes to a private folder.
    QTemporaryDir home;
    // Settings and data both live under the temporary folder, which QTemporaryDir deletes when
    // `home` goes out of scope at the end of main, so the sample folder itself is never written.
    AppSettings::useFile(home.filePath(QStringLiteral("settings.ini")));
    const QString data = home.filePath(QStringLiteral("data"));
    if (!copyTree(sample, data)) {
        std::fprintf(stderr, "Cannot copy %s\n", qPrintable(sample));
        return 1;
    }
    AppSettings::setDataPath(data);
    AppSettings::setLanguage(language);
    if (arguments.size() == 5)
        AppSettings::setFontPointSize(arguments[4].toInt());
    InterfaceLanguage::install(application);
    MessageBoxNotifier notifier;
    UserNotifier::install(&notifier);
    // Creates the account that the login below types in.
    if (!JsonManager::createFirstUser(QStringLiteral("operator"), QStringLiteral("screenshots")))
        return 1;

    // Stations for the sample relayers' outputs, so the pictures show them
    // connected; the sample config sends to 127.0.0.1:7001 and :7002.
    QTcpServer stations[2];
    stations[0].listen(QHostAddress::LocalHost, 7001);
    stations[1].listen(QHostAddress::LocalHost, 7002);

    InterfaceFont font(&application);
    // ORed with 1 for each failed step, so the exit code is 0 only if every picture was saved.
    int result = 0;
    {
        Window window;
        font.applyToAll();
        window.loadAtStartup();
        window.setVisible(true);
        Login *login = window.loginDialog();
        login->findChild<QLineEdit *>(QStringLiteral("leUser"))->setText(QStringLiteral("operator"));
        login->findChild<QLineEdit *>(QStringLiteral("lePassword"))->setText(QStringLiteral("screenshots"));
        button(login, "pbLogin")->click();
        settle();
        // The window only shows once the login has been accepted.
        if (!window.isVisible()) {
            std::fprintf(stderr, "The login did not open the window\n");
            return 1;
        }
        // The smallest screen the program is made for.
        window.resize(1280, 800);
        Shooter shooter(output, language);

        // The relayers page with the first relayer's inputs shown.
        auto *relayers = window.findChild<QWidget *>(QStringLiteral("pageRelayers"));
        auto *view = relayers->findChild<QTableView *>(QStringLiteral("view"));
        settle();
        // An empty sample has no first row to click, so the picture then shows an empty table.
        if (view->model()->rowCount() > 0)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                              view->visualRect(view->model()->index(0, 0)).center());
        result |= !shooter.save(&window, QStringLiteral("relayers"));

        // The first relayer's accounts as its devices would have left them:
        // one reporting, one known by its link tests only, one silent.
        if (const std::shared_ptr<AccountRegistry> accounts = window.relayerManager()->accounts(1)) {
            // Registry times use the steady clock in milliseconds; the UTC time is what the table
            // displays.
            const qint64 now = Clock::steadyMs();
            const QDateTime utc = Clock::nowUtc();
            GeneralData event;
            event.account = "1234";
            event.qualifier = '1';
            event.setEventCode("130");
            event.setGroup("01");
            event.setZone("015");
            // Twenty events one second apart across the last minute. Each one is relayed 30 + i ms
            // after it was heard, so the relay times run from 30 to 49 ms, a mean of 39.5.
            for (int i = 0; i < 20; ++i) {
                accounts->heardEvent(0, event, now - 60'000 + i * 1000, utc.addSecs(-60 + i));
                accounts->deviceResult(0, event.account, true, now - 60'000 + i * 1000,
                                       now - 60'000 + i * 1000 + 30 + i);
            }
            accounts->heardLinkTest(0, "5678", now - 5000, utc.addSecs(-5));
            event.account = "9012";
            event.qualifier = '3';
            event.setEventCode("401");
            // 90,001 s ago is one second beyond 90,000 s, the top of the supervision range, so
            // account 9012 is overdue whatever period is configured.
            accounts->heardEvent(0, event, now - 90'001'000, utc.addSecs(-90'001));
            // Asks the registry what is due at `now`, so the states above are settled before the
            // accounts view reads them.
            accounts->due(now);
        }
        // The action buttons sit in an index widget in the last column of the first row. With no
        // rows the index is invalid and no widget is returned, so the accounts picture is skipped.
        if (QWidget *actions = view->indexWidget(view->model()->index(0, view->model()->columnCount() - 1))) {
            if (auto *open = actions->findChild<QAbstractButton *>(QStringLiteral("pbAccounts"))) {
                open->click();
                settle();
                if (auto *accountsView = window.findChild<QWidget *>(QStringLiteral("AccountsView"))) {
                    result |= !shooter.save(accountsView, QStringLiteral("accounts"));
                    accountsView->close();
                } else {
                    std::fprintf(stderr, "The accounts view did not open\n");
                    result |= 1;
                }
                settle();
            }
        }

        // The add page is grabbed and then closed, so the next step starts again from the relayers
        // page.
        button(relayers, "pbAdd")->click();
        result |= !shooter.save(&window, QStringLiteral("add-relayer"));
        button(window.findChild<QWidget *>(QStringLiteral("pageAddRelayer")), "pbClose")->click();
        settle();

        // The edit button is found by its tooltip, compared with the tooltip translated into the
        // current language.
        if (QWidget *actions = view->indexWidget(view->model()->index(0, view->model()->columnCount() - 1))) {
            for (QAbstractButton *b : actions->findChildren<QAbstractButton *>())
                if (b->toolTip() == Relayers::tr("Edit translation"))
                    b->click();
            result |= !shooter.save(&window, QStringLiteral("edit-relayer"));
            button(window.findChild<QWidget *>(QStringLiteral("pageEditRelayer")), "pbCancel")->click();
            settle();
        }

        // The top buttons switch pages. pbRelayers comes last so that the window is back on the
        // relayers page.
        button(&window, "pbUsers")->click();
        result |= !shooter.save(&window, QStringLiteral("users"));
        button(&window, "pbCodes")->click();
        result |= !shooter.save(&window, QStringLiteral("event-codes"));
        button(&window, "pbRelayers")->click();

        // One journal line at each of four levels, info, debug, warning and error, written just
        // before the settings window is shown and grabbed.
        Log::write(Log::Journal, spdlog::level::info,
                   QStringLiteral(
                       "Relayer 1. Incoming connection 1 (Panels). TCP server listening on 0.0.0.0:5001"));
        Log::write(
            Log::Journal, spdlog::level::debug,
            QStringLiteral("Relayer 1. Incoming connection 1 (Panels). data=\"5011 181234E13001015\""));
        Log::write(Log::Journal, spdlog::level::warn,
                   QStringLiteral("Relayer 1. Outgoing connection 0 (Station). No receipt, repeat 1 of 3"));
        Log::write(Log::Journal, spdlog::level::err,
                   QStringLiteral("Relayer 1. Outgoing connection 0 (Station). Connection lost"));
        // Sized before it is shown so that it is grabbed at a fixed size, and hidden again once
        // the picture is saved.
        window.settingsWindow()->resize(900, 640);
        window.settingsWindow()->show();
        result |= !shooter.save(window.settingsWindow(), QStringLiteral("settings"));
        window.settingsWindow()->hide();
    }
    // The notifier is a local and the settings file lies in the temporary folder; both are
    // detached here, before either is destroyed at return.
    UserNotifier::install(nullptr);
    AppSettings::useFile(QString());
    // Flushes and drops every spdlog logger before the process ends.
    spdlog::shutdown();
    return result;
}
