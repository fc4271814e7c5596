// Uploads through the client's own stack on the loop (throttle, socket manager, incoming
// connections, transfer manager) and the real library:
//  - 200 upload requests at once against a library of 100,000 shared files, each answered one
//    followed by its downloader's "GET" connection from a thread of this process: every request
//    must be admitted or queued; the longest loop step and the time until the admitted files
//    are all sent;
//  - 1 GiB from our upload connection to our own download source over loopback, as a ratio
//    against socat moving the same file in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ClientStack.h"
#include "bench/NetBench.h"
#include "core/AppCore.h"
#include "core/Globals.h"
#include "core/HeapObject.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LibraryIds.h"
#include "core/PropertyIds.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFile.h"
#include "platform/EventLoop.h"
#include "support/ChildProcess.h"
#include "support/NullNetwork.h"
#include "support/TempDir.h"
#include "transfers/Download.h"
#include "transfers/TransferManager.h"
#include "transfers/UploadConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 200;
constexpr int kLibraryFiles = 100000;
constexpr uint32_t kRequestedSize = 100000;
constexpr int kUploadTotal = 100;
constexpr uint64_t kGiB = 1ull << 30;
constexpr int kTimeoutMs = 300000;
constexpr int kGiBTimeoutMs = 60000;

std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.mp3", i);
    return name;
}

// What the network heard from the uploads, and the downloaders started for the accepted ones.
struct Answers {
    int accepted = 0;
    int queued = 0;
    int refused = 0;
    std::atomic<int> fetched{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<int64_t> lastByte{0};
};

// One downloader per accepted request, on a thread of its own: greeting, "GET", a pause, the
// line, then the size text and the file to its end.
void Fetch(uint16_t port, std::string user, std::string file, Answers* answers) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[65536];
    if (recv(fd, buffer, 1, 0) != 1) {
        close(fd);
        return;
    }
    send(fd, "GET", 3, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string line = user + " \"" + file + "\" 0";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    const uint64_t expected = std::to_string(kRequestedSize).size() + kRequestedSize;
    uint64_t got = 0;
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got += static_cast<uint64_t>(n);
    close(fd);
    answers->bytes += got;
    if (got == expected) ++answers->fetched;
    answers->lastByte = Clock::now().time_since_epoch().count();
}

// The network of the requesting users: the uploads' answers are counted, an accepted request
// gets its downloader; a download's request is admitted by the same client's own manager, so
// that our upload serves our source.
class BenchNetwork : public NullNetwork {
  public:
    static inline Answers* answers = nullptr;
    static inline uint16_t port = 0;
    static inline std::vector<std::thread>* fetchers = nullptr;
    static inline std::vector<std::pair<std::string, std::string>> pending;

    BenchNetwork() : NullNetwork("Bench") {}
    bool OwnsUser(std::string_view network) override { return network.starts_with("Bench"); }

    void AcceptUpload(std::string_view network, std::string_view user,
                      std::string_view file) override {
        if (user == "me") {
            // Our own download: it hears it may connect.
            platform::MainLoop()->Post([network = std::string(network), file = std::string(file)] {
                if (CTransferManager* manager = TransferManager())
                    manager->OnDownloadAccepted(
                        {.reply = {.network = network, .user = "self", .path = file},
                         .ip = inet_addr("127.0.0.1"),
                         .port = port,
                         .ownUser = "me"});
            });
            return;
        }
        ++answers->accepted;
        // The downloaders start between the loop's passes: starting threads is not the client's
        // time.
        pending.emplace_back(std::string(user), std::string(file));
    }
    static void StartPendingFetchers() {
        for (auto& [user, file] : pending)
            fetchers->emplace_back(Fetch, port, std::move(user), std::move(file), answers);
        pending.clear();
    }
    void ReportUploadQueued(std::string_view, std::string_view, std::string_view, int) override {
        ++answers->queued;
    }
    void RefuseUpload(std::string_view, std::string_view, std::string_view, uint32_t) override {
        ++answers->refused;
    }
    void RequestDownload(std::string_view network, std::string_view, std::string_view file,
                         int) override {
        platform::MainLoop()->Post([network = std::string(network), file = std::string(file)] {
            if (CTransferManager* manager = TransferManager())
                manager->AdmitUploadRequest(network, "me", 8, file, true);
        });
    }
};

class BenchTick : public ISecondTick {
  public:
    explicit BenchTick(CClientStack& stack) : m_stack(stack) {}
    void OnSecondTick() override {
        m_stack.socketManager.CheckTimeouts();
        m_stack.incoming.CheckTimeouts();
        if (ITransferManager* manager = services().transferManager) manager->Tick();
    }

