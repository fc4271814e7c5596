// Two nodes on tests/fixtures/opennap_server.py: logged in directly or through the fixture's meta
// mode, they announce and withdraw their shared files, find and browse each other's, talk in
// private and in channels, run slash commands and negotiate transfers both ways, all through
// the server. What the fixture received is read from its packet log ("in TYPE PAYLOAD"). A
// hostile server only ends its own connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "node/NapServer.h"
#include "node/PeerNode.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using node::Fields;
using node::LinesWith;
using node::NapServer;
using node::Sha256;
using node::TempDir;
using node::TransferNode;
using node::WaitFor;
using node::WriteRandom;

// The lines of one kind a node printed since it started.
Lines Printed(const TransferNode& n, const std::string& prefix) {
    return LinesWith(n.Log(), prefix);
}

bool WaitPrinted(const TransferNode& n, const std::string& prefix, size_t count = 1,
                 int timeoutMs = 20000) {
    return WaitFor([&] { return Printed(n, prefix).size() >= count; }, timeoutMs);
}

// "xfer download" of a user's file on the server's network: the download's id and path.
node::Started Download(TransferNode& n, const std::string& network, const std::string& user,
                       uint64_t size, const std::string& file) {
    for (const std::string& line : n.Run("xfer\tdownload\t" + std::to_string(size) + "\t0\t1\t" +
                                         network + "\t" + user + "\t0\t" + file)) {
        const Lines f = Fields(line);
        if (f.size() == 3 && f[0] == "download") return {f[1], f[2], {}};
    }
    ADD_FAILURE() << "no download:\n" << n.Log();
    return {};
}

// The port the node listens on, from its "ready" line.
std::string TcpPort(const TransferNode& n) {
    const Lines ready = Printed(n, "ready\t");
    return ready.empty() ? "" : Fields(ready[0])[1];
}

// "nap status": the status class and the line as the server list shows it.
template <class Node>
std::pair<std::string, std::string> NapStatus(Node& n) {
    for (const std::string& line : n.Run("nap status")) {
        const Lines f = Fields(line);
        if (f.size() == 3 && f[0] == "nap") return {f[1], f[2]};
    }
    ADD_FAILURE() << n.Log();
    return {};
}

class NodeOpenNap : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        fs::create_directories(TransferNode::Incoming(dir));
    }

    // A node on its own address; tcp 0: it listens on no port.
    std::unique_ptr<TransferNode> Node(const std::string& bind, bool listens,
                                       const std::vector<std::string>& sets = {}) {
        return std::make_unique<TransferNode>(dir, bind, listens ? testsupport::FreePort() : 0,
                                              sets);
    }
    // Random files of these names and sizes in dir/share-NAME, shared as "Library\Share".
    std::string Share(TransferNode& n, const std::string& name,
                      const std::vector<std::pair<std::string, uint64_t>>& files) {
        const std::string folder = dir.File("share-" + name);
        fs::create_directories(folder);
        uint32_t seed = 1;
        for (const auto& [file, size] : files) WriteRandom(folder + "/" + file, 0, size, seed++);
        n.Share("Share", folder);
        return folder;
    }
    static void LogIn(TransferNode& n, const std::string& address, const std::string& login,
                      int type = 0, const std::string& password = "pw") {
        ASSERT_EQ(n.Run("nap\tconnect\t" + address + "\t" + login + "\t" + password + "\t" +
                        std::to_string(type))
                      .back(),
                  "ok");
        ASSERT_EQ(n.Run("node wait logged-in 20000", 30).back(), "ok") << n.Log();
    }
    // The result lines of one search, up to the server's end of results.
    static Lines Search(TransferNode& n, int id, const std::string& text) {
        EXPECT_EQ(n.Run("search\tfind\t" + std::to_string(id) + "\t0\t" + text).back(), "ok");
        EXPECT_TRUE(WaitPrinted(n, "results-end\t" + std::to_string(id))) << n.Log();
        return Printed(n, "result\t" + std::to_string(id) + "\t");
    }

    TempDir dir;
};

