/*
 * Drives the three-step add wizard and the relayer editor for the relayers page. The constructor
 * wires each step's buttons to this flow. Continuing from step 1 checks the output for clashes and
 * asks the manager, through createRelayer, to make a relayer under a fresh id. That id stays in
 * `pending` until finishAdding hands it to the page, or until back or close drops it with
 * deleteRelayer. Editing keeps the relayer's id in `edited`, -1 when nothing is being edited, and
 * saveEdited updates the page row and reports the change.
 */
#include "ui/RelayerEditFlow.h"

#include "storage/DefaultConnectionName.h"
#include "storage/RelayerChecks.h"
#include "ui/AddDescription.h"
#include "ui/AddInputs.h"
#include "ui/AddRelayer.h"
#include "ui/EditInputs.h"
#include "ui/EditRelayer.h"
#include "ui/InputTableModel.h"
#include "ui/Relayers.h"
#include "ui/WarningBox.h"

#include <QStandardItemModel>

RelayerEditFlow::RelayerEditFlow(Relayers *page, AddRelayer *stepOutput, AddInputs *stepInputs,
                                 AddDescription *stepDescription, EditRelayer *editor, QObject *parent)
    : QObject(parent), page(page), stepOutput(stepOutput), stepInputs(stepInputs),
      stepDescription(stepDescription), editor(editor)
{
    connect(page, &Relayers::addClicked, this, &RelayerEditFlow::startAdding);
    connect(page, &Relayers::editClicked, this, &RelayerEditFlow::startEditing);

    connect(stepOutput, &AddRelayer::continueClicked, this, &RelayerEditFlow::outputContinue);
    // Closing from any step drops the pending relayer, so the manager is not left with a relayer
    // that never got an output.
    connect(stepOutput, &AddRelayer::closeClicked, this, [this] {
        dropPending();
        emit closeDialogArea();
    });
    connect(stepInputs, &AddInputs::continueClicked, this, &RelayerEditFlow::inputsContinue);
    // Back from step 2 drops the relayer made at step 1; continuing from step 1 again creates a
    // new one under a fresh id.
    connect(stepInputs, &AddInputs::backClicked, this, [this] {
        dropPending();
        emit showPage(this->stepOutput);
    });
    connect(stepInputs, &AddInputs::setWindowEnabled, this, &RelayerEditFlow::setWindowEnabled);
    connect(stepInputs, &AddInputs::closeClicked, this, [this] {
        dropPending();
        emit closeDialogArea();
    });
    // Back from step 3 keeps the pending relayer, since the inputs step still holds its model.
    connect(stepDescription, &AddDescription::backClicked, this, [this] { emit showPage(this->stepInputs); });
    connect(stepDescription, &AddDescription::addClicked, this, &RelayerEditFlow::finishAdding);
    connect(stepDescription, &AddDescription::closeClicked, this, [this] {
        dropPending();
        emit closeDialogArea();
    });

    // Cancel discards the editor's changes and forgets the id, so a later save signal returns at
    // once in saveEdited.
    connect(editor, &EditRelayer::cancelClicked, this, [this] {
        this->editor->cancelEdits();
        edited = -1;
        emit closeDialogArea();
    });
    connect(editor, &EditRelayer::saveClicked, this, &RelayerEditFlow::saveEdited);
    connect(editor->editInputs(), &EditInputs::setWindowEnabled, this, &RelayerEditFlow::setWindowEnabled);
}

void RelayerEditFlow::setIdKnown(std::function<bool(int)> known)
{
    idKnown = std::move(known);
}

bool RelayerEditFlow::outputConflicts(const ConnectionSettings &output,
                                      const QMap<int, QStandardItemModel *> &inputModels,
                                      const QList<ConnectionSettings> &outputs)
{
    // Every candidate is compared with this output in the output role; only its role argument
    // differs between the two loops.
    const auto clash = [&output](const ConnectionSettings &other, ConnectionRole role) {
        return RelayerChecks::connectionsClash(output, ConnectionRole::Output, other, role);
    };
    for (const ConnectionSettings &other : outputs)
        if (clash(other, ConnectionRole::Output))
            return true;
    // A null model is skipped by the loop condition; every row of every other model is checked as
    // an input.
    for (const QStandardItemModel *model : inputModels)
        for (int row = 0; model && row < model->rowCount(); ++row)
            if (clash(InputTableModel::input(model, row).connection, ConnectionRole::Input))
                return true;
    return false;
}

// Keyed by relayer id, leaving out `exceptId` and relayers whose panel has no model; callers pass
// -1 to keep every relayer.
QMap<int, QStandardItemModel *> RelayerEditFlow::inputModels(int exceptId) const
{
    QMap<int, QStandardItemModel *> models;
    for (int id : page->relayerIds())
        if (id != exceptId)
            if (QStandardItemModel *model = page->inputModel(id))
                models.insert(id, model);
    return models;
}

QList<ConnectionSettings> RelayerEditFlow::outputs(int exceptId) const
{
    QList<ConnectionSettings> connections;
    for (int id : page->relayerIds())
        if (id != exceptId)
            connections << page->outputSettings(id).connection;
    return connections;
}

