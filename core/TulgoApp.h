#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ItemPtr.h"
#include "core/LibraryComponent.h"
#include "core/Services.h"
#include "core/Setting.h"

class ILibraryWorker;
class IObject;
namespace platform {
class SingleInstance;
}

// The invisible application frame as the application object sees it (the frame itself lives
// with the main window).
class IAppFrame {
  public:
    virtual ~IAppFrame() = default;
    // Creates the frame and everything it owns; false ends the program.
    virtual bool Create() = 0;
    // Idle step: lets the main window, when there is one, lay out its panels.
    virtual void LayoutPanels() = 0;
};

// Shows a start-up failure to the user; replaced by the window layer with a real message box.
using FatalMessageFn = void (*)(const char* text);
void SetFatalMessageHandler(FatalMessageFn fn);
void ShowFatalMessage(const char* text);

// The one application object: start-up, idle work and shut-down.
class CTulgoApp {
  public:
    static constexpr const char* kMarkerName = "Tulgo011231022A93C324353BFFC32";
    static constexpr uint64_t kWorkerStopWaitMs = 4000;

    CTulgoApp();
    ~CTulgoApp();
    CTulgoApp(const CTulgoApp&) = delete;
    CTulgoApp& operator=(const CTulgoApp&) = delete;

    // The raw command line: the arguments after the program name, joined by single spaces.
    void SetCommandLine(int argc, const char* const* argv);
    const std::string& CommandLine() const { return m_commandLine; }

    // Start-up. False ends the program at once (ExitInstance still runs).
    bool InitInstance();
    // Second start: hands the command line (file names made absolute) to the instance that
    // holds the marker. True when this start must end: the hand-over was delivered, or an
    // instance of this user holds the marker without answering (then the exit code is 1 and
    // stderr says so). Only a marker nobody listens on, or another user's, lets it go on.
    // markerHeld: the caller knows that a live instance holds the marker (its lock), answering
    // or not; this start then ends in any case.
    bool HandOverToRunning(platform::SingleInstance& marker, bool markerHeld = false);
    // Idle work; count 0 marks the start of an idle period.
    bool OnIdle(long count);
    // Shut-down; returns the exit code.
    int ExitInstance();
    // After ExitInstance and the last saves: when a worker did not stop in time, ends the
    // process at once with exitCode, so no destructor runs while that thread may still use
    // what it destroys. Otherwise returns, and the ordered teardown follows.
    void EndNowIfWorkerStillRuns(int exitCode) const;
    // Opens the online help page.
    void OnHelp();

    // The program starts itself again with these arguments once this run has ended (its
    // settings saved, its marker released); empty for none.
    void SetRestartArgs(std::vector<std::string> args) { m_restartArgs = std::move(args); }
    const std::vector<std::string>& RestartArgs() const { return m_restartArgs; }

    // Seams filled by the layers above: the frame factory, and the library's two workers.
    void SetFrame(std::unique_ptr<IAppFrame> frame);
    IAppFrame* Frame() const { return m_frame.get(); }
    void SetLibraryWorkers(ILibraryWorker* findFile, ILibraryWorker* mediaInfo);
    // Makes the library root that the core registers as "Library".
    void SetLibraryFactory(LibraryComponentFactory factory);

    IObject* Core() const { return m_pCore.Get(); }
    // Skips the single-instance test (tests that run several applications in one process).
    void SetSingleInstanceCheck(bool on) { m_singleInstanceCheck = on; }

  private:
    bool GetModulePaths();

    ItemPtr<IObject> m_pCore;
    LibraryComponentFactory m_libraryFactory = nullptr;
    std::unique_ptr<IAppFrame> m_frame;
    ILibraryWorker* m_findFileWorker = nullptr;
    ILibraryWorker* m_mediaInfoWorker = nullptr;
    std::string m_commandLine;
    std::vector<std::string> m_restartArgs;
    int m_exitCode = 0;
    bool m_workerStillRuns = false;
    bool m_idleGuard = false;
    bool m_singleInstanceCheck = true;
};

// The command line as a second start hands it over: a file name relative to cwd is made
// absolute (the running instance has another working folder). Switches ("-..."), links
// ("tulgo:...") and absolute names stay as they are; a leading quote is kept.
std::string AbsoluteCommandLine(const std::string& line, const std::string& cwd);

// A host name or dotted address, optionally with ":port" (1 to 65535): what a host setting may
// hold. Anything else (a scheme, a path, a user, blanks) is not a host.
bool IsPlainHost(std::string_view host);
// "http://" + host + path, or empty when host is not a plain host: no scheme or path is ever
// taken from a setting.
std::string PageOnHost(std::string_view host, std::string_view path);
// The product's web site: the setting of its host, and the pages of the help menu.
inline constexpr StringSetting kWebSiteHost{"WebSiteHost", "www.tulgo.net"};
inline constexpr const char* kHelpPagePath = "/v27/help/index.html";
inline constexpr const char* kPrivacyPagePath = "/privacy/";
// The web address of a page on the product's web site, from the "WebSiteHost" setting; empty
// when the host is not a plain host name.
std::string WebSiteUrl(const std::string& path);
