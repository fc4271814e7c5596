/*
 * Lays out the page, fills it from the settings store and writes changes back as the user makes
 * them. ShowValues copies stored values into the controls; Store goes the other way for almost the
 * whole page at once, so one edit rewrites all of those keys. The for-good box asks a question
 * before it reaches Store, while the expanded box and the folder write their own keys. The control
 * arrays run parallel to kTransferCleanups and kTransferTimeouts, so the index alone ties a
 * control to its setting and the orders must stay in step.
 */
#include "settings/windows/FileTransfersPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "core/RiskyFileWarning.h"
#include "core/SettingsStore.h"
#include "search/SearchSettings.h"
#include "settings/TransferPages.h"
#include "transfers/Download.h"
#include "transfers/TransferServices.h"
#include "ui/windows/NumberEdit.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/Prompts.h"
#include "ui/windows/QtText.h"

namespace {

constexpr int kTextSeconds = 7903;
constexpr int kRowTop = 33;
constexpr int kRowStep = 11;
constexpr const char* kFolderTitle = "Choose a folder for incoming files:";
constexpr const char* kForGoodWarning =
    "Permanently disabling virus warnings can be very dangerous.\r\n\r\nAre you absolutely sure "
    "you want to do this?\r\n";

}  // namespace

CFileTransfersPage::CFileTransfersPage(QWidget* parent) : CSettingsPage(parent) {
    AddGroup(1018, ui::LangQText(7900), 6, 2, 194, 30);
    m_folder = AddText(kFolder, QString(), 12, 13, 138, 16);
    m_folder->setFont(ui::ProgramDynFont());
    QPushButton* change = AddButton(kChange, 7901, "changeFolder", 154, 13, 42);
    connect(change, &QPushButton::clicked, this, [this] { OnChangeFolder(); });

    // Entry i of both arrays belongs to row i, which stands at 33 + 11 * i: the first clean-up at
    // 33, the fifth at 77.
    static constexpr int kCleanupTexts[] = {7902, 7904, 7905, 7906, 7907};
    static constexpr int kCleanupLabels[] = {1048, 1127, 1091, 1103, 1104};
    for (size_t i = 0; i < m_cleanups.size(); ++i) {
        const int y = kRowTop + kRowStep * static_cast<int>(i);
        m_cleanups[i] = AddCheck(kCleanupChecks[i], kCleanupTexts[i], nullptr, 6, y, 127, 10);
        m_seconds[i] = AddNumber(kCleanupFields[i], nullptr, 134, y, 31, 10, kCleanupSecondsMin,
                                 kCleanupSecondsMax);
        AddText(kCleanupLabels[i], kTextSeconds, 167, y + 1, 33, 8);
    }
    static constexpr int kTimeoutTexts[] = {7910, 7911, 7912, 7913};
    // Each pair holds the id of the text before the field and that of the seconds text after it.
    static constexpr int kTimeoutLabels[][2] = {
        {1105, 1098}, {1106, 1130}, {1131, 1132}, {1133, 1134}};
    for (size_t i = 0; i < m_timeouts.size(); ++i) {
        // The time-outs carry on below the five clean-ups, from 33 + 11 * 5 = 88 to 33 + 11 * 8 =
        // 121. The last field ends at 131, just above the box at 134, so another row needs
        // everything below moved down.
        const int y = kRowTop + kRowStep * static_cast<int>(i + m_cleanups.size());
        AddText(kTimeoutLabels[i][0], kTimeoutTexts[i], 18, y + 1, 114, 8);
        m_timeouts[i] = AddNumber(kTimeoutFields[i], nullptr, 134, y, 31, 10, kTransferTimeoutMin,
                                  kTransferTimeoutMax);
        AddText(kTimeoutLabels[i][1], kTextSeconds, 167, y + 1, 33, 8);
    }
    m_switch = AddCheck(kSwitchToTransfers, 7908, nullptr, 6, 134, 194);
    m_expanded = AddCheck(kExpanded, 7909, nullptr, 6, 145, 194);
    m_forNow = AddWrappedCheck(kSuppressForNow, ui::LangQText(7914), 6, 156, 194, 18);
    m_forGood = AddCheck(kSuppressForGood, 7915, nullptr, 6, 175, 194);
    QPushButton* reset = AddButton(kReset, 7916, "resetDefaults", 6, 188, 70, 13);

    // Filled before the signals are connected, so nothing set here can reach Store.
    ShowValues();

    for (CNumberEdit* field : m_seconds)
        connect(field, &CNumberEdit::Committed, this, [this] { Store(); });
    for (CNumberEdit* field : m_timeouts)
        connect(field, &CNumberEdit::Committed, this, [this] { Store(); });
    // clicked comes from the user and not from setChecked, so ShowValues can set the boxes later
    // without storing the page halfway through.
    for (QCheckBox* box : m_cleanups) connect(box, &QCheckBox::clicked, this, [this] { Store(); });
    for (QCheckBox* box : {m_switch, m_forNow})
        connect(box, &QCheckBox::clicked, this, [this] { Store(); });
    connect(m_forGood, &QCheckBox::clicked, this, [this] { OnSuppressForGood(); });
    // Store leaves this key out, so the box has to write it here.
    connect(m_expanded, &QCheckBox::clicked, this, [this](bool on) {
        if (CSettingsStore* settings = Settings()) settings->Set(CDownload::kDefaultExpanded, on);
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // The defaults go into the store first and the page is then read back from it, so the
        // controls show what is really stored.
        if (CSettingsStore* settings = Settings()) ResetTransferDefaults(*settings);
        ShowValues();
    });
}

