// 50 downloads at once over loopback, each from an uploading client of its own served by a
// thread of this process, through the client's own stack on the loop (throttle, socket manager,
// network manager, transfer manager): the total rate, the longest step of the loop while they
// run, and the memory held. Plain streams and segmented downloads (2040-byte range records).
// The uploaders live on their own thread so that the loop's steps are the client's work alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ClientStack.h"
#include "bench/NetBench.h"
#include "core/ContentHash.h"
#include "core/Globals.h"
#include "net/TransferRequest.h"
#include "platform/EventLoop.h"
#include "support/NullNetwork.h"
#include "support/TempDir.h"
#include "transfers/Download.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDownloads = 50;
// 4,194,304 bytes, which is exactly 64 pieces of kSendPiece, so plain sends and the check in
// SameAsPattern work in whole pieces.
constexpr uint64_t kFileSize = 4ull << 20;
constexpr int kTimeoutMs = 180000;
constexpr size_t kSendPiece = 64 * 1024;
// Every file holds a random table repeated with a period that no power of two divides, so a
// piece stored at the wrong offset shows; file N starts N * kShiftStep bytes into it, so each
// file is a content of its own (and a hash of its own: one download each).
constexpr size_t kPeriod = 65521;
// The largest shift is 49 * 997 = 48,853, below kPeriod, so the 50 files start at 50 different
// places. With more than 65 files the shifts would pass kPeriod and wrap.
constexpr uint64_t kShiftStep = 997;

const std::vector<uint8_t>& Pattern() {
    // Built on first use. The uploader thread and the loop's thread both come here, and the
    // initialisation of a function-local static is thread-safe.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(kPeriod + kSendPiece);
        // A fixed seed, so the files and their hashes are the same in every run.
        std::mt19937 random(19);
        for (size_t i = 0; i < kPeriod; ++i) t[i] = static_cast<uint8_t>(random());
        // Wrapped, so that any piece up to kSendPiece long is one run of the table.
        std::copy(t.begin(), t.begin() + kSendPiece, t.begin() + kPeriod);
        return t;
    }();
    return table;
}

// The result points into the first kPeriod bytes and the table goes on for kSendPiece more, so a
// caller may read at most kSendPiece bytes from it. For "file3.bin" (shift 2991) offset 65536
// gives (65536 + 2991) % 65521 = 3006.
const char* PatternAt(uint64_t offset, uint64_t shift) {
    return reinterpret_cast<const char*>(Pattern().data() + (offset + shift) % kPeriod);
}

// "fileN.bin" starts N * kShiftStep bytes into the table.
uint64_t ShiftOf(std::string_view file) {
    // Digits are gathered from the whole name, not just after "file": "file12.bin" gives 12 and
    // the shift 11,964, but a digit in the extension would be appended to the number.
    uint64_t n = 0;
    for (char c : file)
        if (c >= '0' && c <= '9') n = n * 10 + static_cast<uint64_t>(c - '0');
    return n * kShiftStep;
}

// The content hash a download of the file is started with.
ContentHash HashOfFile(uint64_t shift) {
    return ComputeContentHash(kFileSize,
                              [shift](uint64_t offset, uint8_t* buffer, size_t length) {
                                  // PatternAt vouches for no more than kSendPiece bytes in a run,
                                  // so a longer request is answered short and the count returned
                                  // says by how much.
                                  const size_t n = std::min<size_t>(length, kSendPiece);
                                  std::memcpy(buffer, PatternAt(offset, shift), n);
                                  return static_cast<long>(n);
                              })
        .value_or(ContentHash{});
}

