#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class InfoBox;
}

// A question with two answers, "In background" and "Close". Application
// modal without an event loop of its own: the caller connects the signals,
// shows the box and closes it (it deletes itself when closed).
class InfoBox : public QWidget
{
    Q_OBJECT
public:
    explicit InfoBox(const QString &text, QWidget *parent = nullptr);
    ~InfoBox() override;

signals:
    void backgroundPressed();
    void closePresssed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::InfoBox> ui;
};
