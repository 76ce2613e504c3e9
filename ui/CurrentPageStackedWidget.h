#pragma once

#include <QPointer>
#include <QWidget>

class CurrentPageStackedLayout;

// A stack of pages sized after the page on top, which follows that page's
// own size changes (new content, font, style).
class CurrentPageStackedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CurrentPageStackedWidget(QWidget *parent = nullptr);

    // Pages are added to and selected through this layout.
    CurrentPageStackedLayout *stackedLayout() const { return pages; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void currentPageChanged(int index);

private:
    CurrentPageStackedLayout *pages;
    QPointer<QWidget> watchedPage;
};
