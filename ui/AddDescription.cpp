/*
 * Wraps the description page's generated form, relaying its three buttons as signals and letting
 * the owner read or clear the text.
 */
#include "ui/AddDescription.h"

#include "ui_AddDescription.h"

AddDescription::AddDescription(QWidget *parent) : QWidget(parent), ui(new Ui::AddDescription)
{
    ui->setupUi(this);
    connect(ui->pbAdd, &QPushButton::clicked, this, &AddDescription::addClicked);
    connect(ui->pbClose, &QPushButton::clicked, this, &AddDescription::closeClicked);
    connect(ui->pbBack, &QPushButton::clicked, this, &AddDescription::backClicked);
}

AddDescription::~AddDescription() = default;

void AddDescription::clear()
{
    ui->teDescription->clear();
}

QString AddDescription::text() const
{
    // Plain text only; any formatting in the editor is dropped.
    return ui->teDescription->toPlainText();
}
