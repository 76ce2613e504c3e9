/*
 * Exercises the relayers page under Qt Test from end to end. Each test writes or builds a
 * configuration in a sandboxed data directory, then loads it or adds relayer rows. It then works
 * the table's cell widgets and checks both what the page shows and what is stored in config.json.
 * init gives every test a new sandbox and a shown, exposed page, and cleanup removes both, so
 * nothing carries between tests. Each relayer takes two model rows: its own row, and below it a
 * row whose column 0 holds its inputs panel; that second row is hidden until expanded.
 */
#include "core/RelayerTypes.h"
#include "storage/InstallationSecrets.h"
#include "storage/JsonManager.h"
#include "support/FileSizeLimit.h"
#include "support/GuiKit.h"
#include "support/QtMessageCapture.h"
#include "support/RecordBuilder.h"
#include "support/RecordStrings.h"
#include "tools/RelayerdKit.h"
#include "ui/InputTableModel.h"
#include "ui/Inputs.h"
#include "ui/Relayers.h"
#include "ui/RemoveRelayer.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <memory>

using namespace RelayerdKit;

namespace {
// Hex text of the session key. Tests turn it into bytes with fromHex for
// InstallationSecrets::setSessionKey. The same text goes to relayerd in RELAYER_SESSION_KEY, so
// the page and the service protect and unprotect keys with one key.
const QByteArray sessionKeyHex = "00112233445566778899AABBCCDDEEFF";

OutputSettings stationOutput(const QString &name, quint16 port)
{
    using namespace RecordBuilder;
    return outputSettings(name, tcp(QStringLiteral("0.0.0.0"), 0, QStringLiteral("127.0.0.1"), port),
                          protocol(ProtocolType::Surgard));
}

InputSettings udpPanel(const QString &name, quint16 port)
{
    using namespace RecordBuilder;
    return inputSettings(name, udp(QStringLiteral("0.0.0.0"), port, QStringLiteral("0.0.0.0")),
                         protocol(ProtocolType::Surgard));
}

// Returns the stored "config" array. A missing file, bad JSON or a non-object root gives an empty
// array, so a size check also covers "nothing written yet".
QJsonArray fileRelayers(const QString &path)
{
    return QJsonDocument::fromJson(StorageSandbox::read(path)).object().value("config").toArray();
}

QString status(QTableView *view, int row)
{
    QWidget *cell = view->indexWidget(view->model()->index(row, Relayers::StatusColumn));
    auto *label = cell ? cell->findChild<QLabel *>("lblStatus") : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// Matches on tooltip or object name, so callers may pass either "pbPlay" or "Delete translation".
// Returns null when the row has no actions widget or no such button.
QPushButton *actionButton(QTableView *view, int row, const QString &toolTip)
{
    QWidget *cell = view->indexWidget(view->model()->index(row, Relayers::ActionsColumn));
    if (!cell)
        return nullptr;
    for (QPushButton *button : cell->findChildren<QPushButton *>())
        if (button->toolTip() == toolTip || button->objectName() == toolTip)
            return button;
    return nullptr;
}
} // namespace

// The relayers page: rows made from config.json and written back, starting,
// stopping, deleting, and the file written through the storage records.
class tst_Relayers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadsHandWrittenFileInOrder();
    void loadsTheExampleOfTheConfigurationReference();
    void incompleteComSettingsShowNotValid();
    void membersNotAsDocumentedAreShown();
    void oddFilesLoadWhatTheyCan_data();
    void oddFilesLoadWhatTheyCan();
    void roundTripReadByRelayerd();
    void failedSaveKeepsFileAndSaysSo();
    void unreadableFileIsNotSavedOver();
    void undecryptableKeyIsNotRunnable();
    void outputThatCannotDeliverIsNotRunnable_data();
    void outputThatCannotDeliverIsNotRunnable();
    void autostartUntickedFromOutsideIsSaved();
    void rowShowsItsReplacementTable();
    void pageWithRelayersPrintsNothing();
    void unreadableFileLoadedByThePageIsKept();
    void undecryptableKeySurvivesASaveThroughThePage();
    void startRefusedWithoutEnabledInputs();
    void statusFollowsInputsAndOutput();
    void autostartedRelayerStopsWithOneClick();
    void autostartBoxWritesLaunch();
    void deletingLastInputStopsAndSaves();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void expandRowTogglesTwice();
    void keyboardFocusIsSeen();
    void actionsColumnNeverBelowMinimum();
    void cellWidgetsArePaintedWhite();
    void pageLoadedHiddenShowsStartedInputsWhenOpened();
    void statusShowsItsColours();

private:
    void addTwoInputRelayer(int id, quint16 base);
    // Both lookups go by object name, so they follow the page's widgets however the layout nests
    // them.
    QTableView *view() const { return page->findChild<QTableView *>("view"); }
    QPushButton *toast() const { return page->findChild<QPushButton *>("pbToast"); }
    // The inputs panel of the relayer at model row `row` is the index widget in column 0 of the
    // next model row. panel(0) is therefore the first relayer's panel.
    Inputs *panel(int row) const
    {
        return qobject_cast<Inputs *>(view()->indexWidget(view()->model()->index(row + 1, 0)));
    }

    // Declared before page, but cleanup resets them in an explicit order rather than relying on
    // destruction order.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    std::unique_ptr<Relayers> page;
};