// Shares announced, found with what the server knows of the sharer, browsed, withdrawn and
// renamed as the files on disk change; whois and private messages between the two users.
TEST_F(NodeOpenNap, TwoNodesShareFindBrowseAndTalkThroughTheServer) {
    NapServer server(dir, "server", {});
    auto alice =
        Node("127.0.0.1", true, {"LocalConnectionType=8", "IncomingMsgPrivacy_AllowAll=1"});
    auto bob = Node("127.0.1.81", true);
    const std::string folder = Share(
        *alice, "alice", {{"wombat song.avi", 20000}, {"gone.avi", 3000}, {"old name.avi", 5000}});
    LogIn(*alice, server.Address(), "alice");
    // The data port announced is the one the node listens on.
    EXPECT_EQ(server.Logged("in 2 alice pw " + TcpPort(*alice) + " \"").size(), 1u)
        << server.Text();
    ASSERT_TRUE(server.WaitLogged("in 100 ", 3)) << alice->Log();
    // The path goes in quotes; the hash part and the size follow.
    EXPECT_EQ(server.Logged("in 100 \"C:\\Share\\gone.avi\" ").size(), 1u);
    LogIn(*bob, server.Address(), "bob");
    const auto [cls, line] = NapStatus(*bob);
    EXPECT_EQ(cls, "3");
    EXPECT_EQ(line, " " + server.Address() + "  Ready (2 users, 3 files, 0 gigs)");

    const std::string net = server.Network();
    const Lines found = Search(*bob, 5, "wombat");
    ASSERT_EQ(found.size(), 1u) << bob->Log();
    // What the server reports of alice: her address as it sees it, her link type; no hash.
    EXPECT_EQ(Fields(found[0]), (Lines{"result", "5", net, "alice", "127.0.0.1", "20000", "24",
                                       "16000", "600", "8", "0", "C:\\Share\\wombat song.avi"}));
    // A '"' in the text would make the server refuse the search: it goes as a blank.
    EXPECT_EQ(Search(*bob, 6, "wombat\"song").size(), 1u) << bob->Log();
    EXPECT_TRUE(server.Logged("in 200 FILENAME CONTAINS \"wombat song\"").size() == 1u);

    EXPECT_EQ(bob->Run("search\tbrowse\t" + net + "\talice").back(), "ok");
    ASSERT_TRUE(WaitPrinted(*bob, "browse-end\t" + net + "\talice")) << bob->Log();
    EXPECT_EQ(Printed(*bob, "entry\t" + net + "\talice\t").size(), 3u);

    EXPECT_EQ(bob->Run("chat\twhois\t" + net + "\talice").back(), "ok");
    ASSERT_TRUE(WaitPrinted(*bob, "whois\t" + net + "\talice\tonline\t")) << bob->Log();
    EXPECT_NE(Printed(*bob, "whois\t")[0].find("User Name: alice"), std::string::npos);
    EXPECT_EQ(bob->Run("chat\tmsg\t" + net + "\talice\thi there").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*alice, "pm\t" + net + "\tbob\t0\thi there")) << alice->Log();
    // The outcome once the server had its time to refuse the message; to a user who is not
    // online, the server's answer.
    EXPECT_EQ(bob->Run("chat\tmsg\t" + net + "\tnobody\tare you there?").back(), "ok");
    ASSERT_TRUE(WaitPrinted(*bob, "sent\t", 2)) << bob->Log();
    EXPECT_EQ(Printed(*bob, "sent\t"),
              (Lines{"sent\t" + net + "\tnobody\tnobody is not currently online",
                     "sent\t" + net + "\talice\tSENT"}));

    // Gone from disk: withdrawn by the path as the server keeps it, without quotes.
    fs::remove(folder + "/gone.avi");
    fs::rename(folder + "/old name.avi", folder + "/new name.avi");
    ASSERT_EQ(alice->Run("lib\trescan\tLibrary\\Share").back(), "ok");
    ASSERT_EQ(alice->Run("lib scan", 120).back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 102 ", 2)) << alice->Log();
    EXPECT_EQ(server.Logged("in 102 C:\\Share\\gone.avi").size(), 1u);
    EXPECT_EQ(server.Logged("in 102 C:\\Share\\old name.avi").size(), 1u);
    ASSERT_TRUE(server.WaitLogged("in 100 \"C:\\Share\\new name.avi\" ")) << alice->Log();
    // The old name is withdrawn before the new one is announced.
    const std::string text = server.Text();
    EXPECT_LT(text.find("in 102 C:\\Share\\old name.avi"),
              text.find("in 100 \"C:\\Share\\new name.avi\""))
        << text;
    EXPECT_TRUE(server.Logged("out 404 Not sharing").empty());
    EXPECT_TRUE(Search(*bob, 7, "gone").empty());
    EXPECT_TRUE(Search(*bob, 8, "old").empty());
    EXPECT_EQ(Search(*bob, 9, "new name").size(), 1u);
}

// Two searches started together: the second goes out once the server has ended the first, so
// each gets its own results and its own end.
TEST_F(NodeOpenNap, OverlappingSearchesEachGetTheirOwnResultsAndEnd) {
    NapServer server(dir, "server", {});
    auto alice = Node("127.0.1.96", true);
    auto bob = Node("127.0.1.97", true);
    Share(*alice, "alice", {{"wombat.avi", 2000}, {"koala.avi", 3000}, {"koala two.avi", 4000}});
    LogIn(*alice, server.Address(), "alice");
    ASSERT_TRUE(server.WaitLogged("in 100 ", 3)) << alice->Log();
    LogIn(*bob, server.Address(), "bob");
    const Lines answers =
        bob->RunAll({"search\tfind\t14\t0\twombat", "search\tfind\t15\t0\tkoala"});
    ASSERT_EQ(answers.back(), "ok") << bob->Log();
    ASSERT_TRUE(WaitPrinted(*bob, "results-end\t15")) << bob->Log();
    const auto names = [&](const std::string& id) {
        Lines out;
        for (const std::string& line : Printed(*bob, "result\t" + id + "\t"))
            out.push_back(Fields(line).back());
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names("14"), Lines{"C:\\Share\\wombat.avi"});
    EXPECT_EQ(names("15"), (Lines{"C:\\Share\\koala two.avi", "C:\\Share\\koala.avi"}));
    EXPECT_EQ(Printed(*bob, "results-end\t"), (Lines{"results-end\t14", "results-end\t15"}));
    // The second search went out after the first one's end.
    const std::string text = server.Text();
    EXPECT_LT(text.find("out 202"), text.find("in 200 FILENAME CONTAINS \"koala\"")) << text;
}

