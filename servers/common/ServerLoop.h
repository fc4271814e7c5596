#pragma once
// The loop a server program runs on: installed as the main loop (the sockets deliver their events
// there), ended by SIGTERM or SIGINT, with room for as many open files as the caps on
// connections need.
#include <memory>

#include "platform/EventLoop.h"
#include "platform/SignalWatcher.h"

class CServerLoop {
  public:
    // Open files the programs want: their connection caps and the few sockets of their own.
    static constexpr unsigned long kWantedOpenFiles = 4096;

    CServerLoop();
    ~CServerLoop();
    CServerLoop(const CServerLoop&) = delete;
    CServerLoop& operator=(const CServerLoop&) = delete;

    platform::EventLoop& Loop() { return m_loop; }
    // Until a stop signal; the signal's number (0 when the loop was quit otherwise).
    int Run();

  private:
    platform::EventLoop m_loop;
    std::unique_ptr<platform::SignalWatcher> m_signals;
    int m_signal = 0;
};
