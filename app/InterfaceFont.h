#pragma once

#include <QObject>

class QApplication;
class QWidget;

// The interface font size of the whole program: the application font's point
// size, every widget's font, and the px/pt font sizes of style sheets scaled
// to it (a sheet written for 12 points). Watches the application for widgets
// being polished or restyled and applies the size to them.
class InterfaceFont : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *originalStyleProperty = "interfaceFontOriginalStyle";
    static constexpr const char *appliedStyleProperty = "interfaceFontAppliedStyle";
    static constexpr const char *connectionDetailsProperty = "connectionDetails";

    // Takes the size from the settings and starts watching `application`.
    explicit InterfaceFont(QApplication *application);

    int fontPointSize() const { return pointSize; }
    // Every px or pt size in a font or font-size declaration of `sheet`,
    // scaled by pointSize / 12 and written with two decimals.
    static QString scaledStyleSheet(const QString &sheet, int pointSize);

public slots:
    void applyToAll();
    // Clamps to 8-20, stores the size and applies it everywhere.
    void setFontPointSize(int size);
    void applyToWidget(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setApplicationFont();

    int pointSize;
    // Set while a widget is being changed: its own change events must not
    // start the work again.
    bool busy = false;
};
