/*
 * Wraps the shared settings form in a modal window that adds or edits one input. The owner calls
 * startAdding or startEditing after construction, then reads the values through form() when
 * addInput is emitted. The Add button follows the form's enableButton signal. The form's title
 * updates are shown only while adding.
 */
#include "ui/AddInputDialog.h"

#include "ui/Widgets.h"
#include "ui_AddInputDialog.h"

AddInputDialog::AddInputDialog(QWidget *parent) : QWidget(parent), ui(new Ui::AddInputDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->widgets->setInputRole();
    connect(ui->pbCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->pbAdd, &QPushButton::clicked, this, [this] {
        emit addInput();
        // addInput is emitted before close, so a directly connected receiver reads the form before
        // the window closes and is deleted.
        close();
    });
    connect(ui->widgets, &Widgets::enableButton, ui->pbAdd, &QPushButton::setEnabled);
    connect(ui->widgets, &Widgets::updateTitleLbl, this, [this](const QString &text) {
        if (!editing)
            ui->lblTitle->setText(text);
    });
}

AddInputDialog::~AddInputDialog() = default;

Widgets *AddInputDialog::form() const
{
    return ui->widgets;
}

void AddInputDialog::startAdding()
{
    editing = false;
    ui->lblTitle->setText(tr("Adding an input COM port"));
    ui->widgets->setInputView(true);
    ui->widgets->resetToDefaults();
    ui->pbAdd->setEnabled(false);
}

void AddInputDialog::startEditing(const InputSettings &input, const QString &description)
{
    editing = true;
    ui->lblTitle->setText(tr("Editing an input"));
    setWindowTitle(tr("Editing an input"));
    ui->pbAdd->setText(tr("Save"));
    ui->widgets->setInputView(true);
    // The form takes output settings, so the input's name, connection and protocol are copied into
    // one, and its other fields keep their defaults.
    OutputSettings settings;
    settings.name = input.name;
    settings.connection = input.connection;
    settings.protocol = input.protocol;
    ui->widgets->setSettings(settings);
    ui->widgets->setDescription(description);
    ui->widgets->setSupervision(input.supervision);
    ui->widgets->setConnectionName(input.name);
    // Enabled again only when the form finds the changed settings complete.
    ui->pbAdd->setEnabled(false);
}
