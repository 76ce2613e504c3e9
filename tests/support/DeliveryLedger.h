#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>

class OutConnection;

// Records every delivery result an output emits, by event id, in the test's
// thread. The output's central promise is checked here: every id that entered
// the output gets exactly one result, and no id gets two (nor does an id that
// never entered, nor id 0).
class DeliveryLedger : public QObject
{
    Q_OBJECT
public:
    explicit DeliveryLedger(QObject *parent = nullptr);

    // Results of `output` reach record() through a queued connection.
    void watch(OutConnection *output);

    // Ids that entered the output and must each end with exactly one result.
    void expectExactlyOnce(const QList<quint64> &ids);
    void expect(quint64 id) { expectExactlyOnce({id}); }

    int count(quint64 id) const { return results.value(id).size(); }
    bool has(quint64 id) const { return count(id) > 0; }
    // The first result for `id`, if any.
    std::optional<bool> result(quint64 id) const;
    // Every result in arrival order.
    QList<QPair<quint64, bool>> history() const { return order; }
    int total() const { return order.size(); }

    // Empty when every expected id has exactly one result and nothing else
    // was reported; otherwise one line per fault.
    QString problems() const;
    // No id has more than one result and no unknown id was reported (missing
    // results are allowed): for checks while an output still runs.
    QString doubles() const;

public slots:
    void record(qulonglong eventId, bool delivered);

private:
    QSet<quint64> expected;
    QMap<quint64, QList<bool>> results;
    QList<QPair<quint64, bool>> order;
};

// Fails the current test when the ledger found a missing, double or unknown result.
#define LEDGER_VERIFY(ledger)                                                                                \
    do {                                                                                                     \
        const QString ledgerProblems = (ledger).problems();                                                  \
        QVERIFY2(ledgerProblems.isEmpty(), qPrintable(ledgerProblems));                                      \
    } while (false)
