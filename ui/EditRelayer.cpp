/*
 * Builds the edit page from three pages held in the stacked layout of ui->stackedWidget: the
 * output form (Widgets), an EditInputs table and a plain-text description box. Three tab buttons
 * choose between them. load fills all three from one relayer and shows the output tab, and the
 * getters read the values back. cancelEdits has EditInputs write its snapshot back into the model.
 * setConflictSources hands the other relayers' inputs and outputs to both the form and the inputs
 * table.
 */
#include "ui/EditRelayer.h"

#include "ui/CurrentPageStackedLayout.h"
#include "ui/EditInputs.h"
#include "ui/Widgets.h"
#include "ui_EditRelayer.h"

#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>

EditRelayer::EditRelayer(QWidget *parent) : QWidget(parent), ui(new Ui::EditRelayer)
{
    ui->setupUi(this);
    // Created without a parent; adding them to the stacked layout below makes them children of the
    // stacked widget.
    output = new Widgets;
    output->setObjectName(QStringLiteral("pageOutput"));
    inputs = new EditInputs;
    inputs->setObjectName(QStringLiteral("pageInputs"));
    descriptionBox = new QTextEdit;
    descriptionBox->setObjectName(QStringLiteral("pageDescription"));
    // Pasted text is taken as plain text, matching the toPlainText read in description.
    descriptionBox->setAcceptRichText(false);
    CurrentPageStackedLayout *pages = ui->stackedWidget->stackedLayout();
    pages->addWidget(output);
    pages->addWidget(inputs);
    pages->addWidget(descriptionBox);

    connect(ui->pbOutput, &QPushButton::clicked, this, [this] { selectTab(ui->pbOutput); });
    connect(ui->pbDescription, &QPushButton::clicked, this, [this] { selectTab(ui->pbDescription); });
    connect(ui->pbInputs, &QPushButton::clicked, this, [this] { selectTab(ui->pbInputs); });
    connect(ui->pbCancel, &QPushButton::clicked, this, &EditRelayer::cancelClicked);
    // Save follows the form's verdict, as the wizard's Continue does, and the
    // form is asked once more on the click: a port may have gone meanwhile.
    connect(output, &Widgets::enableButton, ui->pbSave, &QPushButton::setEnabled);
    connect(ui->pbSave, &QPushButton::clicked, this, [this] {
        if (output->validate())
            emit saveClicked();
    });
}

EditRelayer::~EditRelayer() = default;

void EditRelayer::load(const OutputSettings &settings, QStandardItemModel *model, const QString &name,
                       const QString &description)
{
    relayerName = name;
    // setSettings starts from the form's defaults, so nothing of the relayer
    // edited before stays in the form.
    output->setSettings(settings);
    output->setConnectionName(name);
    // The form is shown in its output mode; it is the same Widgets class the input dialog uses.
    output->setInputView(false);
    inputs->setModel(model);
    descriptionBox->setPlainText(description);
    ui->stackedWidget->stackedLayout()->setCurrentWidget(output);
    // The click runs selectTab, which also restyles the tab buttons.
    ui->pbOutput->click();
    ui->scrollSettings->horizontalScrollBar()->setValue(0);
    ui->scrollSettings->verticalScrollBar()->setValue(0);
}

void EditRelayer::selectTab(QPushButton *tab)
{
    for (QPushButton *button : {ui->pbOutput, ui->pbInputs, ui->pbDescription}) {
        // The style sheet reads activeTab only when the button is polished again, hence the
        // unpolish and polish calls.
        button->setProperty("activeTab", button == tab);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    QWidget *page = output;
    if (tab == ui->pbInputs) {
        // New inputs are checked against the output as it is typed now.
        inputs->setOutputConnections(otherOutputs + QList<ConnectionSettings>{output->connectionSettings()});
        page = inputs;
    } else if (tab == ui->pbDescription) {
        page = descriptionBox;
    }
    ui->stackedWidget->stackedLayout()->setCurrentWidget(page);
}

OutputSettings EditRelayer::outputSettings() const
{
    OutputSettings settings;
    settings.name = output->connectionName();
    settings.protocol = output->protocolSettings();
    settings.connection = output->connectionSettings();
    settings.confirmation = output->confirmation();
    settings.repeatLimit = output->repeatLimit();
    settings.repeatTimeout = output->repeatTimeout();
    settings.eventQualifiers = output->eventQualifiers();
    settings.accountNumberLength = output->accountNumberLength();
    settings.objectNumberShift = output->objectNumberShift();
    settings.dictionary = output->dictionary();
    settings.heartbeat = output->heartbeat();
    return settings;
}

QString EditRelayer::name() const
{
    return output->connectionName();
}

QString EditRelayer::description() const
{
    return descriptionBox->toPlainText();
}

QStandardItemModel *EditRelayer::inputModel() const
{
    return inputs->model();
}

void EditRelayer::cancelEdits()
{
    // The output form and description keep their edits; only the input rows are put back.
    inputs->restoreModel();
}

void EditRelayer::setConflictSources(const QMap<int, QStandardItemModel *> &inputModels,
                                     const QList<ConnectionSettings> &outputs)
{
    // Kept so selectTab can add the form's own connection to these outputs.
    otherOutputs = outputs;
    output->setInputModels(inputModels);
    output->setOutputs(outputs);
    inputs->setOtherInputModels(inputModels);
    inputs->setOutputConnections(outputs);
}
