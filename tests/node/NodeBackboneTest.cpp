// Four primaries and two secondaries on loopback addresses of their own, found through one cache
// host: the primaries link into one network, and what a user asks of a user on another primary
// (a search, a private message, a whois, a browse, a download by pull or by push, the channel
// listing) crosses it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/Network.h"
#include "node/BackboneNetwork.h"
#include "node/TransferFixture.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using node::CBackbone;
using node::CPeerNode;
using node::Fields;
using node::LogLinesWith;
using node::PollUntil;
using node::Sha256;
using node::WriteRandom;

const char* const kPrimaries[] = {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"};
constexpr char kSeeker[] = "127.0.1.11";
constexpr char kPusher[] = "127.0.1.12";  // listens on no port

node::BackboneLayout Layout() {
    node::BackboneLayout layout;
    layout.cacheHost = "127.0.1.9";
    layout.primaries.assign(std::begin(kPrimaries), std::end(kPrimaries));
    layout.secondaries = {kSeeker, kPusher};
    layout.unreachable = {kPusher};
    return layout;
}

class NodeBackbone : public ::testing::Test {
  protected:
    void SetUp() override {
        net = std::make_unique<CBackbone>(dir, Layout());
        ASSERT_TRUE(net->WaitFormed(90)) << net->Logs();
    }

    // Shares count files of random bytes named "NAME-i.avi" (i from 0) on the node and waits
    // until its primary's index holds them; the paths others see, by file name.
    std::map<std::string, std::string> Share(const std::string& ip, const std::string& name,
                                             int count, uint64_t size) {
        const std::string folder = dir.File("share-" + ip);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < count; ++i)
            WriteRandom(folder + "/" + name + "-" + std::to_string(i) + ".avi", 0, size,
                        static_cast<uint32_t>(std::hash<std::string>()(name)) + i);
        CPeerNode& n = net->Node(ip);
        EXPECT_EQ(n.Run("lib\tshare\t1\tShare\t" + folder).back(), "ok") << n.Log();
        EXPECT_EQ(n.Run("lib scan", 120).back(), "ok") << n.Log();
        std::map<std::string, std::string> paths;
        for (int i = 0; i < count; ++i) {
            const std::string file = name + "-" + std::to_string(i) + ".avi";
            const Lines text = n.Run("lib\ttext\tLibrary\\Share\\" + file + "\t2013");
            EXPECT_EQ(text.size(), 2u) << n.Log();
            if (text.size() == 2) paths[file] = Fields(text[0]).back();
        }
        return paths;
    }
    std::string Local(const std::string& ip, const std::string& file) {
        return dir.File("share-" + ip) + "/" + file;
    }

    // The lines of a kind the node printed since it was started.
    static Lines Printed(CPeerNode& n, const std::string& prefix) {
        return LogLinesWith(n.Log(), prefix);
    }
    // Waits for the first line with prefix on the node.
    bool WaitLine(CPeerNode& n, const std::string& prefix, int timeoutMs = 30000) {
        return PollUntil([&] { return !Printed(n, prefix).empty(); }, timeoutMs);
    }

    // Downloads path of the user from the downloader; the final local file, "" on failure.
    std::string Download(CPeerNode& downloader, const CBackbone::User& from,
                         const std::string& path, uint64_t size) {
        const Lines lines = downloader.Run("xfer\tdownload\t" + std::to_string(size) + "\t0\t1\t" +
                                           from.network + "\t" + from.user + "\t8\t" + path);
        std::string id;
        for (const std::string& l : lines)
            if (Fields(l).size() == 3 && Fields(l)[0] == "download") id = Fields(l)[1];
        EXPECT_FALSE(id.empty()) << downloader.Log();
        if (id.empty() || !WaitLine(downloader, "moved\t" + id + "\t", 60000)) return "";
        return Printed(downloader, "moved\t" + id + "\t").front().substr(6 + id.size() + 1);
    }

    testsupport::TempDir dir;
    std::unique_ptr<CBackbone> net;
};

