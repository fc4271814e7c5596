/*
 * Turns settings, transfer counts and menu choices into decisions and texts for the main window.
 * The functions keep no state of their own: they work on their arguments, or read and change the
 * settings, the transfer manager and the desktop's autostart entry. A menu switch runs from
 * ApplySystemSwitch through ApplyMenuToggle to one of the last two, and CurrentMenuChecks reads
 * the same places back for the check marks.
 */
#include "mainwnd/MasterRules.h"

#include <algorithm>

#include "core/Globals.h"
#include "core/SettingsStore.h"
#include "core/TulgoApp.h"
#include "core/Util.h"
#include "platform/Autostart.h"

// Without a tray icon the setting is not consulted. With one, 0 and 1 ask, 101 exits, and 100 or
// anything above 101 hides.
CloseStep CloseStepFor(bool trayIcon, int32_t closeAction) {
    if (!trayIcon) return CloseStep::Exit;
    if (closeAction < 100) return CloseStep::Ask;
    if (closeAction == 101) return CloseStep::Exit;
    return CloseStep::Hide;
}

// The prompt may leave the choice with or without the added 100, so 1 and 101 both exit.
CloseStep CloseStepAfterPrompt(int32_t closeAction) {
    return closeAction == 1 || closeAction == 101 ? CloseStep::Exit : CloseStep::Hide;
}

FinishAction ToggledFinishAction(FinishAction current, FinishAction mode) {
    return current == mode ? FinishAction::None : mode;
}

namespace {
// The banner is a remote page shown inside the main window: none unless one is configured.
constexpr StringSetting kBannerHost{"BannerHost", ""};
constexpr std::string_view kBannerPath = "/v28b3/mainbar/index.html";
}  // namespace

std::string BannerPageUrl() {
    return PageOnHost(ReadSetting(kBannerHost), kBannerPath);
}

std::string BannerPageUrl(const CSettingsStore& settings) {
    return PageOnHost(settings.Get(kBannerHost), kBannerPath);
}

// A width of 300 in a 350 pixel client becomes 250; in a 150 pixel client the upper bound of 50
// gives way to 90.
int ClampHotlistWidth(int width, int clientWidth) {
    // The lower bound wins when the client is too narrow for both.
    return std::max(90, std::min(width, clientWidth - 100));
}

TitleTexts FormatTitleTexts(const TransferCounts& counts) {
    std::string pieces;
    if (counts.downloads > 0) {
        pieces += "  -  " + std::to_string(counts.downloads) + " DL @ " +
                  SeparatedNumber(counts.downloadRate) + " B/s   ";
    }
    if (counts.uploads > 0) {
        // The separator leads the text only once: a download piece has already brought it and ends
        // in blanks.
        pieces += counts.downloads > 0 ? "" : "  -  ";
        pieces +=
            std::to_string(counts.uploads) + " UL @ " + SeparatedNumber(counts.uploadRate) + " B/s";
    }
    TitleTexts texts;
    texts.title = kProgramTitle + pieces;
    // Non-empty pieces begin with the five-character separator, so position 3 exists, and 61
    // characters stay within kTrayTipMax.
    if (pieces.empty()) {
        texts.tip = kProgramTitle;
    } else {
        // The tip drops the hyphen and keeps two blanks before the count.
        texts.tip = pieces.substr(3, 61);
    }
    return texts;
}

namespace {
constexpr const char* kAutostartName = "tulgo";
}  // namespace

bool StartAtLogonIsSet() {
    return platform::AutostartEntryExists(kAutostartName);
}

void SetStartAtLogon(bool on) {
    if (on) {
        platform::WriteAutostartEntry(kAutostartName, {g_modulePath, "-m"});
    } else {
        platform::RemoveAutostartEntry(kAutostartName);
    }
}

void ToggleStartAtLogon(bool checked) {
    SetStartAtLogon(!checked);
}

// With no language face the checksums do not matter. Only the length of the stored text is tested
// here, not its digits.
FontSource ChooseFontSource(const std::string& languageFace, uint32_t storedChecksum,
                            uint32_t languageChecksum, const std::string& storedText) {
    if ((languageFace.empty() || storedChecksum == languageChecksum) && storedText.size() == 120)
        return FontSource::Stored;
    if (!languageFace.empty()) return FontSource::Language;
    return FontSource::Fallback;
}

void ApplyMenuToggle(MenuToggle toggle) {
    if (toggle == MenuToggle::AutoStartup) {
        // Passing the entry's real state, not the menu's check mark, makes this a true toggle.
        ToggleStartAtLogon(StartAtLogonIsSet());
        return;
    }
    ITransferManager* transfers = services().transferManager;
    if (!transfers) return;
    const FinishAction mode =
        toggle == MenuToggle::ExitWhenDone ? FinishAction::Exit : FinishAction::PowerOff;
    // There is a single finish action, so choosing exit while power-off is set replaces it, and
    // choosing exit again clears it.
    transfers->SetFinishAction(ToggledFinishAction(transfers->GetFinishAction(), mode));
}

MenuChecks CurrentMenuChecks() {
    MenuChecks checks;
    checks.autoStartup = StartAtLogonIsSet();
    if (ITransferManager* transfers = services().transferManager) {
        checks.exitWhenDone = transfers->GetFinishAction() == FinishAction::Exit;
        checks.shutdownWhenDone = transfers->GetFinishAction() == FinishAction::PowerOff;
    }
    return checks;
}

// True means the id was one of the switches, even if no transfer manager was there to change.
bool ApplySystemSwitch(int id) {
    switch (id) {
        case kSysCmdShutdownWhenDone:
            ApplyMenuToggle(MenuToggle::ShutdownWhenDone);
            return true;
        case kSysCmdExitWhenDone:
            ApplyMenuToggle(MenuToggle::ExitWhenDone);
            return true;
        case kSysCmdAutoStartup:
            ApplyMenuToggle(MenuToggle::AutoStartup);
            return true;
        default:
            return false;
    }
}

int MainCommandOfSystemCommand(int id) {
    switch (id) {
        case kSysCmdExit:
            return 2304;
        case kSysCmdHide:
            return 2301;
        case kSysCmdResetWindows:
            return 1960;
        default:
            return 0;
    }
}
