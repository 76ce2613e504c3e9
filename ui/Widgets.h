#pragma once

#include "core/OutputSettings.h"
#include "protocol/ProtocolSettings.h"
#include "storage/DefaultConnectionName.h"
#include "transport/ConnectionSettings.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QStandardItemModel;
namespace Ui {
class Widgets;
}

// The form for the transport and protocol settings of one connection, an
// input's or a relayer's output. It stores nothing: it validates on every
// change, says through enableButton whether its host may confirm, and the
// host reads the getters when the operator confirms.
class Widgets : public QWidget
{
    Q_OBJECT
public:
    explicit Widgets(QWidget *parent = nullptr);
    ~Widgets() override;

    // Switches to the input role for good (a form starts as an output's).
    void setInputRole();
    bool isInputRole() const { return inputRole; }
    void setInputView(bool input);

    // What the current settings must not clash with. Inputs tables hold an
    // input's Connection::ConnectionSettings in column 0 under Qt::UserRole + 1;
    // they are watched, so a changed row re-validates.
    void setInputModels(const QMap<int, QStandardItemModel *> &models);
    void setOtherInputs(const QList<ConnectionSettings> &inputs);
    void setOutputs(const QList<ConnectionSettings> &outputs);

    void resetToDefaults();
    // Input settings come as an OutputSettings with name, connection and
    // protocol filled; the output-only fields are ignored in the input role.
    void setSettings(const OutputSettings &settings);
    void setConnectionName(const QString &name);
    void setDescription(const QString &text);

    QString connectionName() const;
    ConnectionSettings connectionSettings() const;
    ProtocolSettings protocolSettings() const;
    QString description() const;
    // An input's supervision time in seconds, 0 for off; a value the form
    // holds that is no supervision time (1 to 59) reads as 60.
    int supervision() const;
    void setSupervision(int seconds);
    bool confirmation() const;
    int repeatLimit() const;
    int repeatTimeout() const;
    // Seconds of the output's station link check; 0 is off.
    int heartbeat() const;
    bool eventQualifiers() const;
    int accountNumberLength() const;
    int objectNumberShift() const;
    QString dictionary() const;

    // Key lengths of AES-128, AES-192 and AES-256 in hexadecimal digits.
    static bool isKeyLength(int digits);

signals:
    void enableButton(bool state);
    void updateTitleLbl(QString text);

public slots:
    // Checks everything again (also what changed outside the form, such as a
    // COM port that was unplugged) and emits enableButton with the result.
    bool validate();

private slots:
    void typeChanged(int index);
    void protocolChanged(int index);
    void updateRequiredLabels();

private:
    ConnectionRole role() const { return inputRole ? ConnectionRole::Input : ConnectionRole::Output; }
    void setVisibleByName(const std::function<bool(const QString &)> &match, bool visible);
    void updateNetworkWidgets();
    void arrangeOutputSections();
    void refreshAdapters(const QString &selected);
    void refreshReplacementTables(const QString &selected);
    void fillComPorts();
    bool isNetwork() const;
    bool adapterAvailable() const;
    // The port name shown (chosen from the list or typed), trimmed.
    QString comPortText() const;
    enum class PortState
    {
        None,       // nothing chosen or typed
        Usable,     // listed now, or a device file at that path
        Gone,       // chosen from the list, no longer on the system
        KeptAbsent, // the stored port, kept as loaded, not on the system now
        Absent,     // typed, and no such port
    };
    PortState comPortState() const;
    bool remoteAddressValid() const;
    // Why the encryption key keeps the host's button disabled, or empty.
    QString keyProblem() const;
    // The first clash with another connection, said so that the operator
    // finds it; empty when there is none.
    QString clash() const;
    QString inputTitle() const;
    void selectByText(QComboBox *box, const QString &text);
    void selectByData(QComboBox *box, const QVariant &data);

    std::unique_ptr<Ui::Widgets> ui;
    QMap<int, QPointer<QStandardItemModel>> inputModels;
    QList<ConnectionSettings> otherInputs;
    QList<ConnectionSettings> outputs;
    bool inputRole = false;
    bool inputView = false;
    bool sectionsBuilt = false;
    // Written back unchanged: the output's local UDP and TCP ports and a TCP
    // input's allowed device address, which the form has no fields for.
    quint16 keptUdpLocalPort = 0;
    quint16 keptTcpLocalPort = 0;
    QString keptDeviceAddress = QStringLiteral("0.0.0.0");
    // Set by validate(): what the COM port field holds.
    PortState portState = PortState::None;
};