// Every primary is linked; the links it lists are to the other primaries, as many negotiated as
// its status counts. A secondary's search
// for a file shared only behind another primary brings that file once, under the network text of
// the primary that serves it (the address it learned of itself).
TEST_F(NodeBackbone, PrimariesLinkAndASearchCrossesThemOnce) {
    std::set<std::string> primaries(std::begin(kPrimaries), std::end(kPrimaries));
    for (const char* ip : kPrimaries) {
        SCOPED_TRACE(ip);
        CPeerNode& p = net->Node(ip);
        const Lines links = p.Run("peer links");
        ASSERT_FALSE(links.empty());
        EXPECT_EQ(links.back(), "ok");
        size_t listed = 0;
        for (const std::string& l : links) {
            const std::vector<std::string> f = Fields(l);
            if (f[0] != "link") continue;
            ASSERT_EQ(f.size(), 4u) << l;
            // A candidate has no peer yet.
            if (f[2] != "candidate") {
                EXPECT_TRUE(primaries.count(f[1]) && f[1] != ip) << l;
            }
            if (f[2] == "negotiated") ++listed;
        }
        EXPECT_EQ(std::to_string(listed), p.Status()["links"]) << p.Log();
    }

    // The sharer: a primary the seeker is not attached to.
    const std::string seekerPrimary = net->PrimaryOf(kSeeker);
    std::string sharer;
    for (const char* ip : kPrimaries)
        if (ip != seekerPrimary && sharer.empty()) sharer = ip;
    const auto paths = Share(sharer, "wombat", 1, 20000);
    ASSERT_TRUE(PollUntil([&] { return net->Node(sharer).Status()["files"] == "1"; }, 20000))
        << net->Node(sharer).Log();

    CPeerNode& seeker = net->Node(kSeeker);
    EXPECT_EQ(seeker.Run("search find 41 0 wombat").back(), "ok");
    ASSERT_TRUE(WaitLine(seeker, "result\t41\t", 20000)) << net->Logs();
    // Copies that took another way round would come within a few seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Lines results = Printed(seeker, "result\t41\t");
    ASSERT_EQ(results.size(), 1u) << net->Logs();
    const std::vector<std::string> f = Fields(results[0]);
    ASSERT_EQ(f.size(), 12u);
    CPeerNode& owner = net->Node(sharer);
    const auto status = owner.Status();
    EXPECT_EQ(f[2], FormatUserAddress(inet_addr(sharer.c_str()),
                                      static_cast<uint16_t>(std::stoul(status.at("udp")))));
    EXPECT_EQ(f[2], status.at("network"));
    EXPECT_EQ(f[3], status.at("user"));
    EXPECT_EQ(f[4], sharer);
    EXPECT_EQ(f[5], "20000");
    EXPECT_EQ(f[11], paths.at("wombat-0.avi"));
}