// The sandbox is created and checked before the page exists. The page gets a fixed size, is shown,
// and the test waits until it is exposed. Grabs, visual rects and mouse clicks then act on
// laid-out, painted widgets.
void tst_Relayers::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    QVERIFY(sandbox->isValid());
    page = std::make_unique<Relayers>();
    page->resize(1300, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

// The page goes first, then any remaining top-level windows such as question boxes, and the
// sandbox last, once nothing on screen can still use it.
void tst_Relayers::cleanup()
{
    page.reset();
    GuiKit::closeAllWindows();
    sandbox.reset();
}

// Adds relayer `id` with its output on port `base` and two UDP inputs on base+1 and base+2; base
// 7300 gives 7300, 7301 and 7302. The input model is parented to the page, so the page's object
// tree frees it. Each test gives its relayers different ports.
void tst_Relayers::addTwoInputRelayer(int id, quint16 base)
{
    auto *inputs = new InputTableModel(page.get());
    inputs->appendInput(udpPanel("A", base + 1), "first");
    inputs->appendInput(udpPanel("B", base + 2), "second");
    page->addRelayerRow(id, stationOutput("Station", base), inputs, "Station", "desc", true);
}

// Loads a hand-written file whose relayers are out of id order (4, then 1). It checks that per
// relayer the page emits output, then inputs, then description, in file order. It also checks that
// the eight-field extra text reaches the record field by field.
void tst_Relayers::loadsHandWrittenFileInOrder()
{
    // Relayer 4 has a blank name and two inputs; relayer 1 has none. The extra text
    // "0,5,10,0,0,1,4,-20" is traced below: first field 0 gives confirmation false, then repeat
    // limit 5, repeat timeout 10, sixth field 1 gives event qualifiers, then account number length
    // 4 and object number shift -20.
    const QJsonArray relayers{relayer(4, tcpOutput(5000, 1, "   "), "0,5,10,0,0,1,4,-20",
                                      {tcpInput(6000, 1), udpInput(6001, 1)}, true),
                              relayer(1, udpOutput(7000, 2), "1,3,1", {}, true)};
    QVERIFY(sandbox->write(sandbox->dataFile("config.json"),
                           QJsonDocument(QJsonObject{{"config", relayers}}).toJson()));

    QStringList order;
    connect(page.get(), &Relayers::loadOutput, this,
            [&](int id, const OutputSettings &s) { order << QString("output %1 %2").arg(id).arg(s.name); });
    connect(page.get(), &Relayers::loadInputs, this, [&](int id, QStandardItemModel *m) {
        order << QString("inputs %1 %2").arg(id).arg(m->rowCount());
    });
    connect(page.get(), &Relayers::loadDescription, this,
            [&](int id, const QString &text) { order << QString("description %1 %2").arg(id).arg(text); });
    QSignalSpy started(page.get(), &Relayers::startClicked);
    page->loadConfig();

    // The blank name of relayer 4 comes out as its connection text. Both descriptions are empty
    // because the file holds none.
    QCOMPARE(order, (QStringList{"output 4 TCP 127.0.0.1:5000", "inputs 4 2", "description 4 ",
                                 "output 1 Station", "inputs 1 0", "description 1 "}));
    // Two relayers at two model rows each give 4. Row 0 is relayer 4 and row 2 is relayer 1, as in
    // the file.
    QCOMPARE(page->modelRowCount(), 4);
    QCOMPARE(page->relayerName(4), QString("TCP 127.0.0.1:5000"));
    QCOMPARE(page->relayerName(1), QString("Station"));
    // An id the page does not hold gives an empty name rather than a failure.
    QCOMPARE(page->relayerName(9), QString());
    QAbstractItemModel *m = view()->model();
    QCOMPARE(m->index(0, Relayers::ProtocolColumn).data().toString(), QString("Surgard"));
    QCOMPARE(m->index(0, Relayers::TotalColumn).data().toString(), QString("2"));
    // The raw extra text is kept on the actions cell under Qt::UserRole + 1, exactly as read.
    QCOMPARE(m->index(0, Relayers::ActionsColumn).data(Qt::UserRole + 1).toString(),
             QString("0,5,10,0,0,1,4,-20"));
    QCOMPARE(m->index(2, Relayers::ProtocolColumn).data().toString(), QString("DC-09"));
    QVERIFY(view()->isRowHidden(1));

    // The relayer with inputs autostarts; the one without stays stopped, box off and disabled.
    QCOMPARE(started.count(), 1);
    // The signal's first argument is true for a start and false for a stop; only relayer 4 is
    // started, because it alone has inputs.
    QCOMPARE(started.at(0).at(0).toBool(), true);
    QCOMPARE(page->currentId(), 4);
    QCOMPARE(status(view(), 0), QString("Launched"));
    // Active once their inputs report open ports (the main window forwards them).
    QCOMPARE(m->index(0, Relayers::ActiveColumn).data().toString(), QString("0"));
    for (int n = 0; n < 2; ++n)
        page->setInputState(4, n, PortState::Open);
    QCOMPARE(m->index(0, Relayers::ActiveColumn).data().toString(), QString("2"));
    QCOMPARE(status(view(), 2), QString("Stopped"));
    // A relayer without inputs cannot autostart, so its box is off and disabled.
    auto *box = qobject_cast<QCheckBox *>(view()->indexWidget(m->index(2, Relayers::AutostartColumn)));
    QVERIFY(box && !box->isChecked() && !box->isEnabled());

    const RelayerRecord first = page->record(4);
    QCOMPARE(first.output.confirmation, false);
    QCOMPARE(first.output.repeatLimit, 5);
    QCOMPARE(first.output.repeatTimeout, 10);
    QCOMPARE(first.output.eventQualifiers, true);
    QCOMPARE(first.output.accountNumberLength, 4);
    QCOMPARE(first.output.objectNumberShift, -20);
    QCOMPARE(first.inputs.at(0).settings.connection.tcpLocalPort, quint16(6000));
    // Loading never writes: the hand-written file is untouched.
    QCOMPARE(fileRelayers(sandbox->dataFile("config.json")), relayers);
}

// The example data directory is written by hand as the configuration
// reference describes; the page shows it as it stands, plain key included.
void tst_Relayers::loadsTheExampleOfTheConfigurationReference()
{
    // QFINDTESTDATA resolves the path relative to the test's sources and gives an empty string
    // when the file is absent. The file is copied into the sandbox, so the example itself is never
    // touched.
    const QString example = QFINDTESTDATA("../../examples/data/config.json");
    QVERIFY2(!example.isEmpty(), "examples/data/config.json not found");
    QVERIFY(sandbox->write(sandbox->dataFile("config.json"), StorageSandbox::read(example)));
    QSignalSpy started(page.get(), &Relayers::startClicked);
    page->loadConfig();
    QVERIFY(!page->isConfigUnreadable());
    QCOMPARE(page->relayerIds(), (QList<int>{1, 2}));
    QCOMPARE(page->relayerName(1), QString("Station DC-09"));
    QCOMPARE(page->outputSettings(1).protocol.type, ProtocolType::Dc09);
    // The example stores its key in plain text, and the page shows it unchanged. An empty
    // notRunnableReason means the relayer can be started.
    QCOMPARE(page->outputSettings(1).protocol.key, QByteArray("00112233445566778899AABBCCDDEEFF"));
    QVERIFY(page->notRunnableReason(1).isEmpty());
    QCOMPARE(page->inputModel(1)->rowCount(), 1);
    QCOMPARE(page->inputModel(2)->rowCount(), 1);
    QCOMPARE(page->outputSettings(2).dictionary, QString("Example"));
    QCOMPARE(started.count(), 2); // both have "launch"
}

void tst_Relayers::incompleteComSettingsShowNotValid()
{
    // The COM output has a blank name. Its "setts" is cut down to the port name alone, which the
    // page cannot use as complete settings.
    QJsonObject output = comOutput("COM5", 1, "  ");
    output["setts"] = "COM5";
    QVERIFY(sandbox->write(
        sandbox->dataFile("config.json"),
        QJsonDocument(QJsonObject{{"config", QJsonArray{relayer(0, output, "1,3,1,0,0,0,6,0", {}, false)}}})
            .toJson()));
    page->loadConfig();
    QVERIFY(toast()->isVisible());
    // Toast text and tooltip carry the same message. The relayer is still listed, named "COM",
    // with an empty port name.
    QCOMPARE(toast()->text(), QString("Config file not valid"));
    QCOMPARE(toast()->toolTip(), QString("Config file not valid"));
    QCOMPARE(page->relayerName(0), QString("COM"));
    QCOMPARE(page->outputSettings(0).connection.portNameText(), QString());
}

// The desktop program reads config.json with relayerd's reader, so a typo
// that relayerd names is named on the page too.
void tst_Relayers::membersNotAsDocumentedAreShown()
{
    // The misspelt "lauch" is an unknown key. The toast names it, its relayer id and name, and the
    // nearest documented key. The relayer itself still loads.
    QJsonObject output = comOutput("COM5", 1, "Station");
    output["lauch"] = true;
    QVERIFY(sandbox->write(
        sandbox->dataFile("config.json"),
        QJsonDocument(QJsonObject{{"config", QJsonArray{relayer(4, output, "1,3,1,0,0,0,6,0", {}, false)}}})
            .toJson()));
    page->loadConfig();
    QVERIFY(toast()->isVisible());
    QCOMPARE(toast()->text(), QString("config.json holds members that are not as documented:\n"
                                      "unknown key \"lauch\" in relayer 4 (Station) is ignored; did you mean "
                                      "\"launch\"?"));
    QCOMPARE(page->relayerIds(), QList<int>{4});
}

// Each row gives the file bytes, how many relayers the page should list, and the Protocol column
// text expected for any listed relayer. The cases are: an empty file; truncated JSON; "config"
// holding an object; members of the wrong JSON types; and an unknown protocol number.
void tst_Relayers::oddFilesLoadWhatTheyCan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("relayers");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("empty") << QByteArray() << 0 << QString();
    QTest::newRow("not json") << QByteArray("{\"config\": [") << 0 << QString();
    QTest::newRow("config not an array") << QByteArray("{\"config\": {\"id\": 1}}") << 0 << QString();
    QTest::newRow("members of the wrong kind")
        << QByteArray("{\"config\": [{\"id\": \"x\", \"type\": \"tcp\", \"extra\": 5, \"inputs\": 3, "
                      "\"launch\": \"yes\"}]}")
        << 1 << QString("None");
    QTest::newRow("unknown protocol")
        << QByteArray("{\"config\": [{\"id\": 2, \"type\": 2, \"protocol\": 9, \"setts\": \"10.0.0.5:5000\", "
                      "\"inputs\": [{\"type\": 3, \"protocol\": 9, \"setts\": \"0.0.0.0:6000\"}]}]}")
        << 1 << QString();
}

