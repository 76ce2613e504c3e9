#pragma once

#include "core/AccountRegistry.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QStandardItemModel;
class QTableView;

// The accounts one relayer has heard, for the operator: account, input, last
// heard, last event, state (reporting, or silent since when) and relay time
// (mean and 95th percentile, since start; the last hour in the tooltip).
// Reads the relayer's registry, which is thread-safe, every refreshMs while
// shown. A tool window of its own, deleted when closed.
class AccountsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int refreshMs = 2000;
    enum Column
    {
        AccountColumn = 0,
        InputColumn = 1,
        LastHeardColumn = 2,
        LastEventColumn = 3,
        StateColumn = 4,
        RelayMeanColumn = 5,
        RelayP95Column = 6,
        ColumnCount = 7,
    };

    // `inputNames` by input id (row of the relayer's inputs).
    AccountsView(const QString &relayerName, std::shared_ptr<AccountRegistry> registry,
                 const QStringList &inputNames, QWidget *parent = nullptr);
    ~AccountsView() override;

    QStandardItemModel *model() const { return table; }

public slots:
    void refresh();

private:
    std::shared_ptr<AccountRegistry> registry;
    QStringList inputNames;
    QLabel *summary;
    QTableView *view;
    QStandardItemModel *table;
};
