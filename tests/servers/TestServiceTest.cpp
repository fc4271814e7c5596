// The test server's answers on the manual clock, without sockets: which probes it answers, where
// the answer goes, how often; and its calls back on a real loop.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "servers/ServerTestSupport.h"
#include "servers/testserver/ConnectBack.h"
#include "servers/testserver/TestService.h"
#include "support/LoopRunner.h"
#include "support/Loopback.h"

namespace {

using namespace servertest;

// Builds a service over a recording sink and a log kept in lines, so a test can read both the
// answers and the words logged for them. The service is declared last and so is destroyed before
// the sink, log and lines it was built with.
class TestServiceTest : public ::testing::Test {
  protected:
    // Each test calls this before its first probe, as service is null until then. A second call
    // replaces the service and its counters, but lines keeps what was logged.
    CTestService& Make(CTestService::Options options = {}) {
        service = std::make_unique<CTestService>(sink, log, options);
        return *service;
    }
    // The datagram's answers, each checked to go to the sender's address.
    std::vector<Sent> Datagram(const char* from, const std::vector<uint8_t>& bytes) {
        // Clearing first means the result holds the answers to this datagram alone. The sender's
        // port is fixed at 40000, unlike the ports the probes name, so a test can tell which of
        // the two was used.
        sink.sent.clear();
        service->OnDatagram(Ip(from), 40000, bytes.data(), bytes.size());
        for (const Sent& s : sink.sent) {
            EXPECT_EQ(s.ip, Ip(from));
            EXPECT_LE(s.bytes.size(), bytes.size()) << "never more than was sent";
        }
        return sink.sent;
    }

    platform::ManualClock clock;
    RecordingSink sink;
    std::vector<std::string> lines;
    CServerLog log{true, [this](const std::string& line) { lines.push_back(line); }};
    std::unique_ptr<CTestService> service;
};

TEST_F(TestServiceTest, AGenuineProbeDatagramComesBackAtItsPortAFewTimesAWhile) {
    Make();
    const TestProbe probe = BuildTestProbe(6257, {1, 2, 3, 4, 5});
    const std::vector<uint8_t> bytes(probe.begin(), probe.end());
    std::vector<Sent> answer = Datagram("10.0.0.2", bytes);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].port, 6257);
    EXPECT_EQ(answer[0].bytes, bytes);
    EXPECT_EQ(lines.back(), "answered 10.0.0.2:6257");
    // The answer above counts as the first of seven tries. With a burst of five, the loop adds
    // four answers and its last two tries are limited.
    int answered = 1;
    for (int i = 0; i < 6; ++i) answered += static_cast<int>(Datagram("10.0.0.2", bytes).size());
    EXPECT_EQ(answered, static_cast<int>(CTestService::kAnswerBurst));
    EXPECT_EQ(lines.back(), "limited 10.0.0.2");
    EXPECT_EQ(Datagram("10.0.0.3", bytes).size(), 1u) << "another address";
    // One interval earns one answer, not a new burst, so the second try below gets nothing.
    clock.Advance(CTestService::kMsPerAnswer);
    EXPECT_EQ(Datagram("10.0.0.2", bytes).size(), 1u);
    EXPECT_TRUE(Datagram("10.0.0.2", bytes).empty());
}

TEST_F(TestServiceTest, WhatIsNoGenuineProbeIsDroppedAndSoIsEveryDatagramWithoutUdpAnswers) {
    Make();
    const TestProbe probe = BuildTestProbe(6257, {9, 8, 7, 6, 5});
    std::vector<uint8_t> forged(probe.begin(), probe.end());
    // One flipped bit leaves the length right, so this case has to be caught by the content, while
    // the other three have a wrong length.
    forged[6] ^= 0x20;
    std::vector<uint8_t> longer(probe.begin(), probe.end());
    longer.push_back(0);
    const std::vector<std::vector<uint8_t>> cases = {
        forged, longer, std::vector<uint8_t>(probe.begin(), probe.end() - 1), {}};
    for (const auto& bytes : cases) {
        EXPECT_TRUE(Datagram("10.0.0.2", bytes).empty()) << bytes.size();
        EXPECT_EQ(lines.back(), "dropped 10.0.0.2:40000");
    }
    // This is read before Make puts a new service, with counters of its own, in place of this one.
    EXPECT_EQ(service->GetCounters().refused, cases.size());
    // The options are set by position: the first allows calls back, the second datagram answers.
    Make({true, false});
    EXPECT_TRUE(Datagram("10.0.0.2", std::vector<uint8_t>(probe.begin(), probe.end())).empty());
}

