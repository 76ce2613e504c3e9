#pragma once

#include "core/InputSettings.h"

#include <QWidget>
#include <memory>

class Widgets;
namespace Ui {
class AddInputDialog;
}

// One input added or changed: the connection settings form in the input
// role, with Cancel and Add (or Save). Application modal, deleted when closed.
class AddInputDialog : public QWidget
{
    Q_OBJECT
public:
    explicit AddInputDialog(QWidget *parent = nullptr);
    ~AddInputDialog() override;

    void startAdding();
    void startEditing(const InputSettings &input, const QString &description);
    Widgets *form() const;

signals:
    void addInput();

private:
    std::unique_ptr<Ui::AddInputDialog> ui;
    bool editing = false;
};
