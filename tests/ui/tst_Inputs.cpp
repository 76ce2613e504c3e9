/*
 * Checks the Inputs panel on its own. It is parented to a plain QTableView page and fed an
 * InputTableModel, and QSignalSpy records what it asks of the relayer through enableConnection,
 * addConnects, delClicked, startClicked and inputCountsChanged. fill adds TCP inputs named Panel n
 * on port 5000 + n and hands the model to the panel, whose inner view has a connection box in
 * column 0, a status label in column 3 and action buttons in column 5. The 4 given to the
 * constructor comes back as the first value of delClicked, addConnects and inputCountsChanged.
 * connectionDetailsBox and connectionDetailsText are checked directly.
 */
#include "core/RelayerTypes.h"
#include "support/GuiKit.h"
#include "support/RecordBuilder.h"
#include "ui/ConnectionDetails.h"
#include "ui/InputTableModel.h"
#include "ui/Inputs.h"
#include "ui/RemoveRelayer.h"
#include "ui/RowHeight.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>
#include <QtTest>
#include <memory>

namespace {
// Listens on every address at `port` and speaks Surgard; supervision is left at 0, as
// renamedInputSendsNewName checks.
InputSettings tcpInput(const QString &name, quint16 port)
{
    using namespace RecordBuilder;
    return inputSettings(name, tcp(QStringLiteral("0.0.0.0"), port), protocol(ProtocolType::Surgard));
}
} // namespace

// The inputs panel below a relayer row: start, stop, delete and what it reports.
class tst_Inputs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyModelShowsText();
    void startStopAndAddConnects();
    void renamedInputSendsNewName();
    void deleteAfterConfirmation();
    void deleteLastInputShowsEmptyPage();
    void deleteStopsTheInputByItsNumber_data();
    void deleteStopsTheInputByItsNumber();
    void enableAll();
    void detailsText_data();
    void detailsText();
    void connectionBoxesShowWithThePanel_data();
    void connectionBoxesShowWithThePanel();
    void closedPanelShowsTheStateOnOpening_data();
    void closedPanelShowsTheStateOnOpening();

private:
    void fill(int count);
    QPushButton *button(int row, const QString &name) const;
    QString status(int row) const;

    std::unique_ptr<QTableView> page;
    // The panel is a child of page, so page.reset() deletes it; the raw pointer is only cleared
    // afterwards.
    Inputs *panel = nullptr;
    // Owned apart from the page and released after it, so the panel never outlives its model.
    std::unique_ptr<InputTableModel> model;
};

void tst_Inputs::init()
{
    page = std::make_unique<QTableView>();
    page->resize(900, 400);
    panel = new Inputs(4, page.get());
    model = std::make_unique<InputTableModel>();
    page->show();
    panel->show();
}

void tst_Inputs::cleanup()
{
    GuiKit::closeAllWindows();
    page.reset();
    panel = nullptr;
    model.reset();
}

void tst_Inputs::fill(int count)
{
    for (int n = 0; n < count; ++n)
        model->appendInput(tcpInput(QStringLiteral("Panel %1").arg(n), quint16(5000 + n)), QString());
    // Setting the model again, as later tests do, also forgets which inputs were started.
    panel->setModel(model.get());
}

QPushButton *tst_Inputs::button(int row, const QString &name) const
{
    auto *view = GuiKit::find<QTableView>(panel, "view");
    QWidget *actions = view->indexWidget(model->index(row, 5));
    return actions ? actions->findChild<QPushButton *>(name) : nullptr;
}

