#pragma once

#include "transport/ConnectionSettings.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>

class ActionColumnResizer;
class AddInputDialog;
class QStandardItemModel;
namespace Ui {
class EditInputs;
}

// The inputs of one relayer while it is made or edited: one row per input,
// each opened in an AddInputDialog to add or change it. The rows are the
// relayer's own input model, changed in place; a snapshot taken by setModel
// lets restoreModel undo everything done since.
class EditInputs : public QWidget
{
    Q_OBJECT
public:
    explicit EditInputs(QWidget *parent = nullptr);
    ~EditInputs() override;

    void setModel(QStandardItemModel *model);
    QStandardItemModel *model() const { return inputs; }
    void restoreModel();
    // What a new or changed input must not clash with: the inputs of the
    // other relayers and the output connections.
    void setOtherInputModels(const QMap<int, QStandardItemModel *> &models);
    void setOutputConnections(const QList<ConnectionSettings> &outputs);
    // The input dialog opens at x + width - 2 * (this width) - 20, y + 40.
    void setDialogAnchor(int x, int y, int width);

signals:
    void inputsCountChanged(int count);
    void settingsChanged(bool state);
    void setWindowEnabled(bool state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openDialog(int row);
    void writeRow(int row, const AddInputDialog *dialog);
    void rebuild();
    void buildRowWidgets(int row);
    int rowOfEditButton(const QWidget *cell) const;
    void updateCount();
    void scheduleRowHeights();
    void updateRowHeights();

    std::unique_ptr<Ui::EditInputs> ui;
    QStandardItemModel *inputs = nullptr;
    // Every item's data as setModel found it, by row and column.
    QList<QList<QMap<int, QVariant>>> snapshot;
    QMap<int, QPointer<QStandardItemModel>> otherModels;
    QList<ConnectionSettings> outputs;
    ActionColumnResizer *resizer;
    int editedRow = -1;
    int anchorX = 0;
    int anchorY = 0;
    bool rowHeightsPending = false;
    QPointer<AddInputDialog> dialog;
};
