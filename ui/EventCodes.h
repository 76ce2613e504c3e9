#pragma once

#include "storage/CodeInfo.h"

#include <QJsonArray>
#include <QWidget>
#include <functional>
#include <memory>

class QMessageBox;
class QStandardItemModel;
class QTimer;
namespace Ui {
class EventCodes;
}

// The event-code tables editor: pick, create, copy and delete replacement
// tables and edit the rows of the selected one. Edits live in the rows'
// widgets until "Save"; "Reset changes" drops them, and choosing another
// table (or leaving the page, through confirmLeave) first asks whether to
// save, discard or stay. A
// save reports the saved rows (updateCodes, or clearCodes when none is
// active) so relayers using the table pick them up; dictionaryRemoved comes
// before a table's file is deleted.
class EventCodes : public QWidget
{
    Q_OBJECT
public:
    enum Column
    {
        ActiveColumn,
        InNameColumn,
        OutNameColumn,
        InCodeColumn,
        OutCodeColumn,
        DeleteColumn
    };
    static constexpr int activeRole = Qt::UserRole + 1;
    static constexpr int statusClearMs = 5000;

    explicit EventCodes(QWidget *parent = nullptr);
    ~EventCodes() override;

    QStandardItemModel *model() const { return codesModel; }
    QString currentTable() const;
    int activeCount() const { return activeRows; }
    QJsonArray loadedCodes() const { return loaded; }
    // How many relayers use a table; a save says "applied" only when one does.
    void setTableUsers(std::function<int(const QString &)> count);
    // The rows differ from the table as last read or saved.
    bool hasUnsavedRows() const;
    // Runs `proceed` at once when nothing is unsaved; otherwise asks (save,
    // discard, stay) and runs it after a save that succeeded or a discard.
    void confirmLeave(const std::function<void()> &proceed);

signals:
    void addToModel(const CodeInfo &code);
    void updateCodes(int activeCount, const QJsonArray &codes);
    void clearCodes();
    void dictionaryRemoved(const QString &name);

public slots:
    void loadConfig();

private slots:
    void onSaveBtnClicked();
    void onAddToModel(const CodeInfo &code);
    void showOnlyActive(bool checked);
    void addTable();
    void duplicateTable();
    void deleteTable();
    void addEvent();
    void removeEvent();
    void selectTable(int index);

private:
    void reloadTables(const QString &select);
    void loadTable(const QString &relativePath);
    void sizeColumns();
    void warnRepeats(const QList<int> &codes);
    QMessageBox *warn(const QString &text);
    void askTableName(const QString &label, const QString &text, std::function<void(const QString &)> done);
    QString lineText(int row, int column) const;
    // Marks the output codes of active rows that no station could read and
    // returns one sentence per such row; clears the marks of the others.
    QStringList markUnsendableRows();
    // The rows as the file would hold them.
    QJsonArray rowsAsJson(int *active = nullptr, QStringList *shortCodes = nullptr) const;
    bool save();

    std::unique_ptr<Ui::EventCodes> ui;
    QStandardItemModel *codesModel;
    QTimer *statusTimer;
    QJsonArray loaded; // the table's rows as last read or saved
    QJsonArray shown;  // rowsAsJson() right after the last load or save
    QString shownTable;
    int activeRows = 0;
    std::function<int(const QString &)> tableUsers;
};
