/*
 * Builds the frameless, application-modal delete confirmation from the caller's question and
 * title. Delete, Return and Enter report `accepted` and close the box; Cancel and Escape only
 * close it, and closing deletes it.
 */
#include "ui/RemoveRelayer.h"

#include "ui_RemoveRelayer.h"

#include <QKeyEvent>

RemoveRelayer::RemoveRelayer(const QString &question, const QString &title, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen), ui(new Ui::RemoveRelayer)
{
    ui->setupUi(this);
    ui->lblAsk->setText(question);
    ui->lblTitle->setText(title);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->pbDelete, &QPushButton::clicked, this, &RemoveRelayer::accept);
    connect(ui->pbCancel, &QPushButton::clicked, this, &QWidget::close);
}

RemoveRelayer::~RemoveRelayer() = default;

void RemoveRelayer::accept()
{
    // The signal goes out before `close`, so receivers answer while the box still exists.
    emit accepted();
    close();
}

// Return and Enter count as Delete and Escape as Cancel; every other key goes to the default
// handling.
void RemoveRelayer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