  private:
    CClientStack& m_stack;
};

// The client's stack with the real library holding one shared folder, on a folder of its own.
class Client {
  public:
    explicit Client(const std::string& folder)
        : m_saved(g_programDir),
          m_programDir(SetProgramDir(folder)),
          m_mainLoop(m_loop),
          m_stack(
              [&](CSettingsStore& s) {
                  s.SetString("IncomingFilePath", folder + "/incoming", true);
                  s.SetInt("!AllowLoopbackTargets", 1, true);
                  s.SetInt("TransferQueue_UploadTotal", kUploadTotal, true);
              },
              {[] { return std::make_unique<BenchNetwork>(); }}),
          m_tick(m_stack) {
        std::filesystem::create_directories(folder + "/incoming");
        std::filesystem::create_directories(folder + "/share");
        m_stack.incomingFolder.ReloadPath();
        m_stack.language.LoadDefaults();
        m_stack.socketManager.ReloadSettings();
        m_stack.throttle.LoadSettings();
        m_stack.transfers.LoadQueueLimits();
        m_port = testsupport::FreePort();
        m_stack.incoming.SetListenPort(m_port);
        m_stack.throttle.SetSecondTick(&m_tick);
        m_stack.throttle.StartTimer(m_loop);
        m_loop.SetIdleHook([&] {
            m_stack.networks.OnIdle();
            m_stack.socketManager.FlushQueuedCloses();
        });
        // The files are put into the tree here: no folder walk runs.
        services().findFileWorker = nullptr;
        m_core = CreateAppCore(g_programDir, MakeLibraryComponent);
        m_share = AddSharedFolder(folder + "/share");
    }
    ~Client() {
        m_loop.SetIdleHook({});
        m_stack.throttle.SetSecondTick(nullptr);
        if (ItemPtr<IClosable> closable = QueryPtr<IClosable>(m_core.Get())) closable->Close();
        m_share.Reset();
        m_core.Reset();
        g_programDir = m_saved;
    }

    // A complete shared file of the folder.
    void AddFile(const std::string& name, uint64_t size) {
        auto* file = new CHeapObject<CLibraryFile>();
        ItemPtr<IObject> hold = ItemPtr<IObject>::Share(file->Identity());
        file->SetValue(PROP_FULL_SIZE_LO, static_cast<uint32_t>(size));
        file->SetValue(PROP_FULL_SIZE_HI, static_cast<uint32_t>(size >> 32));
        file->SetValue(PROP_MEDIA_STATE, 1);
        file->AddFromScan(QueryPtr<IContainer>(m_share.Get()).Get(), name,
                          static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32));
    }

    // One pass of the loop, timed.
    Clock::duration Step() {
        pollfd p{m_loop.Fd(), POLLIN, 0};
        poll(&p, 1, 5);
        const auto start = Clock::now();
        m_loop.Dispatch();
        m_loop.RunIdle();
        return Clock::now() - start;
    }

    CTransferManager& Manager() { return m_stack.transfers; }
    platform::EventLoop& Loop() { return m_loop; }
    uint16_t Port() const { return m_port; }

  private:
    static std::string SetProgramDir(const std::string& folder) {
        g_programDir = folder + "/";
        return g_programDir;
    }
    ItemPtr<IObject> AddSharedFolder(const std::string& path) {
        ItemPtr<IObject> library;
        FindItemByPath("Library", GetRootItem(), library.Out());
        ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(library.Get());
        std::string request("\1\0\0\0", 4);
        request += std::string("Share") + '\0' + path + '\0';
        const uint32_t record[3] = {200, 3, 13};  // KB, count, flags: included and shared
        request.append(reinterpret_cast<const char*>(record), sizeof record);
        request += std::string("Audio (.mp3 .ogg)") + '\0' + '\0';
        if (props) props->SetText(PROP_ADD_SHARED_FOLDER, request);
        ItemPtr<IObject> share;
        FindItemByPath("Library\\Share", GetRootItem(), share.Out());
        return share;
    }

    std::string m_saved;
    std::string m_programDir;
    platform::EventLoop m_loop;
    struct MainLoopScope {
        explicit MainLoopScope(platform::EventLoop& loop) { platform::SetMainLoop(&loop); }
        ~MainLoopScope() { platform::SetMainLoop(nullptr); }
    } m_mainLoop;
    CClientStack m_stack;
    BenchTick m_tick;
    uint16_t m_port = 0;
    ItemPtr<IObject> m_core;
    ItemPtr<IObject> m_share;
};