// The fixture splits a quoted name at an inner quote, as servers do: such a file would be indexed
// under a cut name with shifted fields. It is never announced, and so never withdrawn; the other
// files go as always.
TEST_F(NodeOpenNap, ANameHoldingAQuoteIsNotAnnounced) {
    NapServer server(dir, "server", {});
    auto alice = Node("127.0.1.90", true);
    auto bob = Node("127.0.1.91", true);
    const std::string folder =
        Share(*alice, "alice", {{"Quote \"Me\".avi", 20000}, {"plain.avi", 3000}});
    LogIn(*alice, server.Address(), "alice");
    LogIn(*bob, server.Address(), "bob");
    ASSERT_TRUE(server.WaitLogged("in 100 \"C:\\Share\\plain.avi\" ")) << alice->Log();
    EXPECT_EQ(Search(*bob, 1, "plain").size(), 1u) << bob->Log();
    fs::remove(folder + "/Quote \"Me\".avi");
    fs::remove(folder + "/plain.avi");
    ASSERT_EQ(alice->Run("lib\trescan\tLibrary\\Share").back(), "ok");
    ASSERT_EQ(alice->Run("lib scan", 120).back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 102 C:\\Share\\plain.avi")) << alice->Log();
    // What came before the statistics request has been read by then.
    ASSERT_EQ(alice->Run("nap\tcmd\t\t/stats").back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 214 "));
    EXPECT_EQ(server.Logged("in 100 ").size(), 1u) << server.Text();
    EXPECT_EQ(server.Logged("in 102 ").size(), 1u) << server.Text();
    EXPECT_TRUE(server.Logged("out 404 ").empty()) << server.Text();
    EXPECT_TRUE(Search(*bob, 2, "Quote").empty()) << bob->Log();
}

// What a server sends besides the answers to requests: a user's ping relayed to us is answered
// with the pong and shown nowhere; refusals (404) and the message of the day (621, at login and
// on /motd) are server lines; a whois reply of ten fields, as servers give other users, is shown
// without the operator's lines.
TEST_F(NodeOpenNap, PingsRefusalsTheMessageOfTheDayAndAShortWhois) {
    NapServer server(dir, "server", {});
    auto alice = Node("127.0.1.92", false);
    auto bob = Node("127.0.1.93", false);
    LogIn(*alice, server.Address(), "alice");
    LogIn(*bob, server.Address(), "bob");
    const std::string net = server.Network();
    for (TransferNode* n : {alice.get(), bob.get()})
        EXPECT_TRUE(WaitPrinted(*n, "line\t" + net + "\t621> Welcome to the scripted test server."))
            << n->Log();

    ASSERT_EQ(bob->Run("nap\tcmd\t\t/raw 751 alice").back(), "ok");
    ASSERT_TRUE(server.WaitLogged("out 751 bob")) << server.Text();
    ASSERT_TRUE(server.WaitLogged("in 752 bob")) << alice->Log();
    ASSERT_TRUE(server.WaitLogged("out 752 alice")) << server.Text();
    ASSERT_EQ(bob->Run("nap\tcmd\t\t/raw 751 nobody").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*bob, "line\t" + net + "\t404> ping failed, nobody is not online"))
        << bob->Log();

    ASSERT_EQ(alice->Run("nap\tcmd\t\t/motd").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*alice, "line\t" + net + "\t621> Be nice.", 2)) << alice->Log();

    ASSERT_EQ(alice->Run("chat\twhois\t" + net + "\tbob").back(), "ok");
    ASSERT_TRUE(WaitPrinted(*alice, "whois\t" + net + "\tbob\tonline\t")) << alice->Log();
    const std::string report = Printed(*alice, "whois\t")[0];
    EXPECT_NE(report.find("User Name: bob"), std::string::npos) << report;
    EXPECT_NE(report.find("Client version: "), std::string::npos) << report;
    EXPECT_EQ(report.find("IP: "), std::string::npos) << report;
    // Nothing of the ping reached a window.
    EXPECT_TRUE(Printed(*alice, "line\t" + net + "\t751").empty()) << alice->Log();
}

