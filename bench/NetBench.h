#pragma once
// The network base wired up for a benchmark as the tests wire it: loop, settings, language
// table, socket manager.
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "net/AsyncConnection.h"
#include "net/SocketManager.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "support/NetFixture.h"

namespace netbench {

// The tests' wiring of the network base, with the patience of a benchmark.
struct Wiring : testsupport::NetFixture {
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
        return NetFixture::RunUntil(pred, timeoutMs);
    }
};

// Starts a program found on PATH with this process's environment; its pid, 0 when it did not
// start.
inline pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 0;
    return pid;
}

// Raises the open-file limit as far as allowed; returns the limit in force.
inline rlim_t RaiseFileLimit(rlim_t want) {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur >= want) return r.rlim_cur;
    rlimit more{want, want > r.rlim_max ? want : r.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &more) != 0) {
        more = {r.rlim_max, r.rlim_max};
        setrlimit(RLIMIT_NOFILE, &more);
    }
    getrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur;
}

// A listener that adopts every caller into a connection of type T that it keeps.
template <class T>
class Acceptor : public CAsyncConnection {
  public:
    std::vector<std::unique_ptr<T>> peers;
    uint16_t Open() {
        if (!Listen(0)) return 0;
        uint32_t ip;
        uint16_t port = 0;
        platform::LocalAddress(Socket(), ip, port);
        return port;
    }
    void OnAccept() override {
        for (;;) {
            auto p = std::make_unique<T>();
            if (!AcceptInto(*p)) return;
            peers.push_back(std::move(p));
        }
    }
};

}  // namespace netbench