uint64_t StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    // The colon makes the whole field name match. strtoull then skips the blanks before the number
    // and stops at the unit; a field that is not found gives 0.
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// The uploading clients, on a thread of their own with plain non-blocking sockets: each caller
// is greeted, sends "GET" and the request line, and gets the size and then the file's bytes
// from the offset, or a reply per range record.
class Uploaders {
  public:
    Uploaders() {
        // Non-blocking, because Accept calls accept4 until it fails; a blocking listener would
        // hang the thread there once the backlog is empty.
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listener, 128);
        // The address was bound with port 0, so the kernel chose the port and it has to be read
        // back.
        socklen_t len = sizeof a;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Without a pipe the ends stay -1, which poll ignores; stopping then waits for poll's 100
        // ms timeout instead of the wake byte.
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
        // Started last, since Run uses the listener and the pipe at once.
        m_thread = std::thread([this] { Run(); });
    }
    ~Uploaders() {
        // The flag must be set before the wake byte is written, or the thread could wake, find it
        // still false and go back to poll. The peers and descriptors are closed only after the
        // join, because Run uses them until then.
        m_stop = true;
        [[maybe_unused]] const ssize_t woken = write(m_wake[1], "x", 1);
        m_thread.join();
        for (Peer& p : m_peers) close(p.fd);
        close(m_listener);
        close(m_wake[0]);
        close(m_wake[1]);
    }
    uint16_t Port() const { return m_port; }
    // When the first size text went out.
    Clock::time_point FirstAnswer() const {
        return Clock::time_point(Clock::duration(m_firstAnswer.load()));
    }

  private:
    // A peer starts in kLine, and its request line moves it once to kPlain or kRanges, where it
    // stays until the connection closes.
    enum Stage { kLine, kPlain, kRanges };
    struct Peer {
        int fd = -1;
        bool greeted = false;
        Stage stage = kLine;
        std::string in;
        std::string out;
        size_t sent = 0;
        // The next file offset to send in kPlain; kRanges takes its offsets from the queue
        // instead.
        uint64_t position = 0;
        uint64_t shift = 0;
        std::deque<xfer::RangeRecord> queue;
        bool closed = false;

        // Decides whether Run asks for POLLOUT. A connected socket is writable most of the time,
        // so asking with nothing to send would make poll return at once and spin the thread.
        bool WantsToWrite() const {
            return !greeted || sent < out.size() || (stage == kPlain && position < kFileSize) ||
                   (stage == kRanges && !queue.empty());
        }
    };

    void Run() {
        std::vector<pollfd> fds;
        while (!m_stop) {
            // The listener and the pipe take the first two places, so peer i is at fds[i + 2]. The
            // list is rebuilt on each pass because peers come and go and their wish to write
            // changes.
            fds.assign({{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}});
            for (const Peer& p : m_peers)
                fds.push_back(
                    {p.fd, static_cast<short>(POLLIN | (p.WantsToWrite() ? POLLOUT : 0)), 0});
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (size_t i = 0; i < m_peers.size(); ++i) {
                Peer& p = m_peers[i];
                const short events = fds[i + 2].revents;
                // Hang-ups and errors go to Read as well, where recv reports them and marks the
                // peer closed.
                if (events & (POLLIN | POLLHUP | POLLERR)) Read(p);
                if (!p.closed && (events & POLLOUT)) Write(p);
            }
            // Peers are removed after the loop and new ones accepted after that: changing m_peers
            // earlier would break the match between peer i and fds[i + 2] and leave the reference
            // p dangling.
            std::erase_if(m_peers, [](const Peer& p) {
                if (p.closed) close(p.fd);
                return p.closed;
            });
            if (fds[0].revents & POLLIN) Accept();
        }
    }

    void Accept() {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            const int one = 1;
            // The greeting and the size text are tiny sends; without this Nagle's algorithm could
            // hold them back and add delay to the figures.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_peers.emplace_back().fd = fd;
        }
    }

    void Read(Peer& p) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(p.fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                p.closed = true;
                return;
            }
            // Nothing more for now, or an interrupted call. poll is level-triggered, so bytes
            // still waiting are reported again on the next pass.
            if (n < 0) return;
            p.in.append(buffer, static_cast<size_t>(n));
            Take(p);
            if (p.closed) return;
        }
    }

    void Take(Peer& p) {
        if (p.stage == kRanges) {
            // Whole records are decoded and the tail of a partial one stays in p.in until the rest
            // arrives.
            size_t at = 0;
            for (; at + xfer::kRangeRecordSize <= p.in.size(); at += xfer::kRangeRecordSize) {
                const xfer::RangeRecord r =
                    xfer::DecodeRange(reinterpret_cast<const uint8_t*>(p.in.data()) + at);
                // One special record drops the ranges still queued. The other special record and
                // empty ranges are ignored, so they do not get into the queue and keep
                // WantsToWrite true.
                if (r == xfer::kForgetRanges)
                    p.queue.clear();
                else if (r != xfer::kNothingLeft && r.start < r.end)
                    p.queue.push_back(r);
            }
            p.in.erase(0, at);
            return;
        }
        // "GET" comes alone, the line in a send of its own.
        if (p.stage != kLine || p.in.size() <= 3) return;
        // More than three bytes are present here, so substr(3) is valid. The line is parsed afresh
        // from its start on each arrival until the outcome is kDone or kFailed.
        const TransferRequestParse parse =
            ParseTransferRequest(TransferRequestKind::kGet, std::string_view(p.in).substr(3), true);
        if (p.in.compare(0, 3, "GET") != 0 || parse.outcome == TransferRequestParse::kFailed) {
            p.closed = true;
            return;
        }
        if (parse.outcome != TransferRequestParse::kDone) return;
        int64_t none = 0;
        // 0 stands for "not yet", so the exchange succeeds for the first request of the run and
        // later ones leave the time alone.
        m_firstAnswer.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        // p.sent is 0 at this point: it starts so, and a Write during kLine calls Fill, which
        // resets it. The size text therefore goes out from its first byte, and the file's bytes
        // follow when Fill next runs.
        p.out = xfer::FormatNumber(kFileSize);
        p.position = parse.request.number;
        p.shift = ShiftOf(parse.request.fileName);
        p.stage = parse.request.multiRange ? kRanges : kPlain;
        p.in.clear();
    }

    // Replaces p.out with the next piece, and must be called only once the old one is fully sent.
    // An empty p.out afterwards tells Write that there is nothing to send; in kLine that is the
    // usual result.
    void Fill(Peer& p) {
        p.out.clear();
        p.sent = 0;
        if (p.stage == kPlain) {
            const uint64_t n = std::min<uint64_t>(kSendPiece, kFileSize - p.position);
            p.out.assign(PatternAt(p.position, p.shift), n);
            p.position += n;
            return;
        }
        // Records are batched to save sends. The limit is checked before a record is added, so the
        // last one may take p.out past kSendPiece.
        while (p.stage == kRanges && !p.queue.empty() && p.out.size() < kSendPiece) {
            xfer::RangeRecord r = p.queue.front();
            p.queue.pop_front();
            // The final record may reach past the end of the file: 4,194,240 to 4,196,280 is cut
            // at 4,194,304, leaving 64 bytes. The cut comes before AppendRange so that the record
            // sent matches the bytes behind it.
            r.end = static_cast<uint32_t>(std::min<uint64_t>(r.end, kFileSize));
            if (r.start >= r.end) continue;
            xfer::AppendRange(p.out, r);
            p.out.append(PatternAt(r.start, p.shift), r.end - r.start);
        }
    }

    void Write(Peer& p) {
        if (!p.greeted) {
            // The greeting has to precede anything in p.out. If the send fails, greeted stays
            // false and the next POLLOUT tries again.
            if (send(p.fd, "1", 1, MSG_NOSIGNAL) != 1) return;
            p.greeted = true;
        }
        // Sends and refills until the socket's buffer is full or Fill finds nothing. A partial
        // send just advances p.sent, and the rest goes out on a later turn.
        for (;;) {
            if (p.sent == p.out.size()) {
                Fill(p);
                if (p.out.empty()) return;
            }
            // MSG_NOSIGNAL turns a send to a closed connection into an error on this peer; the
            // default SIGPIPE would end the whole benchmark.
            const ssize_t n =
                send(p.fd, p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) p.closed = true;
                return;
            }
            p.sent += static_cast<size_t>(n);
        }
    }

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    // Belongs to the uploader thread until the destructor has joined it, so it needs no lock; the
    // two atomics below are what the threads share while running.
    std::vector<Peer> m_peers;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_firstAnswer{0};
    std::thread m_thread;
};

