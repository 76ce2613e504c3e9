/*
 * Edits one connection, either a relayer's output or one of its inputs, together with its protocol
 * and delivery settings. Widgets are shown or hidden by their object names: "Out" and "In"
 * suffixes, "Com" and "IP". setInputRole and arrangeOutputSections settle the layout, setSettings
 * loads values after resetToDefaults, and the getters such as connectionSettings and
 * protocolSettings read the form back. Every field change runs validate, which emits enableButton;
 * that signal in turn drives updateRequiredLabels. Values the form does not show, such as an
 * output's TCP local port, are kept in members so a loaded connection is saved back unchanged.
 */
#include "ui/Widgets.h"

#include "core/AccountRegistry.h"
#include "core/RelayerTypes.h"
#include "protocol/Protocol_DC_09.h"
#include "storage/JsonManager.h"
#include "storage/RelayerChecks.h"
#include "ui/IpV4Edit.h"
#include "ui/SerialPorts.h"
#include "ui_Widgets.h"

#include <QGroupBox>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {
// The adapter item meaning "any": data of the first adapter entry and the default device address.
const QString anyAddress = QStringLiteral("0.0.0.0");
// On adapter combo items: true for an address found on an interface that is up, false for a stored
// adapter that is not present now.
const int availableRole = Qt::UserRole + 1;
// Read from column 0 of the relayers' input models, where a row's ConnectionSettings are stored.
const int settingsRole = Qt::UserRole + 1;
// A list item added for a loaded value that the list did not offer (a COM
// port that is not plugged in now, an unusual baud rate); dropped on reset.
const int keptRole = Qt::UserRole + 2;

// Combo order of connection types; connectionSettings stores the index plus one as the type.
enum TypeIndex
{
    ComIndex = 0,
    TcpIndex = 1,
    UdpIndex = 2,
};

// Combo order of protocols; the stored protocol type is the index plus one.
enum ProtocolIndex
{
    SurgardIndex = 0,
    Dc09Index = 1,
};

// Selects the item showing `text`, adding it as a kept item when the list
// lacks it, so that a loaded value is shown and saved as it was.
void selectOrKeep(QComboBox *box, const QString &text)
{
    // A stored baud rate of 250000 missing from the list is appended with empty data, marked kept
    // and selected.
    int index = box->findText(text);
    if (index < 0) {
        box->addItem(text, QString());
        index = box->count() - 1;
        box->setItemData(index, true, keptRole);
    }
    box->setCurrentIndex(index);
}

// A hint that comes and goes keeps its line while its field is shown, so
// that nothing below it moves under the operator's pointer.
void reserveSpace(QWidget *hint, bool reserve)
{
    // Setting an equal policy again is skipped.
    QSizePolicy policy = hint->sizePolicy();
    if (policy.retainSizeWhenHidden() == reserve)
        return;
    policy.setRetainSizeWhenHidden(reserve);
    hint->setSizePolicy(policy);
}

void dropKeptItems(QComboBox *box)
{
    // Counting down so that removing an item does not shift the ones not yet visited.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemData(i, keptRole).toBool())
            box->removeItem(i);
}
} // namespace

