#include "app/InterfaceFont.h"

#include "storage/AppSettings.h"
#include "ui/ConnectionDetails.h"

#include <QApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace {
// Style sheets of the program are written for this size.
constexpr double designPointSize = 12.0;
} // namespace

InterfaceFont::InterfaceFont(QApplication *application)
    : QObject(application), pointSize(AppSettings::fontPointSize())
{
    setApplicationFont();
    application->installEventFilter(this);
}

void InterfaceFont::setApplicationFont()
{
    QFont font = QApplication::font();
    font.setPointSize(pointSize);
    QApplication::setFont(font);
}

QString InterfaceFont::scaledStyleSheet(const QString &sheet, int size)
{
    static const QRegularExpression fontSize(
        QStringLiteral("(\\bfont(?:-size)?\\s*:[^;{}]*?)(\\d+(?:\\.\\d+)?)(px|pt)\\b"));
    QString result;
    int last = 0;
    QRegularExpressionMatchIterator matches = fontSize.globalMatch(sheet);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const double scaled = match.captured(2).toDouble() * size / designPointSize;
        result += sheet.midRef(last, match.capturedStart() - last);
        result += match.captured(1) + QString::number(scaled, 'f', 2) + match.captured(3);
        last = match.capturedEnd();
    }
    result += sheet.midRef(last);
    return result;
}

void InterfaceFont::applyToAll()
{
    setApplicationFont();
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets)
        applyToWidget(widget);
}

void InterfaceFont::setFontPointSize(int size)
{
    pointSize = AppSettings::clampFontPointSize(size);
    AppSettings::setFontPointSize(pointSize);
    applyToAll();
}

void InterfaceFont::applyToWidget(QWidget *widget)
{
    if (!widget)
        return;
    const bool wasBusy = busy;
    busy = true;

    // A widget that already shows the size, most often by inheriting it from
    // the application font, is left alone: setting it anyway makes it and
    // every child resolve fonts and style sheets again, for each of the
    // thousands of cell widgets of the pages.
    QFont font = widget->font();
    if (font.pointSize() != pointSize) {
        font.setPointSize(pointSize);
        widget->setFont(font);
    }

    // The sheet we did not write ourselves is the base to scale from.
    const QString current = widget->styleSheet();
    const QVariant original = widget->property(originalStyleProperty);
    if (!original.isValid() || widget->property(appliedStyleProperty).toString() != current)
        widget->setProperty(originalStyleProperty, current);
    const QString applied = scaledStyleSheet(widget->property(originalStyleProperty).toString(), pointSize);
    widget->setProperty(appliedStyleProperty, applied);
    if (applied != current)
        widget->setStyleSheet(applied);

    if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
        if (edit->property(connectionDetailsProperty).toBool())
            applyDetailsFont(edit, edit->font());
        else
            edit->document()->setDefaultFont(edit->font());
    }
    widget->updateGeometry();
    busy = wasBusy;
}

bool InterfaceFont::eventFilter(QObject *watched, QEvent *event)
{
    if (!busy && watched->isWidgetType() &&
        (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange))
        applyToWidget(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}
