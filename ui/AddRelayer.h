#pragma once

#include "core/OutputSettings.h"

#include <QList>
#include <QMap>
#include <QWidget>
#include <memory>

class QStandardItemModel;
class Widgets;
namespace Ui {
class AddRelayer;
}

// Step 1 of adding a relayer: the output's settings.
class AddRelayer : public QWidget
{
    Q_OBJECT
public:
    explicit AddRelayer(QWidget *parent = nullptr);
    ~AddRelayer() override;

    void reset();
    void setConflictSources(const QMap<int, QStandardItemModel *> &inputModels,
                            const QList<ConnectionSettings> &outputs);
    void showConflict(bool shown);

    // The form's values as one record; the name stays empty until the
    // relayer is finished (connectionName()).
    OutputSettings outputSettings() const;
    QString connectionName() const;
    bool confirmation() const;
    int repeatLimit() const;
    int repeatTimeout() const;
    bool eventQualifiers() const;
    int accountNumberLength() const;
    int objectNumberShift() const;
    QString dictionary() const;
    ProtocolSettings protocolSettings() const;
    ConnectionSettings connectionSettings() const;
    Widgets *form() const;

signals:
    void continueClicked();
    void closeClicked();

private:
    std::unique_ptr<Ui::AddRelayer> ui;
};