void BM_TwoHundredUploadRequests(benchmark::State& state) {
    netbench::RaiseFileLimit(4096);
    Answers answers;
    double seconds = 0;
    double longestMs = 0;
    double admitMs = 0;
    int stepsOver10Ms = 0;
    for (auto _ : state) {
        testsupport::TempDir dir(true);
        std::vector<std::thread> fetchers;
        {
            Client client(dir.Path());
            for (int i = 0; i < kLibraryFiles; ++i)
                client.AddFile(FileName(i), i < kRequests ? kRequestedSize : 1000000);
            std::vector<char> bytes(kRequestedSize, 'u');
            for (int i = 0; i < kRequests; ++i)
                std::ofstream(dir.File("share/" + FileName(i)), std::ios::binary)
                    .write(bytes.data(), kRequestedSize);
            BenchNetwork::answers = &answers;
            BenchNetwork::port = client.Port();
            BenchNetwork::fetchers = &fetchers;

            const auto start = Clock::now();
            // The network delivers all of them in one pass of the loop.
            client.Loop().Post([&] {
                for (int i = 0; i < kRequests; ++i)
                    client.Manager().AdmitUploadRequest("Bench", "user" + std::to_string(i), 8,
                                                        "Share\\" + FileName(i), true);
            });
            Clock::duration longest{};
            const auto deadline = start + std::chrono::milliseconds(kTimeoutMs);
            while (Clock::now() < deadline &&
                   (answers.accepted + answers.queued + answers.refused < kRequests ||
                    answers.fetched < answers.accepted)) {
                const Clock::duration step = client.Step();
                if (admitMs == 0) admitMs = std::chrono::duration<double, std::milli>(step).count();
                longest = std::max(longest, step);
                if (step > std::chrono::milliseconds(10)) ++stepsOver10Ms;
                BenchNetwork::StartPendingFetchers();
            }
            const auto end = Clock::time_point(Clock::duration(answers.lastByte.load()));
            seconds = std::chrono::duration<double>(end - start).count();
            longestMs = std::chrono::duration<double, std::milli>(longest).count();
        }
        for (std::thread& t : fetchers) t.join();
    }
    state.counters["accepted"] = answers.accepted;
    state.counters["queued"] = answers.queued;
    state.counters["refused"] = answers.refused;
    state.counters["fetched"] = answers.fetched.load();
    state.counters["total_s"] = seconds;
    state.counters["admission_step_ms"] = admitMs;
    state.counters["longest_step_ms"] = longestMs;
    state.counters["steps_over_10ms"] = stepsOver10Ms;
}
BENCHMARK(BM_TwoHundredUploadRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// socat reading the file and writing the copy, over loopback.
double SocatSeconds(const std::string& from, const std::string& to) {
    const std::string port = std::to_string(testsupport::FreePort());
    pid_t rx = netbench::Spawn(
        {"socat", "-u", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "CREATE:" + to});
    if (rx == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until it listens
    const auto start = Clock::now();
    pid_t tx = netbench::Spawn({"socat", "-u", "OPEN:" + from, "TCP:127.0.0.1:" + port});
    int status = 0;
    if (tx) waitpid(tx, &status, 0);
    waitpid(rx, &status, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Our download of the shared file from our own upload; the seconds from the start to the last
// byte stored, 0 when it did not complete.
double OurSeconds(const std::string& folder, const std::string& source) {
    Client client(folder);
    BenchNetwork::port = client.Port();
    client.AddFile("big.mp3", kGiB);
    std::filesystem::rename(source, folder + "/share/big.mp3");
    DownloadArgs args;
    args.network = "Bench";
    args.user = "self";
    args.remoteFile = "Share\\big.mp3";
    args.size = kGiB;
    args.availableBytes = kGiB;
    args.singleStream = true;
    const auto start = Clock::now();
    CDownload* d = client.Manager().AddDownload(args, nullptr);
    if (!d) return 0;
    d->StartNow(d->Id());
    const uint32_t id = d->Id();
    const auto deadline = start + std::chrono::milliseconds(kGiBTimeoutMs);
    auto complete = [&] {
        CDownload* download = client.Manager().FindDownload(id);
        return download && download->GetState(-1) == CDownload::kComplete;
    };
    while (!complete() && Clock::now() < deadline) client.Step();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::rename(folder + "/share/big.mp3", source);
    return complete() ? seconds : 0;
}

void BM_LoopbackGiBUploadToSource(benchmark::State& state) {
    double ours = 0;
    double socat = 0;
    for (auto _ : state) {
        testsupport::TempDir dir(true);
        const std::string source = dir.File("source.bin");
        {
            // Bytes that are really read from the disk, not a hole.
            std::ofstream out(source, std::ios::binary);
            std::vector<char> block(1 << 20);
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
            for (uint64_t done = 0; done < kGiB; done += block.size())
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        socat = SocatSeconds(source, dir.File("socat.copy"));
        std::filesystem::remove(dir.File("socat.copy"));
        ours = OurSeconds(dir.File("client"), source);
    }
    const double mib = static_cast<double>(kGiB) / (1 << 20);
    state.counters["ours_MiB_s"] = ours > 0 ? mib / ours : 0;
    state.counters["socat_MiB_s"] = socat > 0 ? mib / socat : 0;
    state.counters["ratio"] = (ours > 0 && socat > 0) ? socat / ours : 0;
}
BENCHMARK(BM_LoopbackGiBUploadToSource)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
