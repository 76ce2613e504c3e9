#include "ui/IpV4Edit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {
const QString emptyAddress = QStringLiteral("0.0.0.0");

bool isDigitKey(const QKeyEvent *event)
{
    const QString text = event->text();
    return text.size() == 1 && text.at(0).isDigit();
}

bool isControl(const QKeyEvent *event)
{
    return event->modifiers() & Qt::ControlModifier;
}
} // namespace

IpV4Edit::IpV4Edit(QWidget *parent) : QLineEdit(parent)
{
    // Every number may be empty while typing; a whole one is 0-255.
    const QString octet = QStringLiteral("|(\\d{1,2})|(1\\d{2})|(2[0-4]\\d)|(25[0-5])");
    const QRegularExpression pattern(QStringLiteral("^((") + octet + QStringLiteral(")\\.){3}(") + octet +
                                     QStringLiteral(")$"));
    setValidator(new QRegularExpressionValidator(pattern, this));
}

void IpV4Edit::setAddress(const QString &text)
{
    setText(text.isEmpty() ? emptyAddress : text);
}

void IpV4Edit::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    const bool erase = key == Qt::Key_Backspace || key == Qt::Key_Delete;

    if (selectedText().size() == text().size()) {
        if (erase) {
            setText(emptyAddress);
            setCursorPosition(0);
        } else if (isControl(event)) {
            QLineEdit::keyPressEvent(event);
        } else if (!isDigitKey(event)) {
            event->ignore();
        } else {
            // The digit becomes the first number; the other three stay 0.
            setText(QStringLiteral(".0.0.0"));
            setCursorPosition(0);
            QLineEdit::keyPressEvent(event);
        }
        return;
    }

    if (selectedText().contains(QLatin1Char('.'))) {
        if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left || key == Qt::Key_Right ||
            isControl(event)) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        const int start = selectionStart();
        const int oldCursor = cursorPosition();
        QLineEdit::keyPressEvent(event);
        // Put back the dots the replaced selection took with it.
        QString value = text();
        const int missing = 3 - value.count(QLatin1Char('.'));
        if (missing > 0)
            value.insert(cursorPosition(), QString(missing, QLatin1Char('.')));
        setText(value);
        setCursorPosition(qMin(start, oldCursor) + 1);
        return;
    }

    if (isDigitKey(event) && !hasSelectedText()) {
        typeDigit(event);
        return;
    }

    if (key == Qt::Key_Backspace && !hasSelectedText()) {
        int position = cursorPosition();
        while (position > 0 && text().at(position - 1) == QLatin1Char('.'))
            --position;
        setCursorPosition(position);
    } else if (key == Qt::Key_Delete && !hasSelectedText() && cursorPosition() < text().size()) {
        int position = cursorPosition();
        while (position < text().size() && text().at(position) == QLatin1Char('.'))
            ++position;
        setCursorPosition(position);
    }
    QLineEdit::keyPressEvent(event);
}

void IpV4Edit::typeDigit(QKeyEvent *event)
{
    const int position = cursorPosition();
    QString value = text();

    // A 0 at the cursor is a placeholder: the digit takes its place.
    if (position < value.size() && value.at(position) == QLatin1Char('0')) {
        value.remove(position, 1);
        setText(value.isEmpty() ? emptyAddress : value);
        setCursorPosition(position);
        value = text();
    }

    if (position < value.size() && value.at(position) == QLatin1Char('.')) {
        const int start = value.lastIndexOf(QLatin1Char('.'), position - 1) + 1;
        const QString number = value.mid(start, position - start);
        // A number that cannot take another digit passes the digit on to the next one.
        const bool complete = number.toInt() > 25 || (number.size() == 2 && number.at(0) == QLatin1Char('0'));
        if (complete) {
            setCursorPosition(position + 1);
            typeDigit(event);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void IpV4Edit::mousePressEvent(QMouseEvent *event)
{
    // On the empty address a click starts typing at the front.
    if (text() == emptyAddress) {
        if (!hasSelectedText())
            setCursorPosition(0);
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}
