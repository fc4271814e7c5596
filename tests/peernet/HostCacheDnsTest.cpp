// The cache-host query against a real name server (dnsmasq on a high loopback port).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/DnsMessage.h"
#include "peernet/HostCache.h"
#include "peernet/HostCacheFixture.h"
#include "support/ChildProcess.h"
#include "support/Dnsmasq.h"
#include "support/NetFixture.h"

namespace {

using testsupport::Ip;

class HostCacheDnsTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("dnsmasq").empty()) {
            ADD_FAILURE() << "dnsmasq is not installed (scripts/packages.txt)";
            GTEST_SKIP();
        }
        server = testsupport::StartDnsmasq(
            {"--local=/test/", "--address=/ch1.test/127.0.1.9"}, temp.File("dnsmasq.log"),
            [&](uint16_t candidate) {
                // The port has to be stored before the probe, since Resolves() builds the resolver
                // settings from it.
                port = candidate;
                return Resolves();
            },
            port, up);
        ASSERT_TRUE(up) << server->Log();
        settings.SetString("ExternalDNS_Address", "127.0.0.1");
        settings.SetInt("ExternalDNS_Port", port);
        manager.ReloadSettings();
    }

    // One query step and the loop until it has ended.
    void Step() {
        cache.QueryStep();
        // An ASSERT in a helper returns only from the helper, so the calling test runs on after a
        // failure here.
        ASSERT_TRUE(RunUntilTicking([&] { return !cache.QueryInProgress(); })) << server->Log();
    }

    bool Resolves() {
        testsupport::RecordingConnection probe;
        settings.SetString("ExternalDNS_Address", "127.0.0.1");
        settings.SetInt("ExternalDNS_Port", port);
        manager.ReloadSettings();
        // Any port: the connect to 127.0.1.9 is all that is asked.
        probe.ConnectTo("ch1.test:9", 0);
        RunUntil([&] { return probe.IsResolved() || probe.closes > 0; }, 200);
        // A lookup that ends without an address does not count: the server is up only once it
        // really answers for ch1.test.
        return probe.IsResolved() && !probe.LookupResult().empty();
    }

    bool up = false;
    uint16_t port = 0;
    std::unique_ptr<testsupport::ChildProcess> server;
    testsupport::RecordingCacheOwner owner;
    CHostCache cache{owner};
};

TEST_F(HostCacheDnsTest, ANameBecomesACacheHostRecordInTwoSteps) {
    settings.SetString("ZOLP_CacheHosts", "ch1.test:7940:7950");
    cache.BuildBootstrapList();
    EXPECT_EQ(cache.PickRecent(), nullptr) << "the first step looks the name up";
    ASSERT_TRUE(RunUntilTicking([&] { return !cache.QueryInProgress(); })) << server->Log();
    Host* h = cache.PickRecent();
    ASSERT_NE(h, nullptr) << "the second takes the record";
    EXPECT_TRUE(h->cacheHost);
    EXPECT_FALSE(h->NamedCacheHost());
    EXPECT_EQ(h->ip, Ip("127.0.1.9"));
    EXPECT_EQ(h->udpPort, 7940);
    EXPECT_EQ(h->tcpPort, 7950);
    EXPECT_EQ(cache.CacheHostIp(), Ip("127.0.1.9"));
}

TEST_F(HostCacheDnsTest, AnUnknownNameEndsItsQueryAndTheNextEntryIsTried) {
    settings.SetString("ZOLP_CacheHosts", "nowhere.test:1:2 ch1.test:7940:7950");
    cache.BuildBootstrapList();
    // Step() fails unless the query ends by itself: a name the server does not know must end it.
    bool unknownTried = false;
    auto stepAndNote = [&] {
        // A step moves the cursor on by one, wrapping at the two entries, so the entry about to be
        // tried is read before Step() runs.
        const char* next = cache.GetBootstrapEntry((cache.Cursor() + 1) % 2);
        bool unknown = std::string(next) == "nowhere.test:1:2";
        size_t before = cache.RecentCount();
        Step();
        if (unknown && cache.CacheHostTcpPort() == 0) {
            unknownTried = true;
            EXPECT_EQ(cache.RecentCount(), before) << "nothing entered";
        }
    };
    for (int i = 0; i < 4 && cache.RecentCount() == 0; ++i) stepAndNote();
    ASSERT_EQ(cache.RecentCount(), 1u);
    EXPECT_EQ(cache.CacheHostIp(), Ip("127.0.1.9"));
    // With the known name first, the loop above stops after one step and the unknown one is still
    // untried. One more step wraps round to it and must clear the cache host's address.
    if (!unknownTried) {
        stepAndNote();  // the shuffle put the known name first
        EXPECT_EQ(cache.CacheHostIp(), 0u);
    }
    EXPECT_TRUE(unknownTried);
}

}  // namespace
