#pragma once

#include <QLineEdit>

// A line edit for an IPv4 address that keeps its three dots while the user
// types: a placeholder 0 is typed over, typing flows into the next number once
// a number is complete, and Backspace and Delete step over the dots.
class IpV4Edit : public QLineEdit
{
    Q_OBJECT
public:
    explicit IpV4Edit(QWidget *parent = nullptr);

    // Sets the text, or "0.0.0.0" when `text` is empty.
    void setAddress(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void typeDigit(QKeyEvent *event);
};
