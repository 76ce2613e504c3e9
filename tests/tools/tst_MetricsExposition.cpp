/*
 * Tests the text MetricsExposition renders from RelayerMetrics snapshots built here: the
 * cumulative delivery histogram, escaped label values, the started gauge, the appended account
 * series and the health check's problem text. relayer() sets only the id, name and two flags.
 * render() passes version "1.2.3" and {} as the last argument, which gives no process_ series.
 */
#include "tools/relayerd/MetricsExposition.h"

#include <QtTest>

namespace {
RelayerMetrics::Snapshot relayer(int id, const QString &name, bool started, bool up)
{
    RelayerMetrics::Snapshot s;
    s.relayerId = id;
    s.name = name;
    s.started = started;
    s.outputUp = up;
    return s;
}

QByteArray render(const std::vector<RelayerMetrics::Snapshot> &relayers)
{
    return QByteArray::fromStdString(MetricsExposition::render(relayers, QStringLiteral("1.2.3"), {}));
}
} // namespace

// The text relayerd serves, built from figures given here.
class tst_MetricsExposition : public QObject
{
    Q_OBJECT

private slots:
    void histogramBucketsAreCumulative()
    {
        RelayerMetrics::Snapshot s = relayer(4, QString(), true, true);
        // deliveryCounts holds one count per bucket plus a slot past the last bound for deliveries
        // over 60 s. The rendered buckets add them up: le 0.01 is 2, le 0.5 is still 2, le 1 is
        // 2+1=3, le 60 stays 3, and +Inf and _count are 2+1+3=6.
        s.deliveryCounts[0] = 2;                                      // <= 0.01 s
        s.deliveryCounts[6] = 1;                                      // <= 1 s
        s.deliveryCounts[RelayerMetrics::deliveryBuckets.size()] = 3; // over 60 s
        // The sum is shown as given, not derived from the counts.
        s.deliverySeconds = 200.5;
        const QByteArray text = render({s});
        QVERIFY(text.contains("relayer_delivery_seconds_bucket{relayer=\"4\",le=\"0.01\"} 2\n"));
        QVERIFY(text.contains("relayer_delivery_seconds_bucket{relayer=\"4\",le=\"0.5\"} 2\n"));
        QVERIFY(text.contains("relayer_delivery_seconds_bucket{relayer=\"4\",le=\"1\"} 3\n"));
        QVERIFY(text.contains("relayer_delivery_seconds_bucket{relayer=\"4\",le=\"60\"} 3\n"));
        QVERIFY(text.contains("relayer_delivery_seconds_bucket{relayer=\"4\",le=\"+Inf\"} 6\n"));
        QVERIFY(text.contains("relayer_delivery_seconds_count{relayer=\"4\"} 6\n"));
        QVERIFY(text.contains("relayer_delivery_seconds_sum{relayer=\"4\"} 200.5\n"));
        // No process figures given, none shown.
        QVERIFY(!text.contains("process_"));
    }

