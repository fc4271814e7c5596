// 100,000 shared files announced to a server over loopback that reads and discards: the time
// from the connect (the login follows at once) to the last announcement received, the most share
// packets waiting in the session's ring after any announcement, and the memory the announcing took
// over the library already built (resident set growth at the end and at its peak).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/NetBench.h"
#include "core/LibraryIds.h"
#include "opennap/OpenNapFixture.h"
#include "support/ItemFixtures.h"

using namespace itemtest;

namespace {

constexpr size_t kFiles = 100000;

// Kilobytes of one line of /proc/self/status ("VmRSS", "VmHWM").
double StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
    return 0;
}

// The server's side: answers the login, then reads everything and counts the announcements.
class Sink : public CAsyncConnection {
  public:
    size_t announced = 0;
    void OnReceive() override {
        char buffer[65536];
        for (;;) {
            const int n = Receive(buffer, sizeof buffer);
            if (n <= 0) return;
            m_carry.append(buffer, static_cast<size_t>(n));
            size_t at = 0;
            while (m_carry.size() - at >= 4) {
                const auto* b = reinterpret_cast<const uint8_t*>(m_carry.data() + at);
                const size_t length = b[0] | b[1] << 8;
                if (m_carry.size() - at < 4 + length) break;
                const uint16_t type = static_cast<uint16_t>(b[2] | b[3] << 8);
                if (type == 2) Send("\x05\x00\x03\x00hello", 9);
                announced += type == 100;
                at += 4 + length;
            }
            m_carry.erase(0, at);
        }
    }

  private:
    std::string m_carry;
};

// Watches the ring after every announcement.
class WatchedServer : public COpenNapServer {
  public:
    using COpenNapServer::COpenNapServer;
    size_t mostWaiting = 0;
    void OnItemChanged(IObject* item, uint32_t previous, const std::string* oldName) override {
        COpenNapServer::OnItemChanged(item, previous, oldName);
        mostWaiting = std::max(mostWaiting, Session().QueuedPackets());
    }
};

void BM_Announce100k(benchmark::State& state) {
    double seconds = 0, growthKb = 0, peakKb = 0;
    size_t announced = 0, most = 0;
    for (auto _ : state) {
        netbench::Wiring w;
        NullMasterDelivery delivery;
        w.serviceScope->masterDelivery = &delivery;
        CoreWithLibrary lib;
        std::vector<ItemPtr<Item>> files;
        files.reserve(kFiles);
        for (size_t i = 0; i < kFiles; ++i) {
            ItemPtr<Item> f = Make<Item>();
            const std::string name = "Track " + std::to_string(i) + ".mp3";
            f->Put(PROP_SIZE_LO, 4000000 + static_cast<uint32_t>(i));
            f->Put(PROP_SIZE_HI, 0);
            f->Put(PROP_FULL_SIZE_LO, 4000000 + static_cast<uint32_t>(i));
            f->Put(PROP_FULL_SIZE_HI, 0);
            for (uint32_t k = 0; k < 4; ++k)
                f->Put(PROP_HASH0 + k, static_cast<uint32_t>(i + k + 1));
            f->Put(PROP_AUDIO_KBPS, 192);
            f->Put(PROP_SAMPLE_RATE, 44100);
            f->Put(PROP_DURATION, 240);
            f->Put(PROP_FLAGS, 4);
            f->Put(PROP_MEDIA_STATE, 1);
            f->SetText(PROP_SHARE_NAME, "Music\\Artist " + std::to_string(i % 100) + "\\" + name);
            AddAttached(*lib.folder, *f);
            f->SetText(PROP_NAME, name);
            files.push_back(std::move(f));
        }
        netbench::Acceptor<Sink> sink;
        const uint16_t port = sink.Open();
        naptest::FakeGroupLink group;
        WatchedServer nap(group);
        nap.SetRecord(naptest::NapFixture::Record("127.0.0.1:" + std::to_string(port)));
        // The peak from here on is the announcing's (clear_refs 5 resets VmHWM).
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = StatusKb("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        nap.StartConnect();
        w.RunUntil([&] { return !sink.peers.empty() && sink.peers[0]->announced >= kFiles; },
                   600000);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        growthKb = StatusKb("VmRSS") - before;
        peakKb = StatusKb("VmHWM") - before;
        announced = sink.peers.empty() ? 0 : sink.peers[0]->announced;
        most = nap.mostWaiting;
    }
    state.counters["announced"] = static_cast<double>(announced);
    state.counters["seconds"] = seconds;
    state.counters["files_per_s"] = seconds > 0 ? static_cast<double>(announced) / seconds : 0;
    state.counters["most_waiting"] = static_cast<double>(most);
    state.counters["rss_growth_MiB"] = growthKb / 1024;
    state.counters["peak_growth_MiB"] = peakKb / 1024;
}
BENCHMARK(BM_Announce100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