// With the link slow, the announcer keeps at most a few share packets waiting and the status
// shows how many files are left to send.
TEST_F(NodeOpenNap, SharesAreAnnouncedAFewPacketsAtATime) {
    NapServer server(dir, "server", {});
    auto alice =
        Node("127.0.1.82", false,
             {"BandwidthThrottle_OutgoingEnabled=1", "BandwidthThrottle_OutgoingLimit=2000"});
    std::vector<std::pair<std::string, uint64_t>> files;
    for (int i = 0; i < 120; ++i) files.emplace_back("file" + std::to_string(i) + ".avi", 100);
    Share(*alice, "alice", files);
    LogIn(*alice, server.Address(), "alice");
    bool sawLeft = false;
    size_t mostWaiting = 0;
    while (server.Logged("in 100 ").size() < files.size()) {
        const Lines lines = alice->Run("nap status");
        for (const std::string& l : lines) {
            const Lines f = Fields(l);
            if (f.size() == 3 && f[0] == "nap" && f[1] == "2" &&
                f[2].find("Sending shared file list to server... (") != std::string::npos &&
                f[2].find(" left to send)") != std::string::npos)
                sawLeft = true;
            if (f.size() == 3 && f[0] == "queue")
                mostWaiting = std::max(mostWaiting, std::stoul(f[1]));
        }
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(alice->Process().Running());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(sawLeft) << alice->Log();
    EXPECT_LE(mostWaiting, 3u);
    EXPECT_EQ(NapStatus(*alice).first, "3");
}

// Channel text, an action, a kick with its reason, server lines and a masked password echo.
TEST_F(NodeOpenNap, ChannelsAndSlashCommandsGoThroughTheServer) {
    NapServer server(dir, "server", {});
    auto alice = Node("127.0.1.83", false);
    auto bob = Node("127.0.1.84", false);
    LogIn(*alice, server.Address(), "alice");
    // No password: a random one of 5 to 11 letters and digits, a letter first.
    LogIn(*bob, server.Address(), "bob", 0, "");
    const Lines login = server.Logged("in 2 bob ");
    ASSERT_EQ(login.size(), 1u);
    const size_t from = std::string("in 2 bob ").size();
    const std::string password = login[0].substr(from, login[0].find(' ', from) - from);
    EXPECT_GE(password.size(), 5u) << login[0];
    EXPECT_LE(password.size(), 11u) << login[0];
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(password[0]))) << login[0];
    EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](unsigned char c) {
        return std::isalnum(c) != 0;
    })) << login[0];
    const std::string net = server.Network();
    for (TransferNode* n : {alice.get(), bob.get()}) {
        ASSERT_EQ(n->Run("nap\tcmd\t\t/JOIN #x").back(), "ok");
        ASSERT_TRUE(WaitPrinted(*n, "channel\tjoined\t" + net + "\t#x")) << n->Log();
    }
    EXPECT_EQ(alice->Run("nap\tcmd\t#x\thello all").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*bob, "line\t" + net + "\t#x\talice\t0\thello all")) << bob->Log();
    EXPECT_EQ(alice->Run("nap\tcmd\t#x\t/me waves").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*bob, "channel\taction\t" + net + "\t#x\talice\twaves")) << bob->Log();
    EXPECT_EQ(server.Logged("in 824 #x \"waves\""), Lines{"in 824 #x \"waves\""});
    EXPECT_EQ(alice->Run("nap\tcmd\t#x\t/kick bob too noisy").back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 829 "));
    EXPECT_EQ(server.Logged("in 829 "), Lines{"in 829 #x bob \"too noisy\""});
    // Nobody is an operator on the fixture: its refusal is a server line.
    EXPECT_TRUE(WaitPrinted(*alice, "line\t" + net + "\t404> permission denied")) << alice->Log();

    EXPECT_EQ(alice->Run("nap\tcmd\t\t/stats").back(), "ok");
    EXPECT_TRUE(server.WaitLogged("in 214 "));
    EXPECT_TRUE(WaitPrinted(*alice, "line\t" + net + "\t>>Sent statistics update request."));
    EXPECT_EQ(alice->Run("nap\tcmd\t\t/bogus").back(), "ok");
    EXPECT_TRUE(WaitPrinted(
        *alice, "line\t" + net + "\t>>Command \"/bogus\" not recognized.  For help type /?"));
    EXPECT_EQ(alice->Run("nap\tcmd\t\t/setuserpass bob secret5 lost it").back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 753 "));
    EXPECT_EQ(server.Logged("in 753 "), Lines{"in 753 bob secret5 \"lost it\""});
    EXPECT_EQ(alice->Log().find("secret5"), std::string::npos) << alice->Log();

    EXPECT_EQ(bob->Run("chat\tchannels\t" + net).back(), "ok");
    EXPECT_TRUE(WaitPrinted(*bob, "channel\tlist-end\t" + net)) << bob->Log();
    EXPECT_EQ(Printed(*bob, "channel\tlist\t" + net + "\t"),
              Lines{"channel\tlist\t" + net + "\t#x\t2\t0\tWelcome to #x."});
}

// What an operator does in a channel reaches the channel's members as lines of the channel: a
// level change, the answer to a muzzled member's line, a kick's reason (the kicked member is put
// out, not parting by itself); the own part is no removal.
TEST_F(NodeOpenNap, ServerNoticesAboutAChannelReachTheChannel) {
    NapServer server(dir, "server", {"--op", "alice"});
    auto alice = Node("127.0.1.101", false);
    auto bob = Node("127.0.1.102", false);
    LogIn(*alice, server.Address(), "alice");
    LogIn(*bob, server.Address(), "bob");
    const std::string net = server.Network();
    const std::string inX = "channel\ttext\t" + net + "\t#x\t";
    for (TransferNode* n : {alice.get(), bob.get()}) {
        ASSERT_EQ(n->Run("nap\tcmd\t\t/join #x").back(), "ok");
        ASSERT_TRUE(WaitPrinted(*n, "channel\tjoined\t" + net + "\t#x")) << n->Log();
    }
    ASSERT_EQ(alice->Run("nap\tcmd\t#x\t/minlevel 2").back(), "ok");
    for (TransferNode* n : {alice.get(), bob.get()})
        EXPECT_TRUE(WaitPrinted(*n, inX + "alice set the minimum level of channel #x to 2"))
            << n->Log();
    ASSERT_EQ(alice->Run("nap\tcmd\t\t/muzzle bob too loud").back(), "ok");
    ASSERT_TRUE(
        WaitPrinted(*bob, "line\t" + net + "\t404> You have been muzzled by alice: too loud"))
        << bob->Log();
    ASSERT_EQ(bob->Run("nap\tcmd\t#x\thello?").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*bob, inX + "You are muzzled.")) << bob->Log();

    ASSERT_EQ(alice->Run("nap\tcmd\t#x\t/kick bob too noisy").back(), "ok");
    EXPECT_TRUE(WaitPrinted(*bob, inX + "You were kicked from channel #x by alice: too noisy"))
        << bob->Log();
    EXPECT_TRUE(WaitPrinted(*bob, "channel\tparted\t" + net + "\t#x\tremoved")) << bob->Log();
    EXPECT_TRUE(WaitPrinted(*alice, inX + "alice kicked bob out of channel #x: too noisy"))
        << alice->Log();
    ASSERT_EQ(alice->Run("nap\tcmd\t#x\t/part").back(), "ok");
    ASSERT_TRUE(WaitPrinted(*alice, "channel\tparted\t" + net + "\t#x")) << alice->Log();
    EXPECT_EQ(Printed(*alice, "channel\tparted\t" + net + "\t#x"),
              Lines{"channel\tparted\t" + net + "\t#x"});
}

