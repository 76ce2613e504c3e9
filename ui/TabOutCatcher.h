#pragma once

#include <QObject>

// Reports the Tab key on the widget it watches (installed as its event
// filter) and swallows it, so the form decides where focus goes next.
class TabOutCatcher : public QObject
{
    Q_OBJECT
public:
    explicit TabOutCatcher(QObject *parent = nullptr);

signals:
    void catchedKeyTab();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
