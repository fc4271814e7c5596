#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The texts of "LaunchSetting_0", "LaunchSetting_1", ... read at start-up.
extern std::vector<std::string> g_launchSettings;

// The invisible application frame: owns the single-instance marker, runs the start-up command,
// takes hand-overs from a second start and saves the settings when it goes.
class CAppFrame : public IAppFrame {
public:
    static constexpr int kStartupCommand = 1500;

    CAppFrame(CTulgoApp& app, platform::EventLoop& loop);
    ~CAppFrame() override;

    bool Create() override;
    void LayoutPanels() override;

    void OnStartup();
    void HandleCommandLineArg(const std::optional<std::string>& text);
    void OnCopyData(const std::optional<std::string>& text);
    // Ends the program the normal way: the frame's window goes, settings are saved, the loop ends.
    void Close();

    bool SettingsLoaded() const { return m_settingsLoaded; }
    bool IsDestroyed() const { return m_destroyed; }

private:
    void OnDestroy();

    CTulgoApp& m_app;
    platform::EventLoop& m_loop;
    std::unique_ptr<platform::SingleInstance> m_marker;
    bool m_created = false;
    bool m_settingsLoaded = false;
    bool m_destroyed = false;
};
