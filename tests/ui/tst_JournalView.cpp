/*
 * Checks JournalView, which attaches the program's journal logger to a QTextEdit and hides or
 * shows its lines by level and by filter text. Before each test, init() drops any logger
 * registered under Log::journalName, clears the settings store and builds a fresh view, because a
 * second logger under that name is refused. Lines are written through Log::write and reach the
 * view as posted events, so each check calls deliver() before reading the document. The helper
 * blocks reads every non-empty block back, and shown keeps only the visible ones, shortening each
 * header to "level: message".
 */
#include "core/Log.h"
#include "storage/AppSettings.h"
#include "support/LogCapture.h"
#include "ui/JournalView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <spdlog/spdlog.h>

namespace {
using Levels = JournalFilter::Levels;

// One non-empty block, holding its text and whether the filter left it visible.
struct Line
{
    QString text;
    bool visible;
};

// Empty blocks are skipped, which leaves out the empty block that follows the last finished line.
QList<Line> blocks(const QTextEdit &view)
{
    QList<Line> result;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        if (!block.text().isEmpty())
            result.append({block.text(), block.isVisible()});
    return result;
}

// Visible lines, each cut after its header ("info: Relayer 3 started").
QStringList shown(const QTextEdit &view)
{
    // Matches the bracketed stamp, the logger name qtlog and the captured level. A line without
    // this header, such as a continuation line, is returned whole.
    static const QRegularExpression header("^\\[[^]]+\\] \\[qtlog\\] \\[(\\w+)\\] ");
    QStringList result;
    for (const Line &line : blocks(view)) {
        if (!line.visible)
            continue;
        const auto match = header.match(line.text);
        result << (match.hasMatch() ? match.captured(1) + ": " + line.text.mid(match.capturedLength())
                                    : line.text);
    }
    return result;
}

void journal(spdlog::level::level_enum level, const QString &text)
{
    // Goes through Log::write, the same route the program uses, so the text appears in the view
    // only after deliver().
    Log::write(Log::Journal, level, text);
}

void deliver()
{
    // Processes the queued events that carry lines to the view. The tests call this before every
    // read so that all written lines are already in the document.
    QCoreApplication::sendPostedEvents();
}

// Object names of the level check boxes in level order from trace to critical, so each index
// equals the spdlog level number.
const char *const boxNames[] = {"cbLogTrace",   "cbLogDebug", "cbLogInfo",
                                "cbLogWarning", "cbLogError", "cbLogCritical"};
} // namespace

