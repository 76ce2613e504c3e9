/*
 * Drives the connection settings form, Widgets, through its child widgets by object name, as an
 * operator would, and checks what it shows and what it reports. Each test builds a fresh form
 * through makeForm, which attaches a QSignalSpy to enableButton so that buttonEnabled reads the
 * last state the form announced. init installs a sandbox, opens a pseudo-terminal pair and
 * replaces the serial port list with that one terminal. cleanup undoes this in reverse order. Each
 * data-driven test is paired with its _data function, whose columns it reads back through QFETCH.
 */
#include "core/RelayerTypes.h"
#include "storage/JsonManager.h"
#include "support/GuiKit.h"
#include "support/PtyPair.h"
#include "ui/SerialPorts.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtTest>
#include <memory>

namespace {
// Builds a TCP connection with only the local address and port set, used as an already configured
// input the form must compare against; every other field keeps its ConnectionSettings default.
ConnectionSettings tcpInput(const QString &address, quint16 port)
{
    ConnectionSettings c;
    c.type = ConnectionType::Tcp;
    c.tcpLocalAddress = address;
    c.tcpLocalPort = port;
    return c;
}

// Types an address into the IPv4 edit as an operator does: the whole text
// selected first, then key by key with the dots, '<' for Backspace.
bool typeAddress(QLineEdit *edit, const QString &keys)
{
    // Returns false for a null or hidden edit, so a test that expects the field on screen fails at
    // its QVERIFY instead of typing into nothing.
    if (!edit || !edit->isVisible())
        return false;
    edit->setFocus();
    // Selecting everything first makes the first key replace the whole previous text instead of
    // adding to it.
    edit->selectAll();
    for (const QChar key : keys) {
        if (key == '<')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClick(edit, key.toLatin1());
    }
    return true;
}
} // namespace

// The connection settings form driven as an operator drives it.
class tst_Widgets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultsInBothRoles();
    void requiredHints_data();
    void requiredHints();
    void addressTypedOrPasted_data();
    void addressTypedOrPasted();
    void keyField_data();
    void keyField();
    void keyRefusesOtherTextAndAFourthBlock();
    void surgardHidesKeyAndDc09DisablesQualifiers();
    void clashWithInputsAndOutputs();
    void watchedInputTableRevalidates();
    void defaultNames_data();
    void defaultNames();
    void settingsRoundTrip_data();
    void settingsRoundTrip();
    void vanishedAdapterBlocks();
    void comPortFromSystemList();
    void comPortTyped_data();
    void comPortTyped();
    void hintsKeepTheirPlace_data();
    void hintsKeepTheirPlace();
    void shortSupervisionIsRaisedAloud();
    void outputSectionsAndTables();
    void titles();

private:
    // Creates the form in the given role and keeps it in form, replacing any earlier one.
    Widgets *makeForm(bool input);
    // Lookups search by object name under the current form, so they only mean something after
    // makeForm or titles has built one.
    QLabel *label(const QString &name) const { return GuiKit::find<QLabel>(form.get(), name); }
    template <class T> T *child(const QString &name) const { return GuiKit::find<T>(form.get(), name); }
    // Index 0 is Com-port and 1 is TCP (server for inputs, client for outputs). Index 2 is the
    // type whose default names start with UDP and whose input title says Ethernet-port, as the
    // tests below check.
    void chooseType(int index) { child<QComboBox>("cbOutputType")->setCurrentIndex(index); }
    // True only when the form has emitted enableButton at least once and the last emission carried
    // true. A form that has never signalled counts as disabled.
    bool buttonEnabled() const { return spy && !spy->isEmpty() && spy->last().at(0).toBool(); }

    // Outlives every other member: init creates it first and cleanup resets it last.
    std::unique_ptr<GuiKit::Sandbox> sandbox;
    // makeForm replaces this pointer, destroying the previous form, which lets a single test build
    // forms in both roles.
    std::unique_ptr<Widgets> form;
    // Watches enableButton of the current form; cleanup resets it before the form it is attached
    // to.
    std::unique_ptr<QSignalSpy> spy;
    // Its slave path is the only port that the source installed by init returns.
    std::unique_ptr<PtyPair> pty;
};

void tst_Widgets::init()
{
    sandbox = std::make_unique<GuiKit::Sandbox>();
    pty = std::make_unique<PtyPair>();
    // A failure here stops init before the port source is replaced.
    QVERIFY(pty->isValid());
    // The system's list has no pseudo-terminals; the form lists this one.
    const QString ptyPath = pty->slavePath();
    // The lambda captures the path by value, so the source stays usable after init returns. It
    // offers one port, named by that path and described as pty.
    SerialPorts::setSource([ptyPath] {
        return QVector<SerialPorts::Port>{{ptyPath, QStringLiteral("pty")}};
    });
}

void tst_Widgets::cleanup()
{
    // Reverse of init: the spy goes before the form it watches, and the form before the port
    // source it lists. The source goes before the terminal its lambda names, and the sandbox goes
    // last.
    spy.reset();
    form.reset();
    SerialPorts::setSource({});
    pty.reset();
    sandbox.reset();
}