    void labelValuesAreEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << "North" << QByteArray("North");
        QTest::newRow("quote") << "The \"north\"" << QByteArray("The \\\"north\\\"");
        // Outside text's own rule first (a backslash doubled, control bytes as
        // \xNN), then the exposition format's escapes on top of it.
        QTest::newRow("backslash") << "C:\\relay" << QByteArray("C:\\\\\\\\relay");
        // The line feed first becomes \x0a under the outside-text rule, then the exposition escape
        // doubles its backslash. The output is two\\x0alines; in the same way, C:\relay ends up
        // with four backslashes.
        QTest::newRow("line feed") << "two\nlines" << QByteArray("two\\\\x0alines");
        QTest::newRow("terminal escape") << "\x1b[2Jname" << QByteArray("\\\\x1b[2Jname");
        QTest::newRow("unicode") << QString::fromUtf8("Север") << QByteArray("Север");
    }
    void labelValuesAreEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, shown);
        RelayerMetrics::Snapshot s = relayer(1, name, true, true);
        // The description embeds the same name, so one expected string checks both labels.
        s.description = "about " + name;
        const QByteArray text = render({s});
        QVERIFY2(text.contains("relayer_info{relayer=\"1\",name=\"" + shown + "\",description=\"about " +
                               shown + "\"} 1\n"),
                 text.constData());
    }

    // A relayer stopped on purpose is told from one whose output is down.
    void startedIsExported()
    {
        // Both outputs are down, so relayer_started is the only figure here that tells the started
        // relayer from the stopped one.
        const QByteArray text = render({relayer(1, "On", true, false), relayer(2, "Off", false, false)});
        QVERIFY(text.contains("# TYPE relayer_started gauge\n"));
        QVERIFY(text.contains("relayer_started{relayer=\"1\"} 1\n"));
        QVERIFY(text.contains("relayer_started{relayer=\"2\"} 0\n"));
        QVERIFY(text.contains("relayer_output_up{relayer=\"2\"} 0\n"));
    }

    // The account registry's series, appended after the relayers' families.
    void accountSeriesAreAppended()
    {
        std::string text;
        // With no accounts, nothing is appended, not even the HELP and TYPE lines.
        MetricsExposition::appendAccounts(text, {});
        QVERIFY(text.empty());
        MetricsExposition::AccountSeries heard;
        heard.relayerId = 2;
        heard.inputId = 1;
        heard.account = "1234";
        // The timestamp is shown as given; the silent account sets none and its line shows 0.
        heard.lastHeardSeconds = 1797264000;
        MetricsExposition::AccountSeries silent;
        silent.relayerId = 2;
        silent.inputId = 0;
        silent.account = "00\"7";
        silent.silent = true;
        MetricsExposition::appendAccounts(text, {heard, silent});
        // Lines are grouped by family: both last-heard lines first, then both silent lines, each
        // family in the order given. The quote in 00"7 is escaped.
        QCOMPARE(
            QByteArray::fromStdString(text),
            QByteArray("# HELP relayer_account_last_heard_timestamp_seconds Unix time of the last message "
                       "of a supervised account; 0 when never heard.\n"
                       "# TYPE relayer_account_last_heard_timestamp_seconds gauge\n"
                       "relayer_account_last_heard_timestamp_seconds{relayer=\"2\",input=\"1\",account="
                       "\"1234\"} 1797264000\n"
                       "relayer_account_last_heard_timestamp_seconds{relayer=\"2\",input=\"0\",account="
                       "\"00\\\"7\"} 0\n"
                       "# HELP relayer_account_silent 1 while a supervised account is overdue, 0 "
                       "otherwise.\n"
                       "# TYPE relayer_account_silent gauge\n"
                       "relayer_account_silent{relayer=\"2\",input=\"1\",account=\"1234\"} 0\n"
                       "relayer_account_silent{relayer=\"2\",input=\"0\",account=\"00\\\"7\"} 1\n"));
    }

    // Only started relayers count; the first one that cannot deliver is named.
    void healthNamesTheFirstRelayerThatCannotDeliver()
    {
        std::string problem;
        QVERIFY(MetricsExposition::healthy({}, &problem));
        // A stopped relayer with its output down is skipped, so this list is healthy.
        QVERIFY(MetricsExposition::healthy({relayer(1, "A", false, false), relayer(2, "B", true, true)},
                                           &problem));
        // Relayer 1 is stopped and skipped. Relayer 3 is the first started one that cannot
        // deliver, so it is named rather than 5, with no parentheses because its name is empty.
        QVERIFY(!MetricsExposition::healthy(
            {relayer(1, "A", false, false), relayer(3, QString(), true, false), relayer(5, "E", true, false)},
            &problem));
        QCOMPARE(QString::fromStdString(problem), QStringLiteral("relayer 3: the output cannot deliver\n"));
        // A non-empty name is added in parentheses after the id.
        QVERIFY(!MetricsExposition::healthy({relayer(5, "East", true, false)}, &problem));
        QCOMPARE(QString::fromStdString(problem),
                 QStringLiteral("relayer 5 (East): the output cannot deliver\n"));
    }
};

QTEST_GUILESS_MAIN(tst_MetricsExposition)
#include "tst_MetricsExposition.moc"
