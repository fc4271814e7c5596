// 50 downloads at once over loopback, each from an uploading client of its own inside this
// process, through the client's own stack (throttle, socket manager, network manager, transfer
// manager): the total rate, the longest step of the loop while they run, and the memory held.
// Plain streams and segmented downloads (2040-byte range records) each.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ClientStack.h"
#include "bench/NetBench.h"
#include "core/Globals.h"
#include "net/TransferRequest.h"
#include "node/StandIns.h"
#include "platform/EventLoop.h"
#include "support/NullNetwork.h"
#include "support/TempDir.h"
#include "transfers/Download.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferProtocol.h"

namespace {

constexpr int kDownloads = 50;
constexpr uint64_t kFileSize = 4ull << 20;
constexpr int kTimeoutMs = 120000;
constexpr size_t kSendPiece = 64 * 1024;

uint8_t PatternByte(uint64_t offset) {
    return static_cast<uint8_t>((offset >> 11) * 7 + offset * 31);
}

uint64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// An uploading client: greets, takes "GET" and the request line, answers the size and then the
// file's bytes from the offset, or a reply per range record.
class Uploader : public CAsyncConnection {
  public:
    static inline std::chrono::steady_clock::time_point firstAnswer{};

    void OnSend() override {
        if (!m_greeted) m_greeted = Send("1", 1) == 1;
        Pump();
    }
    void OnReceive() override {
        uint8_t buffer[4096];
        for (;;) {
            const int n = Receive(buffer, sizeof buffer);
            if (n <= 0) break;
            Take(buffer, static_cast<size_t>(n));
        }
        Pump();
    }

  private:
    void Take(const uint8_t* bytes, size_t n) {
        if (m_stage == kRanges) {
            m_records.append(reinterpret_cast<const char*>(bytes), n);
            size_t at = 0;
            for (; at + xfer::kRangeRecordSize <= m_records.size(); at += xfer::kRangeRecordSize) {
                const xfer::RangeRecord r =
                    xfer::DecodeRange(reinterpret_cast<const uint8_t*>(m_records.data()) + at);
                if (r == xfer::kForgetRanges)
                    m_queue.clear();
                else if (r != xfer::kNothingLeft && r.start < r.end)
                    m_queue.push_back(r);
            }
            m_records.erase(0, at);
            return;
        }
        if (m_stage != kLine) return;
        m_text.append(reinterpret_cast<const char*>(bytes), n);
        if (m_text.size() < 3) return;
        const TransferRequestParse parse = ParseTransferRequest(
            TransferRequestKind::kGet, std::string_view(m_text).substr(3), true);
        if (m_text.compare(0, 3, "GET") != 0 || parse.outcome == TransferRequestParse::kFailed) {
            Close("bad request");
            return;
        }
        if (parse.outcome != TransferRequestParse::kDone) return;
        if (firstAnswer == std::chrono::steady_clock::time_point{})
            firstAnswer = std::chrono::steady_clock::now();
        m_out = xfer::FormatNumber(kFileSize);
        m_position = parse.request.number;
        m_stage = parse.request.multiRange ? kRanges : kPlain;
    }

    void Fill() {
        if (m_stage == kPlain) {
            const uint64_t n = std::min<uint64_t>(kSendPiece, kFileSize - m_position);
            for (uint64_t i = 0; i < n; ++i)
                m_out += static_cast<char>(PatternByte(m_position + i));
            m_position += n;
        } else if (m_stage == kRanges) {
            while (!m_queue.empty() && m_out.size() < kSendPiece) {
                xfer::RangeRecord r = m_queue.front();
                m_queue.pop_front();
                r.end = static_cast<uint32_t>(std::min<uint64_t>(r.end, kFileSize));
                if (r.start >= r.end) continue;
                xfer::AppendRange(m_out, r);
                for (uint64_t o = r.start; o < r.end; ++o)
                    m_out += static_cast<char>(PatternByte(o));
            }
        }
    }

    void Pump() {
        for (;;) {
            if (m_sent == m_out.size()) {
                m_out.clear();
                m_sent = 0;
                Fill();
                if (m_out.empty()) return;
            }
            const int n = Send(m_out.data() + m_sent, static_cast<int>(m_out.size() - m_sent));
            if (n <= 0) return;
            m_sent += static_cast<size_t>(n);
        }
    }

    enum Stage { kLine, kPlain, kRanges };
    bool m_greeted = false;
    Stage m_stage = kLine;
    std::string m_text;
    std::string m_records;
    std::deque<xfer::RangeRecord> m_queue;
    std::string m_out;
    size_t m_sent = 0;
    uint64_t m_position = 0;
};

// The network of the bench's users: every request is accepted at once, with the uploaders'
// listening port.
class BenchNetwork : public NullNetwork {
  public:
    static inline uint16_t uploaderPort = 0;
    BenchNetwork() : NullNetwork("Bench") {}
    bool OwnsUser(std::string_view network) override { return network.starts_with("Bench"); }
    void RequestDownload(std::string_view network, std::string_view user, std::string_view file,
                         int) override {
        platform::MainLoop()->Post(
            [network = std::string(network), user = std::string(user), file = std::string(file)] {
                if (CTransferManager* manager = TransferManager())
                    manager->OnDownloadAccepted(network, user, file, inet_addr("127.0.0.1"),
                                                uploaderPort, "me");
            });
    }
};

class BenchTick : public ISecondTick {
  public:
    explicit BenchTick(CClientStack& stack) : m_stack(stack) {}
    void OnSecondTick() override {
        m_stack.socketManager.CheckTimeouts();
        if (ITransferManager* manager = services().transferManager) manager->Tick();
    }