Widgets *tst_Widgets::makeForm(bool input)
{
    // The spy is attached before any setup call, so it records the enableButton emissions caused
    // by setInputRole, resetToDefaults and setInputView.
    form = std::make_unique<Widgets>();
    spy = std::make_unique<QSignalSpy>(form.get(), &Widgets::enableButton);
    if (input)
        form->setInputRole();
    form->resetToDefaults();
    form->setInputView(input);
    // Showing the form makes isVisible meaningful for the checks, since Qt reports children of a
    // hidden window as not visible.
    form->show();
    return form.get();
}

void tst_Widgets::defaultsInBothRoles()
{
    // Each pass replaces the form, so both roles start from a fresh widget with their own spy.
    for (const bool input : {true, false}) {
        makeForm(input);
        QCOMPARE(child<QComboBox>("cbOutputType")->currentText(), QString("Com-port"));
        QCOMPARE(child<QComboBox>("cbOutputType")->itemText(1),
                 input ? QString("TCP server") : QString("TCP client"));
        QCOMPARE(child<QLineEdit>("leIPAddress")->text(),
                 input ? QString("0.0.0.0") : QString("192.168.0.0"));
        // Nothing chosen: the field shows "Select port" over an empty text.
        QCOMPARE(child<QComboBox>("cbComPort")->currentText(), QString());
        QCOMPARE(child<QComboBox>("cbComPort")->lineEdit()->placeholderText(), QString("Select port"));
        QCOMPARE(child<QComboBox>("cbComBaudrate")->currentText(), QString("9600"));
        QCOMPARE(child<QComboBox>("cbComDataBits")->currentData().toInt(), 8);
        QCOMPARE(child<QComboBox>("cbProtocol")->currentText(), QString("Surgard"));
        QCOMPARE(child<QSpinBox>("sbRepeatNumOut")->value(), 3);
        QCOMPARE(child<QComboBox>("cbAccountNumberLengthOut")->currentText(), QString("6"));
        QCOMPARE(child<QComboBox>("cbReplacingDictionaryOut")->currentText(), QString("No replacement"));
        QVERIFY(label("lblRequiredComPort")->isVisible());
        QVERIFY(!label("lblDouble")->isVisible());
        // Com-port with nothing chosen is not a complete connection, so the last enableButton
        // emission must be false.
        QVERIFY(!buttonEnabled());
        // Role-only children.
        QCOMPARE(child<QCheckBox>("cbAccountDecToHexIn")->isVisible(), input);
        QCOMPARE(child<QCheckBox>("cbConfirmOut")->isVisible(), !input);
        QCOMPARE(child<QWidget>("teDescription")->isVisible(), input);
    }
}

void tst_Widgets::requiredHints_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hint");
    // The hints contain an en dash in 1–65535, and the comparison is exact, so these literals must
    // match the form's text character for character.
    const QString remoteHint = "Enter a valid remote IP address and port (1–65535)";
    const QString localHint = "Enter a local listening port (1–65535)";
    QTest::newRow("output tcp to 0.0.0.0") << false << 1 << "0.0.0.0" << 5000 << false << remoteHint;
    QTest::newRow("output tcp port 0") << false << 1 << "10.0.0.1" << 0 << false << remoteHint;
    QTest::newRow("output tcp last number erased")
        << false << 1 << "10.0.0.1<" << 5000 << false << remoteHint;
    QTest::newRow("output tcp valid") << false << 1 << "10.0.0.1" << 5000 << true << QString();
    QTest::newRow("output udp valid") << false << 2 << "10.0.0.1" << 3061 << true << QString();
    // For inputs the address column is unused: the IP edit is hidden and only the local port is
    // judged.
    QTest::newRow("input udp port 0") << true << 2 << QString() << 0 << false << localHint;
    QTest::newRow("input udp port 3061") << true << 2 << QString() << 3061 << true << QString();
    QTest::newRow("input tcp port 4000") << true << 1 << QString() << 4000 << true << QString();
}

void tst_Widgets::requiredHints()
{
    QFETCH(bool, input);
    QFETCH(int, type);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, enabled);
    QFETCH(QString, hint);
    makeForm(input);
    chooseType(type);
    // Switching away from Com-port must hide the port hint before any field is filled.
    QVERIFY(!label("lblRequiredComPort")->isVisible());
    if (input) {
        QVERIFY(!child<QWidget>("leIPAddress")->isVisible());
        child<QSpinBox>("sbIPLocalPort")->setValue(port);
    } else {
        QVERIFY(!child<QWidget>("sbIPLocalPort")->isVisible());
        QVERIFY(typeAddress(child<QLineEdit>("leIPAddress"), address));
        child<QSpinBox>("sbIPPort")->setValue(port);
    }
    QCOMPARE(buttonEnabled(), enabled);
    // An empty expected hint means the label must be hidden; a non-empty one means it must be
    // visible and match word for word.
    QCOMPARE(label("lblRequiredIPAddress")->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(label("lblRequiredIPAddress")->text(), hint);
}

