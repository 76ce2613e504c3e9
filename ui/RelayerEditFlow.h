#pragma once

#include "core/OutputSettings.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>

class AddDescription;
class AddInputs;
class AddRelayer;
class EditRelayer;
class QStandardItemModel;
class QWidget;
class Relayers;
class WarningBox;

// The sequences behind the add wizard and the editor: which step follows,
// the output conflict check, the new relayer's id, and what goes to the
// relayers page. The relayer manager is reached only through the signals,
// which the main window connects to its manager calls; the dialog area that
// shows the pages is the main window's too (showPage, closeDialogArea).
class RelayerEditFlow : public QObject
{
    Q_OBJECT
public:
    RelayerEditFlow(Relayers *page, AddRelayer *stepOutput, AddInputs *stepInputs,
                    AddDescription *stepDescription, EditRelayer *editor, QObject *parent = nullptr);

    // True when the manager already has a relayer with this id; without it,
    // the ids shown on the page and the relayer being added count as known.
    void setIdKnown(std::function<bool(int)> known);

    // The output conflicts with an output of `outputs` or with any input row
    // of `inputModels` (the one clash rule of the connection form).
    static bool outputConflicts(const ConnectionSettings &output,
                                const QMap<int, QStandardItemModel *> &inputModels,
                                const QList<ConnectionSettings> &outputs);

    int pendingId() const { return pending; }

public slots:
    // relayers page addClicked and editClicked.
    void startAdding();
    void startEditing();
    // Called by the main window from within createRelayer when the manager
    // refused the relayer (it shows the message itself): step 1 stays.
    void creationFailed();

signals:
    void showPage(QWidget *page);
    void closeDialogArea();
    void setWindowEnabled(bool state);
    // Step 1 done: the manager creates the relayer (without an output yet).
    void createRelayer(int id);
    // The half-made relayer is dropped (back from step 2, or closed).
    void deleteRelayer(int id);
    // Finishing: the manager gets the output, the main window loads its table.
    void addOutput(int id, OutputSettings settings);
    // A new relayer is on the page; the main window remembers its parts.
    void relayerAdded(int id, OutputSettings settings, QStandardItemModel *model, QString description);
    // An edited relayer is saved on the page (and so stopped): the manager
    // gets the edited output, its replacement table and its inputs as in `model`.
    void relayerEdited(int id, OutputSettings settings, QStandardItemModel *model, QString description);

private:
    void outputContinue();
    void inputsContinue();
    void finishAdding();
    void dropPending();
    void saveEdited();
    QMap<int, QStandardItemModel *> inputModels(int exceptId) const;
    QList<ConnectionSettings> outputs(int exceptId) const;
    int newId() const;
    void warnConflict();

    Relayers *page;
    AddRelayer *stepOutput;
    AddInputs *stepInputs;
    AddDescription *stepDescription;
    EditRelayer *editor;
    std::function<bool(int)> idKnown;
    int pending = -1;
    int edited = -1;
    bool refused = false;
    OutputSettings pendingSettings;
    QPointer<WarningBox> warning;
};