class tst_JournalView : public QObject
{
    Q_OBJECT
private slots:
    // Points AppSettings at a file inside the temporary directory, so the level choices that tests
    // save land there. cleanupTestCase undoes this.
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        AppSettings::useFile(settingsDir.filePath("settings.ini"));
    }
    void cleanupTestCase() { AppSettings::useFile(QString()); }
    // The order matters: the old journal logger must be dropped before the new view registers its
    // own, because initJournalLogger fails when the name is already taken.
    void init()
    {
        spdlog::drop(Log::journalName);
        AppSettings::store().clear();
        view = std::make_unique<QTextEdit>();
        // The view is the JournalView's parent, so resetting the unique_ptr deletes both.
        journalView = new JournalView(view.get());
        QVERIFY(journalView->initJournalLogger());
    }
    // Drops the registered logger before the view goes, so the next init() finds the name free.
    void cleanup()
    {
        spdlog::drop(Log::journalName);
        view.reset();
    }

    void journalLoggerOnTheView()
    {
        // The capture takes the program log (and drops the journal of init()).
        LogCapture capture(LogCapture::WithoutJournal);
        // Called again on a name freed by the capture. The returned pointer is the registered
        // logger, set to trace so no level is dropped before the view's own filter.
        auto logger = journalView->initJournalLogger();
        QVERIFY(logger);
        QCOMPARE(spdlog::get(Log::journalName), logger);
        QCOMPARE(logger->level(), spdlog::level::trace);
        QCOMPARE(view->document()->maximumBlockCount(), JournalView::maxLines);
        QVERIFY(view->isReadOnly());

        journal(spdlog::level::info, "Relayer 3 started");
        deliver();
        QCOMPARE(shown(*view), QStringList{"info: Relayer 3 started"});
        // A block's userState holds its spdlog level number, and info is 2.
        QCOMPARE(view->document()->begin().userState(), 2);

        // A second journal is refused and reported; the first stays in place.
        QTextEdit other;
        JournalView second(&other);
        // A second view cannot take the journal name, and it reports the refusal through the
        // program log at error level.
        QVERIFY(!second.initJournalLogger());
        QCOMPARE(spdlog::get(Log::journalName), logger);
        QVERIFY2(capture.contains("Journal not created", "logger", spdlog::level::err),
                 qPrintable(capture.dump()));
        journal(spdlog::level::info, "still here");
        deliver();
        // Two visible lines show the first logger still writes into the first view, and the
        // refused view's document stays empty.
        QCOMPARE(shown(*view).size(), 2);
        QCOMPARE(other.toPlainText(), QString());
    }

    // Each slot must be found through the meta-object by its exact signature, which is how
    // name-based connections and invokeMethod locate it.
    void slotsCalledByName()
    {
        const QMetaObject *meta = journalView->metaObject();
        QVERIFY(meta->indexOfSlot("filterLog()") >= 0);
        QVERIFY(meta->indexOfSlot("setLevelShown(int,bool)") >= 0);
        QVERIFY(meta->indexOfSlot("setFilterText(QString)") >= 0);
        QVERIFY(meta->indexOfSlot("clear()") >= 0);
    }

    void continuationLinesGoWithTheirHeader()
    {
        journal(spdlog::level::info, "Relayer 1 started");
        journal(spdlog::level::err, "Receipt missing\n  account 1234\n  event 130");
        journal(spdlog::level::info, "Relayer 2 started");
        deliver();
        // There are five lines: one header for each of the three messages, plus the two
        // continuation lines of the error.
        QCOMPARE(shown(*view).size(), 5);

        // Hiding err hides the error header together with its continuation lines. A hidden block
        // has a lineCount of 0 because it takes up no layout lines.
        journalView->setLevelShown(spdlog::level::err, false);
        QCOMPARE(shown(*view), (QStringList{"info: Relayer 1 started", "info: Relayer 2 started"}));
        const QTextBlock header = view->document()->findBlockByNumber(1);
        QCOMPARE(header.lineCount(), 0);
        QCOMPARE(header.next().next().lineCount(), 0);
        journalView->setLevelShown(spdlog::level::err, true);
        QCOMPARE(shown(*view).size(), 5);
        // The filter text is matched line by line: a continuation line that
        // holds it shows without its header.
        journalView->setFilterText("account");
        QCOMPARE(shown(*view), QStringList{"  account 1234"});
    }

    // The filter is trimmed at both ends but keeps its inner blanks and is case-sensitive. The
    // "[warning]" row shows that it is matched against the whole line, header included.
    void filterText_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"info: Relayer 3 started", "warning: Relayer 3. Receipt missing",
                              "debug: relayer 4 sent event"};
        QTest::newRow("empty") << QString() << all;
        QTest::newRow("blanks only") << QString("  \t ") << all;
        QTest::newRow("word") << QString("started") << QStringList{all[0]};
        QTest::newRow("blanks around") << QString("  started\t") << QStringList{all[0]};
        QTest::newRow("inner blank kept") << QString(" Relayer 3 ") << QStringList{all[0], all[1]};
        QTest::newRow("case-sensitive lower") << QString("relayer") << QStringList{all[2]};
        QTest::newRow("case-sensitive upper") << QString("Relayer") << QStringList{all[0], all[1]};
        QTest::newRow("header text") << QString("[warning]") << QStringList{all[1]};
        // "missing " is trimmed to "missing", which matches only the warning line.
        QTest::newRow("no match") << QString("missing ") << QStringList{all[1]};
        QTest::newRow("nothing") << QString("RELAYER") << QStringList{};
    }
    // After each filtered check, an empty filter must bring back all three lines.
    void filterText()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        journal(spdlog::level::info, "Relayer 3 started");
        journal(spdlog::level::warn, "Relayer 3. Receipt missing");
        journal(spdlog::level::debug, "relayer 4 sent event");
        deliver();
        journalView->setFilterText(filter);
        QCOMPARE(shown(*view), expected);
        journalView->setFilterText(QString());
        QCOMPARE(shown(*view).size(), 3);
    }

    // The filter is set before the lines arrive, so each one is judged as it comes in. Since i % 3
    // is 0 for every third i, 100 lines are noise and 200 hold "event".
    void arrivingLinesAreFilteredAndTheViewFollowsThem()
    {
        view->resize(400, 200);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        journalView->setFilterText("event");
        for (int i = 0; i < 300; ++i)
            journal(spdlog::level::info,
                    i % 3 ? QString("Relayer 1 event %1").arg(i) : QString("noise %1").arg(i));
        deliver();

        const QList<Line> all = blocks(*view);
        QCOMPARE(all.size(), 300);
        for (const Line &line : all)
            QCOMPARE(line.visible, line.text.contains("event"));
        // Both the text cursor and the scroll bar must be at the end of the document.
        QVERIFY(view->textCursor().atEnd());
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        journal(spdlog::level::info, "noise at the end");
        deliver();
        // lastBlock() is the empty trailing block, so previous() is the noise line just added. It
        // is hidden, yet the view stays at the bottom.
        QVERIFY(!view->document()->lastBlock().previous().isVisible());
        QVERIFY(view->textCursor().atEnd());
        QCOMPARE(bar->value(), bar->maximum());
    }

    void noLevelShownHidesEveryHeaderLine()
    {
        // Lines that never had a header (here written straight into the view)
        // have no level to hide by.
        QTextCursor cursor(view->document());
        // Both notes are written directly into the document, without going through the logger.
        cursor.insertText("note without header\nsecond note\n");
        journal(spdlog::level::trace, "t");
        journal(spdlog::level::critical, "c\ncontinued");
        journal(spdlog::level::info, "i");
        deliver();
        for (int level = 0; level < JournalFilter::levelCount; ++level)
            journalView->setLevelShown(level, false);
        // With every level hidden, only the two notes remain.
        QCOMPARE(shown(*view), (QStringList{"note without header", "second note"}));
        journalView->setLevelShown(spdlog::level::critical, true);
        // Showing critical again brings back "continued", which has no header of its own but
        // shares its message's level.
        QCOMPARE(shown(*view),
                 (QStringList{"note without header", "second note", "critical: c", "continued"}));
    }

    void continuationKeepsItsLevelAfterTheHeaderDropsOff()
    {
        spdlog::drop(Log::journalName);
        QTextEdit small;
        JournalView capped(&small);
        QVERIFY(capped.initJournalLogger(5));
        journal(spdlog::level::debug, "long message\nline 2\nline 3\nline 4");
        journal(spdlog::level::info, "next");
        journal(spdlog::level::info, "last");
        deliver();
        QCOMPARE(shown(small), (QStringList{"line 3", "line 4", "info: next", "info: last"}));
        capped.setLevelShown(spdlog::level::debug, false);
        QCOMPARE(shown(small), (QStringList{"info: next", "info: last"}));
    }

    void arrivingLinesJudgedLikeAFullPass()
    {
        // Lines are judged as they arrive; a full pass over the view afterwards
        // must find nothing to change, also once the oldest lines drop off.
        spdlog::drop(Log::journalName);
        QTextEdit small;
        JournalView capped(&small);
        QVERIFY(capped.initJournalLogger(30));
        capped.setLevelShown(spdlog::level::debug, false);
        capped.setFilterText("keep");
        // Records each block's visibility and userState, the two things a full pass of filterLog
        // could change.
        const auto snapshot = [&small] {
            QList<QPair<bool, int>> result;
            for (QTextBlock block = small.document()->begin(); block.isValid(); block = block.next())
                result.append({block.isVisible(), block.userState()});
            return result;
        };
        for (int i = 0; i < 90; ++i) {
            // i % 6 cycles through all six levels. When i % 7 is 0, the message gets two
            // continuation lines, one with "keep" and one with "skip".
            const auto level = static_cast<spdlog::level::level_enum>(i % 6);
            if (i % 7 == 0)
                journal(level, QString("message %1\nkeep %1\nskip %1").arg(i));
            else
                journal(level, QString(i % 2 ? "keep %1" : "skip %1").arg(i));
            deliver();
            const auto arrived = snapshot();
            // Running the full pass after every delivery checks that the arrival-time decision and
            // the full pass agree, including after blocks drop off the top.
            capped.filterLog();
            QCOMPARE(snapshot(), arrived);
        }
        // After 90 messages the document holds exactly the cap of 30 blocks.
        QCOMPARE(small.document()->blockCount(), 30);
        // For i = 87: 87 % 6 = 3 gives warning, 87 is odd so the text is "keep 87", and 87 % 7 is
        // not 0, so the line is a single one.
        QVERIFY(shown(small).contains("warning: keep 87"));
        // For i = 85: 85 % 6 = 1 gives debug, so the line is hidden by its level even though it
        // holds "keep".
        QVERIFY(!shown(small).contains("debug: keep 85"));
    }

    void clearEmptiesTheView()
    {
        journal(spdlog::level::info, "one");
        journal(spdlog::level::err, "two");
        deliver();
        journalView->clear();
        // An emptied QTextDocument still has one empty block.
        QCOMPARE(view->document()->blockCount(), 1);
        QCOMPARE(view->toPlainText(), QString());

        journal(spdlog::level::warn, "three");
        deliver();
        QCOMPARE(view->document()->blockCount(), 2);
        const QTextBlock first = view->document()->begin();
        QVERIFY(first.text().endsWith("[warning] three"));
        // The first line after clear has warning level 3 and the warning colour, so clear must not
        // disturb how new lines are coloured and marked.
        QCOMPARE(first.userState(), 3);
        QCOMPARE(first.begin().fragment().charFormat().foreground().color(), QColor("#b45309"));
        // clear must also keep the block cap that initJournalLogger set.
        QCOMPARE(view->document()->maximumBlockCount(), JournalView::maxLines);
    }

    void pageControlsDriveTheFilter()
    {
        // The stored choice unchecks debug even though the box starts checked, so bindControls
        // takes the saved setting over the box's current state.
        AppSettings::setJournalLevelShown("cbLogDebug", false);
        QWidget page;
        QLineEdit filter(&page);
        QPushButton clear(&page);
        std::array<QCheckBox *, JournalFilter::levelCount> boxes{};
        for (int level = 0; level < JournalFilter::levelCount; ++level) {
            boxes[static_cast<size_t>(level)] = new QCheckBox(&page);
            boxes[static_cast<size_t>(level)]->setObjectName(boxNames[level]);
            boxes[static_cast<size_t>(level)]->setChecked(true);
        }
        journal(spdlog::level::debug, "debug line");
        journal(spdlog::level::info, "info line");
        journal(spdlog::level::err, "error line");
        deliver();

        // Binding applies the saved levels straight away, before any click.
        journalView->bindControls(&filter, boxes, &clear);
        QVERIFY(!boxes[1]->isChecked());
        QVERIFY(boxes[2]->isChecked());
        QCOMPARE(shown(*view), (QStringList{"info: info line", "error: error line"}));

        boxes[2]->click();
        // Each click stores the box's state under "journal/" followed by its object name.
        QCOMPARE(AppSettings::store().value("journal/cbLogInfo"), QVariant(false));
        QCOMPARE(shown(*view), QStringList{"error: error line"});
        boxes[1]->click();
        QCOMPARE(AppSettings::store().value("journal/cbLogDebug"), QVariant(true));
        QCOMPARE(shown(*view), (QStringList{"debug: debug line", "error: error line"}));

        // The filter text is kept exactly as typed, blanks included, but it is trimmed when
        // matched.
        QTest::keyClicks(&filter, " line ");
        QCOMPARE(journalView->filterText(), QString(" line "));
        QCOMPARE(shown(*view), (QStringList{"debug: debug line", "error: error line"}));
        filter.setText("error");
        QCOMPARE(shown(*view), QStringList{"error: error line"});

        clear.click();
        QCOMPARE(view->toPlainText(), QString());
    }

private:
    // Exists for the whole test case, so the settings file stays valid until cleanupTestCase.
    QTemporaryDir settingsDir;
    std::unique_ptr<QTextEdit> view;
    JournalView *journalView = nullptr; // owned by the view
};

QTEST_MAIN(tst_JournalView)
#include "tst_JournalView.moc"
