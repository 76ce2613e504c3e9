/*
 * Builds the General settings window from the stored settings and writes each change back through
 * AppSettings, noting it in the audit log. Language, "start minimized" and "launch at logon" take
 * effect as soon as they are chosen. A font size waits for "Save" or "Reset font size" and is then
 * only announced through interfaceFontSizeChanged. The journal view owns the log pane and its
 * filter controls. Closing puts the spin box back to the stored size and stores the window
 * geometry.
 */
#include "ui/GeneralSettings.h"

#include "storage/AppSettings.h"
#include "storage/AuditLog.h"
#include "ui/JournalView.h"
#include "ui_GeneralSettings.h"

#include <QCloseEvent>
#include <QSignalBlocker>

GeneralSettings::GeneralSettings(QWidget *parent) : QWidget(parent), ui(new Ui::GeneralSettings)
{
    ui->setupUi(this);
    // Kept in level order, trace first, because the journal filter picks a box by its level index.
    levelBoxes = {ui->cbLogTrace,   ui->cbLogDebug, ui->cbLogInfo,
                  ui->cbLogWarning, ui->cbLogError, ui->cbLogCritical};

    restoreGeometry(AppSettings::geometry());

    // Display texts of the languages are their own names, never translated.
    ui->cbLanguage->addItem(tr("System language"), QStringLiteral("system"));
    ui->cbLanguage->addItem(QStringLiteral("Русский"), QStringLiteral("ru"));
    ui->cbLanguage->addItem(QStringLiteral("English"), QStringLiteral("en"));
    // A stored code that matches no item makes findData return -1, which falls back to "System
    // language" at index 0.
    const int language = ui->cbLanguage->findData(AppSettings::language());
    ui->cbLanguage->setCurrentIndex(language < 0 ? 0 : language);
    // Connected only after the stored language is selected, so loading it neither writes it back
    // nor logs it.
    connect(ui->cbLanguage, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &GeneralSettings::languageChosen);

    ui->sbFontSize->setRange(AppSettings::minFontPointSize, AppSettings::maxFontPointSize);
    ui->sbFontSize->setValue(AppSettings::fontPointSize());
    ui->pbSaveFontSize->setEnabled(false);
    connect(ui->sbFontSize, qOverload<int>(&QSpinBox::valueChanged), this, &GeneralSettings::fontSizeEdited);
    connect(ui->pbSaveFontSize, &QPushButton::clicked, this, &GeneralSettings::saveFontSize);
    connect(ui->pbResetFontSize, &QPushButton::clicked, this, &GeneralSettings::resetFontSize);

    journal = new JournalView(ui->teLog, this);
    journal->bindControls(ui->leFilter, levelBoxes, ui->pbClearLog);

    ui->cbStartMinimized->setChecked(AppSettings::startMinimized());
    connect(ui->cbStartMinimized, &QCheckBox::toggled, this, [](bool on) {
        AppSettings::setStartMinimized(on);
        AuditLog::write(QStringLiteral("Setting \"start minimized\" changed to %1")
                            .arg(on ? QStringLiteral("on") : QStringLiteral("off")));
    });

    launchName = AppSettings::programBaseName();
    ui->cbOSStartup->setChecked(AppSettings::isLaunchAtStartup(launchName));
    connect(ui->cbOSStartup, &QCheckBox::toggled, this, &GeneralSettings::launchAtStartupToggled);
}

GeneralSettings::~GeneralSettings() = default;

std::shared_ptr<spdlog::logger> GeneralSettings::initJournalLogger()
{
    return journal->initJournalLogger();
}

void GeneralSettings::filterLog()
{
    journal->filterLog();
}

void GeneralSettings::fontSizeEdited(int size)
{
    // The button is enabled only while the spin box differs from the stored size, so stepping back
    // to it disables "Save" again.
    ui->pbSaveFontSize->setEnabled(size != AppSettings::fontPointSize());
}

void GeneralSettings::saveFontSize()
{
    // What is typed counts even when the spin box has not taken it yet.
    bool isNumber = false;
    // cleanText drops any prefix and suffix. If it is not a number, the spin box's last accepted
    // value is used, and clampFontPointSize keeps either within the allowed range.
    int size = ui->sbFontSize->cleanText().toInt(&isNumber);
    if (!isNumber)
        size = ui->sbFontSize->value();
    size = AppSettings::clampFontPointSize(size);
    AuditLog::write(QStringLiteral("Setting \"font size\" changed to %1").arg(size));
    // Nothing is stored here: the receiver stores and applies the size.
    emit interfaceFontSizeChanged(size);
    ui->pbSaveFontSize->setEnabled(false);
}

void GeneralSettings::resetFontSize()
{
    // setValue may run fontSizeEdited and enable "Save"; saveFontSize then disables it again.
    ui->sbFontSize->setValue(AppSettings::defaultFontPointSize);
    saveFontSize();
}

void GeneralSettings::languageChosen(int index)
{
    const QString language = ui->cbLanguage->itemData(index).toString();
    AppSettings::setLanguage(language);
    AuditLog::write(QStringLiteral("Setting \"language\" changed to %1").arg(language));
}

void GeneralSettings::launchAtStartupToggled(bool on)
{
    AppSettings::setLaunchAtStartup(launchName, on);
    // The log states the entry as read back after the write, not the requested value, so a write
    // that failed is logged as unchanged.
    AuditLog::write(
        QStringLiteral("Setting \"launch at logon\" changed to %1")
            .arg(AppSettings::isLaunchAtStartup(launchName) ? QStringLiteral("on") : QStringLiteral("off")));
    // Show the entry as it is: a failed write leaves the box as it was.
    const QSignalBlocker blocker(ui->cbOSStartup);
    ui->cbOSStartup->setChecked(AppSettings::isLaunchAtStartup(launchName));
}

void GeneralSettings::closeEvent(QCloseEvent *event)
{
    {
        // Blocked so that restoring the stored size does not run fontSizeEdited; the button is
        // disabled by hand below.
        const QSignalBlocker blocker(ui->sbFontSize);
        ui->sbFontSize->setValue(AppSettings::fontPointSize());
    }
    ui->pbSaveFontSize->setEnabled(false);
    AppSettings::setGeometry(saveGeometry());
    event->accept();
}
