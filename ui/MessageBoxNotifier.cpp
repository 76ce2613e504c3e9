#include "ui/MessageBoxNotifier.h"

#include <QMessageBox>
#include <QWidget>

void MessageBoxNotifier::critical(QObject *parent, const QString &title, const QString &text)
{
    // The caller waits for the answer before it reports failure. On the heap
    // and deleted on close: the parent may be destroyed while the box is open.
    auto *box =
        new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, qobject_cast<QWidget *>(parent));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
}