// A pull (bob calls alice) and a push (bob listens on no port: alice asks the server to have
// him call her) both end with the shared file's bytes.
TEST_F(NodeOpenNap, TransfersAreNegotiatedBothWays) {
    NapServer server(dir, "server", {});
    auto alice = Node("127.0.0.1", true);
    auto bob = Node("127.0.1.85", false);
    const std::string aliceFolder = Share(*alice, "alice", {{"clip.avi", 300000}});
    const std::string bobFolder = Share(*bob, "bob", {{"tune.avi", 200000}});
    LogIn(*alice, server.Address(), "alice");
    LogIn(*bob, server.Address(), "bob");
    ASSERT_TRUE(server.WaitLogged("in 100 ", 2));
    const std::string net = server.Network();

    node::Started pull = Download(*bob, net, "alice", 300000, "C:\\Share\\clip.avi");
    ASSERT_TRUE(server.WaitLogged("in 203 alice \"C:\\Share\\clip.avi\"")) << bob->Log();
    ASSERT_TRUE(server.WaitLogged("out 607 bob \"C:\\Share\\clip.avi\""));
    ASSERT_TRUE(server.WaitLogged("in 608 bob ")) << alice->Log();
    // Alice's address as the server saw it (127.0.0.1 read as one little-endian number).
    ASSERT_TRUE(server.WaitLogged("out 204 alice 16777343 " + TcpPort(*alice) + " "))
        << alice->Log() << server.Text();
    ASSERT_TRUE(bob->WaitForComplete(pull)) << bob->Log() << alice->Log();
    EXPECT_EQ(Sha256(pull.final), Sha256(aliceFolder + "/clip.avi"));

    node::Started push = Download(*alice, net, "bob", 200000, "C:\\Share\\tune.avi");
    // Bob listens on no port: alice asks for a push.
    ASSERT_TRUE(server.WaitLogged("out 204 bob " + std::to_string(inet_addr("127.0.1.85")) + " 0 "))
        << bob->Log() << server.Text();
    ASSERT_TRUE(server.WaitLogged("in 500 bob \"C:\\Share\\tune.avi\"")) << alice->Log();
    ASSERT_TRUE(server.WaitLogged("out 501 alice 16777343 ")) << alice->Log();
    ASSERT_TRUE(alice->WaitForComplete(push)) << alice->Log() << bob->Log();
    EXPECT_EQ(Sha256(push.final), Sha256(bobFolder + "/tune.avi"));
}

