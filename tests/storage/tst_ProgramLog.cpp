/*
 * Tests the program's rotating file log and the journal logger, both built on spdlog. Each test
 * starts from a fresh StorageSandbox whose data directory exists, and with the names "logger" and
 * Log::journalName dropped from spdlog's registry; cleanup drops them again and restores the
 * default logger saved in init, so no test sees another's loggers. Program-log tests read the file
 * under the sandbox's data path and match each line against the timestamp pattern. Journal tests
 * capture formatted lines through a sink that keeps each line's colour range, or through a string
 * stream.
 */
#include "core/Log.h"
#include "storage/JournalLog.h"
#include "storage/ProgramLog.h"
#include "support/LogCapture.h"
#include "support/StorageSandbox.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace {
// Matches the bracketed timestamp with milliseconds and the space after it; capture group 1 is the
// time text, which the first test parses back into a QDateTime.
const QString stamp = "\\[(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3})\\] ";

// Formats like the GUI's sink does and keeps the text with its colour range.
class FormattingSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // One formatted line, with the byte offsets spdlog set for its coloured span.
    struct Line
    {
        std::string text;
        size_t colourStart;
        size_t colourEnd;
    };
    std::vector<Line> lines;

protected:
    // Runs under base_sink's mutex and formats with the logger's current formatter, so the text
    // carries whatever pattern JournalLog installed; the buffer is local, so its bytes are copied
    // into the stored line.
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        lines.push_back(
            {std::string(buffer.data(), buffer.size()), msg.color_range_start, msg.color_range_end});
    }
    // Lines are kept in memory only, so there is nothing to flush.
    void flush_() override {}
};
} // namespace

