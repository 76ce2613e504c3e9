#pragma once

#include <QStackedLayout>

// A stacked layout that takes the size of its current page only, so a short
// page does not inherit the height of the tallest one.
class CurrentPageStackedLayout : public QStackedLayout
{
    Q_OBJECT
public:
    using QStackedLayout::QStackedLayout;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};
