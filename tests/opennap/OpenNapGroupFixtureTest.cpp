// A group against tests/fixtures/opennap_server.py: its front server is a closed port, so the
// scheduler falls through to the next server, which logs in and becomes the front server.
#include <gtest/gtest.h>

#include "opennap/OpenNapNetworkFixture.h"

namespace naptest {
namespace {

// Runs the scripted Python server as a child process. It is started with port 0, so the real port
// is read back from the text after "listening " in its log.
class FixtureServer {
  public:
    explicit FixtureServer(const std::string& log)
        : m_process({"python3", std::string(TULGO_SOURCE_DIR) + "/tests/fixtures/opennap_server.py",
                     "--port", "0"},
                    log) {
        std::string rest;
        if (m_process.WaitForLog("listening ", 10000, &rest)) m_port = std::stoi(rest);
        // A port still 0 means the listening line never came. The check is non-fatal, since ASSERT
        // cannot be used in a constructor, and it prints the child's log.
        EXPECT_NE(m_port, 0) << m_process.Log();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

  private:
    testsupport::ChildProcess m_process;
    int m_port = 0;
};

TEST_F(NetworkFixture, AGroupFallsThroughAClosedPortToALiveServer) {
    if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
    FixtureServer first(temp.Path() + "/first.out");
    FixtureServer second(temp.Path() + "/second.out");
    const std::string closed = "127.0.0.1:" + std::to_string(testsupport::FreePort());
    // The closed address is added first, so it starts at index 0 and gets the first attempt.
    for (const std::string& address : {closed, first.Address(), second.Address()})
        network.AddServerRecord(Rec("Net", address, "walker"));
    COpenNapGroup& group = Group("Net");
    network.ConnectGroup("Net", "");
    EXPECT_TRUE(Connecting(group.Server(0)));
    // Each poll also runs a scheduling pass. The clock is manual, so without Pass() no time would
    // go by for the scheduler.
    ASSERT_TRUE(RunUntil([&] {
        Pass();
        return Server("Net", first.Address()).Session().IsReady();
    })) << network.GetRowText(0);
    EXPECT_EQ(group.Server(0).Record().address, first.Address());
    // The server that logged in moved to index 0 and pushed the closed one down to 1; the untried
    // one keeps index 2.
    EXPECT_EQ(group.Server(1).Record().address, closed);
    EXPECT_EQ(group.Server(2).Record().address, second.Address());
    EXPECT_EQ(group.Server(1).FailureCount(), 1);
    EXPECT_TRUE(Idle(group.Server(2)));  // one server at a time
    std::vector<std::string> connected;
    network.ListConnectedNetworks(connected);
    EXPECT_EQ(connected, std::vector<std::string>{"[Net] " + first.Address()});
    // Only the first 24 characters are compared, which leaves the rest of the status text free to
    // vary.
    EXPECT_EQ(network.GetStatusBarText().substr(0, 24), "  <OpenNap: 1 nets onlin");
    network.Disconnect();
}

}  // namespace
}  // namespace naptest
