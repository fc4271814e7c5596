// The throttle against a real feeder: socat sends zeros as fast as the connection reads them,
// and the throttle's own 50 ms timer on the real clock keeps the reads to the limit.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "interop/InteropFixture.h"
#include "net/BandwidthMonitor.h"
#include "net/BandwidthThrottle.h"

namespace interop {
namespace {

using testsupport::Ip;
using testsupport::RecordingConnection;

constexpr int kFileData = 7;

// Counts what passes on to the monitor, so its bookings can be held against the raw counts.
class CountingMonitor : public IBandwidthMonitor {
  public:
    CBandwidthMonitor real;
    uint64_t incoming[10] = {};
    uint64_t calls[10] = {};
    void AddIncoming(int c, uint32_t n) override {
        real.AddIncoming(c, n);
        incoming[c] += n;
        ++calls[c];
    }
    void AddOutgoing(int c, uint32_t n) override { real.AddOutgoing(c, n); }
    void ClearAhead() override { real.ClearAhead(); }
    void SetAverageDuration(int32_t seconds) override { real.SetAverageDuration(seconds); }
    uint32_t IncomingCount(size_t slot, int c) const override {
        return real.IncomingCount(slot, c);
    }
    uint32_t OutgoingCount(size_t slot, int c) const override {
        return real.OutgoingCount(slot, c);
    }
};

// A download source as the throttle sees it: the downloads' class, file data counted in category 7.
class Download : public RecordingConnection {
  public:
    explicit Download(uint32_t weight) {
        for (ConnectionQuota* q : {&SendQuota(), &ReceiveQuota()}) {
            q->quotaClass = QuotaClass::Downloads;
            q->weight = weight;
        }
        ReceiveQuota().category = kFileData;
        SendQuota().category = 1;
        services().bandwidthThrottle->SetThrottleFlags(*this);
        onReceive = [this](RecordingConnection&) {
            char buf[65536];
            int n;
            while ((n = Receive(buf, sizeof buf)) > 0) bytes += static_cast<uint64_t>(n);
        };
    }
    uint64_t bytes = 0;
};

class ThrottleInteropTest : public InteropTest {
  protected:
    ThrottleInteropTest() {
        localServices->bandwidthThrottle = &throttle;
        localServices->bandwidthMonitor = &monitor;
        settings.SetInt("BandwidthThrottle_IncomingLimit", 50000);
        settings.SetInt("BandwidthThrottle_IncomingEnabled", 1);
        throttle.LoadSettings();
        throttle.StartTimer(runner.Loop());
    }

    // A socat that feeds zeros to every caller; 0 when it did not come up.
    uint16_t StartFeeder() {
        uint16_t port = FreePort();
        feeder = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                "socat", "-u", "/dev/zero",
                "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork"},
            LogPath("socat"));
        return WaitForTcp(port) ? port : 0;
    }
    void Connect(Download& d, uint16_t port) {
        d.ConnectToAddress(Ip("127.0.0.1"), port);
        ASSERT_TRUE(RunUntil([&] { return d.connects == 1 || d.closes > 0; }));
        ASSERT_EQ(d.connects, 1) << feeder->Log();
    }

    CBandwidthThrottle throttle;
    CountingMonitor monitor;
    ServicesFixture localServices{services()};
    std::unique_ptr<ChildProcess> feeder;
};

TEST_F(ThrottleInteropTest, DownloadKeepsToItsLimitAndEveryByteIsCounted) {
    if (!Have("socat")) return;
    uint16_t port = StartFeeder();
    ASSERT_NE(port, 0);
    Download d(100);
    Connect(d, port);
    runner.RunFor(500);
    uint64_t start = d.bytes;
    auto t0 = std::chrono::steady_clock::now();
    runner.RunFor(10000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double rate = static_cast<double>(d.bytes - start) / seconds;
    EXPECT_NEAR(rate, 50000.0, 5000.0);
    // The monitor saw every byte read; its ring holds them all but the divisions' remainders.
    EXPECT_EQ(monitor.incoming[kFileData], d.bytes);
    uint64_t booked = 0;
    for (size_t s = 0; s < CBandwidthMonitor::kSlots; ++s)
        booked += monitor.real.IncomingCount(s, kFileData);
    EXPECT_LE(booked, d.bytes);
    EXPECT_GE(booked + monitor.calls[kFileData] * monitor.real.AverageDuration(), d.bytes);
    EXPECT_GT(booked, d.bytes * 99 / 100);
}

TEST_F(ThrottleInteropTest, TwoDownloadsShareTheLimitByWeight) {
    if (!Have("socat")) return;
    uint16_t port = StartFeeder();
    ASSERT_NE(port, 0);
    Download light(100), heavy(300);
    Connect(light, port);
    Connect(heavy, port);
    runner.RunFor(500);
    uint64_t a = light.bytes, b = heavy.bytes;
    runner.RunFor(5000);
    double lightGot = static_cast<double>(light.bytes - a),
           heavyGot = static_cast<double>(heavy.bytes - b);
    ASSERT_GT(lightGot, 0);
    EXPECT_NEAR(heavyGot / lightGot, 3.0, 0.45);
    EXPECT_NEAR((lightGot + heavyGot) / 5.0, 50000.0, 5000.0);
}

}  // namespace
}  // namespace interop
