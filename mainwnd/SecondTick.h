#pragma once
// The main window's once-a-second job: the heartbeat of everything that must happen each second
// in a fixed order, called by the bandwidth throttle's timer when the clock's second changes.
// It keeps the title and the tray tip showing the transfers and the network status, and makes
// the tray icon blink while an unread private message waits.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "net/Throttle.h"

// The main window's side of the job.
class ISecondTickWindow {
  public:
    // The main window's start-up command has run.
    virtual bool IsStarted() const = 0;
    virtual void InvalidateHotlistButton() = 0;
    virtual bool HasTrayIcon() const = 0;
    // 0 normal, 1 and 2 the two blink states.
    virtual void SetTrayIcon(int index) = 0;
    virtual void SetTrayTip(const std::string& tip) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // OnTick of every panel of the docked list, in list order.
    virtual void TickDockedPanels() = 0;
    // The library panel, without activating it when it is open.
    virtual void OpenLibraryPanel() = 0;
    // Ends the program the normal way.
    virtual void DestroyWindow() = 0;

  protected:
    ~ISecondTickWindow() = default;
};

class CSecondTick final : public ISecondTick {
  public:
    // The "-m" start connects to the peer network this long after start-up.
    static constexpr uint64_t kDelayedStartMs = 60000;
    // The library is checked on this many-th tick that gets to the end.
    static constexpr int kLibraryCheckTick = 8;

    explicit CSecondTick(ISecondTickWindow& window) : m_window(window) {}

    void OnSecondTick() override;

    // Whether the program carries a library; without one there is nothing to check.
    void SetLibraryExpected(bool expected) { m_libraryExpected = expected; }
    // The wall clock in seconds that decides the blink phase (tests replace it).
    void SetWallClock(std::function<time_t()> clock) { m_wallClock = std::move(clock); }

    bool UnreadState() const { return m_unread; }
    int CompletedTicks() const { return m_counter; }

  private:
    void CheckLibrary();

    ISecondTickWindow& m_window;
    std::function<time_t()> m_wallClock = [] { return std::time(nullptr); };
    bool m_unread = false;
    bool m_libraryExpected = false;
    int m_counter = 0;
};
