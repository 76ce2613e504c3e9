/*
 * A warning window with a title bar and one Ok button, application modal and deleted when closed.
 * Ok and Return both emit `okPressed` and leave closing to the owner.
 */
#include "ui/WarningBox.h"

#include "ui_WarningBox.h"

#include <QKeyEvent>

WarningBox::WarningBox(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui(new Ui::WarningBox)
{
    ui->setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->pbOk, &QPushButton::clicked, this, &WarningBox::okPressed);
}

WarningBox::~WarningBox() = default;

QString WarningBox::text() const
{
    return ui->lblInfo->text();
}

void WarningBox::setText(const QString &text)
{
    ui->lblInfo->setText(text);
    adjustSize();
}

void WarningBox::keyPressEvent(QKeyEvent *event)
{
    // Enter only emits `okPressed`; it neither closes the box nor passes the key on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit okPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}
