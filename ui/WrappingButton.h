#pragma once

#include <QPushButton>

// A push button whose text wraps onto more lines when the button is narrow:
// it grows in height for its width instead of eliding the text.
class WrappingButton : public QPushButton
{
    Q_OBJECT
public:
    explicit WrappingButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textArea(const QStyleOptionButton &option) const;
    int iconAreaWidth() const;
    int textFlags() const;
};