Widgets::Widgets(QWidget *parent) : QWidget(parent), ui(new Ui::Widgets)
{
    ui->setupUi(this);

    // One tip for both the label and the spin box of the object number shift.
    const QString shiftTip =
        tr("Range: -99999999 to 99999999. Final number = Object number + Shift.\n"
           "Negative shifts decrease the number. If the result is below zero, a zero number is sent and a "
           "warning is logged.\n"
           "Overflow limit depends on the selected account number length: 4 digits — 9999, 6 digits — "
           "999999, 8 digits — 99999999.\n"
           "If the limit is exceeded, the last 4, 6 or 8 digits are sent respectively and a warning is "
           "logged.\n"
           "The result is padded with leading zeros to the selected account number length.");
    ui->lblObjNumExtensionOut->setToolTip(shiftTip);
    ui->sbNumOfExtensionsOut->setToolTip(shiftTip);
    ui->cbAccountDecToHexIn->setToolTip(
        tr("Input setting: the object number AAAA of a received message is converted from DEC to HEX when "
           "the message is translated into general data.\n"
           "The number is read as a decimal value and written as uppercase hexadecimal digits, padded with "
           "leading zeros to the same width. For example, 1234 becomes 04D2.\n"
           "A number that cannot be read as decimal is passed unchanged and a warning is logged."));
    const QString supervisionTip =
        tr("Input setting: an account (panel) heard on this input that then sends nothing, neither an event "
           "nor a link test, for this many seconds is reported to the station as a communication trouble "
           "(event 1 350, group 00, zone 000); when it is heard again a restore (3 350) goes out before its "
           "next event.\n"
           "Range: 60 to 90000 seconds (25 hours). Off: no supervision.");
    ui->lblSupervisionIn->setToolTip(supervisionTip);
    ui->sbSupervisionIn->setToolTip(supervisionTip);
    // Between off and the shortest time there is nothing: what the shared
    // checks refuse (1 to 59) becomes the shortest time.
    // The form says so, or a typed 30 would silently become 60.
    connect(ui->sbSupervisionIn, &QSpinBox::editingFinished, this, [this] {
        // Setting the minimum fires valueChanged, which hides the notice, so the text and show
        // must come after setValue or the notice would vanish at once.
        const int typed = ui->sbSupervisionIn->value();
        if (RelayerChecks::supervisionProblem(QJsonValue(typed)).isEmpty())
            return;
        ui->sbSupervisionIn->setValue(AccountRegistry::minSupervision);
        ui->lblSupervisionRaisedIn->setText(
            tr("%1 s is shorter than the shortest supervision time; %2 s is set.")
                .arg(typed)
                .arg(AccountRegistry::minSupervision));
        ui->lblSupervisionRaisedIn->show();
    });
    // Any later change of the value, by the operator or by loading, clears the notice again.
    connect(ui->sbSupervisionIn, qOverload<int>(&QSpinBox::valueChanged), ui->lblSupervisionRaisedIn,
            &QWidget::hide);
    ui->lblSupervisionRaisedIn->hide();
    // The notice and the duplicate warning keep their lines even while hidden.
    reserveSpace(ui->lblSupervisionRaisedIn, true);
    reserveSpace(ui->lblDouble, true);
    ui->lblRequiredKey->setText(
        tr("Enter the key: 32, 48 or 64 hexadecimal digits (AES-128, AES-192 or AES-256)."));
    ui->lblRequiredKey->hide();
    ui->leEncryptionKey->setToolTip(
        tr("AES-128, AES-192 or AES-256: enter exactly 32, 48 or 64 hexadecimal digits."));
    ui->lblDouble->hide();

    // The validator refuses every other character, typed or pasted, and a
    // 65th digit; the length itself is judged by validate().
    ui->leEncryptionKey->setMaxLength(64);
    // Together with the 64-character maximum, the field can only ever hold 0 to 64 hexadecimal
    // digits.
    ui->leEncryptionKey->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-9abcdefABCDEF]{0,64}$")), ui->leEncryptionKey));

    // The item data are the stored parity numbers; the texts are only what the operator sees.
    ui->cbComParity->addItem(tr("No parity"), 0);
    ui->cbComParity->addItem(tr("Even"), 2);
    ui->cbComParity->addItem(tr("Odd"), 3);
    ui->cbComParity->addItem(tr("Space"), 4);
    ui->cbComParity->addItem(tr("Mark"), 5);
    // Data bits 5 to 8, each item's data being the bit count.
    for (int bits = 5; bits <= 8; ++bits)
        ui->cbComDataBits->addItem(tr("%1 bits").arg(bits), bits);
    // Stop bit items store 1, 2 and 3, with 3 meaning one and a half.
    ui->cbComStopBits->addItem(tr("1 stop bit"), 1);
    ui->cbComStopBits->addItem(tr("2 stop bits"), 2);
    ui->cbComStopBits->addItem(tr("1.5 stop bit"), 3);
    ui->cbComBaudrate->setCurrentText(QStringLiteral("9600"));
    ui->cbComDataBits->setCurrentIndex(ui->cbComDataBits->findData(8));
    ui->leIPAddress->setText(QStringLiteral("192.168.0.0"));

    // The system's list lacks pseudo-terminals and /dev/serial/by-id links,
    // which open all the same: the port can be typed too. No completion: it
    // would turn a typed ttyS1 into a listed ttyS10.
    ui->cbComPort->setEditable(true);
    // NoInsert keeps a typed name out of the list; comPortText reads the edit text directly.
    ui->cbComPort->setInsertPolicy(QComboBox::NoInsert);
    ui->cbComPort->setCompleter(nullptr);
    ui->cbComPort->lineEdit()->setPlaceholderText(tr("Select port"));
    ui->cbComPort->setToolTip(tr("Choose a port from the list or type its name or path, for example "
                                 "/dev/serial/by-id/… or a pseudo-terminal."));
    // These fills run before any revalidate connection exists, so they trigger no validation; the
    // explicit calls below apply the visibility for the starting indexes.
    refreshAdapters(anyAddress);
    fillComPorts();
    refreshReplacementTables(QString());
    ui->sbNumOfExtensionsOut->setValue(0);
    typeChanged(ui->cbOutputType->currentIndex());
    protocolChanged(ui->cbProtocol->currentIndex());
    emit enableButton(false);

    // Connected before the revalidate handlers of the same signals, so visibility is updated
    // before validate runs.
    connect(ui->cbOutputType, qOverload<int>(&QComboBox::currentIndexChanged), this, &Widgets::typeChanged);
    connect(ui->cbProtocol, qOverload<int>(&QComboBox::currentIndexChanged), this, &Widgets::protocolChanged);
    connect(ui->cbEncryptionKey, &QCheckBox::toggled, ui->leEncryptionKey, &QWidget::setEnabled);

    // Every field that feeds a check or the automatic name reruns validate.
    const auto revalidate = [this] { validate(); };
    connect(ui->leConnectionName, &QLineEdit::textChanged, this, revalidate);
    connect(ui->cbOutputType, qOverload<int>(&QComboBox::currentIndexChanged), this, revalidate);
    connect(ui->cbComPort, qOverload<int>(&QComboBox::currentIndexChanged), this, revalidate);
    connect(ui->cbComPort, &QComboBox::editTextChanged, this, revalidate);
    connect(ui->cbProtocol, qOverload<int>(&QComboBox::currentIndexChanged), this, revalidate);
    connect(ui->cbEncryptionKey, &QCheckBox::toggled, this, revalidate);
    connect(ui->leEncryptionKey, &QLineEdit::textChanged, this, revalidate);
    connect(ui->leIPAddress, &QLineEdit::textChanged, this, revalidate);
    connect(ui->sbIPPort, qOverload<int>(&QSpinBox::valueChanged), this, revalidate);
    connect(ui->sbIPLocalPort, qOverload<int>(&QSpinBox::valueChanged), this, revalidate);
    connect(ui->cbIPInterface, qOverload<int>(&QComboBox::currentIndexChanged), this, revalidate);
    connect(ui->sbNumOfExtensionsOut, qOverload<int>(&QSpinBox::valueChanged), this, revalidate);
    connect(ui->cbEventQualifiersOut, qOverload<int>(&QComboBox::currentIndexChanged), this, revalidate);
    connect(ui->cbAccountNumberLengthOut, qOverload<int>(&QComboBox::currentIndexChanged), this, revalidate);
    connect(ui->cbConfirmOut, &QCheckBox::toggled, this, revalidate);
    connect(ui->sbRepeatNumOut, qOverload<int>(&QSpinBox::valueChanged), this, revalidate);
    connect(ui->sbRepeatTimeoutOut, qOverload<int>(&QSpinBox::valueChanged), this, revalidate);
    connect(ui->sbHeartbeatOut, qOverload<int>(&QSpinBox::valueChanged), this, revalidate);
    connect(ui->teDescription, &QTextEdit::textChanged, this, revalidate);
    // Each validate ends in enableButton, so the hints always follow the newest check.
    connect(this, &Widgets::enableButton, this, &Widgets::updateRequiredLabels);
}

