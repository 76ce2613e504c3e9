#include "ui/QtColorSink.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace {
QString decode(const spdlog::memory_buf_t &buffer, size_t from, size_t to)
{
    to = std::min(to, buffer.size());
    if (from >= to)
        return QString();
    return QString::fromUtf8(buffer.data() + from, static_cast<int>(to - from));
}
} // namespace

QtColorSink::QtColorSink(QTextEdit *view, int maxLines) : view(view), maxLines(maxLines)
{
    for (int level = 0; level < levelCount; ++level)
        formats[static_cast<size_t>(level)] =
            defaultLevelFormat(static_cast<spdlog::level::level_enum>(level));
}

QTextCharFormat QtColorSink::defaultLevelFormat(spdlog::level::level_enum level)
{
    static const char *const colours[levelCount] = {"#64748b", "#2563eb", "#15803d",
                                                    "#b45309", "#b91c1c", "#b91c1c"};
    QTextCharFormat format;
    if (level < 0 || level >= levelCount)
        return format;
    if (level == spdlog::level::critical) {
        format.setForeground(QColor(Qt::white));
        format.setBackground(QColor(QLatin1String(colours[level])));
    } else {
        format.setForeground(QColor(QLatin1String(colours[level])));
    }
    return format;
}

void QtColorSink::setLevelFormat(spdlog::level::level_enum level, const QTextCharFormat &format)
{
    if (level < 0 || level >= levelCount)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    formats[static_cast<size_t>(level)] = format;
}

void QtColorSink::sink_it_(const spdlog::details::log_msg &msg)
{
    spdlog::memory_buf_t buffer;
    formatter_->format(msg, buffer);

    Line line;
    size_t start = msg.color_range_start;
    size_t end = msg.color_range_end;
    if (start >= end) // no colour range in the pattern
        start = end = buffer.size();
    line.before = decode(buffer, 0, start);
    line.coloured = decode(buffer, start, end);
    line.after = decode(buffer, end, buffer.size());
    line.level = msg.level >= 0 && msg.level < levelCount ? static_cast<int>(msg.level) : -1;
    if (line.level >= 0)
        line.format = formats[static_cast<size_t>(line.level)];

    // Widgets live in the application's thread, so the application object is
    // the queue's receiver: it outlives any view, and the guard tells whether
    // the view is still there when the lines are delivered. Queued under the
    // sink's mutex, so the lines of all threads keep the sink's order; only
    // the first line of a batch posts the call that delivers the batch.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        first = queue->lines.empty();
        queue->lines.push_back(std::move(line));
    }
    if (!first)
        return;
    QMetaObject::invokeMethod(
        app,
        [guard = view, limit = maxLines, queue = queue]() {
            std::vector<Line> lines;
            {
                std::lock_guard<std::mutex> lock(queue->mutex);
                lines.swap(queue->lines);
            }
            if (QTextEdit *target = guard.data())
                append(target, limit, lines);
        },
        Qt::QueuedConnection);
}

void QtColorSink::append(QTextEdit *view, int maxLines, const std::vector<Line> &lines)
{
    QTextDocument *document = view->document();
    QTextCursor cursor(document);
    // One edit block: the view hears of the removals and the new lines as one change.
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    for (const Line &line : lines) {
        while (maxLines > 0 && document->blockCount() > maxLines) {
            // The first block with its separator, hidden or not.
            cursor.setPosition(0);
            cursor.setPosition(document->begin().next().position(), QTextCursor::KeepAnchor);
            if (!cursor.hasSelection())
                break;
            cursor.removeSelectedText();
        }

        cursor.movePosition(QTextCursor::End);
        const int firstBlock = cursor.blockNumber();
        cursor.setCharFormat(plain);
        cursor.insertText(line.before);
        cursor.setCharFormat(line.format);
        cursor.insertText(line.coloured);
        cursor.setCharFormat(plain);
        cursor.insertText(line.after);
        // The block after the line's end of line is the next line's, still empty.
        const int lastBlock = line.after.endsWith(QLatin1Char('\n')) || line.after.endsWith(QLatin1Char('\r'))
                                  ? cursor.blockNumber() - 1
                                  : cursor.blockNumber();
        for (QTextBlock block = document->findBlockByNumber(firstBlock);
             block.isValid() && block.blockNumber() <= lastBlock; block = block.next())
            block.setUserState(line.level);
    }
    cursor.endEditBlock();
}
