// The network of NodeBackboneTest in network namespaces of their own (one per node, 198.18.0.N,
// joined by a bridge; tests/fixtures/netns_network.sh), where netem loses and delays what goes
// toward a node or comes from it: the datagram exchanges' resends and time-outs are what carry a
// message or a browse through, and quiet links stay up. Where the kernel has no netem, the script's
// switch in user space does the losing and delaying. Skipped without root or without either.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "node/BackboneNetwork.h"
#include "node/Namespaces.h"
#include "node/NodeShell.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;
using node::CBackbone;
using node::CPeerNode;
using node::Fields;
using node::LogLinesWith;
using node::Namespaces;
using node::PollUntil;
using node::Supported;

const char* const kNamespacePrimaries[] = {"198.18.0.1", "198.18.0.2", "198.18.0.3", "198.18.0.4"};
constexpr int kLossy = 3;  // the node netem works on: kNamespacePrimaries[2]

class NodeNetem : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Supported().namespaces) GTEST_SKIP() << "no network namespaces (root, ip netns)";
        if (NeedsNetem() && !Supported().impair) GTEST_SKIP() << "no netem qdisc, no TAP devices";
        spaces = std::make_unique<Namespaces>(dir, std::vector<int>{1, 2, 3, 4, 9, 11, 12});
        ASSERT_TRUE(spaces->Up());
        node::BackboneLayout layout;
        layout.cacheHost = "198.18.0.9";
        layout.primaries.assign(std::begin(kNamespacePrimaries), std::end(kNamespacePrimaries));
        layout.secondaries = {"198.18.0.11", "198.18.0.12"};
        layout.wrapper = [this](const std::string& ip) { return spaces->Wrapper(ip); };
        layout.tcp = 6699;
        layout.udp = 6257;
        net = std::make_unique<CBackbone>(dir, layout);
        ASSERT_TRUE(net->WaitFormed(90)) << net->Logs();
    }
    virtual bool NeedsNetem() const { return true; }

    static Lines Printed(CPeerNode& n, const std::string& prefix) {
        return LogLinesWith(n.Log(), prefix);
    }
    CPeerNode& Sender() { return net->Node(kNamespacePrimaries[0]); }
    CPeerNode& Lossy() { return net->Node(kNamespacePrimaries[kLossy - 1]); }

    // Declared first: the namespaces go after the nodes in them.
    testsupport::TempDir dir;
    std::unique_ptr<Namespaces> spaces;
    std::unique_ptr<CBackbone> net;
};

TEST_F(NodeNetem, AMessageTowardAPrimaryThatGetsNothingEndsAfterTwoResends) {
    const CBackbone::User to = net->UserOf(kNamespacePrimaries[kLossy - 1]);
    ASSERT_TRUE(spaces->Netem(kLossy, "toward", "loss 100%")) << spaces->Log();
    const auto sent = Clock::now();
    ASSERT_EQ(Sender().Run("chat\tmsg\t" + to.network + "\t" + to.user + "\tanyone there?").back(),
              "ok");
    ASSERT_TRUE(PollUntil([&] { return !Printed(Sender(), "sent\t").empty(); }, 40000))
        << Sender().Log();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - sent);
    // The first send and two resends, each after more than 8 s of silence on the once-a-second
    // tick, then as long again before the end.
    EXPECT_GE(took.count(), 22);
    EXPECT_LE(took.count(), 30);
    EXPECT_EQ(Printed(Sender(), "sent\t"),
              Lines{"sent\t" + to.network + "\t" + to.user + "\t" +
                    node::Escape("No response from remote host.\r\nThe message was not sent.")});
    EXPECT_TRUE(Printed(Lossy(), "pm\t").empty());
}

