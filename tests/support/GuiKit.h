#pragma once

// What desktop tests do with the program's windows: find widgets by object
// name, click and type like an operator, wait for the custom boxes and answer
// them, all inside a private settings file, data directory and autostart
// folder. Header only: the support library itself links no widgets.

#include "storage/platform/LaunchAtLogin.h"
#include "storage/platform/XdgLaunchAtLogin.h"
#include "support/StorageSandbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

namespace GuiKit {

// The child of `root` with that object name and type, or null.
template <class T = QWidget> T *find(const QObject *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// Visible top-level widgets of type T (the custom boxes are top-level
// windows shown without an event loop of their own).
template <class T> QList<T *> visibleTopLevels()
{
    QList<T *> found;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (auto *typed = qobject_cast<T *>(window); typed && window->isVisible())
            found.append(typed);
    return found;
}

// Waits until exactly one visible top-level T exists and returns it; null
// when none (or more than one) appeared in time.
template <class T> T *waitForTopLevel(int timeoutMs = 5000)
{
    T *result = nullptr;
    const bool appeared = QTest::qWaitFor(
        [&] {
            const QList<T *> found = visibleTopLevels<T>();
            result = found.size() == 1 ? found.first() : nullptr;
            return result != nullptr;
        },
        timeoutMs);
    return appeared ? result : nullptr;
}

// True once no visible top-level T is left.
template <class T> bool waitUntilNoTopLevel(int timeoutMs = 5000)
{
    return QTest::qWaitFor([] { return visibleTopLevels<T>().isEmpty(); }, timeoutMs);
}

// Clicks the button in its middle, as the operator does; false when there
// is no such button or it cannot be clicked (hidden or disabled).
inline bool click(QAbstractButton *button)
{
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    // A check box takes clicks on its box and label only, not on the rest of
    // a wide layout cell.
    QPoint point = button->rect().center();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    if (qobject_cast<QCheckBox *>(button))
        point = button->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, button).center();
    else if (qobject_cast<QRadioButton *>(button))
        point = button->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button).center();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

inline bool click(const QObject *root, const QString &buttonName)
{
    return click(find<QAbstractButton>(root, buttonName));
}

// Replaces the text of a line edit by typing: select all, then type.
inline bool type(QLineEdit *edit, const QString &text)
{
    if (!edit || !edit->isEnabled())
        return false;
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
    return true;
}

inline bool type(const QObject *root, const QString &editName, const QString &text)
{
    return type(find<QLineEdit>(root, editName), text);
}

// Replaces the text of a line edit as an operator pastes it: control
// characters and long texts reach a line edit this way, never by typing.
// False when the edit is missing or did not take the text as it stands.
inline bool paste(const QObject *root, const QString &editName, const QString &text)
{
    auto *edit = find<QLineEdit>(root, editName);
    if (!edit || !edit->isEnabled())
        return false;
    QGuiApplication::clipboard()->setText(text);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    return edit->text() == text;
}

// Waits for the one visible box of type Box and clicks its button
// `buttonName` (pbDelete, pbCancel, pbOk, pbClose, pbBackground).
template <class Box> bool answer(const QString &buttonName, int timeoutMs = 5000)
{
    Box *box = waitForTopLevel<Box>(timeoutMs);
    return box && click(box, buttonName);
}

// Closes every top-level window a test left open, so the next test starts
// from an empty screen.
inline void closeAllWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible())
            window->close();
    QApplication::processEvents();
}

// A storage sandbox plus a private XDG autostart folder: settings, data
// directory, file-store messages and launch-at-login entries all stay in one
// temporary folder for the life of the object.
class Sandbox : public StorageSandbox
{
public:
    Sandbox() : autostart(path() + QLatin1String("/autostart")) { LaunchAtLogin::install(&autostart); }
    ~Sandbox() { LaunchAtLogin::install(nullptr); }

    QString autostartFolder() const { return path() + QLatin1String("/autostart"); }

    XdgLaunchAtLogin autostart;
};

} // namespace GuiKit