class tst_ProgramLog : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        box = std::make_unique<StorageSandbox>();
        QVERIFY(box->isValid());
        QVERIFY(QDir().mkpath(box->dataPath()));
        // Saved so that cleanup can put the default back after ProgramLog::create replaces it; the
        // drops free both names, because create fails on a name that is already registered.
        previous = spdlog::default_logger();
        spdlog::drop("logger");
        spdlog::drop(Log::journalName);
    }
    void cleanup()
    {
        spdlog::drop("logger");
        spdlog::drop(Log::journalName);
        // The default is restored before the sandbox goes, so no later test logs through this
        // test's file logger.
        spdlog::set_default_logger(previous);
        box.reset();
    }

    void linesHaveThePatternAndCrLfAndRunsAppend()
    {
        const QString file = box->dataFile("10Mlogs.txt");
        QCOMPARE(ProgramLog::filePath(box->dataPath()), file);
        QVERIFY(ProgramLog::create(box->dataPath()));
        QCOMPARE(QString::fromStdString(spdlog::default_logger()->name()), QString("logger"));
        QCOMPARE(spdlog::default_logger()->level(), spdlog::level::trace);
        spdlog::trace("t");
        spdlog::debug("d");
        spdlog::warn("w {}", 2);
        spdlog::error("e");
        spdlog::critical("c");
        Log::write(Log::Program, spdlog::level::info, "through the helper");
        // Flushing before the read puts every line written so far, the closing line included, into
        // the file.
        ProgramLog::writeClosed();
        spdlog::default_logger()->flush();
        const QByteArray first = StorageSandbox::read(file);

        // The start and closing lines end in "\n\r\n" because their message carries its own
        // newline before the pattern's CR LF; every other line ends in CR LF only, and the anchors
        // allow nothing else in the file.
        const QString expected =
            "^" + stamp + "\\[logger\\] \\[info\\] Start program\n\r\n" + stamp +
            "\\[logger\\] \\[trace\\] t\r\n" + stamp + "\\[logger\\] \\[debug\\] d\r\n" + stamp +
            "\\[logger\\] \\[warning\\] w 2\r\n" + stamp + "\\[logger\\] \\[error\\] e\r\n" + stamp +
            "\\[logger\\] \\[critical\\] c\r\n" + stamp + "\\[logger\\] \\[info\\] through the helper\r\n" +
            stamp + "\\[logger\\] \\[info\\] Program closed\n\r\n$";
        const QRegularExpressionMatch match = QRegularExpression(expected).match(QString::fromUtf8(first));
        QVERIFY2(match.hasMatch(), first.constData());
        // Local time of the machine.
        const QDateTime written = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
        // The stamp must lie within 60 seconds of the local clock, so a stamp written in UTC fails
        // on a machine whose offset from UTC is a minute or more.
        QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 60);

        // A second run appends to the same file.
        spdlog::drop("logger");
        // Dropping "logger" frees the name, so create can register a new logger; that logger opens
        // the same file and appends rather than truncating.
        QVERIFY(ProgramLog::create(box->dataPath()));
        spdlog::default_logger()->flush();
        const QByteArray both = StorageSandbox::read(file);
        QVERIFY(both.startsWith(first));
        // The appended part must be exactly one new start line.
        QVERIFY(QRegularExpression("^" + stamp + "\\[logger\\] \\[info\\] Start program\n\r\n$")
                    .match(QString::fromUtf8(both.mid(first.size())))
                    .hasMatch());
        // No failure reached the user's notifier during either run.
        QVERIFY(box->notifier.messages.isEmpty());
    }

    void flusherWritesWithoutBeingAsked()
    {
        QVERIFY(ProgramLog::create(box->dataPath()));
        spdlog::info("flushed by the timer");
        // Nothing asks for a flush here, so only the logger's periodic flushing can bring the line
        // to disk; QTRY polls and runs the event loop for up to 5 s.
        QTRY_VERIFY_WITH_TIMEOUT(
            StorageSandbox::read(box->dataFile("10Mlogs.txt")).contains("flushed by the timer"), 5000);
    }

    void rotatesAndKeepsAtMostTheOldFiles()
    {
        QCOMPARE(ProgramLog::maxFileSize, size_t(10485760));
        QCOMPARE(ProgramLog::maxFiles, size_t(10));
        QVERIFY(ProgramLog::create(box->dataPath(), nullptr, 400, 3));
        for (int i = 0; i < 60; ++i)
            spdlog::info("line {:03} {}", i, std::string(40, 'x'));
        spdlog::default_logger()->flush();
        QDir dir(box->dataPath());
        // Sorted by name, ".1.txt" comes before ".txt" because '1' sorts before 't'.
        QCOMPARE(dir.entryList({"10Mlogs*"}, QDir::Files, QDir::Name),
                 (QStringList{"10Mlogs.1.txt", "10Mlogs.2.txt", "10Mlogs.3.txt", "10Mlogs.txt"}));
        QByteArray all;
        // Joined from the highest index, the oldest file, to the base file, the newest, so the
        // lines end up in the order they were written.
        for (const char *name : {"10Mlogs.3.txt", "10Mlogs.2.txt", "10Mlogs.1.txt", "10Mlogs.txt"}) {
            const QByteArray part = StorageSandbox::read(dir.filePath(name));
            QVERIFY(part.size() <= 400);
            QVERIFY(part.endsWith("\r\n"));
            all += part;
        }
        // Oldest first, newest last, nothing in between lost, the oldest lines gone.
        QVERIFY(!all.contains("Start program"));
        QVERIFY(!all.contains("line 000"));
        QVERIFY(all.endsWith(" line 059 " + QByteArray(40, 'x') + "\r\n"));
        // The number of the first kept line is read from the oldest file, and every later number
        // up to 059 must appear.
        const int firstKept = all.mid(all.indexOf("line ") + 5, 3).toInt();
        for (int i = firstKept; i < 60; ++i)
            QVERIFY(all.contains(QString("line %1").arg(i, 3, 10, QChar('0')).toLatin1()));
        QVERIFY(all.indexOf("line 058") < all.indexOf("line 059"));
    }

    void libraryFailureIsReported()
    {
        const auto before = spdlog::default_logger();
        // A foreign logger already holding the name makes create fail inside spdlog; spdlog's
        // reason is wrapped into the notifier's message, and the default logger must stay
        // unchanged.
        auto other = std::make_shared<spdlog::logger>("logger");
        spdlog::register_logger(other);
        QVERIFY(!ProgramLog::create(box->dataPath()));
        QCOMPARE(box->notifier.messages,
                 QStringList{"Logger not created (logger with name 'logger' already exists)"});
        QCOMPARE(box->notifier.titles, QStringList{"RelayStation"});
        QCOMPARE(spdlog::default_logger(), before);
        spdlog::drop("logger");

        // A file that cannot be opened.
        box->notifier.clear();
        // A plain file stands where a directory is expected, so the log file cannot be opened;
        // only the message prefix is compared, because the reason text comes from spdlog.
        QVERIFY(StorageSandbox::write(box->path() + "/plain", "x"));
        QVERIFY(!ProgramLog::create(box->path() + "/plain"));
        QCOMPARE(box->notifier.messages.size(), 1);
        QVERIFY(box->notifier.messages.at(0).startsWith("Logger not created ("));
        QCOMPARE(spdlog::default_logger(), before);
    }

    void noDataDirectoryNoProgramLog()
    {
        // Because "plain" is a file, "plain/data" cannot exist; init takes its path from
        // AppSettings, reports it and registers no logger, then succeeds once the path points at
        // the sandbox's data directory.
        QVERIFY(StorageSandbox::write(box->path() + "/plain", "x"));
        AppSettings::setDataPath(box->path() + "/plain/data");
        QVERIFY(!ProgramLog::init());
        QCOMPARE(box->notifier.messages, QStringList{"Written location not found"});
        QVERIFY(!spdlog::get("logger"));
        AppSettings::setDataPath(box->dataPath());
        QVERIFY(ProgramLog::init());
        QVERIFY(spdlog::get("logger"));
    }

    void journalLinesHaveTheirPatternAndColourRange()
    {
        QCOMPARE(JournalLog::pattern().size(), size_t(39));
        auto sink = std::make_shared<FormattingSink>();
        auto journal = JournalLog::create(sink);
        QVERIFY(journal);
        // create registers the journal under Log::journalName, so Log::write with Log::Journal
        // reaches this sink.
        QCOMPARE(spdlog::get(Log::journalName), journal);
        QCOMPARE(journal->level(), spdlog::level::trace);
        Log::write(Log::Journal, spdlog::level::info, "Relayer {} started.", 3);
        // An embedded newline stays in the text as it is; only the line's end becomes CR LF.
        Log::write(Log::Journal, spdlog::level::trace, "two\nlines");
        QCOMPARE(sink->lines.size(), size_t(2));
        const QString line = QString::fromStdString(sink->lines.at(0).text);
        QVERIFY2(QRegularExpression("^" + stamp + "\\[qtlog\\] \\[info\\] Relayer 3 started\\.\r\n$")
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        // The colour spans the whole line but not its end.
        QCOMPARE(sink->lines.at(0).colourStart, size_t(0));
        // The coloured span stops 2 bytes short, leaving out the trailing CR LF.
        QCOMPARE(sink->lines.at(0).colourEnd, sink->lines.at(0).text.size() - 2);
        QVERIFY(QString::fromStdString(sink->lines.at(1).text).endsWith("[qtlog] [trace] two\nlines\r\n"));

        // The registry keeps one journal.
        LogCapture log(LogCapture::WithoutJournal);
        // With the journal registered under its name again, a second create finds the name taken
        // and logs the failure as an error on "logger", which the capture records.
        spdlog::register_logger(journal);
        QVERIFY(!JournalLog::create(std::make_shared<FormattingSink>()));
        QVERIFY(log.contains("Journal not created (logger with name 'qtlog' already exists)", "logger",
                             spdlog::level::err));
    }

    void journalOnAStream()
    {
        std::ostringstream out;
        // The second argument sets the line ending, so here lines end in LF instead of CR LF.
        QVERIFY(JournalLog::create(std::make_shared<spdlog::sinks::ostream_sink_mt>(out), "\n"));
        Log::write(Log::Journal, spdlog::level::warn, "Relayer 1. Outgoing connection 0. Lost");
        QVERIFY(QRegularExpression("^" + stamp +
                                   "\\[qtlog\\] \\[warning\\] Relayer 1\\. Outgoing connection 0\\. Lost\n$")
                    .match(QString::fromStdString(out.str()))
                    .hasMatch());
        // The name must be free before createOnStdout can register the journal again.
        spdlog::drop(Log::journalName);
        QVERIFY(JournalLog::createOnStdout());
        QCOMPARE(QString::fromStdString(spdlog::get(Log::journalName)->name()), QString(Log::journalName));
    }

private:
    std::unique_ptr<StorageSandbox> box;
    std::shared_ptr<spdlog::logger> previous;
};

QTEST_GUILESS_MAIN(tst_ProgramLog)
#include "tst_ProgramLog.moc"
