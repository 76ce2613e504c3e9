/*
 * Drives the full desktop window against a loopback station and raw TCP or pty devices to check
 * what deleting an input, or losing a COM port, does to a live relayer. init builds a sandbox, an
 * English UI and a TCP station that answers Surgard events. startWindow then writes a one-relayer
 * config into the sandbox, logs in and expands the relayer row so its inputs panel can be reached.
 * The button and status helpers dig widgets out of table cells by row and column, while relays,
 * refused and stop probe the input ports from outside, retrying until longWait runs out.
 */
#include "app/Login.h"
#include "app/Window.h"
#include "storage/AppSettings.h"
#include "support/AlarmMessages.h"
#include "support/ConfigJson.h"
#include "support/Device.h"
#include "support/FreePort.h"
#include "support/GuiKit.h"
#include "support/LongWait.h"
#include "support/LoopbackStation.h"
#include "support/PtyPair.h"
#include "ui/Inputs.h"
#include "ui/Relayers.h"
#include "ui/RemoveRelayer.h"
#include "ui/WarningBox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace AlarmMessages;

// Deleting an input of a relayer in the desktop program, with the real
// relayer manager behind the page: the deleted input's port closes, the
// others go on relaying, and a stop and a start later the relayer holds each
// surviving input once.
class tst_InputDeletion : public QObject
{
    Q_OBJECT

private slots:
    // Registered by name so UserInfo can be carried through queued signals and QVariant.
    void initTestCase() { qRegisterMetaType<UserInfo>("UserInfo"); }
    void init();
    void cleanup();
    void deletedInputStopsAndOthersRelay_data();
    void deletedInputStopsAndOthersRelay();
    void comPortGoneShowsAnInputFault();

private:
    void startWindow(const QJsonArray &inputs, bool running);
    QTableView *pageView() const
    {
        return GuiKit::find<QTableView>(GuiKit::find<QWidget>(window.get(), "pageRelayers"), "view");
    }
    QPushButton *relayerButton(const QString &nameOrTip) const;
    Inputs *panel() const;
    QPushButton *inputButton(int row, const QString &name) const;
    QString status() const;
    bool showInputs();
    // One event from a new device on `port`, acknowledged after the station
    // took it.
    static bool relays(quint16 port, const QByteArray &account);
    // A new device on `port` is refused: nothing listens there.
    static bool refused(quint16 port);
    // Stops the relayer with its button and waits until none of `ports`
    // listens any more, so a later start is not raced by the stop.
    bool stop(const QList<quint16> &ports);

    // Created in init and startWindow, and released in cleanup in the reverse order, window first.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<LoopbackStation> station;
    std::unique_ptr<Window> window;
};

void tst_InputDeletion::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    // English is set so the status texts compared below, such as "Launched" and "Stopped", match.
    AppSettings::setLanguage(QStringLiteral("en"));
    Window::assumeTrayUsable(true);
    station = std::make_unique<LoopbackStation>(LoopbackStation::Tcp);
    QVERIFY(station->isListening());
    station->setTerminator(DC4);
    // relays counts an event as taken only when the reply ends with ACK, so the station is given
    // Surgard acknowledgements.
    station->setPolicy(LoopbackStation::surgardAck());
}

void tst_InputDeletion::cleanup()
{
    GuiKit::closeAllWindows();
    window.reset();
    // nullopt drops the tray override made in init, so it does not carry into later tests.
    Window::assumeTrayUsable(std::nullopt);
    station.reset();
    sandbox.reset();
}

QPushButton *tst_InputDeletion::relayerButton(const QString &nameOrTip) const
{
    QTableView *view = pageView();
    // Row 0 is the only relayer the config holds. Its actions cell is an index widget whose
    // buttons are matched by object name or tooltip, and nullptr comes back when the view, the
    // cell or a match is missing.
    QWidget *cell = view ? view->indexWidget(view->model()->index(0, Relayers::ActionsColumn)) : nullptr;
    for (QPushButton *button : cell ? cell->findChildren<QPushButton *>() : QList<QPushButton *>())
        if (button->objectName() == nameOrTip || button->toolTip() == nameOrTip)
            return button;
    return nullptr;
}

Inputs *tst_InputDeletion::panel() const
{
    QTableView *view = pageView();
    // Once row 0 is expanded, the inputs panel sits as the index widget of row 1, column 0.
    return view ? qobject_cast<Inputs *>(view->indexWidget(view->model()->index(1, 0))) : nullptr;
}