// Whatever the file holds, the page lists what it can and loading leaves
// the file as it was.
void tst_Relayers::oddFilesLoadWhatTheyCan()
{
    // At most one relayer is listed in any row, so checking model row 0 covers every id. None of
    // these files may autostart anything, and every listed relayer must get a non-blank name.
    QFETCH(QByteArray, bytes);
    QFETCH(int, relayers);
    QFETCH(QString, protocol);
    const QString file = sandbox->dataFile("config.json");
    QVERIFY(sandbox->write(file, bytes));
    QSignalSpy started(page.get(), &Relayers::startClicked);
    page->loadConfig();
    QCOMPARE(page->modelRowCount(), 2 * relayers);
    QCOMPARE(started.count(), 0);
    for (int id : page->relayerIds()) {
        QVERIFY(!page->relayerName(id).trimmed().isEmpty());
        QCOMPARE(view()->model()->index(0, Relayers::ProtocolColumn).data().toString(), protocol);
    }
    // Processes pending events once, so a save queued while loading would already have reached the
    // file when it is compared.
    QTest::qWait(0);
    QCOMPARE(StorageSandbox::read(file), bytes);
}

// What the page writes is what the service reads: the same relayers,
// inputs, protected keys, tables and delivery settings.
void tst_Relayers::roundTripReadByRelayerd()
{
    // The session key is set before rows are added, so the keys of the output and the DC-09 input
    // are written protected.
    InstallationSecrets::setSessionKey(QByteArray::fromHex(sessionKeyHex));
    OutputSettings output = stationOutput("Station", 7100);
    output.protocol.type = ProtocolType::Dc09;
    output.protocol.key = "000102030405060708090A0B0C0D0E0F";
    output.protocol.encryption = true;
    // Every delivery field differs from what a default record would hold, so a field dropped on
    // the way through the file would show up below.
    output.dictionary = "Kestra to CNord";
    output.confirmation = false;
    output.repeatLimit = 5;
    output.repeatTimeout = 10;
    output.eventQualifiers = true;
    output.accountNumberLength = 8;
    output.objectNumberShift = -20;
    auto *inputs = new InputTableModel(page.get());
    InputSettings dc09 = udpPanel("Panel", 7101);
    dc09.protocol.type = ProtocolType::Dc09;
    dc09.protocol.key = "F0E0D0C0B0A090807060504030201000";
    dc09.protocol.encryption = true;
    dc09.protocol.accountDecToHex = true;
    inputs->appendInput(dc09, "roof");
    // A TCP input built by hand, with only name, connection type, local port and protocol set.
    InputSettings tcp;
    tcp.name = "Hall";
    tcp.connection.type = ConnectionType::Tcp;
    tcp.connection.tcpLocalPort = 7102;
    tcp.protocol.type = ProtocolType::Surgard;
    inputs->appendInput(tcp, "hall panel");
    page->addRelayerRow(3, output, inputs, "Station", "main line", false);
    page->addRelayerRow(5, stationOutput("Backup", 7200), new InputTableModel(page.get()), " ", "", false);
    const QString file = sandbox->dataFile("config.json");
    // Adding rows makes the page write the file; QTRY waits until both relayers are there.
    QTRY_VERIFY(fileRelayers(file).size() == 2);

    const QByteArray bytes = StorageSandbox::read(file);
    QVERIFY2(!bytes.contains("000102030405060708090A0B0C0D0E0F"), "keys are stored protected only");
    QVERIFY(!bytes.contains("F0E0D0C0B0A090807060504030201000"));

    // The stored JSON goes through RelayersConfig::fromStoredJson, the reader relayerd uses,
    // rather than being compared as text.
    const RelayersConfig::Content content =
        RelayersConfig::fromStoredJson(QJsonDocument::fromJson(bytes).object());
    QCOMPARE(content.relayers.size(), 2);
    const RelayerRecord &read = content.relayers.at(0);
    QCOMPARE(read.id, 3);
    QCOMPARE(read.output.protocol, output.protocol);
    QCOMPARE(read.output.connection, output.connection);
    QCOMPARE(read.output.dictionary, output.dictionary);
    // extraText rebuilds the eight-field string from the record. Confirmation false gives 0, then
    // 5 and 10, event qualifiers gives 1, account number length 8 and shift -20.
    QCOMPARE(RelayersConfig::extraText(read.output), QString("0,5,10,0,0,1,8,-20"));
    QCOMPARE(read.description, QString("main line"));
    QCOMPARE(read.inputs.size(), 2);
    QCOMPARE(read.inputs.at(0).settings.protocol, dc09.protocol);
    QCOMPARE(read.inputs.at(0).description, QString("roof"));
    QCOMPARE(read.inputs.at(1).settings.connection.tcpLocalPort, quint16(7102));
    QCOMPARE(read.inputs.at(1).description, QString("hall panel"));
    QCOMPARE(content.relayers.at(1).output.name, QString("TCP 127.0.0.1:7200"));

#ifdef RELAYERD_PATH
    Daemon d;
    QVERIFY(d.writeFile("config.json", bytes));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RELAYER_SESSION_KEY", QString::fromLatin1(sessionKeyHex));
    d.process.setProcessEnvironment(env);
    QVERIFY(d.run({"--data-dir", d.dataPath(), "--check"}));
    QVERIFY2(d.out.contains("relayer 3 \"Station\": TCP 127.0.0.1:7100, DC-09 encrypted, launch no\n"
                            "  input 0 \"Panel\": UDP 0.0.0.0:7101, DC-09 encrypted\n"
                            "  input 1 \"Hall\": TCP server 0.0.0.0:7102, Surgard\n"
                            "relayer 5 \"TCP 127.0.0.1:7200\": TCP 127.0.0.1:7200, Surgard, launch no\n"),
             d.out.constData());
    QVERIFY2(d.out.contains("usable, 2 relayers, 2 inputs"), d.out.constData());
    QCOMPARE(d.process.exitCode(), 0);
#else
    QSKIP("relayerd is not built");
#endif
}

