/*
 * Keeps delivery results per event id and checks them against the ids declared as expected.
 * record() appends each result both to that id's list and to the arrival-order list. doubles()
 * flags ids that got more than one result or were never expected, and problems() also reports
 * expected ids that got none.
 */
#include "support/DeliveryLedger.h"

#include "core/OutConnection.h"

DeliveryLedger::DeliveryLedger(QObject *parent) : QObject(parent)
{
}

void DeliveryLedger::watch(OutConnection *output)
{
    // The connection is queued, so record() runs in the ledger's thread even when the output emits
    // from another thread. Results therefore appear only once the test's event loop has run.
    connect(output, &OutConnection::deliveryResultSignal, this, &DeliveryLedger::record,
            Qt::QueuedConnection);
}

void DeliveryLedger::expectExactlyOnce(const QList<quint64> &ids)
{
    for (quint64 id : ids)
        expected.insert(id);
}

std::optional<bool> DeliveryLedger::result(quint64 id) const
{
    const auto it = results.constFind(id);
    if (it == results.constEnd() || it->isEmpty())
        return std::nullopt;
    return it->first();
}

void DeliveryLedger::record(qulonglong eventId, bool delivered)
{
    results[eventId].append(delivered);
    order.append({eventId, delivered});
}

QString DeliveryLedger::doubles() const
{
    QStringList lines;
    for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("id %1 was never given to the output but got %2 result(s)")
                         .arg(it.key())
                         .arg(it->size());
        else if (it->size() > 1)
            lines << QStringLiteral("id %1 got %2 results").arg(it.key()).arg(it->size());
    }
    return lines.join('\n');
}

QString DeliveryLedger::problems() const
{
    QStringList lines;
    const QString more = doubles();
    if (!more.isEmpty())
        lines << more;
    // QSet has no order, so the ids are sorted and missing ones are reported in ascending order,
    // just as the QMap walk in doubles() is.
    QList<quint64> ids = expected.values();
    std::sort(ids.begin(), ids.end());
    for (quint64 id : ids) {
        if (!results.contains(id))
            lines << QStringLiteral("id %1 got no result").arg(id);
    }
    return lines.join('\n');
}