TEST_F(TestServiceTest, ACallersGenuineProbeAsksForACallBackAtItsPortAFewTimesAWhile) {
    Make();
    const TestProbe probe = BuildTestProbe(6699, {1, 1, 2, 3, 5});
    // The result is the port to call back, or 0 for no call.
    EXPECT_EQ(service->OnCallerProbe(Ip("10.0.0.2"), 50000, probe.data()), 6699);
    EXPECT_EQ(lines.back(), "probe 10.0.0.2:50000 port=6699");
    TestProbe forged = probe;
    forged[6] ^= 1;
    EXPECT_EQ(service->OnCallerProbe(Ip("10.0.0.2"), 50001, forged.data()), 0);
    EXPECT_EQ(lines.back(), "refused 10.0.0.2:50001");
    // Starting at 1 counts the genuine probe above, while the forged one used up nothing. With a
    // burst of five, these four make five and the next is limited.
    for (uint32_t i = 1; i < CTestService::kAnswerBurst; ++i)
        EXPECT_EQ(service->OnCallerProbe(Ip("10.0.0.2"), 50000, probe.data()), 6699);
    EXPECT_EQ(service->OnCallerProbe(Ip("10.0.0.2"), 50000, probe.data()), 0);
    EXPECT_EQ(lines.back(), "limited 10.0.0.2");
    Make({false, true});
    EXPECT_EQ(service->OnCallerProbe(Ip("10.0.0.2"), 50000, probe.data()), 0);
    EXPECT_EQ(lines.back(), "probe 10.0.0.2:50000 port=6699") << "read, and no one called";
}

TEST(ConnectBack, CallsFromTheGivenAddressAndEndsOnConnectRefusalOrDeadline) {
    platform::ManualClock clock;
    testsupport::LoopRunner runner;
    // A refusal and a passed deadline both give connected == false, so the test tells them apart
    // by how it set up the port.
    struct Outcome {
        uint16_t port;
        bool connected;
    };
    std::vector<Outcome> outcomes;
    CConnectBack calls(runner.Loop(), [&](uint32_t ip, uint16_t port, bool connected) {
        EXPECT_EQ(ip, Ip("127.0.0.1"));
        outcomes.push_back({port, connected});
    });
    uint16_t open = 0;
    const int listener = testsupport::BindLoopbackPortForLater(SOCK_STREAM, open);
    ASSERT_EQ(listen(listener, 4), 0);
    calls.Call(Ip("127.0.0.5"), Ip("127.0.0.1"), open);
    ASSERT_TRUE(runner.RunUntil([&] { return outcomes.size() == 1; }));
    EXPECT_TRUE(outcomes[0].connected);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int accepted = accept(listener, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(from.sin_addr.s_addr, Ip("127.0.0.5")) << "the call comes from the given address";
    close(accepted);
    close(listener);

    uint16_t closed = 0;
    // Binding and closing at once yields a port number where nothing listens, so the connect is
    // refused.
    close(testsupport::BindLoopbackPortForLater(SOCK_STREAM, closed));
    calls.Call(Ip("127.0.0.5"), Ip("127.0.0.1"), closed);
    ASSERT_TRUE(runner.RunUntil([&] { return outcomes.size() == 2; }));
    EXPECT_FALSE(outcomes[1].connected);

    // A listener whose queue is full lets a connect wait: the deadline ends it.
    uint16_t full = 0;
    const int busy = testsupport::BindLoopbackPortForLater(SOCK_STREAM, full);
    ASSERT_EQ(listen(busy, 0), 0);
    std::vector<int> fillers;
    // These callers are never accepted, so they use up the little room a backlog of 0 leaves.
    for (int i = 0; i < 4; ++i) fillers.push_back(testsupport::StartLoopbackCaller(full));
    // The fillers need this time to take their places; otherwise the call below could get one and
    // connect.
    runner.RunFor(100);
    calls.Call(Ip("127.0.0.5"), Ip("127.0.0.1"), full);
    runner.RunFor(100);
    ASSERT_EQ(outcomes.size(), 2u) << "the connect waits";
    EXPECT_EQ(calls.Active(), 1u);
    // The manual clock moves only here, so the time spent in RunFor does not count towards the
    // deadline.
    clock.Advance(CConnectBack::kCallMs);
    ASSERT_TRUE(runner.RunUntil([&] { return outcomes.size() == 3; }));
    EXPECT_FALSE(outcomes[2].connected);
    EXPECT_EQ(calls.Active(), 0u);
    for (int fd : fillers) close(fd);
    close(busy);
}

}  // namespace