// A first save writes one relayer and its bytes are kept. A second save, made while FileSizeLimit
// is alive inside the braces, must fail. The page must then report it and leave the earlier bytes
// in place.
void tst_Relayers::failedSaveKeepsFileAndSaysSo()
{
    addTwoInputRelayer(0, 7300);
    page->saveConfig();
    const QString file = sandbox->dataFile("config.json");
    const QByteArray before = StorageSandbox::read(file);
    QCOMPARE(fileRelayers(file).size(), 1);

    addTwoInputRelayer(1, 7400);
    {
        FileSizeLimit limit(16);
        QVERIFY(limit.isActive());
        page->saveConfig();
    }
    QVERIFY(toast()->isVisible());
    QCOMPARE(toast()->text(), QString("Config file not updated"));
    QCOMPARE(toast()->toolTip(), QString("Config file not updated"));
    QCOMPARE(StorageSandbox::read(file), before);
    // The failed write does not roll back the page: both relayers stay as four model rows.
    QCOMPARE(page->modelRowCount(), 4); // the page keeps its state
}

// showConfig with an empty Content and an error text marks the loaded configuration as unreadable,
// the same as a failed read. The file holds JSON with a trailing comma.
void tst_Relayers::unreadableFileIsNotSavedOver()
{
    const QString file = sandbox->dataFile("config.json");
    const QByteArray broken = "{\"config\": [{\"id\": 1, \"name\": \"Station\",}]}";
    QVERIFY(sandbox->write(file, broken));
    page->showConfig(RelayersConfig::Content(), "it is not valid JSON");
    QVERIFY(page->isConfigUnreadable());
    QVERIFY(toast()->isVisible());
    QVERIFY2(toast()->text().contains("it is not valid JSON"), qPrintable(toast()->text()));

    // Neither a new relayer nor an explicit save replaces the operator's file.
    addTwoInputRelayer(0, 7500);
    // Adding a relayer and calling saveConfig must both leave the broken bytes alone. qWait(0)
    // lets any queued save run before the comparison.
    page->saveConfig();
    QTest::qWait(0);
    QCOMPARE(StorageSandbox::read(file), broken);
    QVERIFY(toast()->text().contains("not saved over"));

    // Once replacing is allowed, the same call writes the page's single relayer over the file.
    page->setReplaceUnreadableConfig(true);
    page->saveConfig();
    QCOMPARE(fileRelayers(file).size(), 1);
}

// The record carries a key error and asks to launch. showConfig must show it not runnable, with
// the error in the reason, and must not start it.
void tst_Relayers::undecryptableKeyIsNotRunnable()
{
    RelayersConfig::Content content;
    RelayerRecord record;
    record.id = 2;
    record.output = stationOutput("Station", 7600);
    record.output.protocol.type = ProtocolType::Dc09;
    record.outputKeyError = "no session key";
    record.launch = true;
    InputRecord input;
    input.settings = udpPanel("Panel", 7601);
    record.inputs << input;
    content.relayers << record;
    QSignalSpy started(page.get(), &Relayers::startClicked);
    QSignalSpy enabled(page.get(), &Relayers::enableConnection);
    page->showConfig(content);

    QCOMPARE(status(view(), 0), QString("Not runnable"));
    QVERIFY(page->notRunnableReason(2).contains("no session key"));
    QPushButton *play = actionButton(view(), 0, "pbPlay");
    QVERIFY(play && !play->isEnabled());
    // Both the play button and "enable all inputs" are disabled, so neither path can start it.
    QVERIFY(!actionButton(view(), 0, "pbEnableAllInputs")->isEnabled());
    QCOMPARE(started.count(), 0); // "launch" does not start it
    // The save keeps the key's error with the record, so the stored value is written back.
    QCOMPARE(page->record(2).outputKeyError, QString("no session key"));
    // The record the page would save keeps both the key error and launch true.
    QVERIFY(page->record(2).launch);

    // An input started on its own is refused and switched off again.
    QPushButton *startInput = panel(0)->findChild<QPushButton *>("startBtn");
    view()->showRow(1);
    QVERIFY(startInput);
    startInput->setChecked(true);
    QTRY_VERIFY(!startInput->isChecked());
    QCOMPARE(enabled.count(), 0);
    QVERIFY(toast()->text().contains("no session key"));

    // A key entered anew in the editor makes it runnable.
    OutputSettings edited = record.output;
    edited.protocol.key = "000102030405060708090A0B0C0D0E0F";
    edited.protocol.encryption = true;
    // updateRelayerRow with a new 32-digit key and encryption clears the key error. The row
    // becomes Stopped with play enabled.
    page->updateRelayerRow(2, edited, page->inputModel(2), "Station", "");
    QVERIFY(page->notRunnableReason(2).isEmpty());
    QCOMPARE(status(view(), 0), QString("Stopped"));
    QVERIFY(play->isEnabled());
    QVERIFY(page->record(2).outputKeyError.isEmpty());
}

// An output that cannot deliver never shows green "Launched": it is loaded
// "Not runnable" with the reason, is not autostarted and cannot be started,
// while the file keeps what it holds.
void tst_Relayers::outputThatCannotDeliverIsNotRunnable_data()
{
    // The protocol is an int so that the unknown number 9 can be stored. An empty key means no
    // encryption, and a station port of 0 comes out as a missing address. The reason is a fragment
    // the page's text must contain.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("key"); // DC-09 with encryption when not empty
    QTest::addColumn<quint16>("stationPort");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown protocol") << 9 << QByteArray() << quint16(7700) << "has protocol 9";
    // 31 valid digits fail on length, and 32 'G' characters fail on being non-hexadecimal. Both
    // give the same message.
    QTest::newRow("key of 31 digits") << int(ProtocolType::Dc09) << QByteArray(31, 'A') << quint16(7700)
                                      << "not 32, 48 or 64 hexadecimal digits";
    QTest::newRow("key not hexadecimal") << int(ProtocolType::Dc09) << QByteArray(32, 'G') << quint16(7700)
                                         << "not 32, 48 or 64 hexadecimal digits";
    QTest::newRow("no station port") << int(ProtocolType::Surgard) << QByteArray() << quint16(0)
                                     << "no station address and port";
}

