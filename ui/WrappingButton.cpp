/*
 * A push button whose label wraps over several lines. heightForWidth tells layouts how tall the
 * wrapped label needs the button to be. paintEvent has the style draw only the bevel, then paints
 * the icon at the start of the content area and the wrapped text in the rest. Both use textArea,
 * iconAreaWidth and textFlags, so measuring and painting work on the same rectangle and flags.
 */
#include "ui/WrappingButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

WrappingButton::WrappingButton(QWidget *parent) : QPushButton(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this, layouts never ask heightForWidth, and a wrapped label is clipped.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect WrappingButton::textArea(const QStyleOptionButton &option) const
{
    // Insets the style's contents rectangle by 4 px on each side and 2 px at top and bottom.
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(4, 2, -4, -2);
}

int WrappingButton::iconAreaWidth() const
{
    // The icon's width plus a 4 px gap before the text.
    return icon().isNull() ? 0 : iconSize().width() + 4;
}

int WrappingButton::textFlags() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The '&' mnemonic is underlined only when the style underlines shortcuts; otherwise it is
    // hidden.
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this);
    return Qt::AlignCenter | Qt::TextWordWrap | (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
}

int WrappingButton::heightForWidth(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int ownHeight = QPushButton::sizeHint().height();
    option.rect = QRect(0, 0, width, ownHeight);
    const QRect contents = textArea(option);
    // The 10000 px height keeps the measurement from being clipped, and qMax keeps the width at 1
    // or more.
    const QRect bounds(0, 0, qMax(1, contents.width() - iconAreaWidth()), 10000);
    const int textHeight = fontMetrics().boundingRect(bounds, textFlags(), text()).height();
    const int iconHeight = icon().isNull() ? 0 : iconSize().height();
    // Frame height plus the taller of text and icon, never below the one-line height. For example,
    // ownHeight 30 with contents 20 gives a 10 px frame, and text 45 px tall gives 55.
    return qMax(ownHeight, option.rect.height() - contents.height() + qMax(textHeight, iconHeight));
}

QSize WrappingButton::minimumSizeHint() const
{
    QSize size = QPushButton::minimumSizeHint();
    // Lets the button shrink to 48 px of text beside the icon and wrap, instead of keeping its
    // one-line width.
    size.setWidth(iconAreaWidth() + 48);
    return size;
}

QSize WrappingButton::sizeHint() const
{
    return QPushButton::sizeHint() + QSize(8, 4);
}

void WrappingButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    const QIcon buttonIcon = option.icon;
    // Cleared so the style draws only the bevel; otherwise the label would also appear unwrapped.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);

    QRect contents = textArea(option);
    if (isDown() || isChecked())
        contents.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));

    if (!buttonIcon.isNull()) {
        const QRect iconRect =
            QStyle::visualRect(layoutDirection(), contents,
                               QRect(contents.left(), contents.top(), iconSize().width(), contents.height()));
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QIcon::State state = isChecked() ? QIcon::On : QIcon::Off;
        buttonIcon.paint(&painter, iconRect, Qt::AlignCenter, mode, state);
        // visualRect mirrors the rectangles for right-to-left layouts.
        contents =
            QStyle::visualRect(layoutDirection(), contents, contents.adjusted(iconAreaWidth(), 0, 0, 0));
    }
    style()->drawItemText(&painter, contents, textFlags(), palette(), isEnabled(), label,
                          QPalette::ButtonText);
}
