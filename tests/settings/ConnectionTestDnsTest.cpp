// The connection test's lookup answered by a real name server (dnsmasq on a high loopback
// port): a test host whose name resolves to this machine counts as not found.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/DnsResolver.h"
#include "settings/ConnectionTest.h"
#include "settings/ConnectionTestFixture.h"
#include "support/ChildProcess.h"
#include "support/Dnsmasq.h"

namespace {

// Lookups through the name server at 127.0.0.1:port, answering the way the system's do.
class NameServerLookups : public IDnsResolverOwner {
  public:
    explicit NameServerLookups(uint16_t port) : m_port(port) {}
    uint32_t DnsServer() const override { return testsupport::Ip("127.0.0.1"); }
    uint16_t DnsPort() const override { return m_port; }
    uint16_t Port() const { return m_port; }
    bool IsLookupWaiting(uint64_t handle) const override { return m_waiting.count(handle) != 0; }
    // Hands an answer to the callback stored under its handle; an unknown or already answered
    // handle returns false and changes nothing.
    bool DeliverLookup(uint64_t handle, uint32_t resultWord,
                       const std::vector<uint32_t>& addresses) override {
        auto it = m_waiting.find(handle);
        if (it == m_waiting.end()) return false;
        platform::HostLookupCallback callback = std::move(it->second);
        // Erased before the call, so the callback can start another lookup without meeting its own
        // old entry.
        m_waiting.erase(it);
        callback({handle, resultWord, addresses});
        // Counted after the callback has run, so a test that waits on answers knows the engine
        // already has the result.
        ++answers;
        return true;
    }
    void DeliverResolverEvent(const std::function<void()>& delivery) override { delivery(); }

    // Returns 0 and drops the callback when the query cannot start. The callback is filed once
    // StartQuery has returned, so an answer must not be delivered from inside that call.
    uint64_t Start(const std::string& name, platform::HostLookupCallback callback) {
        uint64_t id = 0;
        if (m_resolver.StartQuery(name, id) != CDnsResolver::Start::kStarted) return 0;
        m_waiting[id] = std::move(callback);
        return id;
    }

    int answers = 0;

  private:
    uint16_t m_port;
    std::map<uint64_t, platform::HostLookupCallback> m_waiting;
    // Last member, so the map and port it asks its owner for exist before it and outlive it.
    CDnsResolver m_resolver{*this};
};

class ConnectionTestDns : public ::testing::Test, public testsupport::ConnectionTestFixture {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("dnsmasq").empty()) {
            // A missing program counts as a failure, and the skip then keeps the test body from
            // running without a server.
            ADD_FAILURE() << "dnsmasq is not installed (scripts/packages.txt)";
            GTEST_SKIP();
        }
        uint16_t port = 0;
        server = testsupport::StartDnsmasq(
            {"--local=/test/", "--address=/loop.test/127.0.0.1"}, temp.File("dnsmasq.log"),
            [&](uint16_t candidate) {
                // The port is fixed at construction, so a new candidate needs a new object, whose
                // answer count starts again at 0.
                if (!lookups || lookups->Port() != candidate)
                    lookups = std::make_unique<NameServerLookups>(candidate);
                // Asked again until it answers: a datagram sent before it listens is lost.
                lookups->Start("loop.test", [](const platform::HostLookupAnswer&) {});
                return RunUntil([&] { return lookups->answers > 0; }, 100);
            },
            port, up);
        ASSERT_TRUE(up) << server->Log();
    }

    bool up = false;
    std::unique_ptr<testsupport::ChildProcess> server;
    std::unique_ptr<NameServerLookups> lookups;
};

TEST_F(ConnectionTestDns, ANameOfThisMachineIsNoTestServer) {
    // With the setting that lets tests dial loopback the same answer is dialled.
    for (int allowLoopback : {0, 1}) {
        SCOPED_TRACE(allowLoopback);
        settings.SetInt("!AllowLoopbackTargets", allowLoopback);
        CConnectionTest& e = Make({"loop.test"});
        e.SetTaps(nullptr, nullptr);
        e.SetResolver([this](const std::string& name, platform::HostLookupCallback callback) {
            return lookups->Start(name, std::move(callback));
        });
        // The readiness check has already raised the count, so the wait compares with this value
        // instead of 0.
        const int answered = lookups->answers;
        e.StartTest();
        PassCountdown();
        ASSERT_TRUE(RunUntil([&] { return lookups->answers > answered; })) << server->Log();
        Settle();
        // When refused, the test never gets past the lookup and ends as a failed outgoing
        // connection. When allowed, only reaching the connect stage is required, whatever comes of
        // it.
        if (allowLoopback == 0) {
            EXPECT_EQ(MaxStageSeen(), CConnectionTest::kLookup);
            EXPECT_EQ(endStep, CConnectionTest::kStepOutgoingFailed);
        } else {
            EXPECT_GE(MaxStageSeen(), CConnectionTest::kConnecting);
        }
        e.StopTest();
    }
}

}  // namespace