QPushButton *tst_InputDeletion::inputButton(int row, const QString &name) const
{
    Inputs *inputs = panel();
    auto *view = GuiKit::find<QTableView>(inputs, "view");
    // Column 5 of the panel's own table holds each input's action buttons.
    QWidget *actions = view ? view->indexWidget(view->model()->index(row, 5)) : nullptr;
    return actions ? actions->findChild<QPushButton *>(name) : nullptr;
}

QString tst_InputDeletion::status() const
{
    QTableView *view = pageView();
    // An empty string stands for a status cell without a label.
    QWidget *cell = view->indexWidget(view->model()->index(0, Relayers::StatusColumn));
    auto *label = cell ? cell->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

void tst_InputDeletion::startWindow(const QJsonArray &inputs, bool running)
{
    const QJsonArray relayers{
        ConfigJson::relayer(0, ConfigJson::tcpOutput(station->port(), 1), "1,3,1", inputs, running)};
    QVERIFY(sandbox->write(sandbox->dataFile("config.json"),
                           QJsonDocument(QJsonObject{{"config", relayers}}).toJson()));

    window = std::make_unique<Window>();
    window->loadAtStartup();
    window->setVisible(true);
    Login *login = window->loginDialog();
    QTRY_VERIFY(login->isVisible());
    GuiKit::type(login, "leUser", "operator");
    GuiKit::type(login, "lePassword", "night shift");
    GuiKit::type(login, "leRepeatPassword", "night shift");
    QVERIFY(GuiKit::click(login, "pbLogin"));
    QTRY_VERIFY(window->isVisible());
    window->resize(1600, 900);
    // QVERIFY here only returns from this helper, so callers check QTest::currentTestFailed()
    // before going on.
    QVERIFY(showInputs());
}

bool tst_InputDeletion::showInputs()
{
    QTableView *view = pageView();
    if (!view)
        return false;
    const QModelIndex expand = view->model()->index(0, 0);
    // A click at the centre of the relayer's first cell expands it; the panel is built and shown
    // afterwards, so the wait uses qWaitFor's default timeout.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(expand).center());
    return QTest::qWaitFor([this] { return panel() && panel()->isVisible(); });
}

bool tst_InputDeletion::relays(quint16 port, const QByteArray &account)
{
    std::unique_ptr<Device> device;
    // The input listens once its relayer has started it.
    const bool connected = QTest::qWaitFor(
        [&] {
            // A fresh Device per attempt, each connect limited to 500 ms, retried until longWait
            // passes.
            device = std::make_unique<Device>(Device::Tcp);
            return device->connectTo(port, QHostAddress::LocalHost, 500);
        },
        longWait);
    if (!connected)
        return false;
    // An event that comes before the output's link is up is refused, as for
    // any device, which then sends it again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Up to 10 sends: each must draw a new reply within longWait, and only a reply ending with
        // ACK gives true. A failed send, a silent device or 10 replies without ACK give false.
        const int before = device->received().size();
        if (!device->send(surgard(account)) ||
            !QTest::qWaitFor([&] { return device->received().size() > before; }, longWait))
            return false;
        if (device->received().endsWith(ACK))
            return true;
    }
    return false;
}

bool tst_InputDeletion::refused(quint16 port)
{
    return QTest::qWaitFor(
        [port] {
            Device device(Device::Tcp);
            return !device.connectTo(port, QHostAddress::LocalHost, 500);
        },
        longWait);
}

bool tst_InputDeletion::stop(const QList<quint16> &ports)
{
    // The same pbPlay button stops a running relayer. The port check runs only after the status
    // reads Stopped, and all_of stops at the first port still open.
    if (!GuiKit::click(relayerButton("pbPlay")) ||
        !QTest::qWaitFor([this] { return status() == QLatin1String("Stopped"); }))
        return false;
    return std::all_of(ports.cbegin(), ports.cend(), refused);
}

void tst_InputDeletion::deletedInputStopsAndOthersRelay_data()
{
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("running");
    // Six rows: each of the three positions, for a relayer running at startup and for one stopped.
    for (const bool running : {true, false}) {
        const char *state = running ? "running" : "stopped";
        QTest::addRow("first input of a %s relayer", state) << 0 << running;
        QTest::addRow("middle input of a %s relayer", state) << 1 << running;
        QTest::addRow("last input of a %s relayer", state) << 2 << running;
    }
}