// Every case is launched, yet starts nothing, and the record still says launch. The play and
// enable-all buttons are disabled. An input started from its panel is unchecked again without
// reaching the relayer.
void tst_Relayers::outputThatCannotDeliverIsNotRunnable()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, key);
    QFETCH(quint16, stationPort);
    QFETCH(QString, reason);
    RelayersConfig::Content content;
    RelayerRecord record;
    record.id = 4;
    record.output = stationOutput("Station", stationPort);
    record.output.protocol.type = protocol;
    record.output.protocol.key = key;
    record.output.protocol.encryption = !key.isEmpty();
    record.launch = true;
    InputRecord input;
    input.settings = udpPanel("Panel", 7701);
    record.inputs << input;
    content.relayers << record;
    QSignalSpy started(page.get(), &Relayers::startClicked);
    QSignalSpy enabled(page.get(), &Relayers::enableConnection);
    page->showConfig(content);

    QCOMPARE(status(view(), 0), QString("Not runnable"));
    QVERIFY2(page->notRunnableReason(4).contains(reason), qPrintable(page->notRunnableReason(4)));
    QVERIFY(!actionButton(view(), 0, "pbPlay")->isEnabled());
    QVERIFY(!actionButton(view(), 0, "pbEnableAllInputs")->isEnabled());
    QCOMPARE(started.count(), 0);
    QVERIFY(page->record(4).launch);

    // Started input by input: refused, never handed to the relayer.
    view()->showRow(1);
    QPushButton *startInput = panel(0)->findChild<QPushButton *>("startBtn");
    QVERIFY(startInput);
    startInput->setChecked(true);
    QTRY_VERIFY(!startInput->isChecked());
    QCOMPARE(enabled.count(), 0);
    QCOMPARE(status(view(), 0), QString("Not runnable"));
}

// The main window stops a relayer whose protocol the core does not know and
// unticks its autostart: the file must lose "launch" too, or the same
// failure comes back at every start.
void tst_Relayers::autostartUntickedFromOutsideIsSaved()
{
    // The stored relayer has an input and launch true, so loading starts it once.
    const QString file = sandbox->dataFile("config.json");
    QVERIFY(sandbox->write(
        file, QJsonDocument(QJsonObject{{"config", QJsonArray{relayer(6, tcpOutput(7800, 1), "1,3,1",
                                                                      {udpInput(7801, 1)}, true)}}})
                  .toJson()));
    QSignalSpy started(page.get(), &Relayers::startClicked);
    page->loadConfig();
    QCOMPARE(started.count(), 1);
    QCOMPARE(status(view(), 0), QString("Launched"));

    // The second argument true unticks autostart as well. The stop shows as a second startClicked
    // whose argument is false, and the file is rewritten with launch false.
    page->stopRelayerRow(6, true);
    QCOMPARE(status(view(), 0), QString("Stopped"));
    QCOMPARE(started.count(), 2);
    QCOMPARE(started.at(1).at(0).toBool(), false);
    auto *box =
        qobject_cast<QCheckBox *>(view()->indexWidget(view()->model()->index(0, Relayers::AutostartColumn)));
    QVERIFY(box && !box->isChecked());
    QCOMPARE(fileRelayers(file).at(0).toObject().value("launch").toBool(), false);
}

// Which replacement table a relayer converts with is on its row, and follows
// the table's removal.
void tst_Relayers::rowShowsItsReplacementTable()
{
    // Relayer 1 converts with a table and relayer 2 does not. The Protocol cell adds a "Table:"
    // line and a tooltip naming the table only when there is one.
    OutputSettings output = stationOutput("Station", 7900);
    output.dictionary = "Kestra to CNord";
    page->addRelayerRow(1, output, new InputTableModel(page.get()), "Station", "", true);
    page->addRelayerRow(2, stationOutput("Plain", 7901), new InputTableModel(page.get()), "Plain", "", true);
    const QModelIndex withTable = view()->model()->index(0, Relayers::ProtocolColumn);
    QCOMPARE(withTable.data().toString(), QString("Surgard\nTable: Kestra to CNord"));
    QCOMPARE(withTable.data(Qt::ToolTipRole).toString(), QString("Replacement table: Kestra to CNord"));
    QCOMPARE(view()->model()->index(2, Relayers::ProtocolColumn).data().toString(), QString("Surgard"));

    // Clearing the table by relayer id updates the cell and tooltip in place. The index taken
    // earlier is still valid, so no rows were rebuilt. It also empties the output's dictionary.
    page->setReplacementTable(1, QString());
    QCOMPARE(withTable.data().toString(), QString("Surgard"));
    QCOMPARE(withTable.data(Qt::ToolTipRole).toString(), QString("No replacement table"));
    QCOMPARE(page->outputSettings(1).dictionary, QString());
}

// An operator's session on the page writes nothing to standard error: no
// developer traces through qDebug.
void tst_Relayers::pageWithRelayersPrintsNothing()
{
    const QString file = sandbox->dataFile("config.json");
    QVERIFY(sandbox->write(
        file,
        QJsonDocument(
            QJsonObject{
                {"config", QJsonArray{relayer(1, tcpOutput(8200, 1), "1,3,1", {udpInput(8201, 1)}, true, "T"),
                                      relayer(2, udpOutput(8210, 2), "1,3,1", {udpInput(8211, 1)}, false)}}})
            .toJson()));
    // QtMessageCapture collects Qt messages for as long as it lives. The steps below load, start,
    // edit, stop, lose the output and save. Not one message may appear.
    QtMessageCapture capture;
    page->loadConfig();
    QCOMPARE(status(view(), 0), QString("Launched"));
    QVERIFY(GuiKit::click(actionButton(view(), 2, "pbEnableAllInputs")));
    QCOMPARE(status(view(), 2), QString("Launched"));
    page->updateRelayerRow(2, page->outputSettings(2), page->inputModel(2), "Edited", "again");
    QVERIFY(GuiKit::click(actionButton(view(), 0, "pbPlay")));
    QCOMPARE(status(view(), 0), QString("Stopped"));
    page->setOutputLost(2, true);
    page->saveConfig();
    // QTRY waits for the save to reach the file with the edited name of relayer 2.
    QTRY_COMPARE(fileRelayers(file).at(1).toObject().value("name").toString(), QString("Edited"));
    QVERIFY2(capture.messages().isEmpty(), qPrintable(capture.messages().join('\n')));
}

