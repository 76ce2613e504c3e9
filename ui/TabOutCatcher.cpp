/*
 * An event filter that turns a Tab key press on the watched object into `catchedKeyTab` and
 * consumes it.
 */
#include "ui/TabOutCatcher.h"

#include <QKeyEvent>

TabOutCatcher::TabOutCatcher(QObject *parent) : QObject(parent)
{
}

bool TabOutCatcher::eventFilter(QObject *watched, QEvent *event)
{
    // Only Key_Tab is caught; Shift+Tab arrives as Key_Backtab and passes through like every other
    // event.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
        emit catchedKeyTab();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
