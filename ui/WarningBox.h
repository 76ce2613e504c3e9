#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class WarningBox;
}

// A warning with one "Ok" button. Application modal without an event loop of
// its own; the owner reacts to okPressed (the main window hides the box).
class WarningBox : public QWidget
{
    Q_OBJECT
public:
    explicit WarningBox(QWidget *parent = nullptr);
    ~WarningBox() override;

    QString text() const;
    // Sets the message and fits the box to it.
    void setText(const QString &text);

signals:
    void okPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::WarningBox> ui;
};