// One trailing comma used to load as zero relayers, and the next save
// replaced the operator's file.
void tst_Relayers::unreadableFileLoadedByThePageIsKept()
{
    // loadConfig itself must detect the bad JSON and mark the file unreadable, with the reason in
    // the toast.
    const QString file = sandbox->dataFile("config.json");
    const QByteArray broken = "{\"config\": [{\"id\": 1, \"name\": \"Station\",}]}";
    QVERIFY(sandbox->write(file, broken));
    page->loadConfig();
    QVERIFY(page->isConfigUnreadable());
    QVERIFY2(toast()->isVisible() && toast()->text().contains("not valid JSON"), qPrintable(toast()->text()));

    // A save asks first; "No" leaves the file alone.
    addTwoInputRelayer(0, 7700);
    // With an unreadable file, saveConfig asks through a QMessageBox named
    // "replaceUnreadableQuestion". QTRY waits for it to appear and, after the answer, to go away.
    page->saveConfig();
    QMessageBox *question = nullptr;
    QTRY_VERIFY((question = page->findChild<QMessageBox *>("replaceUnreadableQuestion")));
    QVERIFY(question->text().contains("not valid JSON"));
    question->button(QMessageBox::No)->click();
    QTRY_VERIFY(!page->findChild<QMessageBox *>("replaceUnreadableQuestion"));
    QCOMPARE(StorageSandbox::read(file), broken);

    // The operator agreed: a copy of the unreadable file stays beside the new one.
    page->saveConfig();
    QTRY_VERIFY((question = page->findChild<QMessageBox *>("replaceUnreadableQuestion")));
    question->button(QMessageBox::Yes)->click();
    QTRY_COMPARE(fileRelayers(file).size(), 1);
    QVERIFY(!page->isConfigUnreadable());
    const QStringList copies =
        QDir(sandbox->dataFile(".")).entryList({"config.json.unreadable-*"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(StorageSandbox::read(sandbox->dataFile(copies.first())), broken);
}

// A station key protected with another user's session key cannot be read
// here; saving the page must not turn it into "session": "".
void tst_Relayers::undecryptableKeySurvivesASaveThroughThePage()
{
    // The key is stored under the first session key; the "enc:" prefix shows it was not written in
    // plain text.
    InstallationSecrets::setSessionKey(QByteArray::fromHex(sessionKeyHex));
    OutputSettings output = stationOutput("Station", 7800);
    output.protocol.type = ProtocolType::Dc09;
    output.protocol.key = "000102030405060708090A0B0C0D0E0F";
    output.protocol.encryption = true;
    page->addRelayerRow(4, output, new InputTableModel(page.get()), "Station", "", false);
    const QString file = sandbox->dataFile("config.json");
    QTRY_COMPARE(fileRelayers(file).size(), 1);
    const QString stored = fileRelayers(file).at(0).toObject().value("session").toString();
    QVERIFY2(stored.startsWith("enc:"), qPrintable(stored));

    // Another user's key: the page shows the relayer as not runnable and
    // writes the protected value back as it found it.
    InstallationSecrets::setSessionKey(QByteArray::fromHex("FFEEDDCCBBAA99887766554433221100"));
    page->loadConfig();
    QVERIFY(!page->notRunnableReason(4).isEmpty());
    page->saveConfig();
    QCOMPARE(fileRelayers(file).at(0).toObject().value("session").toString(), stored);

    // The owner reads the original key again.
    InstallationSecrets::setSessionKey(QByteArray::fromHex(sessionKeyHex));
    page->loadConfig();
    QVERIFY(page->notRunnableReason(4).isEmpty());
    QCOMPARE(page->outputSettings(4).protocol.key, QByteArray("000102030405060708090A0B0C0D0E0F"));
}

// Both inputs are added disabled, so play cannot start the relayer. The page asks whether to
// enable them, and play stays unchecked while the question is open.
void tst_Relayers::startRefusedWithoutEnabledInputs()
{
    addTwoInputRelayer(0, 7700);
    QSignalSpy started(page.get(), &Relayers::startClicked);
    QSignalSpy refused(page.get(), &Relayers::startRefused);
    QSignalSpy restore(page.get(), &Relayers::restoreSize);
    QPushButton *play = actionButton(view(), 0, "pbPlay");
    QVERIFY(view()->isRowHidden(1));
    QVERIFY(GuiKit::click(play));
    // Offered to enable the inputs; the operator declines.
    QMessageBox *question = GuiKit::waitForTopLevel<QMessageBox>();
    QVERIFY(question);
    QCOMPARE(question->objectName(), QString("enableInputsQuestion"));
    QVERIFY(!play->isChecked());
    // Declining shows the toast, expands the relayer to its inputs and emits restoreSize once. It
    // emits startRefused with id 0 and no startClicked.
    QVERIFY(GuiKit::click(question, "pbCancel"));

    QVERIFY(toast()->isVisible());
    QCOMPARE(toast()->text(), QString("All input connections are disabled."));
    QVERIFY(!view()->isRowHidden(1)); // expanded to show the inputs
    QCOMPARE(status(view(), 0), QString("Stopped"));
    QVERIFY(!play->isChecked());
    QCOMPARE(restore.count(), 1);
    // Nothing started, so nothing is reported stopped either.
    QCOMPARE(started.count(), 0);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toInt(), 0);
}

void tst_Relayers::statusFollowsInputsAndOutput()
{
    // Three inputs, of which only the first two are started from the panel. Each started input
    // emits enableConnection once, giving 2.
    auto *inputs = new InputTableModel(page.get());
    for (int n = 0; n < 3; ++n)
        inputs->appendInput(udpPanel(QString("In%1").arg(n), quint16(7801 + n)), QString());
    page->addRelayerRow(0, stationOutput("Station", 7800), inputs, "Station", "", true);
    view()->showRow(1);
    QSignalSpy enabled(page.get(), &Relayers::enableConnection);
    const QList<QPushButton *> starts = panel(0)->findChildren<QPushButton *>("startBtn");
    QCOMPARE(starts.size(), 3);
    starts.at(0)->setChecked(true);
    starts.at(1)->setChecked(true);
    QCOMPARE(enabled.count(), 2);

    // A lost output on a stopped relayer leaves the status alone. After play the status is
    // "Partially launched", since one input is still off.
    page->setOutputLost(0, true); // stopped: nothing changes
    QCOMPARE(status(view(), 0), QString("Stopped"));

    QPushButton *play = actionButton(view(), 0, "pbPlay");
    QVERIFY(GuiKit::click(play));
    QCOMPARE(status(view(), 0), QString("Partially launched"));
    QVERIFY(play->isChecked());
    QCOMPARE(play->toolTip(), QString("Stop translation"));

    // Losing the output overrides the partial state, and getting it back restores it.
    page->setOutputLost(0, true);
    QCOMPARE(status(view(), 0), QString("Connection lost"));
    page->setOutputLost(0, false);
    QCOMPARE(status(view(), 0), QString("Partially launched"));

    QVERIFY(GuiKit::click(actionButton(view(), 0, "pbEnableAllInputs")));
    QCOMPARE(status(view(), 0), QString("Launched"));
    // Active links are the inputs whose ports are open, as their inputs report.
    QCOMPARE(view()->model()->index(0, Relayers::ActiveColumn).data().toString(), QString("0"));
    for (int n = 0; n < 3; ++n)
        page->setInputState(0, n, PortState::Open);
    QCOMPARE(view()->model()->index(0, Relayers::ActiveColumn).data().toString(), QString("3"));
    // An input's port taken by another program is the input's fault; the
    // station's loss goes first.
    page->setInputState(0, 1, PortState::Busy);
    QCOMPARE(status(view(), 0), QString("Input fault"));
    QCOMPARE(view()->model()->index(0, Relayers::ActiveColumn).data().toString(), QString("2"));
    page->setOutputLost(0, true);
    QCOMPARE(status(view(), 0), QString("Connection lost"));
    page->setOutputLost(0, false);
    QCOMPARE(status(view(), 0), QString("Input fault"));
    page->setInputState(0, 1, PortState::Open);
    QCOMPARE(status(view(), 0), QString("Launched"));

    // The second argument false stops without unticking autostart. The stop also disables every
    // input, so the toast reports them all disabled.
    page->stopRelayerRow(0, false);
    QCOMPARE(status(view(), 0), QString("Stopped"));
    QVERIFY(!play->isChecked());
    QVERIFY(!panel(0)->anyInputEnabled());
    QCOMPARE(toast()->text(), QString("All input connections are disabled."));
}

// Loaded with launch true, play is already checked and offers to stop. One click emits a single
// startClicked(false) and the relayer is stopped.
void tst_Relayers::autostartedRelayerStopsWithOneClick()
{
    QVERIFY(sandbox->write(
        sandbox->dataFile("config.json"),
        QJsonDocument(QJsonObject{{"config", QJsonArray{relayer(0, udpOutput(7900, 1), "1,3,1,0,0,0,6,0",
                                                                {udpInput(7901, 1)}, true)}}})
            .toJson()));
    page->loadConfig();
    QPushButton *play = actionButton(view(), 0, "pbPlay");
    QVERIFY(play->isChecked());
    QCOMPARE(play->toolTip(), QString("Stop translation"));
    QSignalSpy started(page.get(), &Relayers::startClicked);
    QVERIFY(GuiKit::click(play));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), false);
    QCOMPARE(status(view(), 0), QString("Stopped"));
}