void tst_Widgets::addressTypedOrPasted_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("accepted");

    // Every address is tried both typed key by key and pasted from the clipboard, giving two rows
    // per address.
    for (const bool paste : {false, true}) {
        const char *how = paste ? "pasted" : "typed";
        for (const char *address :
             {"127.0.0.1", "10.0.0.5", "192.168.1.20", "255.255.255.255", "1.2.3.4", "100.200.10.0"})
            QTest::addRow("%s %s", how, address) << address << paste << address << true;
        // Impossible numbers are shown as entered and refused, never turned
        // into another address.
        for (const char *address :
             {"999.1.1.1", "256.1.1.1", "010.1.1.1", "10.0.0.01", "1.2.3.2555", "1.2.3.4.5", "26.7.1.1000"})
            QTest::addRow("%s %s", how, address) << address << paste << address << false;
    }
    // The leading space and trailing newline are stripped before the text is judged.
    QTest::newRow("pasted with spaces") << " 192.168.1.20\n" << true << "192.168.1.20" << true;
    QTest::newRow("pasted host name is refused") << "station.example" << true << "192.168.0.0" << true;
    QTest::newRow("typed letters are refused") << "1x0.0.0.1" << false << "10.0.0.1" << true;
}

void tst_Widgets::addressTypedOrPasted()
{
    QFETCH(QString, entry);
    QFETCH(bool, paste);
    QFETCH(QString, shown);
    QFETCH(bool, accepted);
    makeForm(false);
    // A TCP output on port 5000 with the default address is complete. Each row must move the form
    // from this enabled baseline to what its entry deserves.
    chooseType(1);
    child<QSpinBox>("sbIPPort")->setValue(5000);
    auto *edit = child<QLineEdit>("leIPAddress");
    QCOMPARE(edit->text(), QString("192.168.0.0"));
    QVERIFY(buttonEnabled());

    edit->setFocus();
    // selectAll makes both a typed entry and a paste replace the default text.
    edit->selectAll();
    if (paste) {
        QApplication::clipboard()->setText(entry);
        // keySequence sends the platform's paste shortcut, so the edit's own paste handling runs,
        // not a direct setText.
        QTest::keySequence(edit, QKeySequence::Paste);
    } else {
        QTest::keyClicks(edit, entry);
    }

    QCOMPARE(edit->text(), shown);
    // The edit publishes its verdict through a dynamic property named acceptable. That property
    // must agree with the button state and with the hint.
    QCOMPARE(edit->property("acceptable").toBool(), accepted);
    QCOMPARE(buttonEnabled(), accepted);
    QCOMPARE(label("lblRequiredIPAddress")->isVisible(), !accepted);
    // What the host would save is what the field shows.
    QCOMPARE(form->connectionSettings().tcpRemoteAddressText(), shown);
}

void tst_Widgets::keyField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hint"); // why the button stays disabled
    // 32, 48 and 64 digits are the lengths named in the empty-key hint for AES-128, AES-192 and
    // AES-256. A wrong count is reported with the count filled in, such as 31.
    const QString count = "The key has %1 hexadecimal digits; it needs 32, 48 or 64.";
    QTest::newRow("31 digits") << QString(31, 'a') << false << count.arg(31);
    QTest::newRow("32 digits") << QString("00112233445566778899AABBCCDDEEFF") << true << QString();
    QTest::newRow("33 digits") << QString(33, 'b') << false << count.arg(33);
    QTest::newRow("48 digits") << QString(48, 'C') << true << QString();
    QTest::newRow("64 digits") << QString(64, '7') << true << QString();
    QTest::newRow("empty") << QString() << false
                           << "Enter the key: 32, 48 or 64 hexadecimal digits (AES-128, AES-192 or AES-256).";
}