  private:
    CClientStack& m_stack;
};

struct Figures {
    double seconds = 0;  // first answer to the last byte stored
    double longestStepMs = 0;
    uint64_t rssKb = 0;
    uint64_t peakKb = 0;
    int complete = 0;
    int mismatched = 0;
};

bool SameAsPattern(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    uint64_t at = 0;
    while (f.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || f.gcount() > 0) {
        for (std::streamsize i = 0; i < f.gcount(); ++i, ++at)
            if (static_cast<uint8_t>(buffer[static_cast<size_t>(i)]) != PatternByte(at))
                return false;
    }
    return at == kFileSize;
}

// Starts the downloads and runs the loop until all are complete.
Figures Drive(CTransferManager& manager, platform::EventLoop& loop, bool segmented) {
    Figures figures;
    manager.LoadQueueLimits();

    netbench::Acceptor<Uploader> uploaders;
    BenchNetwork::uploaderPort = uploaders.Open();
    Uploader::firstAnswer = {};
    std::vector<uint32_t> ids;
    for (int i = 0; i < kDownloads; ++i) {
        DownloadArgs args;
        args.network = "Bench";
        args.user = "user" + std::to_string(i);
        args.remoteFile = "file" + std::to_string(i) + ".bin";
        args.size = kFileSize;
        args.availableBytes = kFileSize;
        if (segmented) args.hash.SetWord(0, static_cast<uint32_t>(i + 1));
        if (CDownload* d = manager.AddDownload(args, nullptr)) {
            d->StartNow(d->Id());
            ids.push_back(d->Id());
        }
    }

    auto completeCount = [&] {
        int n = 0;
        for (uint32_t id : ids)
            if (CDownload* d = manager.FindDownload(id);
                d && d->GetState(-1) == CDownload::kComplete)
                ++n;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::chrono::steady_clock::duration longest{};
    while (completeCount() < static_cast<int>(ids.size()) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{loop.Fd(), POLLIN, 0};
        poll(&p, 1, 5);
        const auto start = std::chrono::steady_clock::now();
        loop.Dispatch();
        loop.RunIdle();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    const auto end = std::chrono::steady_clock::now();
    figures.complete = completeCount();
    figures.seconds = std::chrono::duration<double>(end - Uploader::firstAnswer).count();
    figures.longestStepMs = std::chrono::duration<double, std::milli>(longest).count();
    figures.rssKb = StatusKb("VmRSS");
    figures.peakKb = StatusKb("VmHWM");
    for (uint32_t id : ids)
        if (CDownload* d = manager.FindDownload(id); d && !SameAsPattern(d->LocalPath()))
            ++figures.mismatched;

    return figures;
}

Figures RunDownloads(bool segmented) {
    netbench::RaiseFileLimit(4096);
    testsupport::TempDir dir(true);
    // The settings store saves into the program folder: the bench's own.
    const std::string savedProgramDir = g_programDir;
    g_programDir = dir.Path() + "/";
    platform::EventLoop loop;
    platform::SetMainLoop(&loop);
    Figures figures;
    {
        CClientStack stack(
            [&](CSettingsStore& s) {
                s.SetString("IncomingFilePath", dir.Path(), true);
                s.SetInt("!AllowLoopbackTargets", 1, true);
                s.SetInt("TransferQueue_DownloadTotal", kDownloads, true);
            },
            {[] { return std::make_unique<BenchNetwork>(); }});
        node::CStandInIncomingFolder folder;
        services().incomingFolder = &folder;
        stack.language.LoadDefaults();
        stack.socketManager.ReloadSettings();
        stack.throttle.LoadSettings();
        BenchTick tick(stack);
        stack.throttle.SetSecondTick(&tick);
        stack.throttle.StartTimer(loop);
        loop.SetIdleHook([&] {
            stack.networks.OnIdle();
            stack.socketManager.FlushQueuedCloses();
        });
        if (CTransferManager* manager = TransferManager())
            figures = Drive(*manager, loop, segmented);
        loop.SetIdleHook({});
        stack.throttle.SetSecondTick(nullptr);
        services().incomingFolder = nullptr;
    }
    platform::SetMainLoop(nullptr);
    g_programDir = savedProgramDir;
    return figures;
}

void Report(benchmark::State& state, const Figures& f) {
    const double mib = static_cast<double>(kFileSize) * kDownloads / (1 << 20);
    state.counters["total_MiB_s"] = f.seconds > 0 ? mib / f.seconds : 0;
    state.counters["longest_step_ms"] = f.longestStepMs;
    state.counters["rss_MiB"] = static_cast<double>(f.rssKb) / 1024;
    state.counters["peak_rss_MiB"] = static_cast<double>(f.peakKb) / 1024;
    state.counters["complete"] = f.complete;
    state.counters["mismatched"] = f.mismatched;
}

void BM_FiftyPlainDownloads(benchmark::State& state) {
    Figures f;
    for (auto _ : state) f = RunDownloads(false);
    Report(state, f);
}
BENCHMARK(BM_FiftyPlainDownloads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiftySegmentedDownloads(benchmark::State& state) {
    Figures f;
    for (auto _ : state) f = RunDownloads(true);
    Report(state, f);
}
BENCHMARK(BM_FiftySegmentedDownloads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
