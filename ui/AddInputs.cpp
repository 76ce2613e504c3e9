/*
 * Passes the inputs page's work to its embedded EditInputs editor. The model, the other relayers'
 * inputs, the outputs and the dialog position go straight through, and the buttons and the
 * editor's window-enabling requests come back as this page's signals.
 */
#include "ui/AddInputs.h"

#include "ui/EditInputs.h"
#include "ui/InputTableModel.h"
#include "ui_AddInputs.h"

AddInputs::AddInputs(QWidget *parent) : QWidget(parent), ui(new Ui::AddInputs)
{
    ui->setupUi(this);
    connect(ui->pbContinue, &QPushButton::clicked, this, &AddInputs::continueClicked);
    connect(ui->pbBack, &QPushButton::clicked, this, &AddInputs::backClicked);
    connect(ui->pbClose, &QPushButton::clicked, this, &AddInputs::closeClicked);
    connect(ui->editInputs, &EditInputs::setWindowEnabled, this, &AddInputs::setWindowEnabled);
}

AddInputs::~AddInputs() = default;

void AddInputs::startNew()
{
    // The model is parented to this page, so an unfinished relayer's inputs go with the page; each
    // call sets a fresh, empty model.
    ui->editInputs->setModel(new InputTableModel(this));
}

QStandardItemModel *AddInputs::model() const
{
    return ui->editInputs->model();
}

void AddInputs::setOtherInputModels(const QMap<int, QStandardItemModel *> &models)
{
    ui->editInputs->setOtherInputModels(models);
}

void AddInputs::setOutputConnections(const QList<ConnectionSettings> &outputs)
{
    ui->editInputs->setOutputConnections(outputs);
}

void AddInputs::setDialogAnchor(int x, int y, int width)
{
    ui->editInputs->setDialogAnchor(x, y, width);
}

EditInputs *AddInputs::editInputs() const
{
    return ui->editInputs;
}
