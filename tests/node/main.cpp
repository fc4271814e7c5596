// bin/tulgo_node: the Qt-free stack of one client on the platform loop, driven by commands on
// stdin (see NodeShell.h for the line format). Options:
//   --home DIR        data folder (settings.dat and the other data files)
//   --bind IP         "!BindAddress": every socket of this instance binds it
//   --tcp P           the listening port (0 = none)
//   --udp P           the datagram socket's port (0 = none)
//   --set KEY=VALUE   a setting for this run, before any component reads settings (repeatable)
//   --manual-clock    the clock moves only with "node advance"
//   --no-scan         shared folders are not walked: the tree is only what commands build
//   --sys-root DIR    the processor clock is read from DIR as from /sys (a made-up clock)
//   --first-run       a data folder without settings starts as a new user's first start does:
//                     the licence agreement and the setup wizard before the main window (the
//                     windows' node only)
// Once up it prints "ready <tcp> <udp>". bin/tulgo_node_gui is this program with the client's
// main window offscreen and the "win" commands (NodeFront.h).
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ClientStack.h"
#include "core/AppCore.h"
#include "core/Globals.h"
#include "core/ItemPtr.h"
#include "core/LibraryWorker.h"
#include "core/TulgoApp.h"
#include "core/Util.h"
#include "library/LibraryComponent.h"
#include "library/MediaInfoReader.h"
#include "node/ChatCommands.h"
#include "node/LibraryCommands.h"
#include "node/NapCommands.h"
#include "node/NodeFront.h"
#include "node/NodeShell.h"
#include "node/RecordingDelivery.h"
#include "node/ScriptNetwork.h"
#include "node/SearchCommands.h"
#include "node/SetupCommands.h"
#include "node/StandIns.h"
#include "node/TransferCommands.h"
#include "peernet/PeerNetEngine.h"
#include "peernet/PrimaryLink.h"
#include "peernet/PrimaryUplink.h"
#include "peernet/UdpRequestService.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Paths.h"

namespace {

struct Options {
    std::string home;
    std::string bind;
    uint16_t tcp = 0;
    uint16_t udp = 0;
    std::vector<std::pair<std::string, std::string>> sets;
    bool manualClock = false;
    bool noScan = false;
    bool firstRun = false;
    std::string sysRoot = "/sys";
};

bool ParsePortArg(const char* text, uint16_t& port) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || v < 0 || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--manual-clock") {
            o.manualClock = true;
        } else if (a == "--no-scan") {
            o.noScan = true;
        } else if (a == "--first-run") {
            o.firstRun = true;
        } else if (a == "--home" && hasValue) {
            o.home = argv[++i];
        } else if (a == "--sys-root" && hasValue) {
            o.sysRoot = argv[++i];
        } else if (a == "--bind" && hasValue) {
            o.bind = argv[++i];
        } else if (a == "--tcp" && hasValue) {
            if (!ParsePortArg(argv[++i], o.tcp)) return std::nullopt;
        } else if (a == "--udp" && hasValue) {
            if (!ParsePortArg(argv[++i], o.udp)) return std::nullopt;
        } else if (a == "--set" && hasValue) {
            std::string kv = argv[++i];
            size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) return std::nullopt;
            o.sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// A value made of an optional minus and digits that fits 32 bits is a number; anything else text.
bool AsInteger(const std::string& v, int32_t& out) {
    if (v.empty() || v.size() > 11) return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (errno || *end || n < INT32_MIN || n > INT32_MAX) return false;
    out = static_cast<int32_t>(n);
    return true;
}

uint64_t RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

void WriteLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The network and transfer parts of the main window's second tick; the main window's own where
// there is one.
class CNodeSecondTick : public ISecondTick {
  public:
    CNodeSecondTick(CClientStack& stack, node::CTransferCommands& transfers,
                    node::CNapCommands& nap, node::INodeFront* front)
        : m_stack(stack), m_transfers(transfers), m_nap(nap), m_front(front) {}
    void OnSecondTick() override {
        if (m_front && m_front->OnSecondTick()) {
            m_transfers.ReportCompleted();
            m_nap.Report();
            return;
        }
        m_stack.socketManager.CheckTimeouts();
        m_stack.datagrams.ExpireQueued();
        m_stack.networks.OnTick();
        m_stack.incoming.CheckTimeouts();
        if (ITransferManager* manager = services().transferManager) manager->Tick();
        if (IIncomingFolder* folder = services().incomingFolder) folder->Tick();
        m_stack.userLists.ExpireRecentSenders();
        m_transfers.ReportCompleted();
        // A close is reported even while the loop never goes idle.
        m_nap.Report();
        m_stack.settings.Tick();
    }

  private:
    CClientStack& m_stack;
    node::CTransferCommands& m_transfers;
    node::CNapCommands& m_nap;
    node::INodeFront* m_front;
};

class CNode {
  public:
    CNode(const Options& options, std::unique_ptr<platform::ManualClock> clock,
          node::INodeFront* front)
        : m_options(options),
          m_clock(std::move(clock)),
          m_front(front),
          m_stack([this](CSettingsStore& s) { ApplySettings(s); },
                  {[this] { return std::make_unique<node::CScriptNetwork>(m_shell); }}),
          m_delivery(m_shell),
          m_tick(m_stack, m_transferCommands, m_napCommands, front) {
        services().masterDelivery = &m_delivery;
        services().messagePrompts = &m_messages;
        m_stack.userLists.SetAutoReplyObserver(
            [this](std::string_view network, std::string_view user) {
                m_shell.Print({"auto-reply", std::string(network), std::string(user)});
            });
        AddNodeFamily();
        AddPeerFamily();
        AddLibFamily();
        m_libCommands.Register();
        m_searchCommands.Register();
        m_chatCommands.Register();
        m_setupCommands.Register();
        m_transferCommands.Register();
        m_napCommands.Register();
        m_libCommands.SetLoopStep([this] { Step(10); });
        if (m_front)
            m_front->Register({m_loop, m_shell, [this] { m_loop.Post([this] { RunInput(); }); },
                               [this] { return !m_inputEnded; },
                               [this] {
                                   m_loop.Post([this] {
                                       if (!m_quit) Quit();
                                   });
                               },
                               m_options.firstRun && !m_settingsLoaded});
        // After the window front's own: the node prints the sound in both programs.
        services().notificationSound = &m_sound;
    }
    ~CNode() {
        CloseCore();
        if (m_stdinWatch) m_loop.Unwatch(m_stdinWatch);
        m_stack.throttle.SetSecondTick(nullptr);
        m_stack.userLists.SetAutoReplyObserver({});
        if (services().notificationSound == &m_sound) services().notificationSound = nullptr;
        services().messagePrompts = nullptr;
        services().masterDelivery = nullptr;
    }

