#pragma once

#include "transport/ConnectionSettings.h"

#include <QList>
#include <QMap>
#include <QWidget>
#include <memory>

class EditInputs;
class QStandardItemModel;
namespace Ui {
class AddInputs;
}

// Step 2 of adding a relayer: its inputs, none required.
class AddInputs : public QWidget
{
    Q_OBJECT
public:
    explicit AddInputs(QWidget *parent = nullptr);
    ~AddInputs() override;

    // A new empty input model, owned by this page until the relayer is added.
    void startNew();
    QStandardItemModel *model() const;
    void setOtherInputModels(const QMap<int, QStandardItemModel *> &models);
    void setOutputConnections(const QList<ConnectionSettings> &outputs);
    void setDialogAnchor(int x, int y, int width);
    EditInputs *editInputs() const;

signals:
    void continueClicked();
    void backClicked();
    void setWindowEnabled(bool state);
    void closeClicked();

private:
    std::unique_ptr<Ui::AddInputs> ui;
};
