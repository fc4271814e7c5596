#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Setting.h"
#include "core/TulgoApp.h"

namespace platform {
class EventLoop;
class SingleInstance;
}  // namespace platform

// What a command-line argument asks for.
enum class CommandLineArgKind { Ignored, ColorScheme, ServerList };
struct CommandLineArg {
    CommandLineArgKind kind = CommandLineArgKind::Ignored;
    std::string path;
};
// Classifies one argument: a path ending ".clr" is a colour scheme, ".ktz" a server list.
CommandLineArg ClassifyCommandLineArg(const std::optional<std::string>& text);

// The main window as the application frame drives it.
class IMainWindow {
  public:
    virtual ~IMainWindow() = default;
    // Runs one of its commands after the current event (2300 show, 2301 hide, 2304 exit,
    // 1960 reset the layout).
    virtual void PostCommand(int id) = 0;
    // The close box: hides or exits by the close logic.
    virtual void OnClose() = 0;
    virtual void LayoutPanels() = 0;
    virtual void BroadcastColorsChanged() = 0;
    // The normal exit path, without questions: the window goes, then the frame.
    virtual void DestroyWindow() = 0;
};

// The answer of the missing-folder dialog.
struct FolderChoice {
    enum class Kind { NoDialog, Continue, Exit };
    Kind kind = Kind::NoDialog;
    std::string path;
};

// What the frame needs of the window layer.
class IFrameUi {
  public:
    virtual ~IFrameUi() = default;
    // The program fonts and their base units, from the settings and the language.
    virtual void MakeFonts() = 0;
    virtual void DeleteFonts() = 0;
    // True when the agreement was accepted.
    virtual bool RunLicenceDialog() = 0;
    // True when the wizard was finished; none when the program has no setup wizard.
    virtual std::optional<bool> RunSetupWizard() = 0;
    virtual FolderChoice RunFolderMissingDialog(const std::string& path) = 0;
    // Makes and creates the main window; null when that failed. The window layer owns it and
    // calls CAppFrame::OnMainWindowGone once it is destroyed.
    virtual IMainWindow* CreateMainWindow() = 0;
    virtual void CopyTextToClipboard(std::string_view text) = 0;
    // Ends the window system's loop.
    virtual void Quit() = 0;
};

// The invisible application frame: owns the single-instance marker, runs the start-up command,
// delivers the worker notices, takes hand-overs from a second start and saves the
// settings when it goes. It is an object, not a window: the main window is the program's one
// top-level window.
class CAppFrame : public IAppFrame {
  public:
    static constexpr int kStartupCommand = 1500;
    static constexpr int32_t kNormalPriority = 3;
    // 0 idle ... 3 normal ... 6 time-critical; anything else is taken as normal and stored so.
    static constexpr IntSetting kMainThreadPriority{"MainThreadPriority", kNormalPriority, 0, 6,
                                                    kNormalPriority};

    CAppFrame(CTulgoApp& app, platform::EventLoop& loop, IFrameUi& ui);
    ~CAppFrame() override;

    bool Create() override;
    void LayoutPanels() override;

    void OnStartup();
    // A first run's dialogs while no settings were loaded: the licence agreement, then the setup
    // wizard; false when the program must end without starting its services.
    bool RunFirstRunDialogs();
    void HandleCommandLineArg(const std::optional<std::string>& text);
    void OnCopyData(const std::optional<std::string>& text);
    // Sets the user-interface thread's priority from "MainThreadPriority" (a value outside 0-6
    // is stored back as normal); false when the system refused it (raising it needs a right),
    // and the thread keeps the priority it has.
    static bool ApplyMainThreadPriority();
    void CopyTextToClipboard(std::string_view text);
    // A background worker finished a job: its result is delivered at once.
    void OnWorkerDone();

    // The commands of the frame's system menu (those that act on the main window go to it).
    void OnSysCommand(int id);

    // The close request: hides or exits through the main window; once closing, ends the frame.
    void OnClose();
    // The main window was destroyed: the frame follows.
    void OnMainWindowGone();
    // The normal exit path (stop signals): the main window goes when there is one, then the frame.
    void ExitNow();
    // Ends the program by the normal exit path after the current event, then starts it again
    // with these arguments once the settings are saved and the marker is released.
    void QueueRestart(std::vector<std::string> args);
    // Ends the program: settings saved, closing flag set, fonts deleted, loop ended.
    void Close();

    IMainWindow* MainWindow() const { return m_main; }
    bool SettingsLoaded() const { return m_settingsLoaded; }
    bool IsDestroyed() const { return m_destroyed; }

  private:
    void OnDestroy();
    bool EnsureIncomingFolder();
    void StartNetworks();

    CTulgoApp& m_app;
    platform::EventLoop& m_loop;
    IFrameUi& m_ui;
    IMainWindow* m_main = nullptr;
    std::unique_ptr<platform::SingleInstance> m_marker;
    bool m_created = false;
    bool m_settingsLoaded = false;
    bool m_destroyed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The frame while it lives, for the windows that pass it arguments or text.
CAppFrame* GetAppFrame();