void tst_Widgets::keyField()
{
    QFETCH(QString, key);
    QFETCH(bool, enabled);
    QFETCH(QString, hint);
    makeForm(true);
    // An input of type 2 on local port 3061 with SIA-DC09 is complete before encryption is ticked,
    // so any later disabled state comes from the key alone.
    chooseType(2);
    child<QSpinBox>("sbIPLocalPort")->setValue(3061);
    child<QComboBox>("cbProtocol")->setCurrentText("SIA-DC09");
    QVERIFY(buttonEnabled());
    // The key edit stays disabled until the encryption box is ticked.
    QVERIFY(!child<QLineEdit>("leEncryptionKey")->isEnabled());
    // Toggles the box by object name; the same call further down unticks it.
    QVERIFY(GuiKit::click(form.get(), "cbEncryptionKey"));
    // The key is masked as a password while it is entered.
    QCOMPARE(child<QLineEdit>("leEncryptionKey")->echoMode(), QLineEdit::Password);
    QVERIFY(GuiKit::type(form.get(), "leEncryptionKey", key));
    QCOMPARE(buttonEnabled(), enabled);
    QCOMPARE(label("lblRequiredKey")->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(label("lblRequiredKey")->text(), hint);
    // The settings carry the typed key even when its length is refused, as Latin-1 bytes with
    // encryption on.
    const ProtocolSettings protocol = form->protocolSettings();
    QCOMPARE(protocol.type, int(ProtocolType::Dc09));
    QVERIFY(protocol.encryption);
    QCOMPARE(protocol.key, key.toLatin1());
    // Unticking drops the key from the settings and lets the form confirm.
    QVERIFY(GuiKit::click(form.get(), "cbEncryptionKey"));
    QVERIFY(buttonEnabled());
    QVERIFY(!label("lblRequiredKey")->isVisible());
    // Unticking clears the key from the settings, not only from view.
    QVERIFY(form->protocolSettings().key.isEmpty());
}

void tst_Widgets::keyRefusesOtherTextAndAFourthBlock()
{
    makeForm(false);
    child<QComboBox>("cbProtocol")->setCurrentText("SIA-DC09");
    QVERIFY(GuiKit::click(form.get(), "cbEncryptionKey"));
    auto *key = child<QLineEdit>("leEncryptionKey");
    // Typed text is filtered per character: g, -, space and Z are dropped and the hex digits 1, 2,
    // 4 and f are kept, giving 124f.
    QVERIFY(GuiKit::type(key, "12g-4 Zf"));
    QCOMPARE(key->text(), QString("124f"));
    // The result holds only a's, so GuiKit::type replaces the text. Of 70 digits the edit keeps
    // 64, the longest accepted key.
    QVERIFY(GuiKit::type(key, QString(70, 'a')));
    QCOMPARE(key->text(), QString(64, 'a'));
    // Pasting text with a foreign character is refused as a whole.
    key->clear();
    // 31 hex digits followed by an x; the whole paste is refused, not only the x.
    QApplication::clipboard()->setText(QString(31, 'a') + "x");
    key->paste();
    QCOMPARE(key->text(), QString());
    // The refusal is explained in a tooltip, and the tooltip mentions the 64-digit limit.
    QVERIFY(!key->toolTip().isEmpty());
    QVERIFY(key->toolTip().contains("64"));
}

void tst_Widgets::surgardHidesKeyAndDc09DisablesQualifiers()
{
    makeForm(false);
    auto *protocol = child<QComboBox>("cbProtocol");
    // With DC-09, the event qualifier combo is disabled while the account length stays editable.
    protocol->setCurrentText("SIA-DC09");
    QVERIFY(child<QCheckBox>("cbEncryptionKey")->isVisible());
    QVERIFY(!child<QComboBox>("cbEventQualifiersOut")->isEnabled());
    QVERIFY(child<QComboBox>("cbAccountNumberLengthOut")->isEnabled());
    // Switching back to Surgard hides both the encryption box and the key edit and re-enables the
    // qualifiers.
    protocol->setCurrentText("Surgard");
    QVERIFY(!child<QCheckBox>("cbEncryptionKey")->isVisible());
    QVERIFY(!child<QLineEdit>("leEncryptionKey")->isVisible());
    QVERIFY(child<QComboBox>("cbEventQualifiersOut")->isEnabled());
}

void tst_Widgets::clashWithInputsAndOutputs()
{
    // A new TCP input on 192.168.1.5:4000 against one on all adapters.
    makeForm(true);
    chooseType(1);
    form->setOtherInputs({tcpInput("0.0.0.0", 4000)});
    child<QSpinBox>("sbIPLocalPort")->setValue(4000);
    // Checking the port in the settings shows that the clash comes from the value just set and not
    // from a stale one.
    ConnectionSettings mine = form->connectionSettings();
    QCOMPARE(mine.tcpLocalPort, quint16(4000));
    QVERIFY(label("lblDouble")->isVisible());
    QCOMPARE(
        label("lblDouble")->text(),
        QString(
            "Duplicating settings: this relayer has the input \"TCP server 0.0.0.0:4000\" on this port."));
    QVERIFY(!buttonEnabled());
    // Moving one port up, to 4001, removes the clash and its hint.
    child<QSpinBox>("sbIPLocalPort")->setValue(4001);
    QVERIFY(!label("lblDouble")->isVisible());
    QVERIFY(buttonEnabled());

    // An output TCP client to 10.0.0.1:5000 does not clash with an input on
    // 5000, and clashes with an output to the same station.
    makeForm(false);
    chooseType(1);
    // An input listening on 5000 does not clash with a client connecting out to port 5000.
    form->setOtherInputs({tcpInput("0.0.0.0", 5000)});
    QVERIFY(typeAddress(child<QLineEdit>("leIPAddress"), "10.0.0.1"));
    child<QSpinBox>("sbIPPort")->setValue(5000);
    QVERIFY(buttonEnabled());
    ConnectionSettings station = form->connectionSettings();
    form->setOutputs({station});
    QVERIFY(label("lblDouble")->isVisible());
    QCOMPARE(label("lblDouble")->text(),
             QString("Duplicating settings: the output \"TCP 10.0.0.1:5000\" of a relayer uses the same "
                     "connection."));
    QVERIFY(!buttonEnabled());
}

void tst_Widgets::watchedInputTableRevalidates()
{
    makeForm(true);
    chooseType(1);
    child<QSpinBox>("sbIPLocalPort")->setValue(6000);
    // Six columns and no rows; the test fills only columns 0 and 1.
    QStandardItemModel table(0, 6);
    // The form watches this model as relayer 7's inputs and re-checks when rows are added or
    // removed, with no further call.
    form->setInputModels({{7, &table}});
    QVERIFY(buttonEnabled());
    auto *item = new QStandardItem;
    // The connection sits in column 0 under Qt::UserRole + 1 and the name in column 1. The clash
    // message quotes both that name, Panel, and the relayer number.
    item->setData(QVariant::fromValue(tcpInput("127.0.0.1", 6000)), Qt::UserRole + 1);
    table.appendRow({item, new QStandardItem("Panel")});
    QVERIFY(label("lblDouble")->isVisible());
    QCOMPARE(label("lblDouble")->text(),
             QString("Duplicating settings: relayer 7 has the input \"Panel\" on this port."));
    QVERIFY(!buttonEnabled());
    // Removing the row must clear the clash, just as adding it raised one.
    table.removeRow(0);
    QVERIFY(!label("lblDouble")->isVisible());
    QVERIFY(buttonEnabled());
}

void tst_Widgets::defaultNames_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tcp input") << true << 1 << "TCP server 0.0.0.0:4000";
    QTest::newRow("udp input") << true << 2 << "UDP 0.0.0.0:4000";
    QTest::newRow("udp output") << false << 2 << "UDP 10.0.0.1:3061";
    QTest::newRow("tcp output") << false << 1 << "TCP 10.0.0.1:3061";
}