// The network of the bench's users: every request is accepted at once, with the uploaders'
// listening port.
class BenchNetwork : public NullNetwork {
  public:
    // Static because the stack creates the network through a factory and Drive has no pointer to
    // it. Drive sets it before adding the first download.
    static inline uint16_t uploaderPort = 0;
    BenchNetwork() : NullNetwork("Bench") {}
    bool OwnsUser(std::string_view network) override { return network.starts_with("Bench"); }
    void RequestDownload(std::string_view network, std::string_view user, std::string_view file,
                         int) override {
        // Posted, so the acceptance reaches the manager from the loop and not from inside its own
        // call to RequestDownload. The names are copied because the views may not outlive this
        // call, and the manager is looked up when the task runs.
        platform::MainLoop()->Post(
            [network = std::string(network), user = std::string(user), file = std::string(file)] {
                if (CTransferManager* manager = TransferManager())
                    manager->OnDownloadAccepted(
                        {.reply = {.network = network, .user = user, .path = file},
                         .ip = inet_addr("127.0.0.1"),
                         .port = uploaderPort,
                         .ownUser = "me"});
            });
    }
};

// The main window's second tick as far as transfers go; it keeps its own longest run.
class BenchTick : public ISecondTick {
  public:
    // Static so that Drive can reset and read it without the tick object.
    static inline Clock::duration longest{};
    explicit BenchTick(CClientStack& stack) : m_stack(stack) {}
    void OnSecondTick() override {
        const auto start = Clock::now();
        m_stack.socketManager.CheckTimeouts();
        if (ITransferManager* manager = services().transferManager) manager->Tick();
        longest = std::max(longest, Clock::now() - start);
    }

