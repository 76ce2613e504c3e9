#include "ui/IpV4Edit.h"

#include "storage/RelayerChecks.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QValidator>

namespace {
const QString emptyAddress = QStringLiteral("0.0.0.0");
const char acceptableProperty[] = "acceptable";

// Lets through digits and dots in any arrangement, so a mistyped number or a
// fifth number stays visible instead of being refused key by key and leaving
// another address behind; only a whole address is Acceptable. White space
// that comes with a pasted address is dropped.
class IpV4Validator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &position) const override
    {
        for (int i = input.size() - 1; i >= 0; --i) {
            if (input.at(i).isSpace()) {
                input.remove(i, 1);
                if (i < position)
                    --position;
            }
        }
        for (const QChar c : qAsConst(input))
            if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
                return Invalid;
        return IpV4Edit::isAddress(input) ? Acceptable : Intermediate;
    }
};

bool isDotKey(const QKeyEvent *event)
{
    // The keypad's separator gives "," in some layouts.
    return event->text() == QLatin1String(".") || event->text() == QLatin1String(",");
}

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
    setValidator(new IpV4Validator(this));
    setStyleSheet(QStringLiteral("IpV4Edit[acceptable=\"false\"] { color: #FB2C36; }"));
    connect(this, &QLineEdit::textChanged, this, &IpV4Edit::markAcceptable);
    markAcceptable();
}

void IpV4Edit::setAddress(const QString &text)
{
    setText(text.isEmpty() ? emptyAddress : text);
}

bool IpV4Edit::isAddress(const QString &text)
{
    return RelayerChecks::isIpV4Address(text);
}

void IpV4Edit::markAcceptable()
{
    const bool acceptable = hasAcceptableInput();
    if (property(acceptableProperty).isValid() && property(acceptableProperty).toBool() == acceptable)
        return;
    setProperty(acceptableProperty, acceptable);
    style()->unpolish(this);
    style()->polish(this);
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

    if (isDotKey(event) && !isControl(event)) {
        moveToNextNumber(event);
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
    }

    // No digit ever flows on into the next number: only "." moves there, so
    // a mistyped number shows as typed instead of becoming another address.
    QLineEdit::keyPressEvent(event);
}

void IpV4Edit::moveToNextNumber(QKeyEvent *event)
{
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    const int dot = text().indexOf(QLatin1Char('.'), from);
    if (dot < 0) {
        // The last number has no next one: the dot is shown, so the field
        // tells that the text is not an address.
        QLineEdit::keyPressEvent(event);
        return;
    }
    setCursorPosition(dot + 1);
    event->accept();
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
