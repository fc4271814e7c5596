#pragma once
// A desktop for the window tests that the offscreen platform cannot show: an X server (Xvfb) on
// a free display, a window manager (openbox) and, when asked, an XEmbed system tray (trayer).
// Start() waits until each is ready; the destructor stops them in the reverse order. The reads
// below go through a connection of the session's own, as another client on the desktop sees the
// windows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

struct xcb_connection_t;

namespace testsupport {

class DesktopSession {
  public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The programs a session needs that are not installed ("" when all are there).
    static std::string MissingPrograms(bool tray);

    // Starts the server, the window manager and, with tray, the tray. False (with Error()) when
    // one of them did not come up.
    bool Start(bool tray);
    void Stop();
    const std::string& Error() const { return m_error; }
    // ":N", for DISPLAY.
    const std::string& Display() const { return m_display; }
    bool HasTray() const;

    // The managed top-level windows, bottom to top, as the window manager stacks them.
    std::vector<uint32_t> StackingOrder() const;
    // The window the window manager made active (0 when none).
    uint32_t ActiveWindow() const;
    // The names of the atoms in a window's ATOM-typed property (empty when it is not set).
    std::vector<std::string> AtomNames(uint32_t window, const std::string& property) const;
    // The 32-bit items of a window's property of any type (empty when it is not set).
    std::vector<uint32_t> Cardinals(uint32_t window, const std::string& property) const;
    // The window's place on the root window, without the window manager's frame.
    std::optional<std::pair<int, int>> RootPosition(uint32_t window) const;

    // Types a chord on the server's keyboard, as a user would (the window manager's bindings and
    // the window with the focus see it): the keys (keysyms) are pressed in order and released in
    // reverse. False when the server has no test extension or a key is not on its keyboard.
    bool PressKeys(const std::vector<uint32_t>& keysyms) const;

  private:
    uint32_t Atom(const std::string& name) const;
    bool WaitFor(bool (DesktopSession::*ready)() const, int timeoutMs) const;
    bool ManagerReady() const;
    bool TrayReady() const;
    uint8_t KeycodeOf(uint32_t keysym) const;
    bool FakeKey(bool press, uint8_t keycode) const;

    TempDir m_dir;
    std::string m_display;
    std::string m_error;
    std::unique_ptr<ChildProcess> m_server;
    std::unique_ptr<ChildProcess> m_manager;
    std::unique_ptr<ChildProcess> m_tray;
    xcb_connection_t* m_connection = nullptr;
};

}  // namespace testsupport