Widgets::~Widgets() = default;

// A string of `digits` zero characters is asked of the codec, so the answer depends on the length
// alone; 32, 48 and 64 are the lengths the hints name.
bool Widgets::isKeyLength(int digits)
{
    // The codec decides which key sizes exist; the field already holds hex digits only.
    return Protocol_DC_09::isAesKey(QByteArray(digits, '0'));
}

// Searches every descendant, nested ones included; the match sees only the object name.
void Widgets::setVisibleByName(const std::function<bool(const QString &)> &match, bool visible)
{
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        if (match(child->objectName()))
            child->setVisible(visible);
}

// Input role hides every "Out" widget and switches the network fields to a local listening port.
// Nothing here turns the role off again.
void Widgets::setInputRole()
{
    inputRole = true;
    setVisibleByName([](const QString &name) { return name.endsWith(QLatin1String("Out")); }, false);
    updateNetworkWidgets();
}

// Input view swaps the object number shift for the description and names the type field for
// inputs.
void Widgets::setInputView(bool input)
{
    inputView = input;
    ui->lblObjNumExtensionOut->setVisible(!input);
    ui->sbNumOfExtensionsOut->setVisible(!input);
    ui->lblDescription->setVisible(input);
    ui->teDescription->setVisible(input);
    if (input) {
        ui->lblOutputType->setText(tr("Input type"));
        emit updateTitleLbl(inputTitle());
    } else {
        ui->lblOutputType->setText(tr("Relayer type"));
        emit updateTitleLbl(ui->lblOutputType->text());
    }
}

// Example: index 0 gives "Adding an input COM-port"; TCP and UDP both give "Ethernet".
QString Widgets::inputTitle() const
{
    return tr("Adding an input %1-port")
        .arg(ui->cbOutputType->currentIndex() == ComIndex ? QStringLiteral("COM")
                                                          : QStringLiteral("Ethernet"));
}

// Handlers on the previous models are dropped first; a model already destroyed reads as null
// through QPointer and is skipped.
void Widgets::setInputModels(const QMap<int, QStandardItemModel *> &models)
{
    for (const QPointer<QStandardItemModel> &model : qAsConst(inputModels))
        if (model)
            disconnect(model, nullptr, this, nullptr);
    inputModels.clear();
    const auto revalidate = [this] { validate(); };
    for (auto it = models.cbegin(); it != models.cend(); ++it) {
        QStandardItemModel *model = it.value();
        if (!model)
            continue;
        inputModels.insert(it.key(), model);
        // Any change in another relayer's inputs can create or clear a clash, so it reruns
        // validate.
        connect(model, &QAbstractItemModel::rowsInserted, this, revalidate);
        connect(model, &QAbstractItemModel::rowsRemoved, this, revalidate);
        connect(model, &QAbstractItemModel::dataChanged, this, revalidate);
        connect(model, &QAbstractItemModel::modelReset, this, revalidate);
    }
    validate();
}

// The current relayer's other inputs, checked for clashes in clash().
void Widgets::setOtherInputs(const QList<ConnectionSettings> &inputs)
{
    otherInputs = inputs;
    validate();
}

// Relayer outputs checked against this connection in clash().
void Widgets::setOutputs(const QList<ConnectionSettings> &list)
{
    outputs = list;
    validate();
}

// Shows every "Com" or "IP" widget for the matching type; updateNetworkWidgets must follow,
// because it hides the network fields that do not belong to the role.
void Widgets::typeChanged(int index)
{
    const bool com = index == ComIndex;
    const bool network = index == TcpIndex || index == UdpIndex;
    setVisibleByName([](const QString &name) { return name.contains(QLatin1String("Com")); }, com);
    setVisibleByName([](const QString &name) { return name.contains(QLatin1String("IP")); }, network);
    ui->lblPort->setText(com ? tr("Port") : tr("Remote port"));
    updateNetworkWidgets();
    const bool dc09 = ui->cbProtocol->currentIndex() == Dc09Index;
    ui->cbEncryptionKey->setVisible(dc09);
    ui->leEncryptionKey->setVisible(dc09);
    if (inputView)
        emit updateTitleLbl(inputTitle());
}

// The key fields belong to DC-09 only, and the qualifier choice to Surgard only.
void Widgets::protocolChanged(int index)
{
    const bool dc09 = index == Dc09Index;
    ui->cbEncryptionKey->setVisible(dc09);
    ui->leEncryptionKey->setVisible(dc09);
    // DC-09 always sends the qualifier digits 1, 3 and 6.
    const bool surgard = index == SurgardIndex;
    ui->lblEventQualifiersOut->setEnabled(surgard);
    ui->cbEventQualifiersOut->setEnabled(surgard);
}

bool Widgets::isNetwork() const
{
    const int index = ui->cbOutputType->currentIndex();
    return index == TcpIndex || index == UdpIndex;
}