QString tst_Inputs::status(int row) const
{
    auto *view = GuiKit::find<QTableView>(panel, "view");
    // Column 3 holds the status label; an empty string means the cell has none.
    QWidget *cell = view->indexWidget(model->index(row, 3));
    auto *label = cell ? cell->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

void tst_Inputs::emptyModelShowsText()
{
    // The spies are made before setModel so the first emissions are caught: counts {4, 0, 0} for
    // no rows, and one height change.
    QSignalSpy height(panel, &Inputs::contentHeightChanged);
    QSignalSpy counts(panel, &Inputs::inputCountsChanged);
    panel->setModel(model.get());
    auto *stack = GuiKit::find<QStackedWidget>(panel, "stackedWidget");
    // "page" is the stack's empty-state page and "pageView" the one holding the table.
    QCOMPARE(stack->currentWidget()->objectName(), QString("page"));
    QVERIFY(GuiKit::find<QLabel>(panel, "lblNoInputs")->text() == "There are no input connections");
    QCOMPARE(counts.last(), QVariantList({4, 0, 0}));
    QTRY_COMPARE(height.count(), 1);
    const int empty = panel->contentHeight();
    QVERIFY(empty > 0);
    // With a row the table adds its header and row to the height.
    model->appendInput(tcpInput("Panel", 5000), QString());
    panel->setModel(model.get());
    QCOMPARE(stack->currentWidget()->objectName(), QString("pageView"));
    QTRY_VERIFY(panel->contentHeight() >
                GuiKit::find<QTableView>(panel, "view")->horizontalHeader()->height());
}

void tst_Inputs::startStopAndAddConnects()
{
    fill(2);
    QSignalSpy enable(panel, &Inputs::enableConnection);
    QSignalSpy add(panel, &Inputs::addConnects);
    QSignalSpy counts(panel, &Inputs::inputCountsChanged);
    // A fresh row is Disabled. Starting row 0 emits enableConnection with number 0 and true, but
    // no addConnects, because no other input is running yet.
    QCOMPARE(status(0), QString("Disabled"));

    QVERIFY(GuiKit::click(button(0, "startBtn")));
    QCOMPARE(enable.count(), 1);
    QCOMPARE(enable.last().at(1).toInt(), 0);
    QCOMPARE(enable.last().at(3).toBool(), true);
    QCOMPARE(add.count(), 0);
    // Started; its port says what it does once the input reports it.
    QCOMPARE(status(0), QString("Stopped"));
    // counts read {4, open ports, rows}: started but not yet open gives {4, 0, 2}, and
    // PortState::Open then raises it to {4, 1, 2}.
    QCOMPARE(counts.last(), QVariantList({4, 0, 2}));
    panel->setPortState(0, PortState::Open);
    QCOMPARE(status(0), QString("Listening"));
    QCOMPARE(button(0, "startBtn")->toolTip(), QString("Stop input connection"));
    QCOMPARE(counts.last(), QVariantList({4, 1, 2}));
    QVERIFY(panel->anyInputEnabled());
    QVERIFY(!panel->allInputsEnabled());

    QVERIFY(GuiKit::click(button(1, "startBtn")));
    // Row 1 starts while row 0 runs, so addConnects names it: {4, 1}.
    QCOMPARE(add.count(), 1);
    QCOMPARE(add.last(), QVariantList({4, 1}));
    QVERIFY(panel->allInputsEnabled());
    panel->setPortState(1, PortState::Busy);
    QCOMPARE(status(1), QString("Port busy"));
    // A busy port is reported as a fault, prefixed with the input's name.
    QCOMPARE(panel->portFaults(), QStringList{"Panel 1: Port busy"});

    QVERIFY(GuiKit::click(button(0, "startBtn")));
    QCOMPARE(enable.last().at(3).toBool(), false);
    QCOMPARE(status(0), QString("Disabled"));
    QCOMPARE(counts.last(), QVariantList({4, 0, 2})); // the other one's port is busy
    QVERIFY(!panel->allInputsEnabled());
}

void tst_Inputs::renamedInputSendsNewName()
{
    fill(1);
    QSignalSpy enable(panel, &Inputs::enableConnection);
    model->item(0, 1)->setText("Renamed");
    QVERIFY(GuiKit::click(button(0, "startBtn")));
    // The settings are read from the row when the button is pressed, so the edited name in column
    // 1 goes out.
    const auto settings = enable.last().at(2).value<InputSettings>();
    QCOMPARE(settings.name, QString("Renamed"));
    QCOMPARE(settings.connection.tcpLocalPort, quint16(5000));
    QCOMPARE(settings.protocol.type, int(ProtocolType::Surgard));
    QCOMPARE(settings.supervision, 0);

    // The started input gets the supervision time the row holds.
    InputSettings supervised = InputTableModel::input(model.get(), 0);
    supervised.supervision = 600;
    model->appendInput(supervised, QString());
    panel->setModel(model.get());
    QVERIFY(GuiKit::click(button(1, "startBtn")));
    QCOMPARE(enable.last().at(2).value<InputSettings>().supervision, 600);
}

void tst_Inputs::deleteAfterConfirmation()
{
    fill(3);
    // Row 2 is started first so the test can follow it after row 0 is deleted.
    QVERIFY(GuiKit::click(button(2, "startBtn")));
    QSignalSpy deleted(panel, &Inputs::delClicked);
    QSignalSpy started(panel, &Inputs::startClicked);
    QSignalSpy enable(panel, &Inputs::enableConnection);

    // Cancel keeps the row.
    QVERIFY(GuiKit::click(button(0, "deleteBtn")));
    // The panel stays disabled while the dialog is open.
    QVERIFY(!panel->isEnabled());
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbCancel"));
    QTRY_VERIFY(panel->isEnabled());
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(deleted.count(), 0);

    QVERIFY(GuiKit::click(button(0, "deleteBtn")));
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QTRY_VERIFY(panel->isEnabled());
    QCOMPARE(model->rowCount(), 2);
    // delClicked carries the rows left: 3 − 1 = 2.
    QCOMPARE(deleted.last(), QVariantList({4, 2}));
    QCOMPARE(started.last().at(0).toBool(), false);
    // The started input moved up to row 1, is still the started one and
    // keeps the number it was started with.
    QCOMPARE(enable.count(), 0);
    QVERIFY(panel->anyInputEnabled());
    QVERIFY(GuiKit::click(button(1, "startBtn")));
    // Clicking the button on row 1 therefore stops input 2, Panel 2, which leaves none running.
    QCOMPARE(enable.last().at(1).toInt(), 2);
    QCOMPARE(enable.last().at(2).value<InputSettings>().name, QString("Panel 2"));
    QCOMPARE(enable.last().at(3).toBool(), false);
    QVERIFY(!panel->anyInputEnabled());
}

void tst_Inputs::deleteLastInputShowsEmptyPage()
{
    fill(1);
    QSignalSpy deleted(panel, &Inputs::delClicked);
    QVERIFY(GuiKit::click(button(0, "deleteBtn")));
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QCOMPARE(deleted.last(), QVariantList({4, 0}));
    QCOMPARE(GuiKit::find<QStackedWidget>(panel, "stackedWidget")->currentWidget()->objectName(),
             QString("page"));
}

void tst_Inputs::deleteStopsTheInputByItsNumber_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("last") << 2;
}

