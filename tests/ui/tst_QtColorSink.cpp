/*
 * Feeds spdlog loggers into QtColorSink views and checks what lands in each document. The tests
 * cover ordering across threads, the colour for each level, the level number stored as each
 * block's user state, the line cap, and delivery after a view is deleted. makeLogger builds an
 * unregistered logger that uses the journal pattern, so a test can own several at once. Lines
 * reach a view as posted events, so each test runs sendPostedEvents or waits with QTRY before
 * reading.
 */
#include "storage/JournalLog.h"
#include "ui/QtColorSink.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <spdlog/pattern_formatter.h>
#include <thread>
#include <vector>

namespace {
// A journal-like logger that is not registered, so several can coexist.
std::shared_ptr<spdlog::logger> makeLogger(std::vector<spdlog::sink_ptr> sinks)
{
    // Built directly rather than through the registry, so the journal name can be reused by
    // several loggers at once.
    auto logger = std::make_shared<spdlog::logger>(Log::journalName, sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    // Lines end in "\r\n". The header pattern in the threads test ends at $ right after the
    // sequence number, which checks that no carriage return is left in the block text.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        JournalLog::pattern(), spdlog::pattern_time_type::local, std::string("\r\n")));
    return logger;
}

QStringList lines(const QTextEdit &view)
{
    QStringList result;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

QTextCharFormat formatOf(const QTextBlock &block)
{
    // The format of the block's first fragment, which carries the level colour when the coloured
    // range starts at the beginning of the line.
    return block.begin().fragment().charFormat();
}

// Indexed by the spdlog level number.
const char *const levelNames[] = {"trace", "debug", "info", "warning", "error", "critical"};
} // namespace

class tst_QtColorSink : public QObject
{
    Q_OBJECT
private slots:
    void linesFromSeveralThreadsKeepOrderColourAndLevel()
    {
        QTextEdit view;
        auto logger = makeLogger({std::make_shared<QtColorSink>(&view, 10000)});

        constexpr int threads = 4;
        constexpr int perThread = 150;
        std::mutex order;
        int next = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    // The sequence number is taken in the order the sink sees the lines.
                    std::lock_guard<std::mutex> lock(order);
                    const int seq = next++;
                    // seq % 6 cycles through all six levels, so the block for sequence n must have
                    // level n % 6.
                    logger->log(static_cast<spdlog::level::level_enum>(seq % 6), "thread {} seq {}", t, seq);
                }
            });
        }
        for (auto &worker : workers)
            worker.join();

        constexpr int total = threads * perThread;
        // 600 lines plus the empty block after the last line ending make 601 blocks. Delivery from
        // threads is waited for, with a 10-second limit.
        QTRY_COMPARE_WITH_TIMEOUT(view.document()->blockCount(), total + 1, 10000);
        const QRegularExpression header("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] "
                                        "\\[qtlog\\] \\[(\\w+)\\] thread \\d seq (\\d+)$");
        QTextBlock block = view.document()->begin();
        for (int seq = 0; seq < total; ++seq, block = block.next()) {
            const auto match = header.match(block.text());
            QVERIFY2(match.hasMatch(), qPrintable(block.text()));
            QCOMPARE(match.captured(2).toInt(), seq);
            const int level = seq % 6;
            QCOMPARE(match.captured(1), QString(levelNames[level]));
            // A block's user state holds the level number for that line.
            QCOMPARE(block.userState(), level);
            const QTextCharFormat expected =
                QtColorSink::defaultLevelFormat(static_cast<spdlog::level::level_enum>(level));
            QCOMPARE(formatOf(block).foreground().color(), expected.foreground().color());
            QCOMPARE(formatOf(block).background(), expected.background());
        }
        QCOMPARE(block.text(), QString()); // the line after the last end of line
    }

    void levelColours_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background"); // invalid: the view's default
        QTest::newRow("trace") << 0 << QColor("#64748b") << QColor();
        QTest::newRow("debug") << 1 << QColor("#2563eb") << QColor();
        QTest::newRow("info") << 2 << QColor("#15803d") << QColor();
        QTest::newRow("warning") << 3 << QColor("#b45309") << QColor();
        QTest::newRow("error") << 4 << QColor("#b91c1c") << QColor();
        // Critical is the only level that sets a background, with white text on red.
        QTest::newRow("critical") << 5 << QColor(Qt::white) << QColor("#b91c1c");
    }
    void levelColours()
    {
        QFETCH(int, level);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QTextEdit view;
        auto logger = makeLogger({std::make_shared<QtColorSink>(&view, 10000)});
        logger->log(static_cast<spdlog::level::level_enum>(level), "Relayer 3 started");
        QCoreApplication::sendPostedEvents();

        const QTextBlock line = view.document()->begin();
        QVERIFY(line.text().endsWith("Relayer 3 started"));
        // The colour range is the whole line: one fragment.
        QCOMPARE(line.begin().fragment().length(), line.length() - 1);
        const QTextCharFormat format = formatOf(line);
        QCOMPARE(format.foreground().color(), foreground);
        if (background.isValid())
            QCOMPARE(format.background().color(), background);
        else
            QCOMPARE(format.background().style(), Qt::NoBrush);
    }

    // The pattern "<%^%l%$> %v" colours only the level name. The angle brackets and the payload
    // keep the default format.
    void replacedColourAndTextOutsideTheRangeInDefaultFormat()
    {
        QTextEdit view;
        auto sink = std::make_shared<QtColorSink>(&view, 10000);
        QTextCharFormat purple;
        purple.setForeground(QColor("#7e22ce"));
        sink->setLevelFormat(spdlog::level::info, purple);
        auto logger = makeLogger({sink});
        logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "<%^%l%$> %v", spdlog::pattern_time_type::local, std::string("\n")));
        logger->info("payload");
        QCoreApplication::sendPostedEvents();

        const QTextBlock line = view.document()->begin();
        QCOMPARE(line.text(), QString("<info> payload"));
        // The first fragment is "<", which comes before the colour range and so has no foreground
        // brush.
        const QTextCharFormat before = view.document()->begin().begin().fragment().charFormat();
        QCOMPARE(before.foreground().style(), Qt::NoBrush);
        QTextCursor at(view.document());
        at.setPosition(3); // inside "info"
        QCOMPARE(at.charFormat().foreground().color(), QColor("#7e22ce"));
        // Points at the last character of "payload", past the colour range.
        at.setPosition(line.position() + line.length() - 1);
        QCOMPARE(at.charFormat().foreground().style(), Qt::NoBrush);
    }

    // A payload passed as UTF-8 bytes must decode back to the same QString, Cyrillic, accented and
    // symbol characters included.
    void utf8PayloadDecoded()
    {
        QTextEdit view;
        auto logger = makeLogger({std::make_shared<QtColorSink>(&view, 10000)});
        const QString text = QString::fromUtf8("Ретранслятор 2: Événement ✓ получен");
        logger->warn("{}", text.toStdString());
        QCoreApplication::sendPostedEvents();
        QVERIFY2(view.document()->begin().text().endsWith("] [warning] " + text),
                 qPrintable(view.document()->begin().text()));
        QCOMPARE(formatOf(view.document()->begin()).foreground().color(), QColor("#b45309"));
    }

    void multiLineMessageMarksEveryBlockWithItsLevel()
    {
        QTextEdit view;
        auto logger = makeLogger({std::make_shared<QtColorSink>(&view, 10000)});
        logger->info("first");
        logger->error("header\nsecond line\nthird line");
        logger->debug("last");
        QCoreApplication::sendPostedEvents();

        const QStringList text = lines(view);
        // There are six blocks: first, the header and two continuation lines, last, and the
        // trailing empty block.
        QCOMPARE(text.size(), 6);
        QVERIFY(text[1].endsWith("[error] header"));
        QCOMPARE(text[2], QString("second line"));
        QCOMPARE(text[3], QString("third line"));
        QList<int> states;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            states << block.userState();
        // The continuation lines carry the error level 4 of their header. The trailing empty block
        // keeps -1, the default user state.
        QCOMPARE(states, (QList<int>{2, 4, 4, 4, 1, -1}));
        QCOMPARE(formatOf(view.document()->findBlockByNumber(2)).foreground().color(), QColor("#b91c1c"));
    }

    void oldestLinesDropOffTheTop()
    {
        QTextEdit view; // no block limit of its own: the sink's cap alone
        constexpr int cap = 20;
        auto logger = makeLogger({std::make_shared<QtColorSink>(&view, cap)});
        QSignalSpy changes(&view, &QTextEdit::textChanged);
        for (int i = 0; i < 50; ++i)
            logger->info("n{}", i);
        QCoreApplication::sendPostedEvents();
        // Lines that arrive together go in as one change, the drops from the
        // top included: the journal filter runs once for all of them.
        QCOMPARE(changes.count(), 1);

        const QStringList text = lines(view);
        // `cap` lines and the empty one the next line goes into.
        QCOMPARE(text.size(), cap + 1);
        // 50 lines into a cap of 20: n0 to n29 drop off, leaving n30 to n49.
        QVERIFY2(text.first().endsWith("[info] n30"), qPrintable(text.first()));
        QVERIFY2(text[cap - 1].endsWith("[info] n49"), qPrintable(text[cap - 1]));
        QCOMPARE(view.document()->begin().userState(), 2);

        // Lines hidden by the journal filter drop off the same way.
        for (QTextBlock block = view.document()->begin(); block.blockNumber() < 3; block = block.next())
            block.setVisible(false);
        // Five more lines push out n30 to n34, including the three hidden blocks, so n35 comes
        // first.
        for (int i = 50; i < 55; ++i)
            logger->info("n{}", i);
        QCoreApplication::sendPostedEvents();
        const QStringList later = lines(view);
        QCOMPARE(later.size(), cap + 1);
        QVERIFY2(later.first().endsWith("[info] n35"), qPrintable(later.first()));
        QVERIFY2(later[cap - 1].endsWith("[info] n54"), qPrintable(later[cap - 1]));
    }

    void defaultCapHoldsTenThousandLines()
    {
        QTextEdit view;
        auto logger = makeLogger({std::make_shared<QtColorSink>(&view, 10000)});
        for (int i = 0; i < 10050; ++i)
            logger->trace("{}", i);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(view.document()->blockCount(), 10001);
        QVERIFY(view.document()->begin().text().endsWith("] 50"));
    }

    // Two sinks share one logger. Deleting one view while lines are still queued for it must leave
    // the other receiving every line.
    void viewDestroyedWhileLinesAreQueued()
    {
        QTextEdit survivor;
        auto *doomed = new QTextEdit;
        auto logger = makeLogger(
            {std::make_shared<QtColorSink>(doomed, 10000), std::make_shared<QtColorSink>(&survivor, 10000)});
        constexpr int total = 3000;
        std::atomic<bool> started{false};
        std::thread worker([&] {
            for (int i = 0; i < total; ++i) {
                logger->info("line {}", i);
                started = true;
            }
        });
        // Waits until the worker has logged at least one line, so the deletion happens while lines
        // are still arriving.
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 10000);
        // Lines for the doomed view are queued (and more keep coming) while it goes.
        delete doomed;
        worker.join();
        logger->info("after");

        // 3000 lines, "after" and the trailing empty block make 3002 blocks.
        QTRY_COMPARE_WITH_TIMEOUT(survivor.document()->blockCount(), total + 2, 10000);
        QVERIFY(survivor.document()->findBlockByNumber(total - 1).text().endsWith("line 2999"));
        QVERIFY(survivor.document()->findBlockByNumber(total).text().endsWith("after"));
    }
};

QTEST_MAIN(tst_QtColorSink)
#include "tst_QtColorSink.moc"
