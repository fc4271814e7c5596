#pragma once
// Header-only helpers for tests of the network base (they link tulgo_net): a loop, the settings
// store, the language table and the socket manager wired as the client wires them, and a
// connection that records what happens to it.
#include <arpa/inet.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "net/AsyncConnection.h"
#include "net/SocketManager.h"
#include "support/LoopRunner.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

namespace testsupport {

inline uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

// Listens on a port the system picks; the port, or 0 when listening failed.
inline uint16_t ListenOnFreePort(CAsyncConnection& c) {
    if (!c.Listen(0)) return 0;
    uint32_t ip;
    uint16_t port = 0;
    platform::LocalAddress(c.Socket(), ip, port);
    return port;
}

class NetFixture {
  public:
    NetFixture() {
        // The settings store saves when dirty: into the temporary folder, never the work tree.
        savedProgramDir = g_programDir;
        g_programDir = temp.Path() + "/";
        language.LoadDefaults();
        settings.SetInt("!AllowLoopbackTargets", 1);
        manager.ReloadSettings();
        // The main window's idle flush.
        runner.Loop().SetIdleHook([this] { manager.FlushQueuedCloses(); });
    }
    ~NetFixture() { runner.Loop().SetIdleHook(nullptr); }
    void RestoreProgramDir() { g_programDir = savedProgramDir; }

    void Proxy(int type, const std::string& address, const std::string& login = "",
               const std::string& password = "") {
        settings.SetInt("Proxy_Type", type);
        settings.SetString("Proxy_Address", address);
        settings.SetString("Proxy_Login", login);
        settings.SetString("Proxy_Password", password);
        manager.ReloadSettings();
    }

    bool RunUntil(const std::function<bool()>& pred, int timeoutMs = LoopRunner::kDefaultWaitMs) {
        return runner.RunUntil(pred, timeoutMs);
    }
    // Runs as the client does, with the socket manager's second tick: a lookup whose datagram was
    // lost, as a loaded machine's loopback may lose one, is sent again.
    bool RunUntilTicking(const std::function<bool()>& pred, int seconds = 30) {
        for (int second = 0; second < seconds; ++second) {
            if (RunUntil(pred, 1000)) return true;
            manager.CheckTimeouts();
        }
        return pred();
    }

    TempDir temp;
    std::string savedProgramDir;
    struct ProgramDirGuard {
        NetFixture* f;
        ~ProgramDirGuard() { f->RestoreProgramDir(); }
    } programDirGuard{this};
    LoopRunner runner;  // first in, last out: sockets close while the loop still exists
    CSettingsStore settings;
    CLanguageTable language;
    CSocketManager manager;
    ServicesFixture serviceScope{
        {.settings = &settings, .language = &language, .socketManager = &manager}};
};

// Records its callbacks; by default reads everything it is offered.
class RecordingConnection : public CAsyncConnection {
  public:
    std::vector<std::string> calls;
    std::string received;
    int readChunk = 1 << 16;  // bytes per Receive
    bool readAll = true;      // Receive until it returns 0, else once per OnReceive
    bool readNothing = false;
    std::function<void(RecordingConnection&)> onReceive;  // replaces the reading
    std::function<void(RecordingConnection&)> onConnect;
    std::function<void(RecordingConnection&)> onAccept;
    std::function<void(RecordingConnection&)> onClose;
    std::function<void(RecordingConnection&)> onSend;
    int closes = 0;
    int connects = 0;
    int receives = 0;
    int sends = 0;
    std::string closeStatus;

    void OnConnect() override {
        ++connects;
        calls.push_back("connect");
        if (onConnect) onConnect(*this);
    }
    void OnClose() override {
        ++closes;
        closeStatus = StatusText();
        calls.push_back("close");
        if (onClose) onClose(*this);
    }
    void OnAccept() override {
        calls.push_back("accept");
        if (onAccept) onAccept(*this);
    }
    void OnSend() override {
        ++sends;
        if (onSend) onSend(*this);
    }
    void OnReceive() override {
        ++receives;
        if (onReceive) {
            onReceive(*this);
            return;
        }
        if (readNothing) return;
        ReadSome();
    }
    void ReadSome() {
        std::string buf(static_cast<size_t>(readChunk), '\0');
        for (;;) {
            int n = Receive(buf.data(), readChunk);
            if (n <= 0) break;
            received.append(buf.data(), static_cast<size_t>(n));
            if (!readAll) break;
        }
    }
    bool SendAll(const std::string& data) {
        size_t off = 0;
        while (off < data.size()) {
            int n = Send(data.data() + off, static_cast<int>(data.size() - off));
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
};

// A listener whose callers are adopted by RecordingConnections it owns.
class RecordingListener : public CAsyncConnection {
  public:
    std::vector<std::unique_ptr<RecordingConnection>> accepted;
    std::function<void(RecordingConnection&)> prepare;  // set up a new peer before it adopts

    uint16_t Open() { return ListenOnFreePort(*this); }
    void OnAccept() override {
        auto peer = std::make_unique<RecordingConnection>();
        if (prepare) prepare(*peer);
        RecordingConnection* p = peer.get();
        accepted.push_back(std::move(peer));
        if (!AcceptInto(*p)) accepted.pop_back();
    }
};

}  // namespace testsupport