void tst_Widgets::defaultNames()
{
    QFETCH(bool, input);
    QFETCH(int, type);
    QFETCH(QString, expected);
    makeForm(input);
    chooseType(type);
    if (input) {
        child<QSpinBox>("sbIPLocalPort")->setValue(4000);
    } else {
        QVERIFY(typeAddress(child<QLineEdit>("leIPAddress"), "10.0.0.1"));
        child<QSpinBox>("sbIPPort")->setValue(3061);
    }
    // The placeholder shows the same name that connectionName returns while the name field is
    // empty.
    QCOMPARE(child<QLineEdit>("leConnectionName")->placeholderText(), expected);
    QCOMPARE(form->connectionName(), expected);
    // A name of blanks is no name.
    QVERIFY(GuiKit::type(form.get(), "leConnectionName", "   "));
    QCOMPARE(form->connectionName(), expected);
    // A real name is trimmed at both ends: "  Panel 1 " becomes "Panel 1".
    QVERIFY(GuiKit::type(form.get(), "leConnectionName", "  Panel 1 "));
    QCOMPARE(form->connectionName(), QString("Panel 1"));
}

void tst_Widgets::settingsRoundTrip_data()
{
    QTest::addColumn<bool>("input");
    // OutputSettings serves both roles; addColumn needs it known to Qt's meta-type system.
    QTest::addColumn<OutputSettings>("settings");

    OutputSettings tcpIn;
    tcpIn.name = "Panel";
    tcpIn.connection = tcpInput("127.0.0.1", 5000);
    tcpIn.connection.setTcpRemoteAddress("10.1.1.1"); // allowed device, no field for it
    tcpIn.protocol.type = ProtocolType::Dc09;
    tcpIn.protocol.encryption = true;
    // 48 characters is one of the accepted key lengths, so this input loads as complete.
    tcpIn.protocol.key = QByteArray(48, 'A');
    tcpIn.protocol.accountDecToHex = true;
    QTest::newRow("tcp input keeps the device address") << true << tcpIn;

    OutputSettings tcpOut;
    tcpOut.name = "Station";
    tcpOut.connection.type = ConnectionType::Tcp;
    tcpOut.connection.tcpLocalAddress = "127.0.0.1";
    tcpOut.connection.tcpLocalPort = 6100; // no field, written back unchanged
    tcpOut.connection.setTcpRemoteAddress("10.0.0.9");
    tcpOut.connection.tcpRemotePort = 5000;
    tcpOut.protocol.type = ProtocolType::Surgard;
    QTest::newRow("tcp output keeps its local port") << false << tcpOut;

    OutputSettings udpOut;
    udpOut.name = "Station";
    udpOut.connection.type = ConnectionType::Udp;
    udpOut.connection.udpLocalPort = 7001; // no field, written back unchanged
    udpOut.connection.udpRemoteAddress = "10.0.0.9";
    udpOut.connection.udpRemotePort = 3061;
    udpOut.protocol.type = ProtocolType::Surgard;
    udpOut.confirmation = false;
    udpOut.repeatLimit = 7;
    udpOut.repeatTimeout = 12;
    udpOut.eventQualifiers = true;
    udpOut.accountNumberLength = 8;
    // A negative shift checks that the field takes values below zero.
    udpOut.objectNumberShift = -250;
    // This name must be present in the dictionary list, so settingsRoundTrip installs the sample
    // table before building the form.
    udpOut.dictionary = JsonManager::sampleTableName();
    QTest::newRow("udp output with every output field") << false << udpOut;
}

