/*
 * Stores each input as a row of items, keeping its settings in item data. input() can then rebuild
 * an InputSettings from any model laid out the same way, reading the name from the display text as
 * edited.
 */
#include "ui/InputTableModel.h"

#include "core/RelayerTypes.h"

InputTableModel::InputTableModel(QObject *parent) : QStandardItemModel(0, ColumnCount, parent)
{
    setHorizontalHeaderLabels({tr("Input"), tr("Connection name"), tr("Protocol"), tr("Port status"),
                               tr("Description"), tr("Actions")});
}

void InputTableModel::appendInput(const InputSettings &settings, const QString &description)
{
    QList<QStandardItem *> row;
    // Every column gets an item with the same flags and centring, including the cells whose
    // content is a widget set by the view.
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QStandardItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setTextAlignment(Qt::AlignCenter);
        row.append(item);
    }
    row[ConnectionColumn]->setData(QVariant::fromValue(settings.connection), settingsRole);
    row[NameColumn]->setText(settings.name);
    row[NameColumn]->setToolTip(settings.name);
    row[NameColumn]->setData(settings.supervision, settingsRole);
    const QStringList names = protocolNames();
    // An unknown protocol type gives an empty text, because QStringList::value returns a default
    // string when the index is out of range.
    row[ProtocolColumn]->setText(names.value(settings.protocol.type));
    row[ProtocolColumn]->setData(QVariant::fromValue(settings.protocol), settingsRole);
    row[DescriptionColumn]->setText(description);
    appendRow(row);
}

InputSettings InputTableModel::input(const QAbstractItemModel *model, int row)
{
    InputSettings settings;
    settings.name = model->index(row, NameColumn).data().toString();
    settings.connection = model->index(row, ConnectionColumn).data(settingsRole).value<ConnectionSettings>();
    settings.protocol = model->index(row, ProtocolColumn).data(settingsRole).value<ProtocolSettings>();
    // The supervision time is read from the name cell's settings role, where appendInput stored it
    // next to the name.
    settings.supervision = model->index(row, NameColumn).data(settingsRole).toInt();
    return settings;
}