// TCP or UDP as input shows the adapter and a local port; as output it shows the adapter, remote
// address and remote port. The port label is hidden only for a network input.
void Widgets::updateNetworkWidgets()
{
    const bool network = isNetwork();
    ui->lblIPInterface->setVisible(network);
    ui->cbIPInterface->setVisible(network);
    // Item 0 is the "any" entry; its text follows the role.
    ui->cbIPInterface->setItemText(0, inputRole ? tr("All adapters") : tr("Automatic"));
    ui->cbIPInterface->setToolTip(
        inputRole ? tr("Receive on all adapters or only on the selected adapter.")
                  : tr("Choose the adapter for sending, or let the system select it automatically."));
    // An input listens on TCP and an output connects, so the TCP item is renamed per role.
    ui->cbOutputType->setItemText(TcpIndex, inputRole ? tr("TCP server") : tr("TCP client"));

    ui->lblIPAddress->setVisible(network && !inputRole);
    ui->leIPAddress->setVisible(network && !inputRole);
    ui->sbIPPort->setVisible(network && !inputRole);
    ui->lblPort->setVisible(!network || !inputRole);
    ui->lblIPLocalPort->setVisible(network && inputRole);
    ui->sbIPLocalPort->setVisible(network && inputRole);

    updateRequiredLabels();
    // The placeholder shows the name that connectionName would give an empty field.
    ui->leConnectionName->setPlaceholderText(defaultConnectionName(connectionSettings(), role()));
}

// `selected` is an IPv4 address string, or anyAddress for the first item.
void Widgets::refreshAdapters(const QString &selected)
{
    // The combo is refilled without emitting, so the refill reruns no validation.
    const QSignalBlocker blocker(ui->cbIPInterface);
    ui->cbIPInterface->clear();
    ui->cbIPInterface->addItem(inputRole ? tr("All adapters") : tr("Automatic"), anyAddress);
    ui->cbIPInterface->setItemData(0, true, availableRole);

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        // Interfaces that are down offer no addresses.
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QString name =
            interface.humanReadableName().isEmpty() ? interface.name() : interface.humanReadableName();
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isNull() ||
                ip == QHostAddress(QHostAddress::AnyIPv4))
                continue;
            const QString address = ip.toString();
            // An address found on two interfaces is listed once, under the first.
            if (ui->cbIPInterface->findData(address) >= 0)
                continue;
            const QString text = QStringLiteral("%1 (%2)").arg(name, address);
            ui->cbIPInterface->addItem(text, address);
            const int index = ui->cbIPInterface->count() - 1;
            ui->cbIPInterface->setItemData(index, true, availableRole);
            ui->cbIPInterface->setItemData(index, text, Qt::ToolTipRole);
        }
    }

    int index = ui->cbIPInterface->findData(selected);
    if (index < 0) {
        ui->cbIPInterface->addItem(tr("%1 (unavailable)").arg(selected), selected);
        index = ui->cbIPInterface->count() - 1;
        ui->cbIPInterface->setItemData(index, false, availableRole);
    }
    ui->cbIPInterface->setCurrentIndex(index);
}

// Item 0 is "No replacement" with empty data; the tables follow, each with its name as data.
void Widgets::refreshReplacementTables(const QString &selected)
{
    const QSignalBlocker blocker(ui->cbReplacingDictionaryOut);
    ui->cbReplacingDictionaryOut->clear();
    ui->cbReplacingDictionaryOut->addItem(tr("No replacement"), QString());
    const QStringList tables = JsonManager::listTables(this);
    for (const QString &table : tables)
        ui->cbReplacingDictionaryOut->addItem(table, table);
    // An empty choice or a table that no longer exists selects "No replacement".
    const int index = selected.isEmpty() ? 0 : ui->cbReplacingDictionaryOut->findData(selected);
    ui->cbReplacingDictionaryOut->setCurrentIndex(index < 0 ? 0 : index);
}

// Signals are blocked so the refill reruns no validation; item 0 stays selected afterwards.
void Widgets::fillComPorts()
{
    // Listed once per form: a port plugged in later is offered by the next form.
    const QSignalBlocker blocker(ui->cbComPort);
    ui->cbComPort->clear();
    // Item 0 is no port; the field shows "Select port" over it.
    ui->cbComPort->addItem(QString(), QString());
    const QVector<SerialPorts::Port> ports = SerialPorts::available();
    for (const SerialPorts::Port &port : ports)
        ui->cbComPort->addItem(port.name, port.description);
    ui->cbComPort->setCurrentIndex(0);
}

// False for the "(unavailable)" entry of a stored adapter.
bool Widgets::adapterAvailable() const
{
    return ui->cbIPInterface->currentData(availableRole).toBool();
}

QString Widgets::comPortText() const
{
    return ui->cbComPort->currentText().trimmed();
}

// A listed port is checked against the system list again, a kept or typed one by
// SerialPorts::exists. Example: a typed "ttyS1" that the list lacks but that exists as /dev/ttyS1
// is Usable.
Widgets::PortState Widgets::comPortState() const
{
    const QString name = comPortText();
    if (name.isEmpty())
        return PortState::None;
    // Item 0 has empty text and `name` is not empty, so a match is always above 0.
    const int index = ui->cbComPort->findText(name);
    const bool kept = index > 0 && ui->cbComPort->itemData(index, keptRole).toBool();
    // The list is made once; a port chosen from it may have gone since.
    if (index > 0 && !kept)
        return SerialPorts::isPresent(name) ? PortState::Usable : PortState::Gone;
    if (SerialPorts::exists(name))
        return PortState::Usable;
    // A stored port that is not plugged in now stays the relayer's port
    // until the operator picks or types another one.
    return kept ? PortState::KeptAbsent : PortState::Absent;
}

// The check of the address text is left to RelayerChecks::isStationAddress.
bool Widgets::remoteAddressValid() const
{
    return RelayerChecks::isStationAddress(ui->leIPAddress->text());
}