void CFileTransfersPage::ShowValues() {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    for (size_t i = 0; i < m_cleanups.size(); ++i) {
        const TimedCleanup& c = kTransferCleanups[i];
        m_seconds[i]->SetValue(settings->GetInt(c.seconds.key, c.seconds.def));
        m_cleanups[i]->setChecked(settings->Get(c.enabled));
    }
    for (size_t i = 0; i < m_timeouts.size(); ++i)
        m_timeouts[i]->SetValue(settings->Get(kTransferTimeouts[i]));
    m_switch->setChecked(settings->Get(kSearchSwitchToTransfers));
    // The for-now choice has no key on this page: it is read and changed through the risky-file
    // functions.
    m_forNow->setChecked(RiskyFileWarningsOffForNow());
    // The key is a number: anything but 0 ticks the box, and Store writes 1 or 0.
    m_forGood->setChecked(settings->Get(kPermSuppressVirusWarning) != 0);
    m_expanded->setChecked(settings->Get(CDownload::kDefaultExpanded));
    ShowFolder();
}

void CFileTransfersPage::Store() {
    CSettingsStore* settings = Settings();
    if (!settings) return;
    for (size_t i = 0; i < m_cleanups.size(); ++i) {
        const int32_t seconds = m_seconds[i]->WriteBack();
        settings->Set(kTransferCleanups[i].seconds, seconds);
        settings->Set(kTransferCleanups[i].enabled, m_cleanups[i]->isChecked());
    }
    for (size_t i = 0; i < m_timeouts.size(); ++i) {
        const int32_t seconds = m_timeouts[i]->WriteBack();
        settings->Set(kTransferTimeouts[i], seconds);
    }
    settings->Set(kSearchSwitchToTransfers, m_switch->isChecked());
    // One box drives both keys. ShowValues reads the search key alone, and each Store makes the
    // two equal.
    settings->Set(kBrowseSwitchToTransfers, m_switch->isChecked());
    if (m_forNow->isChecked())
        SuppressRiskyFileWarningsForNow();
    else
        EndRiskyFileSuppressionForNow();
    settings->Set(kPermSuppressVirusWarning, m_forGood->isChecked() ? 1 : 0);
}

// Asks only when the box has just been ticked; unticking goes straight to Store. Any answer but
// Yes takes the tick back.
void CFileTransfersPage::OnSuppressForGood() {
    if (m_forGood->isChecked() &&
        ui::Prompts().Message(this, "Tulgo", kForGoodWarning, ui::PromptIcon::Warning,
                              ui::PromptButtons::YesNo) != ui::PromptAnswer::Yes) {
        // The box is already ticked while the question is open, so a Store in that time writes 1.
        // Removing the key undoes that, and unticking the box keeps a later Store from writing it
        // again.
        if (CSettingsStore* settings = Settings()) settings->Remove(kPermSuppressVirusWarning.key);
        m_forGood->setChecked(false);
        return;
    }
    Store();
}

void CFileTransfersPage::OnChangeFolder() {
    IIncomingFolder* folder = services().incomingFolder;
    const std::string start = ui::FolderChooserStart(folder ? folder->FolderPath() : "");
    const std::optional<std::string> chosen = ui::Prompts().FolderName(this, kFolderTitle, start);
    // No value means the chooser was cancelled and nothing changes. An empty name is not stored
    // either, but the shown path is still refreshed.
    if (!chosen) return;
    if (!chosen->empty()) {
        if (CSettingsStore* settings = Settings()) settings->Set(kIncomingFilePath, *chosen);
        // Comes after the new path is stored, so that a reload reading the setting finds it.
        if (folder) folder->ReloadPath();
    }
    ShowFolder();
}

// The folder service's path comes first, as the one in use; the stored path stands in when there
// is no service, and the label is blank when there is neither.
void CFileTransfersPage::ShowFolder() {
    std::string path;
    if (IIncomingFolder* folder = services().incomingFolder)
        path = folder->FolderPath();
    else if (CSettingsStore* settings = Settings())
        path = settings->Get(kIncomingFilePath);
    m_folder->setText(ui::ToQString(path));
    // The label has a fixed size, so a long path may be cut off there; the tool tip carries it
    // whole.
    m_folder->setToolTip(ui::ToQString(path));
}

void CFileTransfersPage::Register() {
    RegisterSettingsPage("FileTransfers",
                         [](QWidget* parent) { return new CFileTransfersPage(parent); });
}