void tst_Widgets::settingsRoundTrip()
{
    QFETCH(bool, input);
    QFETCH(OutputSettings, settings);
    // Done before makeForm so the sample table already exists when the form fills its dictionary
    // list.
    QVERIFY(JsonManager::installSampleTable());
    makeForm(input);
    // After loading, the form must be complete, and the name and every field must read back equal.
    form->setSettings(settings);
    QVERIFY(buttonEnabled());
    QCOMPARE(form->connectionName(), settings.name);
    const ConnectionSettings c = form->connectionSettings();
    const ConnectionSettings &e = settings.connection;
    QCOMPARE(c.type, e.type);
    if (e.type == ConnectionType::Tcp) {
        QCOMPARE(c.tcpLocalAddress, e.tcpLocalAddress);
        QCOMPARE(c.tcpLocalPort, e.tcpLocalPort);
        QCOMPARE(c.tcpRemoteAddressText(), e.tcpRemoteAddressText());
    } else {
        QCOMPARE(c.udpLocalPort, e.udpLocalPort);
        QCOMPARE(c.udpRemoteAddress, e.udpRemoteAddress);
        QCOMPARE(c.udpRemotePort, e.udpRemotePort);
        QCOMPARE(c.udpLocalAddress, QString("0.0.0.0"));
    }
    QCOMPARE(form->protocolSettings(), settings.protocol);
    // The delivery fields exist only in the output role.
    if (!input) {
        QCOMPARE(form->confirmation(), settings.confirmation);
        QCOMPARE(form->repeatLimit(), settings.repeatLimit);
        QCOMPARE(form->repeatTimeout(), settings.repeatTimeout);
        QCOMPARE(form->eventQualifiers(), settings.eventQualifiers);
        QCOMPARE(form->accountNumberLength(), settings.accountNumberLength);
        QCOMPARE(form->objectNumberShift(), settings.objectNumberShift);
        QCOMPARE(form->dictionary(), settings.dictionary);
    }
    // resetToDefaults after loaded settings returns to Com-port with no dictionary, which disables
    // the button.
    form->resetToDefaults();
    QCOMPARE(form->connectionSettings().type, int(ConnectionType::Serial));
    QCOMPARE(form->dictionary(), QString());
    QVERIFY(!buttonEnabled());
}

void tst_Widgets::vanishedAdapterBlocks()
{
    makeForm(true);
    OutputSettings settings;
    settings.connection = tcpInput("203.0.113.77", 5000);
    settings.protocol.type = ProtocolType::Surgard;
    form->setSettings(settings);
    auto *adapters = child<QComboBox>("cbIPInterface");
    // A stored adapter that is absent is kept as its own item marked unavailable, not replaced by
    // another adapter.
    QCOMPARE(adapters->currentText(), QString("203.0.113.77 (unavailable)"));
    QCOMPARE(label("lblRequiredIPAddress")->text(), QString("Select an available network adapter"));
    QVERIFY(label("lblRequiredIPAddress")->isVisible());
    QVERIFY(!buttonEnabled());
    // The loopback adapter is up on every machine.
    const int loopback = adapters->findData("127.0.0.1");
    // Must be above 0 because item 0 is All adapters; findData matches on the item's address data,
    // not on its text.
    QVERIFY(loopback > 0);
    adapters->setCurrentIndex(loopback);
    QVERIFY(buttonEnabled());
    QCOMPARE(form->connectionSettings().tcpLocalAddress, QString("127.0.0.1"));
    QCOMPARE(adapters->itemText(0), QString("All adapters"));
}

void tst_Widgets::comPortFromSystemList()
{
    makeForm(true);
    auto *ports = child<QComboBox>("cbComPort");
    // The list has two items: the empty Select port entry and the pseudo-terminal from init's
    // source.
    QCOMPARE(ports->count(), 2);
    QVERIFY(!buttonEnabled());
    ports->setCurrentIndex(1);
    QVERIFY(buttonEnabled());
    QVERIFY(!label("lblRequiredComPort")->isVisible());
    QCOMPARE(form->connectionSettings().portNameText(), pty->slavePath());
    QCOMPARE(form->connectionName(), pty->slavePath());
    // The cable is pulled before the host saves: the check at saving refuses.
    SerialPorts::setSource([] { return QVector<SerialPorts::Port>{}; });
    QVERIFY(!form->validate());
    QVERIFY(!buttonEnabled());
    QVERIFY(label("lblRequiredComPort")->isVisible());
    QCOMPARE(label("lblRequiredComPort")->text(), QString("This port is no longer present on the computer"));
    // Nothing chosen is no port name, not the "Select port" text.
    ports->setCurrentIndex(0);
    QCOMPARE(form->connectionSettings().portNameText(), QString());
}