void tst_InputDeletion::deletedInputStopsAndOthersRelay()
{
    QFETCH(int, deleted);
    QFETCH(bool, running);
    // Three free ports, named Panel 0 to Panel 2 in order, so a row index is also the port's
    // index.
    const QList<quint16> ports{freeTcpPort(), freeTcpPort(), freeTcpPort()};
    QJsonArray inputs;
    for (int i = 0; i < ports.size(); ++i)
        inputs.append(ConfigJson::tcpInput(ports.at(i), 1, QStringLiteral("Panel %1").arg(i)));
    startWindow(inputs, running);
    if (QTest::currentTestFailed())
        return;

    if (running) {
        QCOMPARE(status(), QString("Launched"));
        // Before the delete each input relays its own account, 1000 to 1002, proving all three
        // listen.
        for (int i = 0; i < ports.size(); ++i)
            QVERIFY2(relays(ports.at(i), "100" + QByteArray::number(i)), qPrintable(QString::number(i)));
    }

    // The delete asks for confirmation in a RemoveRelayer dialog, and the panel stays disabled
    // until that dialog is gone.
    QVERIFY(GuiKit::click(inputButton(deleted, "deleteBtn")));
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QVERIFY(GuiKit::waitUntilNoTopLevel<RemoveRelayer>());
    QTRY_VERIFY(panel()->isEnabled());
    QList<quint16> surviving = ports;
    // For deleted = 1, gone is ports[1] and surviving keeps ports[0] and ports[2] in that order.
    const quint16 gone = surviving.takeAt(deleted);

    // QVERIFY inside the lambda only leaves the lambda, hence the currentTestFailed checks after
    // each call. Survivors relay accounts 2000 and 2001.
    const auto check = [&](const char *when) {
        QVERIFY2(refused(gone), when);
        for (int i = 0; i < surviving.size(); ++i)
            QVERIFY2(relays(surviving.at(i), "200" + QByteArray::number(i)), when);
        // An input held twice would fail to take its port and be reported.
        QVERIFY2(GuiKit::visibleTopLevels<WarningBox>().isEmpty(), when);
    };
    if (running) {
        check("right after the delete");
        if (QTest::currentTestFailed())
            return;
        // stop is given all three ports, the deleted one included, which is already refused.
        QVERIFY(stop(ports));
    }
    // Started again with every input the page shows.
    QVERIFY(GuiKit::click(relayerButton("pbEnableAllInputs")));
    QTRY_COMPARE(status(), QString("Launched"));
    check("after a start");
    if (QTest::currentTestFailed())
        return;
    // The second cycle catches an input that is added again on a restart.
    QVERIFY(stop(ports));
    QVERIFY(GuiKit::click(relayerButton("pbEnableAllInputs")));
    QTRY_COMPARE(status(), QString("Launched"));
    check("after a stop and a start");
    if (QTest::currentTestFailed())
        return;
    // The panel still lists exactly the two survivors.
    QCOMPARE(GuiKit::find<QTableView>(panel(), "view")->model()->rowCount(), 2);
}

// A COM input whose port is missing or unplugged shows its running relayer
// with an input fault (not the station's "Connection lost") until the port
// is back; a stop forgets the fault.
void tst_InputDeletion::comPortGoneShowsAnInputFault()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/ttyPanel"; // a link to whichever pty stands for the port
    // At startup the link does not exist yet, so the running relayer can only report an input
    // fault.
    startWindow({ConfigJson::comInput(path, 1)}, true);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Input fault"), longWait);

    auto device = std::make_unique<PtyPair>();
    // Pointing the link at a new pty's slave lets the same configured path open.
    QVERIFY(QFile::link(device->slavePath(), path));
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Launched"), longWait);

    device.reset(); // unplugged
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Input fault"), longWait);

    // Stopping clears the fault. The old link is removed before a new pty is linked at the same
    // path, because QFile::link returns false when the link name already exists.
    QVERIFY(GuiKit::click(relayerButton("pbPlay")));
    QTRY_COMPARE(status(), QString("Stopped"));
    QVERIFY(QFile::remove(path));
    auto replugged = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(replugged->slavePath(), path));
    QVERIFY(GuiKit::click(relayerButton("pbEnableAllInputs")));
    QTRY_COMPARE(status(), QString("Launched"));
    // No warning box may be left over from the faults.
    QVERIFY(GuiKit::visibleTopLevels<WarningBox>().isEmpty());
}

QTEST_MAIN(tst_InputDeletion)
#include "tst_InputDeletion.moc"