  private:
    CClientStack& m_stack;
};

struct Figures {
    double seconds = 0;  // first answer to the last byte stored
    double longestStepMs = 0;
    double longestTickMs = 0;
    double longestStepCpuMs = 0;  // the thread's own time in its longest step
    int stepsOver10Ms = 0;
    uint64_t rssKb = 0;
    uint64_t peakKb = 0;
    int complete = 0;
    int mismatched = 0;
};

bool SameAsPattern(const std::string& path, uint64_t shift) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> buffer(kSendPiece);
    uint64_t at = 0;
    // A short last read sets the stream's fail state but still leaves bytes, hence the test of
    // gcount. A file that cannot be opened yields no bytes and fails the length check at the end.
    while (f.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || f.gcount() > 0) {
        const auto n = static_cast<size_t>(f.gcount());
        if (!std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n),
                        PatternAt(at, shift)))
            return false;
        at += n;
    }
    return at == kFileSize;
}

// CPU time of the calling thread alone: time spent waiting or preempted, and the uploader thread's
// work, are left out.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Starts the downloads and runs the loop until all are complete.
Figures Drive(CTransferManager& manager, platform::EventLoop& loop, bool segmented) {
    Figures figures;
    manager.LoadQueueLimits();
    // Lives until Drive returns, so the uploaders' buffers are part of the memory figures read
    // below.
    Uploaders uploaders;
    BenchNetwork::uploaderPort = uploaders.Port();
    std::vector<uint32_t> ids;
    std::map<uint32_t, uint64_t> shifts;  // of each download's file
    for (int i = 0; i < kDownloads; ++i) {
        DownloadArgs args;
        args.network = "Bench";
        args.user = "user" + std::to_string(i);
        args.remoteFile = "file" + std::to_string(i) + ".bin";
        args.size = kFileSize;
        args.availableBytes = kFileSize;
        // Computed over the full 4 MiB on this thread. The acceptances wait in the loop, which
        // does not run until all downloads are added, so hashing falls before the first answer and
        // outside the measured time.
        if (segmented) args.hash = HashOfFile(ShiftOf(args.remoteFile));
        // A refused download is left out of ids, so the loop below does not wait for it; it shows
        // as a "complete" count under kDownloads.
        if (CDownload* d = manager.AddDownload(args, nullptr)) {
            d->StartNow(d->Id());
            ids.push_back(d->Id());
            shifts[d->Id()] = ShiftOf(args.remoteFile);
        }
    }

    // Goes by id and looks each download up again, so one the manager has dropped counts as not
    // complete and no stale pointer is used.
    auto completeCount = [&] {
        int n = 0;
        for (uint32_t id : ids)
            if (CDownload* d = manager.FindDownload(id);
                d && d->GetState(-1) == CDownload::kComplete)
                ++n;
        return n;
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    Clock::duration longest{};
    BenchTick::longest = {};
    while (completeCount() < static_cast<int>(ids.size()) && Clock::now() < deadline) {
        pollfd p{loop.Fd(), POLLIN, 0};
        // Waits outside the timed step. The 5 ms limit makes the idle work run even when no event
        // arrives.
        poll(&p, 1, 5);
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuMs();
        loop.Dispatch();
        loop.RunIdle();
        const auto step = Clock::now() - start;
        longest = std::max(longest, step);
        // This maximum is kept apart from the wall-clock one, so the two figures may come from
        // different steps.
        figures.longestStepCpuMs = std::max(figures.longestStepCpuMs, ThreadCpuMs() - cpuStart);
        if (step > std::chrono::milliseconds(10)) ++figures.stepsOver10Ms;
    }
    figures.complete = completeCount();
    // Taken before the files are read back, so the check does not count towards the rate.
    figures.seconds = std::chrono::duration<double>(Clock::now() - uploaders.FirstAnswer()).count();
    figures.longestStepMs = std::chrono::duration<double, std::milli>(longest).count();
    figures.longestTickMs = std::chrono::duration<double, std::milli>(BenchTick::longest).count();
    figures.rssKb = StatusKb("VmRSS");
    // VmHWM is the peak since the process started, so the second benchmark of a run also shows the
    // first one's peak.
    figures.peakKb = StatusKb("VmHWM");
    // A completed file has left its incomplete name for its final one.
    const auto finalPath = [](const std::string& path) {
        IIncomingFolder* folder = services().incomingFolder;
        std::string moved = folder ? folder->FinalPathOf(path) : std::string();
        return moved.empty() ? path : moved;
    };
    for (uint32_t id : ids)
        if (CDownload* d = manager.FindDownload(id);
            !d || !SameAsPattern(finalPath(d->LocalPath()), shifts[id]))
            ++figures.mismatched;
    return figures;
}

Figures RunDownloads(bool segmented) {
    // Both ends of the connections are in this process, so a download takes two sockets besides
    // its file.
    netbench::RaiseFileLimit(4096);
    testsupport::TempDir dir(true);
    // The settings store saves into the program folder: the bench's own.
    const std::string savedProgramDir = g_programDir;
    g_programDir = dir.Path() + "/";
    // Declared outside the block below, so the stack is destroyed while the loop still exists and
    // is still the main loop.
    platform::EventLoop loop;
    platform::SetMainLoop(&loop);
    Figures figures;
    {
        CClientStack stack(
            [&](CSettingsStore& s) {
                s.SetString("IncomingFilePath", dir.Path(), true);
                s.SetInt("!AllowLoopbackTargets", 1, true);
                // Lets all the downloads run at once instead of queueing behind a smaller limit.
                s.SetInt("TransferQueue_DownloadTotal", kDownloads, true);
            },
            {[] { return std::make_unique<BenchNetwork>(); }});
        stack.incomingFolder.ReloadPath();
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
        figures = Drive(stack.transfers, loop, segmented);
        // The hook and the tick refer to the stack and to a local of this block, so both are
        // detached before the block ends.
        loop.SetIdleHook({});
        stack.throttle.SetSecondTick(nullptr);
    }
    platform::SetMainLoop(nullptr);
    g_programDir = savedProgramDir;
    return figures;
}

void Report(benchmark::State& state, const Figures& f) {
    // 4 MiB * 50 = 200 MiB, whatever was really completed; a run of 2 s gives 100 MiB/s. The rate
    // holds only when "complete" is 50 and "mismatched" is 0.
    const double mib = static_cast<double>(kFileSize) * kDownloads / (1 << 20);
    state.counters["total_MiB_s"] = f.seconds > 0 ? mib / f.seconds : 0;
    state.counters["longest_step_ms"] = f.longestStepMs;
    state.counters["longest_tick_ms"] = f.longestTickMs;
    state.counters["longest_step_cpu_ms"] = f.longestStepCpuMs;
    state.counters["steps_over_10ms"] = f.stepsOver10Ms;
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
// One iteration is a whole run of 50 downloads. Real time is used because the loop's thread spends
// part of the run waiting in poll, which CPU time would miss.
BENCHMARK(BM_FiftyPlainDownloads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiftySegmentedDownloads(benchmark::State& state) {
    Figures f;
    for (auto _ : state) f = RunDownloads(true);
    Report(state, f);
}
BENCHMARK(BM_FiftySegmentedDownloads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