void tst_Inputs::deleteStopsTheInputByItsNumber()
{
    QFETCH(int, row);
    fill(3);
    // All three are started before the delete, so the deleted one has something to stop.
    panel->setAllInputsEnabled(true);
    QSignalSpy enable(panel, &Inputs::enableConnection);
    QSignalSpy add(panel, &Inputs::addConnects);
    QSignalSpy deleted(panel, &Inputs::delClicked);
    QVERIFY(GuiKit::click(button(row, "deleteBtn")));
    QVERIFY(GuiKit::answer<RemoveRelayer>("pbDelete"));
    QTRY_VERIFY(panel->isEnabled());

    // The deleted input is stopped by its number before the row goes.
    QCOMPARE(enable.count(), 1);
    QCOMPARE(enable.at(0).at(1).toInt(), row);
    QCOMPARE(enable.at(0).at(2).value<InputSettings>().name, QString("Panel %1").arg(row));
    QCOMPARE(enable.at(0).at(3).toBool(), false);
    // Whichever row goes, two rows are left.
    QCOMPARE(deleted.last(), QVariantList({4, 2}));
    // Deleting a running input keeps the rest counted as all enabled.
    QVERIFY(panel->allInputsEnabled());

    // Stopping and starting the rest addresses the inputs that are left.
    QList<int> survivors{0, 1, 2};
    // For row = 1, survivors is {0, 2}: the remaining inputs are stopped and started as 0 and 2,
    // not renumbered as 0 and 1.
    survivors.removeAll(row);
    // Collects, in emission order, the input numbers of enableConnection calls with the given
    // on/off value.
    const auto numbers = [&enable](bool state) {
        QList<int> found;
        for (const QList<QVariant> &call : enable)
            if (call.at(3).toBool() == state)
                found << call.at(1).toInt();
        return found;
    };
    enable.clear();
    panel->setAllInputsEnabled(false);
    QCOMPARE(numbers(false), survivors);
    QVERIFY(!panel->anyInputEnabled());
    enable.clear();
    panel->setAllInputsEnabled(true);
    QCOMPARE(numbers(true), survivors);
    // The last input to join the running relayer is the last survivor: {4, 2} unless row 2 went,
    // then {4, 1}.
    QCOMPARE(add.last(), QVariantList({4, survivors.last()}));
    // The ports confirm that the settings follow the survivors: 5000 + survivor number.
    for (int r = 0; r < 2; ++r)
        QCOMPARE(enable.at(r).at(2).value<InputSettings>().connection.tcpLocalPort,
                 quint16(5000 + survivors.at(r)));
}