// Returns the first clash found, checking the other relayers' inputs first, then this relayer's
// other inputs, then the outputs; empty when there is none.
QString Widgets::clash() const
{
    const ConnectionSettings mine = connectionSettings();
    for (auto it = inputModels.cbegin(); it != inputModels.cend(); ++it) {
        const QStandardItemModel *model = it.value();
        if (!model)
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            // Rows without stored settings are skipped; the name comes from column 1, or from the
            // automatic name when it is blank.
            const QVariant data = model->index(row, 0).data(settingsRole);
            if (!data.canConvert<ConnectionSettings>())
                continue;
            const ConnectionSettings input = data.value<ConnectionSettings>();
            if (!RelayerChecks::connectionsClash(mine, role(), input, ConnectionRole::Input))
                continue;
            QString name = model->index(row, 1).data().toString().trimmed();
            if (name.isEmpty())
                name = defaultConnectionName(input, ConnectionRole::Input);
            return tr("Duplicating settings: relayer %1 has the input \"%2\" on this port.")
                .arg(it.key())
                .arg(name);
        }
    }
    for (const ConnectionSettings &input : otherInputs)
        if (RelayerChecks::connectionsClash(mine, role(), input, ConnectionRole::Input))
            return tr("Duplicating settings: this relayer has the input \"%1\" on this port.")
                .arg(defaultConnectionName(input, ConnectionRole::Input));
    for (const ConnectionSettings &output : outputs)
        if (RelayerChecks::connectionsClash(mine, role(), output, ConnectionRole::Output))
            return tr("Duplicating settings: the output \"%1\" of a relayer uses the same connection.")
                .arg(defaultConnectionName(output, ConnectionRole::Output));
    return QString();
}

// Every failure path leaves enableButton(false). The order is protocol, heartbeat, key, clash, and
// last the type-specific fields.
bool Widgets::validate()
{
    const auto check = [this] {
        // Cleared first, so a check that fails early or a non-COM type leaves None behind.
        portState = PortState::None;
        const int protocol = ui->cbProtocol->currentIndex();
        if (protocol < 0)
            return false;
        // The spin box passes 1 to 4 on the way to larger values; they are no setting.
        const int beat = ui->sbHeartbeatOut->value();
        // Example: a heartbeat of 0 passes as off, while 3 fails when it is below
        // OutputSettings::minHeartbeat. Inputs do not use the heartbeat.
        if (!inputRole && beat != 0 && beat < OutputSettings::minHeartbeat)
            return false;
        // A DC-09 key is needed only when encryption is ticked, and it must be hexadecimal with
        // one of the codec's lengths.
        if (protocol == Dc09Index && ui->cbEncryptionKey->isChecked() &&
            !(ui->leEncryptionKey->hasAcceptableInput() && isKeyLength(ui->leEncryptionKey->text().size())))
            return false;
        // The placeholder is updated before the clash check, so it follows the settings even when
        // the form is refused.
        ui->leConnectionName->setPlaceholderText(defaultConnectionName(connectionSettings(), role()));
        if (const QString found = clash(); !found.isEmpty()) {
            ui->lblDouble->setText(found);
            ui->lblDouble->show();
            return false;
        }
        ui->lblDouble->hide();
        switch (ui->cbOutputType->currentIndex()) {
        case ComIndex:
            portState = comPortState();
            // A stored port that is absent now still passes, so an unplugged device does not block
            // saving the relayer.
            return portState == PortState::Usable || portState == PortState::KeptAbsent;
        case TcpIndex:
        case UdpIndex:
            if (!adapterAvailable())
                return false;
            // An input needs a local port from 1 up; an output needs a valid remote address and a
            // remote port from 1 up.
            if (inputRole)
                return ui->sbIPLocalPort->value() >= 1;
            return remoteAddressValid() && ui->sbIPPort->value() >= 1;
        default:
            return false;
        }
    };
    const bool valid = check();
    emit enableButton(valid);
    return valid;
}

// Empty for anything but DC-09 with encryption on. Example: 40 digits gives "The key has 40
// hexadecimal digits".
QString Widgets::keyProblem() const
{
    if (ui->cbProtocol->currentIndex() != Dc09Index || !ui->cbEncryptionKey->isChecked())
        return QString();
    const int digits = ui->leEncryptionKey->text().size();
    if (digits == 0)
        return tr("Enter the key: 32, 48 or 64 hexadecimal digits (AES-128, AES-192 or AES-256).");
    if (!isKeyLength(digits))
        return tr("The key has %1 hexadecimal digits; it needs 32, 48 or 64.").arg(digits);
    return QString();
}

// Space is kept only for the hints that belong to the current type or protocol.
void Widgets::updateRequiredLabels()
{
    ui->lblRequiredType->setVisible(ui->cbOutputType->currentIndex() < 0);
    ui->lblRequiredProtocol->setVisible(ui->cbProtocol->currentIndex() < 0);
    reserveSpace(ui->lblRequiredComPort, ui->cbOutputType->currentIndex() == ComIndex);
    reserveSpace(ui->lblRequiredIPAddress, isNetwork());
    reserveSpace(ui->lblRequiredKey, ui->cbProtocol->currentIndex() == Dc09Index);
    // A hidden hint keeps its last text, so its line keeps its height.
    if (const QString key = keyProblem(); !key.isEmpty()) {
        ui->lblRequiredKey->setText(key);
        ui->lblRequiredKey->show();
    } else {
        ui->lblRequiredKey->hide();
    }
    // COM, or no type at all; with no type both hints stay hidden.
    if (!isNetwork()) {
        ui->lblRequiredIPAddress->hide();
        if (ui->cbOutputType->currentIndex() != ComIndex) {
            ui->lblRequiredComPort->hide();
            return;
        }
        // An empty field always reads as None, whatever the last validate left.
        const PortState state = comPortText().isEmpty() ? PortState::None : portState;
        switch (state) {
        case PortState::None:
        case PortState::Usable:
            ui->lblRequiredComPort->setText(tr("Required field"));
            break;
        case PortState::Gone:
            ui->lblRequiredComPort->setText(tr("This port is no longer present on the computer"));
            break;
        case PortState::KeptAbsent:
            ui->lblRequiredComPort->setText(
                tr("This port is not on the computer now; the stored port is kept"));
            break;
        case PortState::Absent:
            ui->lblRequiredComPort->setText(tr("There is no port %1 on this computer").arg(comPortText()));
            break;
        }
        // Every state but Usable shows its hint, "Required field" included for an empty field.
        ui->lblRequiredComPort->setVisible(state != PortState::Usable);
        return;
    }
    ui->lblRequiredComPort->hide();
    // The adapter hint goes first; the port and address hints show only once an available adapter
    // is chosen.
    if (!adapterAvailable()) {
        ui->lblRequiredIPAddress->setText(tr("Select an available network adapter"));
        ui->lblRequiredIPAddress->show();
    } else if (inputRole) {
        ui->lblRequiredIPAddress->setText(tr("Enter a local listening port (1–65535)"));
        ui->lblRequiredIPAddress->setVisible(ui->sbIPLocalPort->value() < 1);
    } else {
        ui->lblRequiredIPAddress->setText(tr("Enter a valid remote IP address and port (1–65535)"));
        ui->lblRequiredIPAddress->setVisible(!remoteAddressValid() || ui->sbIPPort->value() < 1);
    }
}

