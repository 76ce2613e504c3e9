#pragma once

#include "ui/JournalFilter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QTextEdit;
namespace spdlog {
class logger;
}

// Runs the journal on a text view: creates the logger "qtlog" on it, keeps the
// level and text filter applied as lines arrive and follows the newest line.
// Optionally drives the page's controls (filter line edit, six level boxes,
// clear button). GUI thread only.
class JournalView : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxLines = 10000;

    // Parented to `view` unless another parent is given.
    explicit JournalView(QTextEdit *view, QObject *parent = nullptr);

    // Caps the view at `lineLimit` lines and registers "qtlog" on it. Null when
    // the registry already holds a "qtlog" (reported in the program log).
    std::shared_ptr<spdlog::logger> initJournalLogger(int lineLimit = maxLines);

    // Level boxes in level order (trace .. critical). Each box is checked from
    // "journal/<object name>" and stores its state there when toggled.
    void bindControls(QLineEdit *filter, const std::array<QCheckBox *, JournalFilter::levelCount> &levels,
                      QAbstractButton *clear);

    bool levelShown(int level) const;
    QString filterText() const { return filter; }

public slots:
    void filterLog();
    void setLevelShown(int level, bool shown);
    void setFilterText(const QString &text);
    void clear();

private slots:
    void followNewText();

private:
    QPointer<QTextEdit> view;
    JournalFilter::Levels levels;
    QString filter;
};
