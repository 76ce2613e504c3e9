/*
 * Renders the accounts read from accounts.json as plain text for an operator: a header with the
 * time the file was written, then one block per relayer with its account count and, when it has
 * any, a column-headed row per account, and a closing line with the totals. Times print in UTC ISO
 * form, and relay times as mean/p95; either prints as "-" when there is nothing to show. Silent
 * and total counts add up across all relayers.
 */
#include "tools/relayerd/StatusReport.h"

#include "core/OutsideText.h"
#include <QTextStream>

namespace {
// An invalid time, such as an account never heard or a file with no write time, prints as "-"
// instead of an empty or bogus stamp.
QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("-");
}

// With no samples there is no mean to show, so "-"; otherwise the mean has one decimal and p95
// prints as stored, so a mean of 12.34 with a p95 of 40 prints "12.3/40".
QString figures(const RelayTimeStats::Figures &f)
{
    if (f.count == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1/%2").arg(f.meanMs, 0, 'f', 1).arg(f.p95Ms);
}
} // namespace

QString StatusReport::text(const QString &path, const AccountsFile::Content &content)
{
    QString result;
    QTextStream out(&result);
    out << path << ": written " << timeText(content.written) << '\n';
    int silent = 0;
    int total = 0;
    for (auto it = content.relayers.constBegin(); it != content.relayers.constEnd(); ++it) {
        out << "relayer " << it.key() << ": " << it.value().size() << " accounts\n";
        if (it.value().isEmpty())
            continue;
        // A negative width in QString::arg left-aligns and pads with spaces, so the header and
        // every row share columns of 5, 16, 20, 12, 33 and 17 characters; a longer value is not
        // cut but shifts the rest of its row right. Relayers without accounts get no header.
        out << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7\n")
                   .arg(QStringLiteral("input"), -5)
                   .arg(QStringLiteral("account"), -16)
                   .arg(QStringLiteral("last heard"), -20)
                   .arg(QStringLiteral("last event"), -12)
                   .arg(QStringLiteral("state"), -33)
                   .arg(QStringLiteral("relay ms mean/p95"), -17)
                   .arg(QStringLiteral("last hour"));
        for (const AccountRegistry::Account &a : it.value()) {
            // Silent takes precedence over everything else; otherwise a supervision above zero
            // marks the account as supervised.
            const QString state = a.silent ? QStringLiteral("silent since ") + timeText(a.silentSince)
                                  : a.supervision > 0 ? QStringLiteral("reporting")
                                                      : QStringLiteral("reporting (not supervised)");
            out << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7\n")
                       .arg(a.input, -5)
                       .arg(QString::fromStdString(OutsideText::escaped(a.account)), -16)
                       .arg(timeText(a.lastHeard), -20)
                       .arg(a.hasEvent ? OutsideText::escaped(AccountsFile::eventText(a.lastEvent))
                                       : QStringLiteral("-"),
                            -12)
                       .arg(state, -33)
                       .arg(figures(a.sinceStart), -17)
                       .arg(figures(a.lastHour));
            silent += a.silent ? 1 : 0;
        }
        total += it.value().size();
    }
    out << total << " accounts, " << silent << " silent\n";
    return result;
}