    int Run() {
        m_stack.language.Reload();
        m_stack.socketManager.ReloadSettings();
        // A node given no incoming folder has none (never the user's music folder).
        const char* incoming = ReadSetting(kIncomingFilePath);
        if (incoming && *incoming) {
            m_stack.incomingFolder.ReloadPath();
        } else {
            m_stack.incomingFolder.SetFolderPath("");
        }
        // As the application frame at start: the transfer queue's limits come from the settings.
        m_stack.transfers.LoadQueueLimits();
        // As the application frame at start, then once a second the recent senders expire.
        m_stack.userLists.LoadContacts();
        m_stack.userLists.LoadIgnore();
        if (m_options.tcp != 0) m_stack.incoming.SetListenPort(m_options.tcp);
        if (m_options.udp != 0) m_stack.datagrams.Open(m_options.udp);
        if (CPeerNetEngine* peer = m_stack.PeerNet()) peer->LoadSettings();
        // Without the find-file worker no folder gets a scanner.
        if (m_options.noScan) services().findFileWorker = nullptr;
        // The real core with the real library; the data folder is the program folder.
        m_core = CreateAppCore(g_programDir, MakeLibraryComponent);
        m_stack.throttle.LoadSettings();
        m_stack.throttle.SetSecondTick(&m_tick);
        m_stack.throttle.StartTimer(m_loop);
        m_loop.SetIdleHook([this] {
            // The main window's layout pass runs the networks and delivers the queued closes.
            if (!m_front || !m_front->OnIdle()) {
                m_stack.networks.OnIdle();
                m_stack.socketManager.FlushQueuedCloses();
            }
            m_napCommands.Report();
            m_transferCommands.ReportCompleted();
            // As the application's idle processing: the workers' finished jobs are delivered.
            DeliverFinishedJob(&m_stack.findFileWorker);
            DeliverFinishedJob(&m_stack.mediaInfoWorker);
        });
        if (m_front) m_front->Open();
        m_shell.Print({"ready", std::to_string(m_stack.incoming.ListeningPort()),
                       std::to_string(m_stack.datagrams.BoundPort())});
        m_stdinWatch = m_loop.Watch(STDIN_FILENO, EPOLLIN, [this](uint32_t) { ReadInput(); });
        // A regular file (or /dev/null) cannot be watched: it is read to its end at once.
        if (m_stdinWatch == 0)
            m_loop.Post([this] {
                while (!m_inputEnded) ReadInput();
            });
        if (m_front) {
            m_front->Run();
        } else {
            m_loop.Run();
        }
        m_loop.SetIdleHook({});
        return 0;
    }

  private:
    // A value of the store as the node can put it back: a text, a number, or nothing.
    struct StoredValue {
        std::optional<std::string> text;
        std::optional<int32_t> number;
    };
    static StoredValue Stored(const CSettingsStore& s, const std::string& key) {
        StoredValue v;
        if (const char* text = s.GetString(key, nullptr)) {
            v.text = text;
        } else if (s.GetInt(key, 0) == s.GetInt(key, 1)) {
            v.number = s.GetInt(key, 0);
        }
        return v;
    }
    static void Put(CSettingsStore& s, const std::string& key, const StoredValue& v) {
        if (v.text) {
            s.SetString(key, *v.text, true);
        } else if (v.number) {
            s.SetInt(key, *v.number, true);
        } else {
            s.Remove(key);
        }
    }
    static bool Same(const StoredValue& a, const StoredValue& b) {
        return a.text == b.text && a.number == b.number;
    }

    void ApplySettings(CSettingsStore& s) {
        m_settingsLoaded = s.Load();
        if (!m_options.bind.empty()) s.SetString("!BindAddress", m_options.bind, true);
        for (const auto& [key, value] : m_options.sets) {
            m_fileValues.emplace_back(key, Stored(s, key));
            int32_t n = 0;
            if (AsInteger(value, n)) {
                s.SetInt(key, n, true);
            } else {
                s.SetString(key, value, true);
            }
            m_setValues.push_back(Stored(s, key));
        }
    }

    // "--set" values are for this run: what still holds one gets the file's value back before
    // the settings are saved; a value a component chose since then is kept.
    void RestoreFileValues() {
        for (size_t i = m_fileValues.size(); i-- > 0;) {
            const auto& [key, fileValue] = m_fileValues[i];
            if (Same(Stored(m_stack.settings, key), m_setValues[i]))
                Put(m_stack.settings, key, fileValue);
        }
    }

