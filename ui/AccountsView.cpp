/*
 * Shows one relayer's accounts as a sortable, read-only table with a summary line, rebuilt from a
 * registry snapshot every refreshMs. The constructor builds the label, model and view, starts the
 * timer and fills the table once. refresh reuses the model's items row by row. For each cell it
 * writes the column's text and a tooltip with the full figures, and it colours silent accounts
 * red.
 */
#include "ui/AccountsView.h"

#include "core/Clock.h"
#include "storage/AccountsFile.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// An invalid time gives an empty cell, for example for an account that is not silent; a valid one
// is shown in local time to the second.
QString timeText(const QDateTime &utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// One decimal below 10 ms, whole numbers from 10 up: 3.47 gives "3.5", 12.6 gives "13".
QString milliseconds(double ms)
{
    return QString::number(ms, 'f', ms < 10 ? 1 : 0);
}
} // namespace

AccountsView::AccountsView(const QString &relayerName, std::shared_ptr<AccountRegistry> registry,
                           const QStringList &inputNames, QWidget *parent)
    : QWidget(parent), registry(std::move(registry)), inputNames(inputNames)
{
    setObjectName(QStringLiteral("AccountsView"));
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Accounts of %1").arg(relayerName));
    resize(1200, 420);

    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("lblAccountsSummary"));
    table = new QStandardItemModel(0, ColumnCount, this);
    table->setHorizontalHeaderLabels({tr("Account"), tr("Input"), tr("Last heard"), tr("Last event"),
                                      tr("State"), tr("Relay mean, ms"), tr("Relay 95%, ms")});
    view = new QTableView(this);
    view->setObjectName(QStringLiteral("tvAccounts"));
    view->setModel(table);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSortingEnabled(true);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addWidget(view);

    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &AccountsView::refresh);
    timer->start(refreshMs);
    // Filled at once, so the window is not empty during the first refreshMs.
    refresh();
}

AccountsView::~AccountsView() = default;

void AccountsView::refresh()
{
    // The registry is handed the current monotonic time, and everything below reads only the copy
    // it returns.
    const QVector<AccountRegistry::Account> accounts = registry->snapshot(Clock::steadyMs());
    // The user's sort column and order are saved, because sorting is switched off while cells
    // change. Left on, each written item could reorder rows, and row indices would stop matching
    // accounts. Both are applied again at the end.
    const int sortColumn = view->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = view->horizontalHeader()->sortIndicatorOrder();
    view->setSortingEnabled(false);
    // Surplus rows are removed; the loop below reuses the existing items and creates only missing
    // ones.
    table->setRowCount(accounts.size());
    int silent = 0;
    for (int row = 0; row < accounts.size(); ++row) {
        const AccountRegistry::Account &a = accounts.at(row);
        // The input id is followed by its name. An id with no name in the list gives "3 ", which
        // trimming turns into "3".
        const QString input = QStringLiteral("%1 %2").arg(a.input).arg(inputNames.value(a.input)).trimmed();
        const QString event = a.hasEvent ? AccountsFile::eventText(a.lastEvent) : QString();
        // Silence wins over everything else. A non-silent account counts as supervised only when
        // its supervision is above 0.
        QString state = a.silent            ? tr("silent since %1").arg(timeText(a.silentSince))
                        : a.supervision > 0 ? tr("reporting")
                                            : tr("reporting (not supervised)");
        silent += a.silent ? 1 : 0;
        const QStringList texts{QString::fromLatin1(a.account),
                                input,
                                timeText(a.lastHeard),
                                event,
                                state,
                                a.sinceStart.count ? milliseconds(a.sinceStart.meanMs) : QString(),
                                a.sinceStart.count ? QString::number(a.sinceStart.p95Ms) : QString()};
        const QString figures = tr("Events %1, link tests %2, acknowledged %3, refused %4\n"
                                   "Relay time since start: %5 events, mean %6 ms, 95% %7 ms, max %8 ms\n"
                                   "Last hour: %9 events, mean %10 ms, 95% %11 ms, max %12 ms")
                                    .arg(a.events)
                                    .arg(a.linkTests)
                                    .arg(a.acknowledged)
                                    .arg(a.refused)
                                    .arg(a.sinceStart.count)
                                    .arg(milliseconds(a.sinceStart.meanMs))
                                    .arg(a.sinceStart.p95Ms)
                                    .arg(a.sinceStart.maxMs)
                                    .arg(a.lastHour.count)
                                    .arg(milliseconds(a.lastHour.meanMs))
                                    .arg(a.lastHour.p95Ms)
                                    .arg(a.lastHour.maxMs);
        // Every cell of a row gets the same tooltip and colour, so hovering anywhere on the row
        // shows the account's figures.
        for (int column = 0; column < ColumnCount; ++column) {
            QStandardItem *item = table->item(row, column);
            if (!item) {
                item = new QStandardItem;
                table->setItem(row, column, item);
            }
            item->setText(texts.at(column));
            item->setToolTip(figures);
            item->setForeground(a.silent ? QColor(0xC6, 0x28, 0x28) : QColor(Qt::black));
        }
    }
    view->setSortingEnabled(true);
    view->sortByColumn(sortColumn, order);
    // The counts come from this snapshot, so they match the rows just written.
    summary->setText(tr("Accounts: %1, silent: %2").arg(accounts.size()).arg(silent));
}