// An uploader with no free slot: its refusal comes back decoded as a queueable busy, a repeated
// request gets a place in its queue; queue mode 1 asks twice, a repeat within 25 seconds once.
TEST_F(NodeOpenNap, BusyAnswersAndQueueModeGoThroughTheServer) {
    NapServer server(dir, "server", {});
    auto alice = Node("127.0.1.86", true, {"TransferQueue_UploadTotal=0"});
    auto bob = Node("127.0.1.87", true);
    Share(*alice, "alice", {{"clip.avi", 300000}});
    LogIn(*alice, server.Address(), "alice");
    LogIn(*bob, server.Address(), "bob");
    ASSERT_TRUE(server.WaitLogged("in 100 "));
    const std::string file = "C:\\Share\\clip.avi";

    Download(*bob, server.Network(), "alice", 300000, file);
    ASSERT_TRUE(server.WaitLogged("in 619 bob \"" + file + "\" 10000"))
        << alice->Log() << server.Text();
    ASSERT_TRUE(server.WaitLogged("out 620 alice \"" + file + "\" 300000 10000"));
    EXPECT_TRUE(bob->WaitForSourceText("alice", "0 in queue", 10000)) << bob->Log();

    // Asked again within 25 seconds: once, whatever the queue mode. Alice sees the same request
    // again within 30 seconds: it may queue, and she reports its place.
    ASSERT_EQ(bob->Run("nap\trequest\talice\t1\t" + file).back(), "ok");
    EXPECT_TRUE(server.WaitLogged("in 619 bob \"" + file + "\" 1")) << alice->Log();
    ASSERT_TRUE(server.WaitLogged("out 620 alice \"" + file + "\" 300000 1"));
    // Queue mode 1 asks a first time twice.
    const std::string other = "C:\\Share\\other.avi";
    ASSERT_EQ(bob->Run("nap\trequest\talice\t1\t" + other).back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 203 alice \"" + other + "\"", 2));
    // What came before the statistics request has been read by then.
    ASSERT_EQ(bob->Run("nap\tcmd\t\t/stats").back(), "ok");
    ASSERT_TRUE(server.WaitLogged("in 214 "));
    EXPECT_EQ(server.Logged("in 203 alice \"" + file + "\"").size(), 2u);
    EXPECT_EQ(server.Logged("in 203 alice \"" + other + "\"").size(), 2u);
}

// Through the meta server to the server it names; once that server is gone, at most four returns
// to the meta server; a redirect that is no host:port is not followed.
TEST_F(NodeOpenNap, MetaServerRedirectsAndItsBadRepliesAreRefused) {
    auto server = std::make_unique<NapServer>(dir, "server", std::vector<std::string>{});
    NapServer meta(dir, "meta", {"--meta-reply", server->Address() + " \r\n"});
    auto alice = Node("127.0.1.88", false);
    LogIn(*alice, meta.Address(), "alice", 2);
    const auto [cls, line] = NapStatus(*alice);
    EXPECT_EQ(cls, "3");
    EXPECT_EQ(line, " " + meta.Address() + " --> " + server->Address() +
                        "  Ready (1 users, 0 files, 0 gigs)");
    EXPECT_EQ(meta.Logged("meta ").size(), 1u);

    server->Stop();
    ASSERT_EQ(alice->Run("node wait closed 60000", 70).back(), "ok") << alice->Log();
    EXPECT_EQ(meta.Logged("meta ").size(), 5u);
    EXPECT_EQ(NapStatus(*alice).first, "0");

    const std::string longReply(251, 'a');
    for (const std::string& reply :
         {std::string("x"), std::string("h:0"), std::string("h:99999"), longReply}) {
        SCOPED_TRACE(reply.substr(0, 10));
        NapServer bad(dir, "bad" + std::to_string(reply.size()), {"--meta-reply", reply});
        ASSERT_EQ(alice->Run("nap\tconnect\t" + bad.Address() + "\talice\tpw\t2").back(), "ok");
        ASSERT_EQ(alice->Run("node wait closed 20000", 30).back(), "ok") << alice->Log();
        EXPECT_EQ(Printed(*alice, "closed\t").back(), "closed\tRedirect Error (264)");
        EXPECT_EQ(bad.Logged("meta ").size(), 1u);
    }
    EXPECT_TRUE(Printed(*alice, "logged-in").size() == 1u);
}

