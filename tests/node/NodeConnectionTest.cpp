// The setup wizard's connection test run by a node against the test server in network
// namespaces of their own (198.18.0.N; tests/fixtures/netns_network.sh), without the setting
// that lets tests dial loopback: the node's own listener and datagram socket hold the tested
// ports, as a client that runs the wizard again does. Skipped without network namespaces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "node/BackboneNetwork.h"
#include "node/Namespaces.h"
#include "node/PeerNode.h"
#include "support/TempDir.h"
#include "support/TestServerProcess.h"

namespace {

TEST(NodeConnectionTest, PassesAgainstATestServerInANamespaceThroughTheNodesOwnPorts) {
    if (!node::Supported().namespaces) GTEST_SKIP() << "no network namespaces (root, ip netns)";
    testsupport::TempDir dir;
    node::Namespaces spaces(dir, {1, 9});
    ASSERT_TRUE(spaces.Up());
    const std::string client = "198.18.0.1", server = "198.18.0.9";
    testsupport::TestServerProcess testServer(dir, server, {}, spaces.Wrapper(server));
    ASSERT_TRUE(testServer.Up()) << testServer.Log();
    node::CPeerNode n(dir, client, 6699, 6257, {"ConnectionTestHosts=" + server}, false,
                      spaces.Wrapper(client));
    ASSERT_EQ(node::Last(n.Run("setup test")), "ok") << n.Log();
    ASSERT_TRUE(node::PollUntil(
        [&] { return !node::LogLinesWith(n.Log(), "conntest\tended\t").empty(); }, 40000))
        << n.Log() << testServer.Log();
    EXPECT_EQ(node::LogLinesWith(n.Log(), "conntest\tended\t"),
              std::vector<std::string>{"conntest\tended\t100"})
        << n.Log() << testServer.Log();
    EXPECT_TRUE(testServer.WaitFor("probe " + client)) << testServer.Log();
    EXPECT_TRUE(testServer.WaitFor("port=6699")) << testServer.Log();
    EXPECT_TRUE(testServer.WaitFor("answered " + client + ":6257")) << testServer.Log();
}

}  // namespace