// The system's list lacks pseudo-terminals and /dev/serial/by-id links; the
// operator types them, and a name that is no port is refused with a reason.
void tst_Widgets::comPortTyped_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<QString>("typed"); // "<pty>": the pseudo-terminal's path
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("hint");
    QTest::newRow("input, pseudo-terminal") << true << "<pty>" << true << QString();
    QTest::newRow("output, pseudo-terminal") << false << "<pty>" << true << QString();
    QTest::newRow("input, no such device")
        << true << "/dev/serial/by-id/usb-none-if00" << false
        << "There is no port /dev/serial/by-id/usb-none-if00 on this computer";
    QTest::newRow("output, no such name")
        << false << "ttyRelayerNone" << false << "There is no port ttyRelayerNone on this computer";
    // Blanks alone count as empty: the generic hint is shown and the port name trims to nothing.
    QTest::newRow("blank") << true << "   " << false << "Required field";
}

void tst_Widgets::comPortTyped()
{
    QFETCH(bool, input);
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QFETCH(QString, hint);
    // The path is known only after init opens the terminal, so the data row carries a marker that
    // is replaced here.
    if (typed == "<pty>")
        typed = pty->slavePath();
    // With only ttyS0 listed, the pseudo-terminal can be reached only by typing; this replaces
    // init's source for this test.
    SerialPorts::setSource([] { return QVector<SerialPorts::Port>{{"ttyS0", "Built-in"}}; });
    makeForm(input);
    auto *ports = child<QComboBox>("cbComPort");
    QVERIFY(ports->isEditable());
    QCOMPARE(ports->lineEdit()->placeholderText(), QString("Select port"));
    QVERIFY(ports->findText(pty->slavePath()) < 0);
    QVERIFY(GuiKit::type(ports->lineEdit(), typed));
    QCOMPARE(buttonEnabled(), enabled);
    QCOMPARE(label("lblRequiredComPort")->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(label("lblRequiredComPort")->text(), hint);
    // The stored name is trimmed. Only a port that exists becomes the default connection name.
    QCOMPARE(form->connectionSettings().portNameText(), typed.trimmed());
    if (enabled)
        QCOMPARE(form->connectionName(), typed);
    // Typing adds nothing to the list, and the list still offers its ports.
    QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
    // An editable QComboBox inserts the entered text on Return by default; the count staying at 2
    // shows the form prevents that.
    QCOMPARE(ports->count(), 2);
    QCOMPARE(ports->itemText(1), QString("ttyS0"));

    // Loaded again, the port is shown as it was saved; a stored port that is
    // not there now is kept, as a port unplugged for a while.
    OutputSettings settings;
    // The settings taken from the form, including a refused name, are loaded back into the same
    // form.
    settings.connection = form->connectionSettings();
    settings.protocol.type = ProtocolType::Surgard;
    form->setSettings(settings);
    QCOMPARE(ports->currentText(), typed.trimmed());
    // A non-blank stored port enables the button even when it is missing, unlike the same name
    // typed by hand.
    QCOMPARE(buttonEnabled(), !typed.trimmed().isEmpty());
    if (!enabled && !typed.trimmed().isEmpty())
        QCOMPARE(label("lblRequiredComPort")->text(),
                 QString("This port is not on the computer now; the stored port is kept"));
}

// A hint that appears or goes must not move the fields below it: the
// operator's next click would land in another field.
void tst_Widgets::hintsKeepTheirPlace_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("type");
    QTest::newRow("input, TCP: local port") << true << 1;
    QTest::newRow("output, TCP: station address") << false << 1;
    QTest::newRow("input, COM: port") << true << 0;
    QTest::newRow("input, DC-09 key") << true << 2;
}

void tst_Widgets::hintsKeepTheirPlace()
{
    QFETCH(bool, input);
    QFETCH(int, type);
    makeForm(input);
    // Resized once before any measurement, so both positions are taken at the same window size.
    form->resize(900, 1000);
    chooseType(type);
    // The measured field lies below every hint in its role.
    QWidget *below = child<QWidget>(input ? "sbSupervisionIn" : "sbRepeatTimeoutOut");
    // place flushes pending events and activates the form's layout and every group box's layout,
    // so positions reflect hints just shown or hidden. It then returns the field's top-left corner
    // in form coordinates.
    const auto place = [&] {
        QCoreApplication::processEvents();
        form->layout()->activate();
        for (QGroupBox *box : form->findChildren<QGroupBox *>())
            box->layout()->activate();
        return below->mapTo(form.get(), QPoint(0, 0));
    };
    const QPoint before = place();
    QLabel *hint = nullptr;
    // Type 0 with no port chosen starts with the port hint shown.
    if (type == 0) {
        hint = label("lblRequiredComPort");
        QVERIFY(hint->isVisible());
        QVERIFY(GuiKit::type(child<QComboBox>("cbComPort")->lineEdit(), pty->slavePath()));
    } else if (type == 2) {
        child<QSpinBox>("sbIPLocalPort")->setValue(3061);
        child<QComboBox>("cbProtocol")->setCurrentText("SIA-DC09");
        const QPoint withoutKey = place();
        QVERIFY(GuiKit::click(form.get(), "cbEncryptionKey"));
        hint = label("lblRequiredKey");
        QVERIFY(hint->isVisible());
        QCOMPARE(place(), withoutKey);
        QVERIFY(GuiKit::type(form.get(), "leEncryptionKey", QString(32, 'a')));
        QVERIFY(!hint->isVisible());
        QCOMPARE(place(), withoutKey);
        return;
    } else {
        hint = label("lblRequiredIPAddress");
        QVERIFY(hint->isVisible());
        if (input) {
            // Spin boxes are typed through their inner line edit, as keys reach them from the
            // operator.
            QVERIFY(GuiKit::type(child<QSpinBox>("sbIPLocalPort")->findChild<QLineEdit *>(), "4000"));
        } else {
            QVERIFY(typeAddress(child<QLineEdit>("leIPAddress"), "10.0.0.1"));
            QVERIFY(GuiKit::type(child<QSpinBox>("sbIPPort")->findChild<QLineEdit *>(), "3061"));
        }
    }
    QVERIFY(buttonEnabled());
    QVERIFY(!hint->isVisible());
    QCOMPARE(place(), before);
}