// Output forms only: every "In" widget is hidden on each call, but the grid is rebuilt into three
// group boxes just once per form.
void Widgets::arrangeOutputSections()
{
    setVisibleByName([](const QString &name) { return name.endsWith(QLatin1String("In")); }, false);
    if (sectionsBuilt)
        return;
    sectionsBuilt = true;

    QGridLayout *main = ui->gridLayout;
    // Empty the grid; the widgets and the port row's layout move into the
    // boxes below (a layout joins another only without a parent).
    // The input-only layouts go; their widgets stay hidden children of the form.
    while (QLayoutItem *item = main->takeAt(0)) {
        if (item->layout() != ui->hlPort)
            delete item;
    }
    // hlPort is freed from the old grid; a layout joins another only without a parent.
    ui->hlPort->setParent(nullptr);

    // Each box gets a two-column grid in which the field column takes the spare width.
    const auto section = [this](const QString &name, const QString &title) {
        auto *box = new QGroupBox(title, this);
        box->setObjectName(name);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(12, 16, 12, 10);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(6);
        grid->setColumnStretch(1, 1);
        return box;
    };
    // A label and a field share a row. A lone label spans both columns, and a lone field sits
    // under the fields: a hint such as lblRequiredType lines up with its combo.
    const auto put = [](QGroupBox *box, QWidget *label, QWidget *field) {
        auto *grid = static_cast<QGridLayout *>(box->layout());
        const int row = grid->rowCount();
        if (label && field) {
            grid->addWidget(label, row, 0);
            grid->addWidget(field, row, 1);
        } else {
            grid->addWidget(label ? label : field, row, label ? 0 : 1, 1, label ? 2 : 1);
        }
    };

    QGroupBox *connection = section(QStringLiteral("gbConnection"), tr("Connection"));
    put(connection, ui->lblConnectionName, ui->leConnectionName);
    put(connection, ui->lblOutputType, ui->cbOutputType);
    put(connection, nullptr, ui->lblRequiredType);
    put(connection, ui->lblIPInterface, ui->cbIPInterface);
    put(connection, ui->lblIPLocalPort, ui->sbIPLocalPort);
    put(connection, ui->lblIPAddress, ui->leIPAddress);
    put(connection, nullptr, ui->lblRequiredIPAddress);
    {
        auto *grid = static_cast<QGridLayout *>(connection->layout());
        const int row = grid->rowCount();
        grid->addWidget(ui->lblPort, row, 0);
        grid->addLayout(ui->hlPort, row, 1);
    }
    put(connection, nullptr, ui->lblRequiredComPort);
    put(connection, ui->lblComBaudrate, ui->cbComBaudrate);
    put(connection, ui->lblComParity, ui->cbComParity);
    put(connection, ui->lblComDataBits, ui->cbComDataBits);
    put(connection, ui->lblComStopBits, ui->cbComStopBits);

    QGroupBox *protocol = section(QStringLiteral("gbProtocol"), tr("Protocol and events"));
    put(protocol, ui->lblProtocol, ui->cbProtocol);
    put(protocol, nullptr, ui->lblRequiredProtocol);
    put(protocol, ui->cbEncryptionKey, nullptr);
    put(protocol, ui->leEncryptionKey, nullptr);
    put(protocol, ui->lblRequiredKey, nullptr);
    put(protocol, ui->lblObjNumExtensionOut, ui->sbNumOfExtensionsOut);
    put(protocol, ui->lblEventQualifiersOut, ui->cbEventQualifiersOut);
    put(protocol, ui->lblAccountNumberLengthOut, ui->cbAccountNumberLengthOut);
    put(protocol, ui->lblReplacingDictionaryOut, ui->cbReplacingDictionaryOut);

    QGroupBox *delivery = section(QStringLiteral("gbDelivery"), tr("Event delivery"));
    put(delivery, ui->cbConfirmOut, nullptr);
    put(delivery, ui->lblRepeatNumOut, ui->sbRepeatNumOut);
    put(delivery, ui->lblRepeatTimeoutOut, ui->sbRepeatTimeoutOut);
    put(delivery, ui->lblHeartbeatOut, ui->sbHeartbeatOut);

    main->setVerticalSpacing(12);
    main->addWidget(connection, 0, 0, 1, 2);
    main->addWidget(protocol, 1, 0, 1, 2);
    main->addWidget(delivery, 2, 0, 1, 2);
    main->addWidget(ui->lblDescription, 3, 0, 1, 2);
    main->addWidget(ui->teDescription, 4, 0, 1, 2);
    main->addWidget(ui->lblDouble, 5, 0, 1, 2);
    // The stretching spacer below the description keeps the boxes at the top when the form is
    // taller than its content.
    main->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0, 1, 2);
    main->setRowStretch(6, 1);
}