void tst_Inputs::enableAll()
{
    fill(3);
    QSignalSpy enable(panel, &Inputs::enableConnection);
    QSignalSpy add(panel, &Inputs::addConnects);
    panel->setAllInputsEnabled(true);
    QCOMPARE(enable.count(), 3);
    // Only the inputs after the first join a running relayer.
    QCOMPARE(add.count(), 2);
    QVERIFY(panel->allInputsEnabled());
    QVERIFY(GuiKit::click(button(1, "startBtn")));
    QVERIFY(!panel->allInputsEnabled());
    // Setting the model again drops every started state, so row 1 shows Disabled.
    panel->setModel(model.get());
    QVERIFY(!panel->anyInputEnabled());
    QCOMPARE(status(1), QString("Disabled"));
}

void tst_Inputs::detailsText_data()
{
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("text");
    // One TCP setting serves three rows: compact input text and full output text.
    ConnectionSettings device;
    device.type = ConnectionType::Tcp;
    device.tcpRemotePort = 5000;
    device.setTcpRemoteAddress("10.1.1.1");
    QTest::newRow("tcp input listening on its remote port")
        << device << true << "TCP server 0.0.0.0:5000\nDevice IP 10.1.1.1";
    QTest::newRow("tcp output") << device << false << "Type TCP\nRemote 10.1.1.1:5000";
    ConnectionSettings bound = device;
    // A local port adds a Local line before Remote in the full form.
    bound.tcpLocalPort = 6000;
    QTest::newRow("tcp output bound locally")
        << bound << false << "Type TCP\nLocal 0.0.0.0:6000\nRemote 10.1.1.1:5000";
    ConnectionSettings udp;
    udp.type = ConnectionType::Udp;
    udp.udpLocalPort = 3061;
    QTest::newRow("udp input") << udp << true << "UDP 0.0.0.0:3061";
    ConnectionSettings com;
    com.type = ConnectionType::Serial;
    com.setPortName("/dev/ttyS3");
    QTest::newRow("com input") << com << true << "COM /dev/ttyS3";
    QTest::newRow("com output") << com << false << "Type COM\nPort /dev/ttyS3";
}

void tst_Inputs::detailsText()
{
    QFETCH(ConnectionSettings, settings);
    QFETCH(bool, compact);
    QFETCH(QString, text);
    // The unique_ptr takes the returned box and deletes it when the test ends.
    std::unique_ptr<QTextEdit> box(connectionDetailsBox(settings, compact));
    QCOMPARE(box->toPlainText(), text);
    QVERIFY(box->isReadOnly());
    QVERIFY(box->property("connectionDetails").toBool());
    // Compact boxes use a margin of 1, full ones 4.
    QCOMPARE(box->document()->documentMargin(), compact ? 1.0 : 4.0);
    // For every row here the tooltip equals connectionDetailsText with true, whichever form the
    // box shows.
    QCOMPARE(box->toolTip(), connectionDetailsText(settings, true));
}

