#include "servers/common/ServerLoop.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

namespace {

// The soft limit of open files raised toward kWantedOpenFiles, as far as the hard limit lets it.
void RaiseOpenFileLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

CServerLoop::CServerLoop() {
    platform::SetMainLoop(&m_loop);
    RaiseOpenFileLimit(kWantedOpenFiles);
    m_signals = std::make_unique<platform::SignalWatcher>(
        m_loop, std::initializer_list<int>{SIGTERM, SIGINT}, [this](int signal) {
            m_signal = signal;
            m_loop.Quit();
        });
}

CServerLoop::~CServerLoop() {
    m_signals.reset();
    platform::SetMainLoop(nullptr);
}

int CServerLoop::Run() {
    m_loop.Run();
    return m_signal;
}
