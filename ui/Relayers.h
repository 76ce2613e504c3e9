#pragma once

#include "core/InputSettings.h"
#include "core/OutputSettings.h"
#include "storage/RelayersConfig.h"
#include "storage/RelayersDocument.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStyle>

class QMessageBox;
#include <QRect>
#include <QVector>
#include <QWidget>
#include <memory>

class ActionColumnResizer;
class Inputs;
class QCheckBox;
class QLabel;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class RemoveRelayer;
class TableColumnSorter;
namespace Ui {
class Relayers;
}

// The operator's view of all relayers: a relayer row (output, protocol, input
// counts, autostart, status, description, actions) and below it a collapsible
// row with the relayer's inputs panel. The page shows config.json: it maps
// its rows to the storage records and back in recordAt / showConfig, and its
// RelayersDocument decides what is kept and written. It never calls the
// relayer manager; it emits signals the main window turns into manager calls.
class Relayers : public QWidget
{
    Q_OBJECT
public:
    enum Column
    {
        ExpandColumn = 0,
        OutputColumn = 1,
        NameColumn = 2,
        ProtocolColumn = 3,
        ActiveColumn = 4,
        TotalColumn = 5,
        AutostartColumn = 6,
        StatusColumn = 7,
        DescriptionColumn = 8,
        ActionsColumn = 9,
        ColumnCount = 10,
    };
    static constexpr int minimumActionsWidth = 136;

    explicit Relayers(QWidget *parent = nullptr);
    ~Relayers() override;

    // Rebuilds the page from config.json (through RelayersDocument::load).
    void loadConfig();
    // The page side of a load: rows from records, with the load signals and
    // autostart. Loading never saves. A non-empty `unreadableProblem` says
    // config.json could not be read (it is not empty, just unusable): the
    // strip says so and saves are refused until the operator agrees.
    void showConfig(const RelayersConfig::Content &content, const QString &unreadableProblem = QString());
    // Writes every relayer shown. Refused while the file on disk could not
    // be read and the operator has not agreed to replace it.
    void saveConfig();

    void addRelayerRow(int id, const OutputSettings &settings, QStandardItemModel *model, const QString &name,
                       const QString &description, bool noSave);
    void updateRelayerRow(int id, const OutputSettings &settings, QStandardItemModel *model,
                          const QString &name, const QString &description);
    void setOutputLost(int id, bool lost);
    // What the port of the relayer's input `inputId` does (a PortState): its
    // row says so, and a running relayer with a failed input port says
    // "Input fault" (the output's "Connection lost" goes first).
    void setInputState(int id, int inputId, int state);
    // How many of the relayer's accounts are silent: the row's accounts
    // button says so when there are any.
    void setSilentAccounts(int id, int count);
    void stopRelayerRow(int id, bool uncheckAutostart);
    void setReplacementTable(int id, const QString &name);
    QString relayerName(int id) const;
    int modelRowCount() const;
    // An id no relayer of this data directory has had (see RelayersDocument::newId).
    int newRelayerId() const;
    int currentId() const { return currentId_; }
    void setTableFont(const QFont &font);

    // What the wizard and the main window need of the page's relayers.
    QList<int> relayerIds() const;
    OutputSettings outputSettings(int id) const;
    QStandardItemModel *inputModel(int id) const;
    QString description(int id) const;
    // The relayer as config.json gets it (id, output, inputs, description, launch).
    RelayerRecord record(int id) const;
    // Why the relayer cannot be started (a stored key this user cannot
    // read), empty when it can.
    QString notRunnableReason(int id) const;

    // config.json could not be read at the last load: nothing is saved over it.
    bool isConfigUnreadable() const { return document.isUnreadable(); }
    // Hook for the operator's answer to "replace the unreadable file?": true
    // lets the next saves replace it (storage keeps a copy beside it).
    void setReplaceUnreadableConfig(bool agreed);

signals:
    void addClicked();
    void editClicked();
    void startClicked(bool state);
    void delClicked(int relayerId);
    // The operator asks for the relayer's accounts view.
    void accountsClicked(int relayerId);
    void onAddConnects(int relayerId, int row);
    void enableConnection(int relayerId, int row, InputSettings settings, bool state);
    void loadOutput(int id, OutputSettings settings);
    void loadInputs(int id, QStandardItemModel *model);
    void loadDescription(int id, QString text);
    void restoreSize();
    // The operator pressed start, but no input was enabled and none was.
    void startRefused(int relayerId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void toggleInputsRow(const QModelIndex &index);
    void scheduleRowHeights();
    void updateRowHeights();

private:
    int rowOfId(int id) const;
    int rowOfCell(const QWidget *cell, int column) const;
    Inputs *panel(int row) const;
    QPushButton *playButton(int row) const;
    QCheckBox *autostartBox(int row) const;
    QLabel *statusLabel(int row) const;
    int idAt(int row) const;
    // The style's icon, made once for all rows.
    QIcon standardIcon(QStyle::StandardPixmap which);
    OutputSettings outputAt(int row) const;
    RelayerRecord recordAt(int row) const;
    // The rows of the document's relayers, with the load signals and autostart.
    void showDocument();

    void fillRow(int row, int id, const OutputSettings &settings, QStandardItemModel *model,
                 const QString &name, const QString &description);
    QWidget *makeActions(int id);
    void decorate(QWidget *cell);
    void setStatus(int row, const QString &text, bool running, bool lost);
    void showToast(const QString &text);
    void playToggled(QPushButton *button, bool checked);
    void enableAllInputs(QPushButton *button);
    void autostart(int row);
    // Start pressed with no input enabled: offers to enable them all and start.
    void offerToEnableInputs(int row);
    void editPressed(QPushButton *button);
    void deletePressed(QPushButton *button);
    void scrollToPanelRect(Inputs *panel, const QRect &rect);
    void markRunnable(int row);
    void fitActionsColumn();
    void fitColumnTitles();
    void showProtocol(QStandardItem *item, int protocolType, const QString &table) const;
    void scheduleSave();
    // Shows the running relayer's link state: output lost or an input's port failed.
    void showLinkState(int id);
    QString unreadableToast(const QString &problem) const;
    QString memberToast(const RelayersConfig::Content &content) const;
    // Asks once whether the unreadable config.json may be replaced; a yes saves.
    void askToReplaceUnreadable();

    std::unique_ptr<Ui::Relayers> ui;
    QStandardItemModel *model;
    TableColumnSorter *sorter;
    ActionColumnResizer *resizer;
    int currentId_ = -1;
    int lastClickedRow = -1;
    bool rowHeightsPending = false;
    // Row heights are measured while the page is shown; a hidden page (behind
    // the login at start-up) measures them when it is shown.
    bool rowHeightsStale = false;
    bool savePending = false;
    // config.json as loaded: kept records and the consent to replace an unreadable file.
    RelayersDocument document;
    // Link faults of running relayers by id; forgotten when the relayer stops.
    QSet<int> outputLost;
    QPointer<RemoveRelayer> deleteQuestion;
    QPointer<QMessageBox> replaceQuestion;
    QPointer<QMessageBox> enableQuestion;
    // standardIcon: one per kind, shared by every row.
    QHash<int, QIcon> standardIcons;
};