// A panel filled while closed, as most of a page's are, shows the same
// connection boxes once it opens, and its rows grow to fit them.
void tst_Inputs::connectionBoxesShowWithThePanel_data()
{
    QTest::addColumn<bool>("closedWhenFilled");
    QTest::newRow("open") << false;
    QTest::newRow("closed") << true;
}

void tst_Inputs::connectionBoxesShowWithThePanel()
{
    QFETCH(bool, closedWhenFilled);
    // Hidden before fill, the panel gets its model while none of its widgets are shown.
    if (closedWhenFilled)
        panel->hide();
    fill(2);
    panel->show();
    auto *view = GuiKit::find<QTableView>(panel, "view");
    for (int row = 0; row < 2; ++row) {
        // The box is waited for rather than expected right after show().
        QTRY_VERIFY(qobject_cast<QTextEdit *>(view->indexWidget(model->index(row, 0))));
        auto *box = qobject_cast<QTextEdit *>(view->indexWidget(model->index(row, 0)));
        const ConnectionSettings settings =
            model->index(row, 0).data(InputTableModel::settingsRole).value<ConnectionSettings>();
        QCOMPARE(box->toPlainText(), connectionDetailsText(settings, true));
        QVERIFY(box->property("connectionDetails").toBool());
        // The row must reach the height rowHeightFor computes for its contents.
        QTRY_COMPARE(view->rowHeight(row), rowHeightFor(view, row));
    }
}

// A closed panel starts and stops its inputs before it has any widgets; when
// it opens, its rows show the state they are in, and the buttons carry on
// from there.
void tst_Inputs::closedPanelShowsTheStateOnOpening_data()
{
    QTest::addColumn<bool>("setAgain"); // the model is set again after the start, as an edit does
    QTest::newRow("started while closed") << false;
    QTest::newRow("started, then the model set again") << true;
}

void tst_Inputs::closedPanelShowsTheStateOnOpening()
{
    QFETCH(bool, setAgain);
    // The panel from init has been shown. Deleting it also removes it from page, and the new one
    // stays hidden until show() below.
    delete panel; // one that has never been shown
    panel = new Inputs(4, page.get());
    fill(3);
    QSignalSpy enable(panel, &Inputs::enableConnection);
    QSignalSpy counts(panel, &Inputs::inputCountsChanged);
    panel->setAllInputsEnabled(true);
    // Started while hidden, each input is still addressed by its own number 0, 1, 2.
    QCOMPARE(enable.count(), 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(enable.at(n).at(1).toInt(), n);
    // Started, and their ports open while the panel has no widgets.
    QCOMPARE(counts.last(), QVariantList({4, 0, 3}));
    for (int n = 0; n < 3; ++n)
        panel->setPortState(n, PortState::Open);
    QCOMPARE(counts.last(), QVariantList({4, 3, 3}));
    if (setAgain)
        panel->setModel(model.get());
    QVERIFY(!panel->findChild<QPushButton *>("startBtn")); // nothing built yet

    for (int n = 0; n < 3; ++n)
        panel->setPortState(n, PortState::Open); // ignored for inputs not started
    panel->show();
    // Without setAgain the rows open as Listening with checked Stop buttons; with it, as Disabled
    // with Start buttons.
    const bool started = !setAgain;
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(status(row), started ? QString("Listening") : QString("Disabled"));
        QCOMPARE(button(row, "startBtn")->isChecked(), started);
        QCOMPARE(button(row, "startBtn")->toolTip(),
                 started ? QString("Stop input connection") : QString("Start input connection"));
    }
    enable.clear();
    // Row 1's button carries on from the shown state. It either stops input 1, leaving 2 open
    // ports of 3, or starts it, shown as Stopped with nothing open yet.
    QVERIFY(GuiKit::click(button(1, "startBtn")));
    QCOMPARE(enable.count(), 1);
    QCOMPARE(enable.last().at(1).toInt(), 1);
    QCOMPARE(enable.last().at(3).toBool(), !started);
    QCOMPARE(status(1), started ? QString("Disabled") : QString("Stopped"));
    QCOMPARE(counts.last(), QVariantList({4, started ? 2 : 0, 3}));
}

QTEST_MAIN(tst_Inputs)
#include "tst_Inputs.moc"