// Restores every field, clears kept values and kept combo items, then applies the visibility and
// validation the defaults call for.
void Widgets::resetToDefaults()
{
    ui->leConnectionName->clear();
    ui->teDescription->clear();
    ui->lblDouble->hide();
    ui->cbOutputType->setCurrentIndex(ComIndex);
    // Inputs use the "any" address; outputs start from a placeholder address the operator must
    // change.
    ui->leIPAddress->setText(inputRole ? anyAddress : QStringLiteral("192.168.0.0"));
    ui->sbIPPort->setValue(0);
    refreshAdapters(anyAddress);
    // Clears the values the form keeps without showing, so none of them carries over into the next
    // connection.
    keptUdpLocalPort = 0;
    keptDeviceAddress = anyAddress;
    keptTcpLocalPort = 0;
    ui->sbIPLocalPort->setValue(0);
    // Kept items must go before indexes are set, or a kept port from the last load would stay in
    // the list.
    dropKeptItems(ui->cbComPort);
    ui->cbComPort->setCurrentIndex(0);
    dropKeptItems(ui->cbComBaudrate);
    ui->cbProtocol->setCurrentIndex(SurgardIndex);
    ui->cbComBaudrate->setCurrentText(QStringLiteral("9600"));
    selectByData(ui->cbComParity, 0);
    selectByData(ui->cbComDataBits, 8);
    selectByData(ui->cbComStopBits, 1);
    ui->sbNumOfExtensionsOut->setValue(0);
    ui->cbConfirmOut->setChecked(false);
    ui->sbRepeatNumOut->setValue(3);
    ui->sbRepeatTimeoutOut->setValue(1);
    ui->sbHeartbeatOut->setValue(0);
    ui->cbEncryptionKey->setChecked(false);
    ui->leEncryptionKey->clear();
    ui->cbAccountDecToHexIn->setChecked(false);
    ui->sbSupervisionIn->setValue(0);
    ui->lblSupervisionRaisedIn->hide();
    ui->cbEventQualifiersOut->setCurrentIndex(0);
    ui->cbAccountNumberLengthOut->setCurrentText(QStringLiteral("6"));
    refreshReplacementTables(QString());
    // Explicit calls, because setCurrentIndex on an index already current emits nothing.
    typeChanged(ui->cbOutputType->currentIndex());
    protocolChanged(ui->cbProtocol->currentIndex());
    // The sections are built once; later calls only hide the "In" widgets again.
    if (!inputRole)
        arrangeOutputSections();
    validate();
}

// A text that is not in the list leaves the current selection as it is.
void Widgets::selectByText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// Data that is not in the list leaves the current selection as it is.
void Widgets::selectByData(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    if (index >= 0)
        box->setCurrentIndex(index);
}

void Widgets::setSettings(const OutputSettings &settings)
{
    // Every load starts from the defaults, so nothing of the connection
    // shown before (a key, a kept port) stays behind in a field that these
    // settings do not set.
    resetToDefaults();
    ui->leConnectionName->setText(settings.name);
    const ConnectionSettings &c = settings.connection;
    switch (c.type) {
    case ConnectionType::Serial:
        ui->cbOutputType->setCurrentIndex(ComIndex);
        // A connection with no port name selects the empty item.
        if (c.portNameText().isEmpty())
            ui->cbComPort->setCurrentIndex(0);
        else
            selectOrKeep(ui->cbComPort, c.portNameText());
        // A baud rate of 0 keeps the default of 9600.
        if (c.baudRate > 0)
            selectOrKeep(ui->cbComBaudrate, QString::number(c.baudRate));
        selectByData(ui->cbComParity, c.parity);
        selectByData(ui->cbComDataBits, c.dataBits);
        selectByData(ui->cbComStopBits, c.stopBits);
        break;
    case ConnectionType::Tcp:
        ui->cbOutputType->setCurrentIndex(TcpIndex);
        ui->leIPAddress->setText(c.tcpRemoteAddressText());
        ui->sbIPPort->setValue(c.tcpRemotePort);
        // The adapter is the stored local address, listed as unavailable when it is not up now.
        refreshAdapters(c.tcpLocalAddress);
        // The TCP remote address and local port are kept for the role that hides them, and
        // connectionSettings writes them back.
        keptDeviceAddress = c.tcpRemoteAddressText();
        keptTcpLocalPort = c.tcpLocalPort;
        // A TCP input with no local port shows its remote port instead: stored remote 5000 and
        // local 0 show 5000.
        ui->sbIPLocalPort->setValue(inputRole && c.tcpLocalPort == 0 ? c.tcpRemotePort : c.tcpLocalPort);
        break;
    case ConnectionType::Udp:
        ui->cbOutputType->setCurrentIndex(UdpIndex);
        ui->sbIPPort->setValue(c.udpRemotePort);
        ui->leIPAddress->setText(c.udpRemoteAddress);
        refreshAdapters(c.udpLocalAddress);
        // The UDP local port is kept for outputs, whose form shows no local port.
        keptUdpLocalPort = c.udpLocalPort;
        ui->sbIPLocalPort->setValue(c.udpLocalPort);
        break;
    default:
        // An unknown type leaves no type selected, and validate refuses the form.
        ui->cbOutputType->setCurrentIndex(-1);
        break;
    }

    const ProtocolSettings &p = settings.protocol;
    // The combo index is the type minus one; a type that falls outside the list leaves no protocol
    // selected.
    const int protocol = p.type - 1;
    ui->cbProtocol->setCurrentIndex(protocol >= 0 && protocol < ui->cbProtocol->count() ? protocol : -1);
    // The key fields are set only for DC-09; for other protocols they keep the reset values.
    if (p.type == ProtocolType::Dc09) {
        ui->cbEncryptionKey->setChecked(p.encryption);
        ui->leEncryptionKey->setText(QString::fromLatin1(p.key));
    }
    ui->cbAccountDecToHexIn->setChecked(p.accountDecToHex);
    ui->sbNumOfExtensionsOut->setValue(settings.objectNumberShift);
    // The box is ticked when confirmation is off; confirmation() inverts it back.
    ui->cbConfirmOut->setChecked(!settings.confirmation);
    ui->sbRepeatNumOut->setValue(settings.repeatLimit);
    ui->sbRepeatTimeoutOut->setValue(settings.repeatTimeout);
    // A value the output would not use shows as what runs: off.
    ui->sbHeartbeatOut->setValue(settings.effectiveHeartbeat());
    ui->cbEventQualifiersOut->setCurrentIndex(settings.eventQualifiers ? 1 : 0);
    const int length = settings.accountNumberLength;
    // Only 4 and 8 are kept; any other length, 5 or 0 for example, shows as 6.
    ui->cbAccountNumberLengthOut->setCurrentText(QString::number(length == 4 || length == 8 ? length : 6));
    refreshReplacementTables(settings.dictionary);

    // Visibility and validation follow the loaded values even when no index changed.
    typeChanged(ui->cbOutputType->currentIndex());
    protocolChanged(ui->cbProtocol->currentIndex());
    if (!inputRole)
        arrangeOutputSections();
    validate();
}

