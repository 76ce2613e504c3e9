#pragma once

#include "core/AccountRegistry.h"
#include "core/OutConnection.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

struct UserInfo;
class GeneralSettings;
class Login;
class QMenu;
class QStackedWidget;
class QStandardItemModel;
class QSystemTrayIcon;
class RelayerEditFlow;
class RelayerManager;
class WarningBox;
namespace Ui {
class Window;
}

// The program's one top-level window and its hub: owns the relayer manager,
// the tray icon, the login dialog, the warning box and the General settings
// window; shows the navigation, the main pages and the dialog area; turns the
// pages' signals into manager calls and the manager's events into page
// updates. It becomes visible only through a successful login; it shows the
// operator's name, and "Log out" hides it behind the login again while the
// relayers keep running. Quitting while relayers run asks first, naming how
// many will stop; what the operators do goes to the audit trail (AuditLog).
class Window : public QWidget
{
    Q_OBJECT
public:
    enum DialogPage
    {
        AddRelayerPage,
        AddInputsPage,
        AddDescriptionPage,
        EditRelayerPage,
        AddUserPage,
        EditUserPage
    };
    static constexpr int dialogMaxWidth = 500;

    Window();
    ~Window() override;

    // Sample table, users, event-code tables, then the relayers with autostart.
    void loadAtStartup();

    RelayerManager *relayerManager() const { return manager; }
    RelayerEditFlow *editFlow() const { return flow; }
    QSystemTrayIcon *trayIcon() const { return tray; }
    Login *loginDialog() const;
    // Null after a window manager closed the box; the next warning makes a new one.
    WarningBox *warningBox() const;
    GeneralSettings *settingsWindow() const { return settings; }

    // Whether a tray host exists to keep the program reachable while the
    // window is hidden. The platform is asked unless a test decided.
    static bool trayUsable();
    static void assumeTrayUsable(std::optional<bool> usable);

    // Relayers started and not stopped since.
    int runningRelayers() const { return int(running.size()); }

signals:
    void interfaceFontSizeChanged(int size);

public slots:
    void setVisible(bool visible) override;
    void openDialogPage(int index);
    void closeDialogArea();
    void loadRelayerTable(int relayerId, const QString &tableName);
    // Back to the login; the relayers keep running.
    void logOut();
    // Quits after asking about unsaved table rows and running relayers.
    void requestQuit();
    // The process was told to stop (SIGTERM and the like): quits at once,
    // saving what a normal close saves.
    void closeOnSignal(int signalNumber);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void showPage(int index);
    void loginUser(const UserInfo &user);
    void onOccurredEvent(int idRelayer, int event);
    void showAbout();
    void trayActivated(int reason);
    void splitterMoved();

private:
    void quitNow();
    // Asks over `over` (the window, or the login after a log out).
    void askStopRelayers(QWidget *over);
    void showOperator(const QString &name);
    // "Relayer 3 "name"" for the audit trail.
    QString relayerLabel(int id) const;
    QStringList inputTexts(const QStandardItemModel *model) const;
    void connectRelayers();
    void connectEditFlow();
    void removeRelayer(int id);
    int dialogIndexOf(const QWidget *page) const;
    void connectUserForms();
    void connectCodes();
    void updateTrayActions(bool visible);
    void showWarning(const QString &text);
    WarningBox *makeWarningBox();
    void restoreSize();
    void saveGeometryNow();
    void fitNavigationButtons();
    void sizeByCurrentPage(QStackedWidget *stack);
    // The screen's available geometry less the window's frame.
    QRect availableArea() const;
    void fitIntoScreen();
    // accounts.json: what the relayers' supervision keeps across a restart
    // of the program, as relayerd does.
    void restoreAccounts(int relayerId);
    void saveAccounts();

    std::unique_ptr<Ui::Window> ui;
    RelayerManager *manager;
    QSystemTrayIcon *tray;
    QMenu *trayMenu;
    QPointer<Login> login;
    // The box deletes itself when closed (Alt+F4); the pointer follows it.
    QPointer<WarningBox> warning;
    GeneralSettings *settings;
    RelayerEditFlow *flow = nullptr;

    // GUI thread only, keyed by relayer id. The input models belong to the
    // relayers page.
    QMap<int, OutConnection::OutputSettings> outputs;
    QMap<int, QStandardItemModel *> inputs;
    QMap<int, QString> descriptions;

    QSet<int> running;
    QStringList editStartInputs; // of the relayer being edited, as the edit began
    // Accounts read from accounts.json, by relayer id, until that relayer is created.
    QHash<int, QVector<AccountRegistry::Account>> carriedAccounts;
    bool accountsLoaded = false;

    int currentId = -1;
    QSize savedSize; // recorded when the dialog area opened over a main page
    double editWidthRatio = 0;
};