// A channel hosted on one primary is listed on another; a private message, a whois and a browse
// of 95 files go from one primary's user to another's.
TEST_F(NodeBackbone, ChannelsMessagesWhoisAndBrowseCrossPrimaries) {
    CPeerNode& asker = net->Node(kPrimaries[0]);
    CPeerNode& other = net->Node(kPrimaries[2]);
    const CBackbone::User to = net->UserOf(kPrimaries[2]);
    const CBackbone::User me = net->UserOf(kPrimaries[0]);

    CPeerNode& host = net->Node(kPrimaries[3]);
    const Lines hosting =
        host.Run("chat\thost\t" + net->UserOf(kPrimaries[3]).network + "\tcampfire");
    ASSERT_EQ(hosting.back(), "ok") << host.Log();
    EXPECT_EQ(asker.Run("chat\tchannels\t" + me.network).back(), "ok");
    const std::string listed = "channel\tlist\tTulgo Peer Network\tcampfire";
    ASSERT_TRUE(WaitLine(asker, listed, 30000)) << asker.Log() << host.Log();
    const std::vector<std::string> c = Fields(Printed(asker, listed)[0]);
    ASSERT_EQ(c.size(), 7u);
    // The name and the host's address and TCP port.
    EXPECT_EQ(c[3], "campfire" +
                        FormatChannelHost(inet_addr(kPrimaries[3]),
                                          static_cast<uint16_t>(std::stoul(host.Status()["tcp"]))));
    EXPECT_EQ(c[4], "1");
    EXPECT_EQ(c[5], "40");
    EXPECT_EQ(c[6], "");

    // A correspondent on the hotlist passes the privacy rules.
    ASSERT_EQ(other.Run("chat\thotlist\tadd\t" + me.network + "\t" + me.user).back(), "ok");
    EXPECT_EQ(asker.Run("chat\tmsg\t" + to.network + "\t" + to.user + "\tgood day, p3").back(),
              "ok");
    ASSERT_TRUE(WaitLine(asker, "sent\t")) << asker.Log() << other.Log();
    EXPECT_EQ(Printed(asker, "sent\t"), Lines{"sent\t" + to.network + "\t" + to.user + "\tSENT"});
    const Lines pm = Printed(other, "pm\t");
    ASSERT_EQ(pm.size(), 1u) << other.Log();
    const std::vector<std::string> f = Fields(pm[0]);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1], me.network);
    EXPECT_EQ(f[2], me.user);
    EXPECT_EQ(f[4], "good day, p3");

    EXPECT_EQ(asker.Run("chat\twhois\t" + to.network + "\t" + to.user).back(), "ok");
    ASSERT_TRUE(WaitLine(asker, "whois\t")) << asker.Log();
    const std::vector<std::string> w = Fields(Printed(asker, "whois\t")[0]);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[1], to.network);
    EXPECT_EQ(w[2], to.user);
    EXPECT_EQ(w[3], "online");
    // An id nobody on that primary has.
    EXPECT_EQ(asker.Run("chat\twhois\t" + to.network + "\tnobody_12345").back(), "ok");
    ASSERT_TRUE(PollUntil([&] { return Printed(asker, "whois\t").size() == 2; }, 30000));
    EXPECT_EQ(Fields(Printed(asker, "whois\t")[1])[3], "offline");

    const auto paths = Share(kPrimaries[2], "page", 95, 3000);
    ASSERT_EQ(paths.size(), 95u);
    EXPECT_EQ(asker.Run("search\tbrowse\t" + to.network + "\t" + to.user).back(), "ok");
    ASSERT_TRUE(WaitLine(asker, "browse-end\t", 60000)) << asker.Log() << other.Log();
    std::set<std::string> seen;
    for (const std::string& e : Printed(asker, "entry\t")) {
        const std::vector<std::string> ef = Fields(e);
        ASSERT_EQ(ef.size(), 9u) << e;
        EXPECT_EQ(ef[1], to.network);
        EXPECT_EQ(ef[3], "3000");
        seen.insert(ef[8]);
    }
    std::set<std::string> expected;
    for (const auto& [file, path] : paths) expected.insert(path);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Printed(asker, "entry\t").size(), 95u);
}

// A download across primaries by pull (the uploader listens), then one from a secondary that
// listens on no port, which the uploader pushes: both arrive whole.
TEST_F(NodeBackbone, FilesCrossPrimariesByPullAndByPush) {
    const uint64_t size = 2 * 1000 * 1000 + 17;
    const auto pulled = Share(kPrimaries[3], "pull", 1, size);
    CPeerNode& downloader = net->Node(kPrimaries[1]);
    std::string final =
        Download(downloader, net->UserOf(kPrimaries[3]), pulled.at("pull-0.avi"), size);
    ASSERT_FALSE(final.empty()) << downloader.Log() << net->Node(kPrimaries[3]).Log();
    EXPECT_EQ(Sha256(final), Sha256(Local(kPrimaries[3], "pull-0.avi")));

    // The downloader is on another primary than the pusher's.
    std::string far;
    for (const char* ip : kPrimaries)
        if (ip != net->PrimaryOf(kPusher) && far.empty()) far = ip;
    const auto pushed = Share(kPusher, "push", 1, size);
    final = Download(net->Node(far), net->UserOf(kPusher), pushed.at("push-0.avi"), size);
    ASSERT_FALSE(final.empty()) << net->Node(far).Log() << net->Node(kPusher).Log();
    EXPECT_EQ(Sha256(final), Sha256(Local(kPusher, "push-0.avi")));
}

}  // namespace