// A time under a minute cannot be supervised: the form sets the shortest
// time and says so, instead of changing the number without a word.
void tst_Widgets::shortSupervisionIsRaisedAloud()
{
    makeForm(true);
    chooseType(1);
    child<QSpinBox>("sbIPLocalPort")->setValue(4000);
    auto *supervision = child<QSpinBox>("sbSupervisionIn");
    auto *note = label("lblSupervisionRaisedIn");
    QVERIFY(!note->isVisible());
    // 30 is under the minimum; the value is corrected only when editing ends.
    QVERIFY(GuiKit::type(supervision->findChild<QLineEdit *>(), "30"));
    QTest::keyClick(supervision, Qt::Key_Return); // ends the editing as leaving the field does
    // Raised to 60, the shortest accepted time, and the note gives both the entered and the set
    // numbers.
    QCOMPARE(supervision->value(), 60);
    QCOMPARE(form->supervision(), 60);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QString("30 s is shorter than the shortest supervision time; 60 s is set."));
    // The next value the operator gives is taken as it is.
    QVERIFY(GuiKit::type(supervision->findChild<QLineEdit *>(), "600"));
    // Typing again hides the note at once, before Return ends the edit.
    QVERIFY(!note->isVisible());
    QTest::keyClick(supervision, Qt::Key_Return);
    QCOMPARE(form->supervision(), 600);
    QVERIFY(!note->isVisible());
    // Off stays off without a note.
    QVERIFY(GuiKit::type(supervision->findChild<QLineEdit *>(), "0"));
    QTest::keyClick(supervision, Qt::Key_Return);
    QCOMPARE(form->supervision(), 0);
    QVERIFY(!note->isVisible());
}

void tst_Widgets::outputSectionsAndTables()
{
    QVERIFY(JsonManager::installSampleTable());
    makeForm(false);
    const QStringList titles = {"Connection", "Protocol and events", "Event delivery"};
    const QList<QGroupBox *> boxes = form->findChildren<QGroupBox *>();
    // The output role has exactly three group boxes, each titled with one of the known titles.
    QCOMPARE(boxes.size(), 3);
    for (QGroupBox *box : boxes)
        QVERIFY2(titles.contains(box->title()), qPrintable(box->title()));
    // The protocol combo sits directly inside a group box.
    QVERIFY(child<QComboBox>("cbProtocol")->parentWidget()->inherits("QGroupBox"));
    auto *tables = child<QComboBox>("cbReplacingDictionaryOut");
    // Index 0 is the No replacement entry, so the sample table must come later.
    QVERIFY(tables->findText(JsonManager::sampleTableName()) > 0);
    // The output role's adapter list starts with Automatic, where the input role starts with All
    // adapters.
    QCOMPARE(child<QComboBox>("cbIPInterface")->itemText(0), QString("Automatic"));
    // A second arrangement builds nothing more.
    form->resetToDefaults();
    QCOMPARE(form->findChildren<QGroupBox *>().size(), 3);
}

void tst_Widgets::titles()
{
    // Built without makeForm so the title spy is attached before the first setup call.
    form = std::make_unique<Widgets>();
    QSignalSpy title(form.get(), &Widgets::updateTitleLbl);
    form->setInputRole();
    form->resetToDefaults();
    form->setInputView(true);
    QCOMPARE(title.last().at(0).toString(), QString("Adding an input COM-port"));
    // Index 2 switches the input title to Ethernet-port.
    child<QComboBox>("cbOutputType")->setCurrentIndex(2);
    QCOMPARE(title.last().at(0).toString(), QString("Adding an input Ethernet-port"));
    // Leaving the input view announces Relayer type and shows the same text in lblOutputType.
    form->setInputView(false);
    QCOMPARE(title.last().at(0).toString(), QString("Relayer type"));
    QCOMPARE(label("lblOutputType")->text(), QString("Relayer type"));
}

QTEST_MAIN(tst_Widgets)
#include "tst_Widgets.moc"
