#pragma once

#include "core/InputSettings.h"

#include <QStandardItemModel>

// The table of a relayer's inputs, one row per input: column 0 holds the
// input's Connection::ConnectionSettings and column 2 its
// Protocol::ProtocolSettings under Qt::UserRole + 1; column 1 is the name
// (with the supervision time in seconds under Qt::UserRole + 1), 4 the
// description. Columns 0, 3 and 5 get their cell widgets from the view
// that shows the model.
class InputTableModel : public QStandardItemModel
{
    Q_OBJECT
public:
    enum Column
    {
        ConnectionColumn = 0,
        NameColumn = 1,
        ProtocolColumn = 2,
        StatusColumn = 3,
        DescriptionColumn = 4,
        ActionsColumn = 5,
        ColumnCount = 6,
    };
    static constexpr int settingsRole = Qt::UserRole + 1;

    explicit InputTableModel(QObject *parent = nullptr);

    void appendInput(const InputSettings &settings, const QString &description);
    // The input of `row` as the table shows it now (name as edited).
    static InputSettings input(const QAbstractItemModel *model, int row);
};
