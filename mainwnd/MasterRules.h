#pragma once
// Decisions of the main window that need no window.
#include <cstdint>
#include <string>

#include "core/Setting.h"
#include "transfers/TransferServices.h"

class CSettingsStore;

// What the close box does, by whether the tray icon exists and the "CloseAction" setting
// (0 hide, 1 exit, plus 100 when the question is not asked again).
enum class CloseStep { Exit, Ask, Hide };
CloseStep CloseStepFor(bool trayIcon, int32_t closeAction);
// After the close prompt: the value it left decides between exiting and hiding.
CloseStep CloseStepAfterPrompt(int32_t closeAction);

// The finish action after one of its menu entries was chosen: that mode, or none when it was
// already set.
FinishAction ToggledFinishAction(FinishAction current, FinishAction mode);

// The hotlist column: at least 90 pixels, and at most the client width less 100.
int ClampHotlistWidth(int width, int clientWidth);

// The window title and tray tip of the once-a-second job.
struct TitleTexts {
    std::string title;  // without the network status texts
    std::string tip;
};
TitleTexts FormatTitleTexts(const TransferCounts& counts);

// The banner page on the "BannerHost" setting's host; empty (no banner) while the setting is
// empty, as it is by default, or holds anything but a plain host name. Without a store, the
// registered settings'.
std::string BannerPageUrl();
std::string BannerPageUrl(const CSettingsStore& settings);

inline constexpr const char* kProgramTitle = "Tulgo v2.8 beta 3";
// The tray tip holds at most this many characters.
inline constexpr size_t kTrayTipMax = 63;

// Connect to the peer network when the program starts.
inline constexpr BoolSetting kAutoConnect{"ZOLP_AutoConnect", true};

// Start at logon: the desktop's autostart entry that runs "<program> -m".
bool StartAtLogonIsSet();
// Writes the entry (on) or removes it (off); failures are ignored: StartAtLogonIsSet tells what
// is there.
void SetStartAtLogon(bool on);
// Removes the entry when the menu item was checked, writes it otherwise (the check mark shows
// the real state the next time a menu opens).
void ToggleStartAtLogon(bool checked);

// Where a program font comes from at start-up: the stored description (when the language has
// no font of its own or did not change since the font was chosen, and the description is whole),
// the language's face and size, or the fallback.
enum class FontSource { Stored, Language, Fallback };
FontSource ChooseFontSource(const std::string& languageFace, uint32_t storedChecksum,
                            uint32_t languageChecksum, const std::string& storedText);

// The three entries of the system and tray menus that switch something on and off, and their
// check marks when a menu opens.
enum class MenuToggle { ExitWhenDone, ShutdownWhenDone, AutoStartup };
void ApplyMenuToggle(MenuToggle toggle);
struct MenuChecks {
    bool exitWhenDone = false;
    bool shutdownWhenDone = false;
    bool autoStartup = false;
};
MenuChecks CurrentMenuChecks();

// The commands of the system menu, here in the main window's menu.
enum SystemCommand : int {
    kSysCmdExit = 3936,
    kSysCmdHide = 3952,
    kSysCmdShutdownWhenDone = 3968,
    kSysCmdExitWhenDone = 3984,
    kSysCmdResetWindows = 4000,
    kSysCmdAutoStartup = 4016,
};
// Carries out the three switches (true); the other commands are left to the main window.
bool ApplySystemSwitch(int id);
// The main window's command a system command stands for (exit, hide, reset); 0 for none.
int MainCommandOfSystemCommand(int id);
