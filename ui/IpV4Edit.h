#pragma once

#include <QLineEdit>

// A line edit for an IPv4 address that keeps its three dots while the user
// types: a placeholder 0 is typed over, "." moves on to the next number, and
// Backspace and Delete step over the dots. What is typed or pasted is shown as
// it is: a number above 255 or with a leading zero is never turned into
// another address; the field then holds no acceptable input and draws its
// text red until it is corrected.
class IpV4Edit : public QLineEdit
{
    Q_OBJECT
public:
    explicit IpV4Edit(QWidget *parent = nullptr);

    // Sets the text, or "0.0.0.0" when `text` is empty.
    void setAddress(const QString &text);

    // Four numbers 0-255 joined by dots, each written without a leading zero
    // (the rule of RelayerChecks, which the file's checks apply too).
    static bool isAddress(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void typeDigit(QKeyEvent *event);
    void moveToNextNumber(QKeyEvent *event);
    void markAcceptable();
};