    void ReadInput() {
        char buffer[4096];
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            m_input.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            if (m_stdinWatch) m_loop.Unwatch(m_stdinWatch);
            m_stdinWatch = 0;
            m_inputEnded = true;
        }
        // Run after this pass: the socket events it collected along with stdin are delivered
        // first. A command that waits on the loop would otherwise never see them, the sockets'
        // edge-triggered watches having reported them already.
        m_loop.Post([this] { RunInput(); });
    }

    // Commands run one at a time: lines that arrive while one waits on the loop, or while the
    // shell is held, queue up.
    void RunInput() {
        size_t end;
        while (!m_quit && !m_shell.Busy() && (end = m_input.find('\n')) != std::string::npos) {
            std::string line = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            m_shell.Execute(line);
        }
        if (m_inputEnded && !m_quit && !m_shell.Busy()) Quit();
    }

    void Quit() {
        m_quit = true;
        if (m_front) m_front->Close();
        if (CPeerNetEngine* peer = m_stack.PeerNet()) peer->Stop();
        if (CPeerNetEngine* peer = m_stack.PeerNet()) peer->SaveSettings();
        CloseCore();
        // As the application's exit: no job finishing from now on posts anything.
        StopLibraryWorker(&m_stack.findFileWorker, CTulgoApp::kWorkerStopWaitMs);
        StopLibraryWorker(&m_stack.mediaInfoWorker, CTulgoApp::kWorkerStopWaitMs);
        RestoreFileValues();
        m_stack.settings.Save();
        m_loop.Quit();
        if (m_front) m_front->Quit();
    }

    // As the application's exit: the core closes its components, then goes.
    void CloseCore() {
        if (!m_core) return;
        if (ItemPtr<IClosable> closable = QueryPtr<IClosable>(m_core.Get())) closable->Close();
        m_core.Reset();
    }

    // One pass of the loop, waiting up to ms; the windows' loop where there are windows.
    void Step(int ms) {
        if (m_front) {
            m_front->Step(ms);
        } else {
            m_loop.RunOnce(ms);
        }
    }

    // Runs the loop for ms: the manual clock is stepped in throttle-timer steps.
    void Advance(uint64_t ms) {
        if (!m_clock) {
            const uint64_t until = platform::NowMs() + ms;
            while (platform::NowMs() < until)
                Step(static_cast<int>(std::min<uint64_t>(until - platform::NowMs(), 50)));
            return;
        }
        for (uint64_t done = 0; done < ms;) {
            const uint64_t step = std::min<uint64_t>(ms - done, CBandwidthThrottle::kTimerMs);
            m_clock->Advance(step);
            done += step;
            Step(0);
        }
    }

    static bool ParseMs(const std::string& text, uint64_t& ms) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (text.empty() || errno || *end || v > 86'400'000) return false;
        ms = v;
        return true;
    }

    void AddNodeFamily() {
        m_shell.Add("node", "status", 0, [this](const auto&) {
            m_shell.Print({"node", "clock=" + std::to_string(platform::NowMs()),
                           "rss_kb=" + std::to_string(RssKb())});
            return std::string();
        });
        m_shell.Add("node", "advance", 1, [this](const auto& args) {
            uint64_t ms = 0;
            if (!ParseMs(args[0], ms)) return std::string("bad time");
            Advance(ms);
            return std::string();
        });
        m_shell.Add("node", "wait", 2, [this](const auto& args) {
            uint64_t ms = 0;
            if (!ParseMs(args[1], ms)) return std::string("bad time");
            // Real time, whatever the clock: the events come from other processes.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!m_shell.TakeSeenKind(args[0])) {
                if (std::chrono::steady_clock::now() >= until) return std::string("timeout");
                Step(10);
            }
            return std::string();
        });
        m_shell.Add("node", "quit", 0, [this](const auto&) {
            Quit();
            return std::string();
        });
    }

    void AddPeerFamily() {
        auto engine = [this]() { return m_stack.PeerNet(); };
        m_shell.Add("peer", "start", 0, [engine](const auto&) {
            if (!engine()) return std::string("no engine");
            engine()->Start();
            return std::string();
        });
        m_shell.Add("peer", "stop", 0, [engine](const auto&) {
            if (!engine()) return std::string("no engine");
            engine()->Stop();
            return std::string();
        });
        m_shell.Add("peer", "status", 0, [this, engine](const auto&) {
            CPeerNetEngine* e = engine();
            if (!e) return std::string("no engine");
            const auto& counters = m_stack.datagrams.GetCounters();
            const uint64_t dropped =
                counters.droppedSize + counters.notTaken + e->DroppedDatagrams();
            std::vector<std::string> fields = {
                "peer",
                "state=" + std::to_string(e->GetConnectionState()),
                std::string("mode=") + (e->IsPrimary() ? "primary" : "secondary"),
                "ip=" + node::DottedIp(e->GetOwnIp()),
                "udp=" + std::to_string(m_stack.datagrams.BoundPort()),
                "tcp=" + std::to_string(m_stack.incoming.ListeningPort()),
                "user=" + e->FormatUserId(),
                "network=" + FormatUserAddress(e->GetOwnIp(), e->GetOwnPort()),
                "panel=" + e->GetPanelStatusText(),
                "dropped=" + std::to_string(dropped)};
            if (e->IsPrimary()) {
                fields.push_back("secondaries=" + std::to_string(e->Secondaries().Count()));
                fields.push_back("files=" + std::to_string(e->SearchEngine().IndexSize()));
                fields.push_back("links=" + std::to_string(e->Links().CountNegotiated()));
                fields.push_back("held=" + std::to_string(e->Links().HeldCount()));
            } else {
                AddUplinkFields(*e, fields);
            }
            m_shell.Print(fields);
            return std::string();
        });
        m_shell.Add("peer", "hosts", 0, [this, engine](const auto&) {
            CPeerNetEngine* e = engine();
            if (!e) return std::string("no engine");
            std::vector<uint8_t> records(kMaxListedHosts * kHostRecordSize);
            size_t n = e->HostCache().ExportRecords(records.data(), records.size(), 0);
            for (size_t at = 0; at + kHostRecordSize <= n; at += kHostRecordSize) {
                HostRecord r = DecodeHostRecord(records.data() + at);
                m_shell.Print({"host", node::DottedIp(r.ip), std::to_string(r.udpPort),
                               std::to_string(r.tcpPort), std::to_string(r.linkCapacity),
                               std::to_string(r.secondaryCapacity), std::to_string(r.ageSeconds)});
            }
            return std::string();
        });
        m_shell.Add("peer", "links", 0, [this, engine](const auto&) {
            CPeerNetEngine* e = engine();
            if (!e) return std::string("no engine");
            for (const CPrimaryLink* link : e->Links().Links())
                m_shell.Print({"link", node::DottedIp(link->PeerIp()), LinkState(*link),
                               std::to_string(link->QueuedFrames())});
            return std::string();
        });
        m_shell.Add("peer", "query", 0, [engine](const auto&) {
            if (!engine()) return std::string("no engine");
            engine()->HostCache().QueryStep();
            return std::string();
        });
    }

    // Where a link object stands: a candidate being looked for, a probe or its confirmation
    // sent, the TCP connection opening, its handshake under way, or negotiated.
    static std::string LinkState(const CPrimaryLink& link) {
        if (link.IsNegotiated()) return "negotiated";
        switch (link.GetPhase()) {
            case CPrimaryLink::Phase::None:
                return "candidate";
            case CPrimaryLink::Phase::Probe:
                return "probe";
            case CPrimaryLink::Phase::Confirmed:
                return "confirmed";
            case CPrimaryLink::Phase::Tcp:
                break;
        }
        return link.IsConnected() ? "negotiating" : "connecting";
    }

    // The secondary's attachment: "uplink=" none, connecting or negotiated; once negotiated the
    // id the primary gave, the primary's address and the seconds since it accepted.
    static void AddUplinkFields(const CPeerNetEngine& e, std::vector<std::string>& fields) {
        const CPrimaryUplink* uplink = e.Uplink();
        if (!uplink || !uplink->IsNegotiated()) {
            fields.push_back(std::string("uplink=") + (uplink ? "connecting" : "none"));
            return;
        }
        fields.push_back("uplink=negotiated");
        fields.push_back("id=" + std::to_string(e.UserIdSuffix()));
        fields.push_back("primary=" + node::DottedIp(uplink->GetRemoteIp()) + ":" +
                         std::to_string(uplink->GetRemotePort()));
        fields.push_back("uptime=" + std::to_string(uplink->GetUptime()));
    }

    void AddLibFamily() {
        // The node has no window to keep responsive: the file is read on the loop.
        m_shell.Add("lib", "info", 1, [this](const auto& args) {
            CMediaInfoReader& r = m_mediaReader;
            if (!r.Open(args[0], 0)) return std::string("cannot open");
            m_shell.Print(
                {"info", "path=" + r.path,
                 "hash=" + (r.contentHash ? r.contentHash->WordsText(',') : "none"),
                 "size=" + std::to_string(r.sizeOnDisk), "full=" + std::to_string(r.fullSize),
                 "tail=" + std::to_string(r.tail), "status=" + std::to_string(r.status),
                 "duration=" + std::to_string(r.duration), "rate=" + std::to_string(r.sampleRate),
                 "akbps=" + std::to_string(r.audioKbps), "vkbps=" + std::to_string(r.videoKbps),
                 "width=" + std::to_string(r.width), "height=" + std::to_string(r.height),
                 "aformat=" + r.audioFormat, "vformat=" + r.videoFormat});
            return std::string();
        });
    }

    static constexpr size_t kMaxListedHosts = 65536;

    Options m_options;
    std::unique_ptr<platform::ManualClock> m_clock;
    node::INodeFront* m_front;
    platform::EventLoop m_loop;
    // Installed before any component is built, removed after the last is gone.
    struct MainLoopScope {
        explicit MainLoopScope(platform::EventLoop& loop) { platform::SetMainLoop(&loop); }
        ~MainLoopScope() { platform::SetMainLoop(nullptr); }
    } m_mainLoop{m_loop};
    node::CNodeShell m_shell{WriteLine};
    // Filled while the stack is built.
    std::vector<std::pair<std::string, StoredValue>> m_fileValues;
    std::vector<StoredValue> m_setValues;
    bool m_settingsLoaded = false;
    CClientStack m_stack;
    node::CNapCommands m_napCommands{m_shell, m_stack.networks, m_stack.OpenNap()};
    node::CRecordingDelivery m_delivery;
    node::CPrintedMessages m_messages{m_shell};
    node::CTransferCommands m_transferCommands{m_shell};
    CNodeSecondTick m_tick;
    CMediaInfoReader m_mediaReader;
    ItemPtr<IObject> m_core;
    node::CLibraryCommands m_libCommands{m_shell, [this] { return m_core.Get(); }};
    node::CSearchCommands m_searchCommands{m_shell, m_stack.networks};
    node::CChatCommands m_chatCommands{m_shell, m_stack.networks, m_stack.Channels(),
                                       m_stack.userLists};
    node::CPrintedSound m_sound{m_shell};
    node::CSetupCommands m_setupCommands{m_shell, m_loop};
    platform::EventLoop::WatchId m_stdinWatch = 0;
    std::string m_input;
    bool m_inputEnded = false;
    bool m_quit = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<node::INodeFront> front = node::MakeNodeFront(argc, argv);
    std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: tulgo_node [--home DIR] [--bind IP] [--tcp P] [--udp P] "
                     "[--set KEY=VALUE]... [--manual-clock] [--no-scan] [--sys-root DIR] "
                     "[--first-run]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!options->home.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options->home, ec);
        g_programDir = options->home;
        if (g_programDir.back() != '/') g_programDir += '/';
    } else {
        g_programDir = platform::DataDir();
    }
    StartCpuMhzMeasurement(options->sysRoot);
    auto clock = options->manualClock ? std::make_unique<platform::ManualClock>() : nullptr;
    int code = 0;
    {
        auto node = std::make_unique<CNode>(*options, std::move(clock), front.get());
        code = node->Run();
    }
    return code;
}