// A server that breaks the framing, sends junk or ends in the middle of a packet, or refuses the
// login: the node closes that connection with its reason and stays up; the next login works.
TEST_F(NodeOpenNap, AHostileServerOnlyClosesItsOwnConnection) {
    auto alice = Node("127.0.1.89", true);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;  // after the login acknowledgement
        const char* reason;          // "" when the close's own reason is fine
    };
    std::vector<Case> cases;
    cases.push_back(
        {"4,000-byte payload", {0xA0, 0x0F, 0xC9, 0x00, 'x', 'y'}, "Server lost protocol sync"});
    {
        // Packets of every type below 1,000 with random payloads: quotes, NULs, control bytes.
        std::mt19937 random(7);
        std::vector<uint8_t> junk;
        for (int i = 0; i < 400; ++i) {
            const uint16_t length = static_cast<uint16_t>(random() % 400);
            const uint16_t type = static_cast<uint16_t>(random() % 1000);
            junk.insert(junk.end(),
                        {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)});
            for (uint16_t k = 0; k < length; ++k) {
                const char pick[] = "ab \"\\:0123456789\r\n\t";
                junk.push_back(random() % 4 ? static_cast<uint8_t>(pick[random() % 20])
                                            : static_cast<uint8_t>(random()));
            }
        }
        cases.push_back({"junk", junk, ""});
    }
    cases.push_back({"cut packet", {100, 0, 0xC9, 0x00, 'a', 'b', 'c'}, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = 0;
        const int listener = testsupport::BoundLoopbackSocket(false, port);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(listen(listener, 1), 0);
        // Nothing here waits for ever, whatever the node does.
        const timeval limit{30, 0};
        setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::thread hostile([&] {
            const int s = accept(listener, nullptr, nullptr);
            if (s < 0) return;
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            uint8_t header[4];
            std::vector<uint8_t> payload;
            if (recv(s, header, 4, MSG_WAITALL) == 4) {
                payload.resize(header[0] | header[1] << 8);
                recv(s, payload.data(), payload.size(), MSG_WAITALL);
            }
            const uint8_t ack[] = {0, 0, 3, 0};
            send(s, ack, sizeof ack, MSG_NOSIGNAL);
            send(s, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            shutdown(s, SHUT_WR);
            // Until the node hangs up.
            char sink[4096];
            while (recv(s, sink, sizeof sink, 0) > 0) {
            }
            close(s);
        });
        LogIn(*alice, "127.0.0.1:" + std::to_string(port), "alice");
        const bool closed = alice->Run("node wait closed 20000", 30).back() == "ok";
        hostile.join();
        close(listener);
        ASSERT_TRUE(closed) << alice->Log();
        if (*c.reason) {
            EXPECT_EQ(Printed(*alice, "closed\t").back(), std::string("closed\t") + c.reason);
        }
        EXPECT_EQ(NapStatus(*alice).first, "0");
        EXPECT_EQ(alice->Run("node status").back(), "ok");
    }
    // A refused login closes with the server's text and is not tried again at once.
    struct Refusal {
        std::vector<std::string> options;
        const char* text;
    };
    const Refusal refusals[] = {
        {{"--register", "alice:other"}, "Invalid Password"},
        {{"--ban", "alice"}, "You are banned from this server"},
        {{"--max-users", "0"}, "This server is full (0 connections)"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        NapServer refusing(dir, "refusing" + r.options[0], r.options);
        ASSERT_EQ(alice->Run("nap\tconnect\t" + refusing.Address() + "\talice\tpw\t0").back(),
                  "ok");
        ASSERT_EQ(alice->Run("node wait closed 20000", 30).back(), "ok") << alice->Log();
        EXPECT_EQ(Printed(*alice, "closed\t").back(),
                  std::string("closed\tLogin Error> ") + r.text);
        // Some scheduling passes later: still the one login.
        ASSERT_EQ(alice->Run("node advance 3000", 20).back(), "ok");
        EXPECT_EQ(refusing.Logged("in 2 ").size(), 1u) << refusing.Text();
        EXPECT_EQ(NapStatus(*alice).first, "0");
    }

    NapServer server(dir, "server", {});
    LogIn(*alice, server.Address(), "alice");
    EXPECT_EQ(NapStatus(*alice).first, "3");
}

// An operator kills bob, then bans him: each time his row says why and nothing logs him in
// again on its own, past the pause after which a dropped connection is tried again; connecting
// him again is the user's. Once banned, the refused login waits for the user too.
TEST_F(NodeOpenNap, AKilledOrBannedUserWaitsForTheUserToConnectAgain) {
    NapServer server(dir, "server", {"--op", "alice"});
    auto alice = Node("127.0.1.98", false);
    LogIn(*alice, server.Address(), "alice");
    node::CPeerNode bob(dir, "127.0.1.99", 0, 0, {"!AllowLoopbackTargets=1"}, true);
    const auto closedWith = [&](const std::string& why) {
        EXPECT_EQ(bob.Run("node wait closed 20000", 30).back(), "ok") << bob.Log();
        const Lines closed = LinesWith(bob.Log(), "closed\t");
        EXPECT_EQ(closed.empty() ? "" : closed.back(), "closed\t" + why);
        // Well past the pause after which a dropped connection is tried again.
        EXPECT_EQ(bob.Run("node advance 200000", 60).back(), "ok");
        const auto [cls, line] = NapStatus(bob);
        EXPECT_EQ(cls, "0");
        EXPECT_EQ(line, " " + server.Address() + "   " + why);
    };
    const auto connect = [&] {
        ASSERT_EQ(bob.Run("nap\tconnect\t" + server.Address() + "\tbob\tpw\t0").back(), "ok");
    };
    connect();
    ASSERT_EQ(bob.Run("node wait logged-in 20000", 30).back(), "ok") << bob.Log();

    ASSERT_EQ(alice->Run("nap\tcmd\t\t/serverkick bob").back(), "ok");
    closedWith("You were killed by alice");
    EXPECT_EQ(server.Logged("in 2 bob ").size(), 1u) << server.Text();
    connect();
    ASSERT_EQ(bob.Run("node wait logged-in 20000", 30).back(), "ok") << bob.Log();

    ASSERT_EQ(alice->Run("nap\tcmd\t\t/serverban bob spamming").back(), "ok");
    closedWith("You were banned by alice: spamming");
    EXPECT_EQ(server.Logged("in 2 bob ").size(), 2u) << server.Text();
    connect();
    closedWith("Login Error> You are banned from this server");
    EXPECT_EQ(server.Logged("in 2 bob ").size(), 3u) << server.Text();
}

}  // namespace

// A private message from another node passes the privacy rules once its sender is on the
// hotlist; it is then queued, answered by the active auto-responder once and heard each time.
// An ignored sender's messages are refused. (OpenNap tells its senders nothing: the refusals show
// on the receiving node.)
TEST(NodeOpenNapMessages, PassTheRulesQueueAnswerOnceAndSound) {
    if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
    TempDir dir;
    fs::create_directories(TransferNode::Incoming(dir));
    NapServer server(dir, "server", {});
    TransferNode alice(dir, "127.0.1.94", 0,
                       {"CurrentAutoResponder=0", "AutoResponderContents[0]=gone fishing",
                        "IMAWavFilePath=ding.wav"});
    TransferNode bob(dir, "127.0.1.95", 0, {});
    for (auto [n, login] : {std::pair{&alice, "alice"}, std::pair{&bob, "bob"}}) {
        ASSERT_EQ(n->Run("nap\tconnect\t" + server.Address() + "\t" + login + "\tpw\t0").back(),
                  "ok");
        ASSERT_EQ(n->Run("node wait logged-in 20000", 30).back(), "ok") << n->Log();
    }
    const std::string net = server.Network();
    const std::string refused = "pm-refused\t" + net + "\tbob\t0\t";
    auto send = [&](const std::string& text) {
        ASSERT_EQ(bob.Run("chat\tmsg\t" + net + "\talice\t" + text).back(), "ok");
    };

    send("anyone?");
    ASSERT_TRUE(WaitPrinted(alice, refused)) << alice.Log();
    EXPECT_EQ(Printed(alice, refused),
              Lines{refused + "Message not allowed due to privacy settings."});

    ASSERT_EQ(alice.Run("chat\thotlist\tadd\t" + net + "\tbob").back(), "ok");
    send("one");
    send("two");
    ASSERT_TRUE(WaitPrinted(alice, "pm\t", 2)) << alice.Log();
    EXPECT_EQ(Printed(alice, "pm\t"),
              (Lines{"pm\t" + net + "\tbob\t0\tone", "pm\t" + net + "\tbob\t0\ttwo"}));
    EXPECT_EQ(Printed(alice, "auto-reply\t"), Lines{"auto-reply\t" + net + "\tbob"});
    EXPECT_EQ(Printed(alice, "sound\t"), (Lines{"sound\tding.wav", "sound\tding.wav"}));
    ASSERT_TRUE(server.WaitLogged("in 205 bob gone fishing")) << server.Text();
    EXPECT_EQ(server.Logged("in 205 bob ").size(), 1u);
    // A command's answer comes among the events that arrive meanwhile.
    auto only = [](const Lines& lines, const std::string& prefix) {
        Lines kept;
        for (const std::string& line : lines)
            if (line.starts_with(prefix)) kept.push_back(line);
        return kept;
    };
    EXPECT_EQ(only(alice.Run("chat unread"), "unread\t"), Lines{"unread\t" + net + "\tbob\t2"});

    ASSERT_EQ(alice.Run("chat\tignore\tadd\t" + net + "\tbob").back(), "ok");
    send("three");
    ASSERT_TRUE(WaitPrinted(alice, refused, 2)) << alice.Log();
    EXPECT_EQ(Printed(alice, refused).back(), refused + "User is ignoring you.");
    const Lines answer = alice.Run("chat lists");
    Lines lists = only(answer, "row\t");
    for (const std::string& line : only(answer, "ignored\t")) lists.push_back(line);
    ASSERT_EQ(lists.size(), 3u) << alice.Log();
    const Lines header = Fields(lists[0]);
    const Lines row = Fields(lists[1]);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(header[1], "0");
    EXPECT_TRUE(row[1] == "2" || row[1] == "3") << lists[1];  // online once the server says so
    EXPECT_EQ((Lines{row[2], row[3], row[4]}), (Lines{net, "bob", "1"}));
    EXPECT_EQ(lists[2], "ignored\t" + net + "\tbob");

    // Both lists are there again after a restart.
    alice.Run("node quit");
    TransferNode again(dir, "127.0.1.94", 0, {});
    const Lines restarted = again.Run("chat lists");
    EXPECT_EQ(only(restarted, "ignored\t"), Lines{"ignored\t" + net + "\tbob"}) << again.Log();
    const Lines rows = only(restarted, "row\t");
    ASSERT_EQ(rows.size(), 2u) << again.Log();
    const Lines kept = Fields(rows[1]);
    ASSERT_EQ(kept.size(), 6u);
    EXPECT_EQ((Lines{kept[2], kept[3]}), (Lines{net, "bob"}));
}
