#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class RemoveRelayer;
}

// The confirmation before something is deleted (a relayer, an input, a
// user). Frameless and application modal without an event loop of its own;
// "Delete" (or Return) emits accepted, both answers close and delete the box.
class RemoveRelayer : public QWidget
{
    Q_OBJECT
public:
    RemoveRelayer(const QString &question, const QString &title, QWidget *parent = nullptr);
    ~RemoveRelayer() override;

signals:
    void accepted();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void accept();

private:
    std::unique_ptr<Ui::RemoveRelayer> ui;
};
