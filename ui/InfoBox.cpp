/*
 * Builds the two-answer box: application modal, deleted when closed, with a title bar. Both
 * buttons only emit signals, so the receiver decides when to close it.
 */
#include "ui/InfoBox.h"

#include "ui_InfoBox.h"

#include <QKeyEvent>

InfoBox::InfoBox(const QString &text, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui(new Ui::InfoBox)
{
    ui->setupUi(this);
    if (!text.isEmpty())
        ui->lblInfo->setText(text);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->pbClose, &QPushButton::clicked, this, &InfoBox::closePresssed);
    connect(ui->pbBackground, &QPushButton::clicked, this, &InfoBox::backgroundPressed);
}

InfoBox::~InfoBox() = default;

void InfoBox::keyPressEvent(QKeyEvent *event)
{
    // Return and keypad Enter both answer "In background"; every other key gets the default
    // handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit backgroundPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}