// Starts from the page's proposal and steps up past every id the manager reports as known. For
// example, a page offering 4 while the manager knows 4 and 5 yields 6; without a callback the
// page's id is taken as it is.
int RelayerEditFlow::newId() const
{
    int id = page->newRelayerId();
    while (idKnown && idKnown(id))
        ++id;
    return id;
}

void RelayerEditFlow::warnConflict()
{
    // One box is reused while it is open; it deletes itself on close, which clears the guard so
    // the next warning builds a new box.
    if (!warning) {
        warning = new WarningBox;
        warning->setAttribute(Qt::WA_DeleteOnClose);
        warning->setWindowTitle(tr("RelayStation"));
        connect(warning, &WarningBox::okPressed, warning, &QWidget::close);
    }
    warning->setText(tr("A connection with these settings already exists."));
    warning->show();
}

void RelayerEditFlow::startAdding()
{
    // A relayer left pending by an earlier, unfinished run of the wizard is deleted before step 1
    // starts afresh.
    dropPending();
    stepOutput->reset();
    stepOutput->setConflictSources(inputModels(-1), outputs(-1));
    emit showPage(stepOutput);
}

void RelayerEditFlow::outputContinue()
{
    const OutputSettings settings = stepOutput->outputSettings();
    if (outputConflicts(settings.connection, inputModels(-1), outputs(-1))) {
        stepOutput->showConflict(true);
        return;
    }
    const int id = newId();
    // Cleared before the emit so that only a creationFailed call made during this emit counts as a
    // refusal.
    refused = false;
    emit createRelayer(id);
    // Refused: step 1 stays shown and nothing becomes pending.
    if (refused)
        return;
    pending = id;
    pendingSettings = settings;
    stepInputs->startNew();
    if (QWidget *window = stepOutput->window())
        stepInputs->setDialogAnchor(window->x(), window->y(), window->width());
    stepInputs->setOtherInputModels(inputModels(-1));
    // The new output joins the list so that step 2 can flag an input placed on the output's own
    // connection.
    stepInputs->setOutputConnections(outputs(-1) << settings.connection);
    emit showPage(stepInputs);
}

void RelayerEditFlow::creationFailed()
{
    refused = true;
}

void RelayerEditFlow::inputsContinue()
{
    stepDescription->clear();
    emit showPage(stepDescription);
}

void RelayerEditFlow::finishAdding()
{
    // Nothing pending, for example after the relayer was dropped or already finished: the click is
    // ignored.
    if (pending < 0)
        return;
    QStandardItemModel *model = stepInputs->model();
    // Another relayer may have taken the output's place meanwhile, or one of
    // the new relayer's own inputs listens where the output binds.
    QMap<int, QStandardItemModel *> models = inputModels(-1);
    // The pending relayer has no row on the page yet, so its step-2 model is added under its id by
    // hand.
    models.insert(pending, model);
    if (outputConflicts(pendingSettings.connection, models, outputs(-1))) {
        warnConflict();
        return;
    }
    OutputSettings settings = pendingSettings;
    settings.name = stepOutput->connectionName();
    const int id = pending;
    // Cleared before any signal, so a later dropPending no longer deletes the finished relayer.
    pending = -1;
    emit addOutput(id, settings);
    const QString description = stepDescription->text();
    emit closeDialogArea();
    // The page keeps the model from now on; the next relayer gets a new one.
    model->setParent(page);
    page->addRelayerRow(id, settings, model, settings.name, description, false);
    emit relayerAdded(id, settings, model, description);
}

void RelayerEditFlow::dropPending()
{
    // Nothing pending: nothing is deleted. Cleared before the emit, so a reentrant call cannot
    // delete the same id twice.
    if (pending < 0)
        return;
    const int id = pending;
    pending = -1;
    emit deleteRelayer(id);
}

void RelayerEditFlow::startEditing()
{
    // The id is the page's current one, which the row's edit button sets before emitting
    // editClicked.
    edited = page->currentId();
    editor->load(page->outputSettings(edited), page->inputModel(edited), page->relayerName(edited),
                 page->description(edited));
    // The editor's own check leaves out the edited relayer; the check at save puts its inputs
    // back.
    editor->setConflictSources(inputModels(edited), outputs(edited));
    emit showPage(editor);
}

void RelayerEditFlow::saveEdited()
{
    // A save with nothing being edited, after a cancel or an earlier save, is ignored.
    if (edited < 0)
        return;
    OutputSettings settings = editor->outputSettings();
    // Its own inputs count: an output must not take a port its inputs listen on.
    QMap<int, QStandardItemModel *> models = inputModels(-1);
    // The relayer's own stored output is left out, so keeping its connection unchanged is not a
    // clash.
    if (outputConflicts(settings.connection, models, outputs(edited))) {
        warnConflict();
        return;
    }
    emit closeDialogArea();
    // A blank or all-space name becomes the connection's default output name; any other name is
    // kept as typed, without trimming.
    settings.name = editor->name().trimmed().isEmpty()
                        ? defaultConnectionName(settings.connection, ConnectionRole::Output)
                        : editor->name();
    const int id = edited;
    // Reset before the page is updated, so a second save signal does nothing.
    edited = -1;
    QStandardItemModel *model = editor->inputModel();
    const QString description = editor->description();
    page->updateRelayerRow(id, settings, model, settings.name, description);
    emit relayerEdited(id, settings, model, description);
}