// Relayer 0 has inputs, so its box is enabled. Relayer 1 has none, so its box is disabled. One
// click saves at once: the file is read without waiting and holds launch true for relayer 0 only.
void tst_Relayers::autostartBoxWritesLaunch()
{
    addTwoInputRelayer(0, 8000);
    page->addRelayerRow(1, stationOutput("Empty", 8010), new InputTableModel(page.get()), "Empty", "", true);
    auto *box =
        qobject_cast<QCheckBox *>(view()->indexWidget(view()->model()->index(0, Relayers::AutostartColumn)));
    auto *emptyBox =
        qobject_cast<QCheckBox *>(view()->indexWidget(view()->model()->index(2, Relayers::AutostartColumn)));
    QVERIFY(box && box->isEnabled());
    QVERIFY(emptyBox && !emptyBox->isEnabled());
    QVERIFY(GuiKit::click(box));
    const QJsonArray saved = fileRelayers(sandbox->dataFile("config.json"));
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.at(0).toObject().value("launch").toBool(), true);
    QCOMPARE(saved.at(1).toObject().value("launch").toBool(), false);
}

// The only input is deleted while the relayer runs with autostart ticked. Confirming in
// RemoveRelayer must stop the relayer, untick and disable the box, and save launch false with no
// inputs.
void tst_Relayers::deletingLastInputStopsAndSaves()
{
    auto *inputs = new InputTableModel(page.get());
    inputs->appendInput(udpPanel("Only", 8101), QString());
    page->addRelayerRow(0, stationOutput("Station", 8100), inputs, "Station", "", true);
    auto *box =
        qobject_cast<QCheckBox *>(view()->indexWidget(view()->model()->index(0, Relayers::AutostartColumn)));
    QVERIFY(GuiKit::click(box)); // launch true on disk
    view()->showRow(1);
    QVERIFY(GuiKit::click(actionButton(view(), 0, "pbEnableAllInputs")));
    QCOMPARE(status(view(), 0), QString("Launched"));

    QPushButton *deleteInput = panel(0)->findChild<QPushButton *>("deleteBtn");
    QTRY_VERIFY(deleteInput && deleteInput->isVisible());
    QVERIFY(GuiKit::click(deleteInput));
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QTRY_COMPARE(status(view(), 0), QString("Stopped"));
    QVERIFY(!box->isChecked());
    QVERIFY(!box->isEnabled());
    const QJsonArray saved = fileRelayers(sandbox->dataFile("config.json"));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.at(0).toObject().value("launch").toBool(), false);
    QCOMPARE(saved.at(0).toObject().value("inputs").toArray().size(), 0);
}

// Return confirms and Escape cancels. The running case also changes the question's text.
void tst_Relayers::deleteAsksFirst_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("running");
    QTest::newRow("return deletes") << int(Qt::Key_Return) << true << false;
    QTest::newRow("escape keeps") << int(Qt::Key_Escape) << false << false;
    QTest::newRow("running, return deletes") << int(Qt::Key_Return) << true << true;
}

void tst_Relayers::deleteAsksFirst()
{
    QFETCH(int, key);
    QFETCH(bool, deleted);
    QFETCH(bool, running);
    // Relayers 0 and 1 are saved, and the delete is asked for relayer 1 at model row 2. In the
    // running case it is started first through "enable all inputs".
    addTwoInputRelayer(0, 8200);
    addTwoInputRelayer(1, 8300);
    page->saveConfig();
    if (running)
        QVERIFY(GuiKit::click(actionButton(view(), 2, "pbEnableAllInputs")));
    QSignalSpy removed(page.get(), &Relayers::delClicked);
    QVERIFY(GuiKit::click(actionButton(view(), 2, "Delete translation")));
    RemoveRelayer *box = GuiKit::waitForTopLevel<RemoveRelayer>();
    QVERIFY(box);
    // The question names the relayer, and says when it runs.
    QCOMPARE(GuiKit::find<QLabel>(box, "lblAsk")->text(),
             running ? QString("Relayer \"Station\" is running. Deleting it stops it and closes the ports of "
                               "its inputs. Delete it?")
                     : QString("Delete relayer \"Station\" with its inputs?"));
    QCOMPARE(GuiKit::find<QLabel>(box, "lblTitle")->text(), QString("Delete relayer"));
    // The page is disabled while RemoveRelayer is open, and enabled again after it closes,
    // whatever the answer.
    QVERIFY(!page->isEnabled());
    QTest::keyClick(box, Qt::Key(key));
    QVERIFY(GuiKit::waitUntilNoTopLevel<RemoveRelayer>());
    QTRY_VERIFY(page->isEnabled());
    // Relayer 1 is current after the question either way. Only a delete emits delClicked(1), drops
    // two model rows and leaves one relayer in the file.
    QCOMPARE(page->currentId(), 1);
    QCOMPARE(removed.count(), deleted ? 1 : 0);
    if (deleted)
        QCOMPARE(removed.at(0).at(0).toInt(), 1);
    QCOMPARE(page->modelRowCount(), deleted ? 2 : 4);
    QCOMPARE(fileRelayers(sandbox->dataFile("config.json")).size(), deleted ? 1 : 2);
    QCOMPARE(page->relayerIds(), deleted ? QList<int>{0} : QList<int>({0, 1}));
}

