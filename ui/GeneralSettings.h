#pragma once

#include "ui/JournalFilter.h"

#include <QWidget>
#include <array>
#include <memory>

class JournalView;
class QCheckBox;
namespace Ui {
class GeneralSettings;
}
namespace spdlog {
class logger;
}

// The General settings window: interface font size and language, start-up
// options and the live journal. Created once by the main window without a
// parent; closing it only hides it and drops an unsaved font size.
class GeneralSettings : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettings(QWidget *parent = nullptr);
    ~GeneralSettings() override;

    // Puts the journal logger "qtlog" on the view; null when one exists.
    std::shared_ptr<spdlog::logger> initJournalLogger();

signals:
    // A font size chosen with "Save" or "Reset font size"; the receiver
    // stores and applies it.
    void interfaceFontSizeChanged(int size);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void filterLog();
    void saveFontSize();
    void resetFontSize();
    void fontSizeEdited(int size);
    void languageChosen(int index);
    void launchAtStartupToggled(bool on);

private:
    std::unique_ptr<Ui::GeneralSettings> ui;
    // In level order, trace to critical, as the journal filter indexes them.
    std::array<QCheckBox *, JournalFilter::levelCount> levelBoxes;
    JournalView *journal;
    QString launchName;
};