// The name is compared with the automatic name of the settings already on the form, so setSettings
// must come first.
void Widgets::setConnectionName(const QString &name)
{
    // An automatic name stays the placeholder, so it follows the settings
    // until the operator types one.
    ui->leConnectionName->setText(isDefaultConnectionName(name, connectionSettings(), role()) ? QString()
                                                                                              : name);
}

void Widgets::setDescription(const QString &text)
{
    ui->teDescription->setPlainText(text);
}

// A blank field yields the automatic name for the current settings and role.
QString Widgets::connectionName() const
{
    const QString name = ui->leConnectionName->text().trimmed();
    return name.isEmpty() ? defaultConnectionName(connectionSettings(), role()) : name;
}

// Fields of every type are filled whatever the type, so a form switched from COM to TCP still
// carries its serial fields. Values hidden by the role come from the kept members.
ConnectionSettings Widgets::connectionSettings() const
{
    ConnectionSettings c;
    const int type = ui->cbOutputType->currentIndex();
    // No type selected gives 0; COM, TCP and UDP give 1, 2 and 3.
    c.type = type < 0 ? 0 : type + 1;

    c.setPortName(comPortText());
    c.baudRate = ui->cbComBaudrate->currentText().toInt();
    c.parity = ui->cbComParity->currentData().toInt();
    c.dataBits = ui->cbComDataBits->currentData().toInt();
    c.stopBits = ui->cbComStopBits->currentData().toInt();

    const QString adapter = ui->cbIPInterface->currentData().toString();
    // An input's TCP remote address is the kept one; an input sends no remote port.
    c.setTcpRemoteAddress(inputRole ? keptDeviceAddress : ui->leIPAddress->text());
    c.tcpRemotePort = inputRole ? 0 : quint16(ui->sbIPPort->value());
    c.tcpLocalAddress = adapter;
    // An output's TCP local port is the kept one, since its form does not show it.
    c.tcpLocalPort = inputRole ? quint16(ui->sbIPLocalPort->value()) : keptTcpLocalPort;

    c.udpLocalAddress = adapter;
    c.udpLocalPort = inputRole ? quint16(ui->sbIPLocalPort->value()) : keptUdpLocalPort;
    c.udpRemoteAddress = inputRole ? QString() : ui->leIPAddress->text();
    // An input stores no UDP remote address or port.
    c.udpRemotePort = inputRole ? 0 : quint16(ui->sbIPPort->value());
    return c;
}

// No protocol selected gives type 0.
ProtocolSettings Widgets::protocolSettings() const
{
    ProtocolSettings p;
    p.type = ui->cbProtocol->currentIndex() + 1;
    // Only DC-09 encrypts: the page row and the file know no key for Surgard,
    // so the relayer must not be told otherwise.
    p.encryption = p.type == ProtocolType::Dc09 && ui->cbEncryptionKey->isChecked();
    if (p.encryption)
        p.key = ui->leEncryptionKey->text().toLatin1();
    // The timestamp is always off from this form.
    p.timestamp = false;
    p.accountDecToHex = ui->cbAccountDecToHexIn->isChecked();
    return p;
}

QString Widgets::description() const
{
    return ui->teDescription->toPlainText();
}

// Zero or below means off; anything else is clamped: 30 becomes the minimum and an overlarge value
// the maximum.
int Widgets::supervision() const
{
    const int seconds = ui->sbSupervisionIn->value();
    return seconds > 0
               ? qBound(int(AccountRegistry::minSupervision), seconds, int(AccountRegistry::maxSupervision))
               : 0;
}

void Widgets::setSupervision(int seconds)
{
    ui->sbSupervisionIn->setValue(seconds);
}

bool Widgets::confirmation() const
{
    // Inverse of the tick box, as set in setSettings.
    return !ui->cbConfirmOut->isChecked();
}

int Widgets::repeatLimit() const
{
    return ui->sbRepeatNumOut->value();
}

int Widgets::repeatTimeout() const
{
    return ui->sbRepeatTimeoutOut->value();
}

int Widgets::heartbeat() const
{
    return ui->sbHeartbeatOut->value();
}

bool Widgets::eventQualifiers() const
{
    // Index 1 means event qualifiers are on.
    return ui->cbEventQualifiersOut->currentIndex() == 1;
}

int Widgets::accountNumberLength() const
{
    // The length is read from the combo text.
    return ui->cbAccountNumberLengthOut->currentText().toInt();
}

int Widgets::objectNumberShift() const
{
    return ui->sbNumOfExtensionsOut->value();
}

QString Widgets::dictionary() const
{
    // Empty for "No replacement"; otherwise the table name.
    return ui->cbReplacingDictionaryOut->currentData().toString();
}