// A flat row button that has the keyboard focus looks different from one
// that has not: a keyboard user sees where Space will act.
void tst_Relayers::keyboardFocusIsSeen()
{
    // The window is made active so that keyboard focus really moves. Each button is grabbed
    // without focus and again after Tab focus, and the two images must differ.
    addTwoInputRelayer(0, 8450);
    QApplication::setActiveWindow(page.get());
    QTRY_VERIFY(page->isActiveWindow());
    for (const QString &name : {QString("pbPlay"), QString("Edit translation"), QString("pbAdd")}) {
        QPushButton *button =
            name == "pbAdd" ? page->findChild<QPushButton *>("pbAdd") : actionButton(view(), 0, name);
        QVERIFY(button);
        page->setFocus();
        QTRY_VERIFY(!button->hasFocus());
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY2(button->grab().toImage() != plain, qPrintable(name));
    }
}

void tst_Relayers::expandRowTogglesTwice()
{
    addTwoInputRelayer(0, 8400);
    // Clicking the centre of column 0 of the relayer row toggles its inputs row. Its tooltip names
    // the action the next click will do.
    const QModelIndex expand = view()->model()->index(0, 0);
    const QRect cell = view()->visualRect(expand);
    for (bool shown : {true, false}) {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(view()->isRowHidden(1), !shown);
        QCOMPARE(expand.data(Qt::ToolTipRole).toString(),
                 shown ? QString("Hide input connections") : QString("Show input connections"));
    }
}

// Behind the login the page is hidden when relayers autostart: every input
// is started though no inputs panel has widgets yet, and a panel opened
// later shows its inputs running and stops them.
void tst_Relayers::pageLoadedHiddenShowsStartedInputsWhenOpened()
{
    // The page is hidden before showConfig, so the inputs panel is not built. Starting the
    // launched relayer still emits enableConnection for both inputs, and port states still count
    // as active.
    page->hide();
    RelayersConfig::Content content;
    RelayerRecord record;
    record.id = 3;
    record.output = stationOutput("Station", 8600);
    record.launch = true;
    for (int n = 0; n < 2; ++n) {
        InputRecord input;
        input.settings = udpPanel(QString("In%1").arg(n), quint16(8601 + n));
        record.inputs << input;
    }
    content.relayers << record;
    QSignalSpy enabled(page.get(), &Relayers::enableConnection);
    page->showConfig(content);
    QCOMPARE(enabled.count(), 2);
    QVERIFY(!panel(0)->isBuilt());
    QCOMPARE(status(view(), 0), QString("Launched"));
    // Their ports open while the panel has no widgets.
    for (int n = 0; n < 2; ++n)
        page->setInputState(3, n, PortState::Open);
    QCOMPARE(view()->model()->index(0, Relayers::ActiveColumn).data().toString(), QString("2"));

    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // Opening the panel after show builds its widgets. Column 3 of the panel's own table shows
    // each input as "Listening", from the state kept while it had no widgets.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view()->visualRect(view()->model()->index(0, 0)).center());
    QTRY_VERIFY(panel(0)->isVisible());
    auto *inputs = GuiKit::find<QTableView>(panel(0), "view");
    auto inputStatus = [inputs](int row) {
        QWidget *cell = inputs->indexWidget(inputs->model()->index(row, 3));
        auto *label = cell ? cell->findChild<QLabel *>("lblStatus") : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    };
    for (int row = 0; row < 2; ++row)
        QCOMPARE(inputStatus(row), QString("Listening"));

    // Stopping from play emits two more enableConnection signals, four in all. In the last, the
    // fourth argument false disables the input, and both panel rows show "Disabled".
    QVERIFY(GuiKit::click(actionButton(view(), 0, "pbPlay")));
    QCOMPARE(enabled.count(), 4);
    QCOMPARE(enabled.at(3).at(3).toBool(), false);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(inputStatus(row), QString("Disabled"));
    QCOMPARE(status(view(), 0), QString("Stopped"));
}

// The relayer's status is a coloured badge: red when stopped or a link is
// lost, orange when some inputs run, green when all do.
void tst_Relayers::statusShowsItsColours()
{
    auto *inputs = new InputTableModel(page.get());
    for (int n = 0; n < 2; ++n)
        inputs->appendInput(udpPanel(QString("In%1").arg(n), quint16(8701 + n)), QString());
    page->addRelayerRow(0, stationOutput("Station", 8700), inputs, "Station", "", true);
    QWidget *cell = view()->indexWidget(view()->model()->index(0, Relayers::StatusColumn));
    auto *label = cell->findChild<QLabel *>("lblStatus");
    // The text colour comes from the label's palette. The background is sampled from a grab at x
    // 3, halfway down, inside the badge but left of its text.
    auto shows = [label](const QString &text, const QColor &colour, const QColor &background) {
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), text);
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QCOMPARE(label->grab().toImage().pixelColor(3, label->height() / 2), background);
    };
    // Stopped and a lost output use the same text and background colours.
    const QColor red("#FB2C36"), pink("#FFEEEE");
    shows("Stopped", red, pink);
    view()->showRow(1);
    // One of two inputs started, then play, gives the partial colours. Enabling all gives the
    // launched ones.
    panel(0)->findChild<QPushButton *>("startBtn")->setChecked(true);
    QVERIFY(GuiKit::click(actionButton(view(), 0, "pbPlay")));
    shows("Partially launched", QColor("#FE9A00"), QColor("#FFFFEE"));
    QVERIFY(GuiKit::click(actionButton(view(), 0, "pbEnableAllInputs")));
    shows("Launched", QColor("#00C950"), QColor("#EEFFEE"));
    page->setOutputLost(0, true);
    shows("Connection lost", red, pink);
}

// The relayer row's cell widgets show the white of the table's items, not
// the grey of the window behind them.
void tst_Relayers::cellWidgetsArePaintedWhite()
{
    // Each listed cell widget is grabbed once it is visible, and its pixel at (1, 1) must be pure
    // white.
    addTwoInputRelayer(0, 8450);
    for (int column : {Relayers::OutputColumn, Relayers::AutostartColumn, Relayers::StatusColumn,
                       Relayers::ActionsColumn}) {
        QWidget *cell = view()->indexWidget(view()->model()->index(0, column));
        QVERIFY(cell);
        QTRY_VERIFY(cell->isVisible());
        QCOMPARE(cell->grab().toImage().pixelColor(1, 1), QColor(Qt::white));
    }
}

void tst_Relayers::actionsColumnNeverBelowMinimum()
{
    addTwoInputRelayer(0, 8500);
    QHeaderView *header = view()->horizontalHeader();
    // sectionViewportPosition gives the left edge of the actions section. The press lands one
    // pixel inside it, on the resize boundary of the header.
    const int edge = header->sectionViewportPosition(Relayers::ActionsColumn);
    const int y = header->height() / 2;
    QWidget *viewport = header->viewport();
    QTest::mouseMove(viewport, QPoint(edge + 1, y));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(edge + 1, y));
    // Built by hand so that the move carries the held left button in its buttons, 200 pixels right
    // of the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 201, y),
                     QPointF(viewport->mapToGlobal(QPoint(edge + 201, y))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(edge + 201, y));
    // After the drag the actions section is exactly minimumActionsWidth, not narrower.
    QCOMPARE(header->sectionSize(Relayers::ActionsColumn), Relayers::minimumActionsWidth);
}

// QTEST_MAIN creates the application and runs every private slot as a test. The moc include is
// needed because Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(tst_Relayers)
#include "tst_Relayers.moc"
