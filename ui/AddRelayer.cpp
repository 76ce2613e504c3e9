/*
 * First page of adding a relayer: the shared settings form without its description, an error label
 * for conflicts, and Continue and Close buttons. Continue follows the form's completeness. A
 * conflict shown by the owner disables Continue until the form reports complete again, which also
 * hides the error. The getters read the form field by field, and outputSettings gathers them into
 * one record.
 */
#include "ui/AddRelayer.h"

#include "ui/Widgets.h"
#include "ui_AddRelayer.h"

AddRelayer::AddRelayer(QWidget *parent) : QWidget(parent), ui(new Ui::AddRelayer)
{
    ui->setupUi(this);
    // The description is asked for once, in step 3, where it is stored.
    ui->widgets->setInputView(false);
    ui->lblError->hide();
    connect(ui->pbContinue, &QPushButton::clicked, this, &AddRelayer::continueClicked);
    connect(ui->pbClose, &QPushButton::clicked, this, &AddRelayer::closeClicked);
    // A form turning complete hides any conflict error, and the owner may show it again through
    // showConflict.
    connect(ui->widgets, &Widgets::enableButton, this, [this](bool state) {
        ui->pbContinue->setEnabled(state);
        if (state)
            ui->lblError->hide();
    });
}

AddRelayer::~AddRelayer() = default;

// Back to the form's defaults, with Continue disabled until the form reports complete.
void AddRelayer::reset()
{
    ui->widgets->resetToDefaults();
    ui->lblError->hide();
    ui->pbContinue->setEnabled(false);
}

// Hands the form the existing inputs and outputs that this page treats as conflict sources.
void AddRelayer::setConflictSources(const QMap<int, QStandardItemModel *> &inputModels,
                                    const QList<ConnectionSettings> &outputs)
{
    ui->widgets->setInputModels(inputModels);
    ui->widgets->setOutputs(outputs);
}

void AddRelayer::showConflict(bool shown)
{
    // Showing a conflict always disables Continue, but hiding it does not enable Continue again;
    // that waits for the form.
    ui->lblError->setVisible(shown);
    if (shown)
        ui->pbContinue->setEnabled(false);
}

// Heartbeat has no getter of its own here and is read from the form directly.
OutputSettings AddRelayer::outputSettings() const
{
    OutputSettings settings;
    settings.protocol = protocolSettings();
    settings.connection = connectionSettings();
    settings.confirmation = confirmation();
    settings.repeatLimit = repeatLimit();
    settings.repeatTimeout = repeatTimeout();
    settings.eventQualifiers = eventQualifiers();
    settings.accountNumberLength = accountNumberLength();
    settings.objectNumberShift = objectNumberShift();
    settings.dictionary = dictionary();
    settings.heartbeat = ui->widgets->heartbeat();
    return settings;
}

QString AddRelayer::connectionName() const
{
    return ui->widgets->connectionName();
}
bool AddRelayer::confirmation() const
{
    return ui->widgets->confirmation();
}
int AddRelayer::repeatLimit() const
{
    return ui->widgets->repeatLimit();
}
int AddRelayer::repeatTimeout() const
{
    return ui->widgets->repeatTimeout();
}
bool AddRelayer::eventQualifiers() const
{
    return ui->widgets->eventQualifiers();
}
int AddRelayer::accountNumberLength() const
{
    return ui->widgets->accountNumberLength();
}
int AddRelayer::objectNumberShift() const
{
    return ui->widgets->objectNumberShift();
}
QString AddRelayer::dictionary() const
{
    return ui->widgets->dictionary();
}
ProtocolSettings AddRelayer::protocolSettings() const
{
    return ui->widgets->protocolSettings();
}
ConnectionSettings AddRelayer::connectionSettings() const
{
    return ui->widgets->connectionSettings();
}
Widgets *AddRelayer::form() const
{
    return ui->widgets;
}