// Loss both ways: requests and answers are lost, resends and repeats cross. Each message reaches
// the recipient at most once, and every one the sender hears "SENT" for exactly once.
TEST_F(NodeNetem, MessagesUnderThirtyPercentLossArriveExactlyOnce) {
    const CBackbone::User to = net->UserOf(kNamespacePrimaries[kLossy - 1]);
    const CBackbone::User from = net->UserOf(kNamespacePrimaries[0]);
    ASSERT_EQ(Lossy().Run("chat\thotlist\tadd\t" + from.network + "\t" + from.user).back(), "ok");
    ASSERT_TRUE(spaces->Netem(kLossy, "toward", "loss 30%")) << spaces->Log();
    ASSERT_TRUE(spaces->Netem(kLossy, "from", "loss 30%")) << spaces->Log();
    constexpr int kMessages = 8;
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(
            Sender()
                .Run("chat\tmsg\t" + to.network + "\t" + to.user + "\tnumber " + std::to_string(i))
                .back(),
            "ok");
    // Each ends within three sends of 'A' and three of 'C'.
    ASSERT_TRUE(PollUntil([&] { return Printed(Sender(), "sent\t").size() == kMessages; }, 60000))
        << Sender().Log();
    std::map<std::string, int> delivered;
    for (const std::string& pm : Printed(Lossy(), "pm\t")) ++delivered[Fields(pm).back()];
    for (const auto& [text, count] : delivered) EXPECT_EQ(count, 1) << text;
    // The results come in the order the exchanges end, not as sent: counted, not matched.
    int sentOk = 0;
    for (const std::string& s : Printed(Sender(), "sent\t"))
        if (Fields(s).back() == "SENT") ++sentOk;
    EXPECT_GE(sentOk, 1) << Sender().Log();
    EXPECT_GE(static_cast<int>(delivered.size()), sentOk);
}

TEST_F(NodeNetem, ABrowseOf95FilesCompletesUnderLossAndDelay) {
    const std::string folder = dir.File("share");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 95; ++i)
        node::WriteRandom(folder + "/leaf-" + std::to_string(i) + ".avi", 0, 2000, i + 1);
    CPeerNode& sharer = Lossy();
    ASSERT_EQ(sharer.Run("lib\tshare\t1\tShare\t" + folder).back(), "ok") << sharer.Log();
    ASSERT_EQ(sharer.Run("lib scan", 120).back(), "ok");
    // The scan hands the files to the search index on its own time; a browse answered before
    // they are all there counts fewer.
    ASSERT_TRUE(PollUntil([&] { return sharer.Status()["files"] == "95"; }, 60000)) << sharer.Log();
    const CBackbone::User of = net->UserOf(kNamespacePrimaries[kLossy - 1]);
    // A browse gives up after 40 s without a page, and a page lost is asked again every 10 s:
    // at 20 % each way the last page fails all four asks in a few runs of a hundred, at 10 %
    // in about one of a thousand.
    ASSERT_TRUE(spaces->Netem(kLossy, "toward", "delay 200ms loss 10%")) << spaces->Log();
    ASSERT_TRUE(spaces->Netem(kLossy, "from", "delay 200ms loss 10%")) << spaces->Log();
    ASSERT_EQ(Sender().Run("search\tbrowse\t" + of.network + "\t" + of.user).back(), "ok");
    ASSERT_TRUE(PollUntil([&] { return !Printed(Sender(), "browse-end\t").empty(); }, 150000))
        << Sender().Log();
    std::set<std::string> names;
    for (const std::string& e : Printed(Sender(), "entry\t")) names.insert(Fields(e).back());
    EXPECT_EQ(names.size(), 95u) << Sender().Log() << sharer.Log();
    EXPECT_EQ(Printed(Sender(), "entry\t").size(), 95u);
}

class NodeNamespaces : public NodeNetem {
  protected:
    bool NeedsNetem() const override { return false; }
};

// A minute in which nobody asks anything: every negotiated link a primary had, it still has.
TEST_F(NodeNamespaces, LinksStayUpThroughAMinuteOfSilence) {
    auto links = [&](CPeerNode& p) {
        std::set<std::string> ips;
        for (const std::string& l : p.Run("peer links"))
            if (Fields(l)[0] == "link" && Fields(l)[2] == "negotiated") ips.insert(Fields(l)[1]);
        return ips;
    };
    std::map<std::string, std::set<std::string>> before;
    for (const char* ip : kNamespacePrimaries) {
        before[ip] = links(net->Node(ip));
        EXPECT_FALSE(before[ip].empty()) << ip;
    }
    std::this_thread::sleep_for(std::chrono::seconds(65));
    for (const char* ip : kNamespacePrimaries) {
        SCOPED_TRACE(ip);
        // New links may have come; none of the old ones went.
        const std::set<std::string> after = links(net->Node(ip));
        for (const std::string& peer : before[ip])
            EXPECT_TRUE(after.count(peer)) << peer << "\n" << net->Node(ip).Log();
        EXPECT_EQ(net->Node(ip).Status()["state"], "2");
    }
}

}  // namespace
