#pragma once

#include "core/OutputSettings.h"

#include <QList>
#include <QMap>
#include <QWidget>
#include <memory>

class EditInputs;
class QPushButton;
class QStandardItemModel;
class QTextEdit;
class Widgets;
namespace Ui {
class EditRelayer;
}

// An existing relayer changed on one page with three tabs: output, inputs,
// description. The input rows are changed in the relayer's own model;
// cancelEdits puts them back as they were when the page was loaded.
class EditRelayer : public QWidget
{
    Q_OBJECT
public:
    explicit EditRelayer(QWidget *parent = nullptr);
    ~EditRelayer() override;

    void load(const OutputSettings &settings, QStandardItemModel *model, const QString &name,
              const QString &description);
    OutputSettings outputSettings() const;
    QString name() const;
    QString description() const;
    QStandardItemModel *inputModel() const;
    void cancelEdits();
    // The other relayers: their input models and output connections.
    void setConflictSources(const QMap<int, QStandardItemModel *> &inputModels,
                            const QList<ConnectionSettings> &outputs);

    Widgets *form() const { return output; }
    EditInputs *editInputs() const { return inputs; }

signals:
    void cancelClicked();
    void saveClicked();

private:
    void selectTab(QPushButton *tab);

    std::unique_ptr<Ui::EditRelayer> ui;
    Widgets *output;
    EditInputs *inputs;
    QTextEdit *descriptionBox;
    QString relayerName;
    QList<ConnectionSettings> otherOutputs;
};
