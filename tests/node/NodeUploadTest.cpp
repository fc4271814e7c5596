// tulgo_node serving the files it shares: the test asks in the scripted network's place ("xfer
// upload-request", "xfer push-request") and reads its answers ("net accept", "net refuse"), and
// the downloader is tests/fixtures/transfer_peer.py, ncat, or a second node. What arrives must
// equal the shared file (sha256); hostile names and replies get nothing opened and nothing sent.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "node/NodeShell.h"
#include "node/TransferFixture.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using node::FileSize;
using node::HashText;
using node::kNetwork;
using node::LinesWith;
using node::Peer;
using node::Sha256;
using node::Started;
using node::TempDir;
using node::TransferNode;
using node::WaitFor;
using node::WriteRandom;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class NodeUpload : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        fs::create_directories(TransferNode::Incoming(dir));
        fs::create_directories(dir.File("share"));
    }
    // A file of random bytes in the shared folder; the path the network asks for.
    std::string SharedFile(const std::string& name, uint64_t size, uint32_t seed) {
        WriteRandom(dir.File("share/" + name), 0, size, seed);
        return "Share\\" + name;
    }
    std::string Local(const std::string& name) { return dir.File("share/" + name); }
    // A node that listens on a port of its own and shares dir/share as "Library\Share".
    TransferNode& Uploader(const std::string& bind, bool listens = true,
                           const std::vector<std::string>& wrapper = {}) {
        m_port = listens ? testsupport::FreePort() : 0;
        // A node before on this address goes first, and its library with it.
        m_node.reset();
        fs::remove_all(dir.File("home-" + bind));
        m_node =
            std::make_unique<TransferNode>(dir, bind, m_port, std::vector<std::string>{}, wrapper);
        m_node->Share("Share", dir.File("share"));
        return *m_node;
    }
    // The fixture downloading path from the node ("get"); waits for its end.
    std::unique_ptr<Peer> Fetch(const std::string& name, const std::string& user,
                                const std::string& path, const std::string& bind,
                                std::vector<std::string> more) {
        std::vector<std::string> args = {"get",
                                         "--to",
                                         bind + ":" + std::to_string(m_port),
                                         "--user",
                                         user,
                                         "--remote",
                                         path,
                                         "--bind",
                                         "127.0.0.1",
                                         "--out",
                                         dir.File(name + ".out")};
        args.insert(args.end(), more.begin(), more.end());
        auto peer = std::make_unique<Peer>(dir, name, args);
        EXPECT_TRUE(peer->WaitForLine("end ", 30000)) << peer->Log() << m_node->Log();
        return peer;
    }
    static std::string Accepted(const std::string& user, const std::string& path) {
        return std::string("net\taccept\t") + kNetwork + "\t" + user + "\t" + node::Escape(path);
    }
    static std::string Refused(const std::string& user, const std::string& code,
                               const std::string& path) {
        return std::string("net\trefuse\t") + kNetwork + "\t" + user + "\t" + code + "\t" +
               node::Escape(path);
    }

    TempDir dir;
    uint16_t m_port = 0;
    std::unique_ptr<TransferNode> m_node;
};

TEST_F(NodeUpload, ServesAPlainPullFromTheStartAndFromAnOffset) {
    const uint64_t size = 3 * 1000 * 1000 + 7;
    const std::string path = SharedFile("clip.avi", size, 1);
    TransferNode& node = Uploader("127.0.1.71");
    const std::string sizeText = std::to_string(FileSize(Local("clip.avi")));
    for (const uint64_t offset : {uint64_t{0}, uint64_t{1000000}}) {
        const std::string user = "fixture" + std::to_string(offset);
        ASSERT_EQ(node.AskUpload(user, path), Accepted(user, path)) << node.Log();
        const std::string name = "pull" + std::to_string(offset);
        auto peer = Fetch(name, user, path, "127.0.1.71",
                          {"--expect", sizeText, "--offset", std::to_string(offset)});
        EXPECT_EQ(peer->Lines("size "), std::vector<std::string>{"size 1 " + sizeText});
        EXPECT_EQ(peer->Lines("received "),
                  std::vector<std::string>{"received 1 " + std::to_string(size - offset)});
        // Compared byte for byte past the offset.
        EXPECT_EQ(std::system(("cmp -s -i " + std::to_string(offset) + " '" + Local("clip.avi") +
                               "' '" + dir.File(name + ".out") + "'")
                                  .c_str()),
                  0);
        ASSERT_TRUE(node.WaitForUploadText(user, "Complete")) << node.Log();
    }
}

TEST_F(NodeUpload, ServesRangeRecordsInOrderAndForgetsOnAZeroRecord) {
    const uint64_t size = 200000;
    const std::string path = SharedFile("ranges.avi", size, 2);
    TransferNode& node = Uploader("127.0.1.72");
    ASSERT_EQ(node.AskUpload("ranger", path), Accepted("ranger", path)) << node.Log();
    // Sent in one send: the queue is emptied by {0, 0} before anything is served.
    auto peer = Fetch(
        "ranges", "ranger", path, "127.0.1.72",
        {"--expect", std::to_string(size), "--ranges", "100-200,0-0,300-400", "--quiet", "1.5"});
    EXPECT_EQ(peer->Lines("header "), std::vector<std::string>{"header 1 300 400"}) << peer->Log();
    EXPECT_EQ(Sha256(dir.File("ranges.out"), 300, 100), Sha256(Local("ranges.avi"), 300, 100));
}

TEST_F(NodeUpload, ServesWhatAGrowingFileHoldsAndEndsBeforeItsLastFewBytes) {
    const std::string path = SharedFile("growing.avi", 100000, 3);
    TransferNode& node = Uploader("127.0.1.73");
    // Shared at 100,000 bytes, 150,000 when asked for: the range past the old size is served,
    // the one that starts 20 bytes before the end is not.
    WriteRandom(Local("growing.avi"), 100000, 50000, 4);
    ASSERT_EQ(node.AskUpload("grower", path), Accepted("grower", path)) << node.Log();
    auto peer = Fetch("growing", "grower", path, "127.0.1.73",
                      {"--expect", "100000", "--ranges", "120000-130000,149980-152020"});
    EXPECT_EQ(peer->Lines("header "), std::vector<std::string>{"header 1 120000 130000"});
    EXPECT_EQ(peer->Lines("end "), std::vector<std::string>{"end 1 closed"}) << peer->Log();
    EXPECT_EQ(Sha256(dir.File("growing.out"), 120000, 10000),
              Sha256(Local("growing.avi"), 120000, 10000));
    EXPECT_TRUE(node.WaitForUploadText("grower", "Sent all available bytes of incomplete file"))
        << node.Log();
}

// The node cannot be dialled: it pushes to the fixture, which answers each reply in turn.
TEST_F(NodeUpload, PushesFromTheOffsetTheReplyNamesAndRefusesAnyOtherReply) {
    const uint64_t size = 50000;
    const std::string path = SharedFile("pushed.avi", size, 5);
    TransferNode& node = Uploader("127.0.1.74", false);
    struct Case {
        std::string reply;
        uint64_t received;  // data bytes the fixture gets
        std::string text;   // the upload's text afterwards
    };
    const std::vector<Case> cases = {
        {"1000", size - 1000, "Complete"},
        {"0", size, "Complete"},
        {"INVALID REQUEST", 0, "Error negotiating (612)"},
        {"-1", 0, "Error negotiating (612)"},
        {"12ab", 0, "Error negotiating (612)"},
        {std::to_string(size), 0, "Error negotiating (612)"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.reply);
        const std::string user = "target" + std::to_string(i);
        const std::string out = dir.File(user + ".out");
        Peer target(dir, user,
                    {"receive", "--bind", "127.0.1.75", "--out", out, "--reply", c.reply});
        const uint16_t port = target.Port();
        ASSERT_EQ(node.AskUpload(user, path), Accepted(user, path)) << node.Log();
        node.AskPush(user, "127.0.1.75", port, path);
        ASSERT_TRUE(target.WaitForLine("end ", 30000)) << target.Log() << node.Log();
        EXPECT_EQ(target.Lines("send-line "),
                  std::vector<std::string>{"send-line 1 me " + std::to_string(size) + " " + path});
        EXPECT_EQ(target.Lines("received "),
                  std::vector<std::string>{"received 1 " + std::to_string(c.received)});
        if (c.received) {
            EXPECT_EQ(Sha256(out, size - c.received),
                      Sha256(Local("pushed.avi"), size - c.received));
        }
        EXPECT_TRUE(node.WaitForUploadText(user, c.text)) << node.Log();
    }
}

TEST_F(NodeUpload, StartsServingTheFirstOfTwoRecordsThatCameWithThePushReply) {
    const std::string path = SharedFile("records.avi", 60000, 6);
    TransferNode& node = Uploader("127.0.1.76", false);
    Peer target(dir, "records",
                {"receive", "--bind", "127.0.1.77", "--out", dir.File("records.out"), "--reply",
                 "M", "--ranges", "0-2040,10000-12040", "--quiet", "1.5"});
    const uint16_t port = target.Port();
    ASSERT_EQ(node.AskUpload("recorder", path), Accepted("recorder", path)) << node.Log();
    node.AskPush("recorder", "127.0.1.77", port, path);
    ASSERT_TRUE(target.WaitForLine("end ", 30000)) << target.Log() << node.Log();
    EXPECT_EQ(target.Lines("header "),
              (std::vector<std::string>{"header 1 0 2040", "header 1 10000 12040"}));
    EXPECT_EQ(Sha256(dir.File("records.out"), 10000, 2040),
              Sha256(Local("records.avi"), 10000, 2040));
}

// ncat as the downloader: greeted, "GET", a pause, then a line asking from the file's size on.
TEST_F(NodeUpload, AnswersAnOffsetAtTheSizeWithExactlyTheRefusalThenEndsTheConnection) {
    if (testsupport::FindProgram("ncat").empty()) GTEST_SKIP() << "no ncat";
    const std::string path = SharedFile("exact.avi", 12345, 7);
    TransferNode& node = Uploader("127.0.1.78");
    ASSERT_EQ(node.AskUpload("ncat", path), Accepted("ncat", path)) << node.Log();
    const std::string out = dir.File("ncat.out");
    const std::string command = "(printf GET; sleep 1; printf '%s' 'ncat \"" + path +
                                "\" 12345'; sleep 5) | timeout 20 ncat 127.0.1.78 " +
                                std::to_string(m_port) + " > '" + out + "'";
    // The node closes first: ncat ends on its EOF long before its input does.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(std::system(command.c_str()), 0) << node.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(ReadAll(out), "1INVALID REQUEST");
}

// Every name below is refused with code 0, and the node opens no file for any of them (strace
// watches every openat of the node and its threads).
TEST_F(NodeUpload, RefusesHostileAndUnsharedNamesWithoutOpeningAnything) {
    if (testsupport::FindProgram("strace").empty()) GTEST_SKIP() << "no strace";
    const std::string path = SharedFile("open.avi", 5000, 8);
    SharedFile("closed.avi", 5000, 9);
    fs::create_directories(dir.File("share/sub"));
    WriteRandom(dir.File("share/sub/inner.avi"), 0, 5000, 10);
    const std::string trace = dir.File("openat.trace");
    TransferNode& node =
        Uploader("127.0.1.79", true, {"strace", "-f", "-qq", "-e", "trace=openat", "-o", trace});
    // One file taken out of sharing; a set-aside member and a detached one beside it.
    ASSERT_EQ(node.Run("lib\tset\tLibrary\\Share\\closed.avi\ta110\t8").back(), "ok") << node.Log();
    ASSERT_EQ(node.Run("lib\tfile\tLibrary\\Share\t\x01open.avi\t5000").back(), "ok");
    ASSERT_EQ(node.Run("lib\tfile\tLibrary\\Share\tgone.avi\t5000").back(), "ok");
    ASSERT_EQ(node.Run("lib\tset\tLibrary\\Share\\gone.avi\t2\t0").back(), "ok") << node.Log();
    const uint64_t before = FileSize(trace);

    const std::vector<std::string> hostile = {
        "..\\..\\etc\\passwd", "C:\\..\\x",          "Share\\..\\..\\etc\\passwd",
        "Share\\sub",          "Share\\closed.avi",  "Share\\\x01open.avi",
        "Share\\gone.avi",     "Share\\.\\open.avi", "Share\\\\open.avi",
        "Share\\missing.avi",
    };
    for (const std::string& name : hostile)
        EXPECT_EQ(node.AskUpload("intruder", name), Refused("intruder", "0x0", name)) << name;
    // A control: the trace sees the node open what it serves.
    ASSERT_EQ(node.AskUpload("guest", path), Accepted("guest", path));
    auto peer = Fetch("control", "guest", path, "127.0.1.79", {"--expect", "5000"});
    EXPECT_EQ(peer->Lines("received "), std::vector<std::string>{"received 1 5000"});

    const std::string opened = ReadAll(trace).substr(before);
    EXPECT_NE(opened.find("share/open.avi"), std::string::npos) << opened;
    for (const char* part : {"passwd", "closed.avi", "/sub", "gone.avi", "missing.avi", "\\001"})
        EXPECT_EQ(opened.find(part), std::string::npos) << part << "\n" << opened;
    // Nothing opened a second file of the share: the open one only, by its own path.
    for (const std::string& line : LinesWith(opened, "")) {
        if (line.find(dir.File("share")) == std::string::npos) continue;
        EXPECT_NE(line.find("share/open.avi\""), std::string::npos) << line;
    }
}

// A folder that waits for the user's confirmation, as the drive scan adds one, serves nothing:
// its files are refused as unshared ones are. Once confirmed they are served.
TEST_F(NodeUpload, RefusesTheFilesOfAnUnconfirmedFolderUntilItIsConfirmed) {
    const std::string shared = SharedFile("shared.avi", 5000, 20);
    TransferNode& node = Uploader("127.0.1.8");
    fs::create_directories(dir.File("found"));
    for (uint32_t i = 0; i < 3; ++i)
        WriteRandom(dir.File("found/song" + std::to_string(i) + ".mp3"), 0, 210000, 21 + i);
    ASSERT_EQ(node.Run("lib\tshare\t81\tFound\t" + dir.File("found")).back(), "ok") << node.Log();
    ASSERT_EQ(node.Run("lib scan", 300).back(), "ok") << node.Log();
    // Found, waiting for the user's choice (PROP_ORDER 0x80000002), its songs read.
    EXPECT_EQ(node.Run("lib\tget\tLibrary\\Found\t10b")[0],
              "value\tLibrary\\Found\t10b\t2147483650");

    const std::string pending = "Found\\song1.mp3";
    EXPECT_EQ(node.AskUpload("early", pending), Refused("early", "0x0", pending)) << node.Log();
    EXPECT_EQ(node.AskUpload("guest", shared), Accepted("guest", shared));
    // Finish: the command the scan window sends its found folders, for a checked one.
    ASSERT_EQ(node.Run("lib\tcommand\tLibrary\\Found\t5562\t1000002").back(), "ok");
    // The same file, so it was refused for its folder alone.
    EXPECT_EQ(node.AskUpload("later", pending), Accepted("later", pending)) << node.Log();
}

// Two nodes, the test playing the network between them: the first shares, the second fetches.
class TwoNodes : public NodeUpload {
  protected:
    // The downloader's request for user reached the network; the uploader admits it and the
    // downloader hears where to connect (port 0: it asks for a push).
    void Relay(TransferNode& uploader, const std::string& uploaderIp, uint16_t uploaderPort,
               TransferNode& downloader, const std::string& user, const std::string& path) {
        ASSERT_TRUE(downloader.WaitForEvent(std::string("net\trequest\t") + kNetwork + "\t" + user))
            << downloader.Log();
        ASSERT_EQ(uploader.AskUpload("me", path), Accepted("me", path)) << uploader.Log();
        downloader.Accept(user, path, uploaderIp, uploaderPort);
    }
    // Nodes on ips share dir/share; the downloader fetches path (of that content hash) from
    // all of them ("up0", "up1", ...) as one segmented download.
    Started FetchFromThree(const std::vector<std::string>& ips,
                           std::vector<std::unique_ptr<TransferNode>>& uploaders,
                           TransferNode& downloader, const std::string& path, uint64_t size,
                           const std::string& hash) {
        std::vector<uint16_t> ports;
        for (const std::string& ip : ips) {
            ports.push_back(testsupport::FreePort());
            uploaders.push_back(std::make_unique<TransferNode>(dir, ip, ports.back()));
            uploaders.back()->Share("Share", dir.File("share"));
        }
        Started d = downloader.Download(size, hash, false, "up0", path);
        for (size_t i = 1; i < ips.size(); ++i)
            downloader.AddSource(d, "up" + std::to_string(i), path);
        for (size_t i = 0; i < ips.size(); ++i)
            Relay(*uploaders[i], ips[i], ports[i], downloader, "up" + std::to_string(i), path);
        return d;
    }
    // What the node's first upload has sent so far.
    static uint64_t Sent(TransferNode& node) {
        const auto uploads = node.Uploads();
        return uploads.empty() ? uint64_t{0} : std::stoull(uploads[0][4]);
    }
};

TEST_F(TwoNodes, FetchesAShareByPullAndByPush) {
    const uint64_t size = 4 * 1000 * 1000 + 3;
    const std::string path = SharedFile("movie.avi", size, 11);
    const uint16_t downloaderPort = testsupport::FreePort();
    TransferNode downloader(dir, "127.0.1.2", downloaderPort);
    {
        TransferNode& uploader = Uploader("127.0.1.1");
        Started d = downloader.Download(size, "0", true, "alice", path);
        Relay(uploader, "127.0.1.1", m_port, downloader, "alice", path);
        ASSERT_TRUE(downloader.WaitForComplete(d)) << downloader.Log() << uploader.Log();
        EXPECT_EQ(Sha256(d.final), Sha256(Local("movie.avi")));
        EXPECT_TRUE(uploader.WaitForUploadText("me", "Complete")) << uploader.Log();
        // The row counts the file's bytes, not the size text sent before them.
        EXPECT_EQ(Sent(uploader), size);
    }
    // The uploader listens on no port now: the downloader asks for a push, which the network
    // hands to the uploader with the downloader's address.
    const std::string again = SharedFile("movie2.avi", size, 12);
    TransferNode& uploader = Uploader("127.0.1.1", false);
    Started d = downloader.Download(size, "0", true, "alice", again);
    Relay(uploader, "127.0.1.1", 0, downloader, "alice", again);
    ASSERT_TRUE(
        downloader.WaitForEvent(std::string("net\tpush\t") + kNetwork + "\talice\t" + again))
        << downloader.Log();
    uploader.AskPush("me", "127.0.1.2", downloaderPort, again, "alice");
    ASSERT_TRUE(downloader.WaitForComplete(d)) << downloader.Log() << uploader.Log();
    EXPECT_EQ(Sha256(d.final), Sha256(Local("movie2.avi")));
}

TEST_F(TwoNodes, FetchesOneFileFromThreeSegmentedUploaders) {
    const uint64_t size = 6 * 1000 * 1000 + 11;
    const std::string path = SharedFile("album.avi", size, 13);
    TransferNode downloader(dir, "127.0.1.2");
    std::vector<std::unique_ptr<TransferNode>> uploaders;
    Started d = FetchFromThree({"127.0.1.3", "127.0.1.4", "127.0.1.5"}, uploaders, downloader, path,
                               size, HashText(Local("album.avi")));
    ASSERT_TRUE(downloader.WaitForComplete(d, 60000)) << downloader.Log();
    EXPECT_EQ(Sha256(d.final), Sha256(Local("album.avi")));
    // Each of the three was asked; together they sent the file, each no more than all of it
    // (the first may have sent it all before the others were asked: the size text each of them
    // sends is no file byte).
    uint64_t total = 0;
    for (auto& uploader : uploaders) {
        EXPECT_EQ(uploader->Uploads().size(), 1u) << uploader->Log();
        EXPECT_LE(Sent(*uploader), size) << "overlaps and headers are not counted";
        total += Sent(*uploader);
    }
    EXPECT_GE(total, size);
}

// One of three uploaders stops dead (SIGSTOP: no reset, its socket stays open) while the
// download is under way. Its requests expire and the two others fetch the rest: the download
// completes without waiting for it, and the three together send the file about once, not again
// and again for the bytes the stalled gap keeps out of the file.
TEST_F(TwoNodes, ASilentUploaderLeavesItsRangesToTheOthers) {
    const uint64_t size = 40ull << 20;
    const std::string path = SharedFile("stall.avi", size, 14);
    TransferNode downloader(dir, "127.0.1.9");
    std::vector<std::unique_ptr<TransferNode>> uploaders;
    Started d = FetchFromThree({"127.0.1.6", "127.0.1.7", "127.0.1.8"}, uploaders, downloader, path,
                               size, HashText(Local("stall.avi")));
    // The first uploader that sends stops once the stored prefix holds 30 % of the file.
    ASSERT_TRUE(WaitFor([&] { return FileSize(d.path) >= size * 3 / 10; }, 60000))
        << downloader.Log();
    size_t stalled = 0;
    while (stalled < 2 && Sent(*uploaders[stalled]) == 0) ++stalled;
    testsupport::ChildProcess& silent = uploaders[stalled]->Process();
    ASSERT_EQ(kill(silent.Pid(), SIGSTOP), 0);
    const bool complete = downloader.WaitForComplete(d, 60000);
    ASSERT_EQ(kill(silent.Pid(), SIGCONT), 0);
    ASSERT_TRUE(complete) << downloader.Log();
    EXPECT_EQ(Sha256(d.final), Sha256(Local("stall.avi")));

    const std::map<std::string, std::string> texts = downloader.StatusTexts();
    uint64_t total = 0;
    for (size_t i = 0; i < uploaders.size(); ++i) {
        const std::string user = "up" + std::to_string(i);
        if (i != stalled) {
            EXPECT_EQ(texts.at(user), "Complete") << downloader.Log();
        }
        total += Sent(*uploaders[i]);
    }
    // Every 2040-byte range is asked for with 32 bytes of the one before it; a little more
    // may go twice where the silent uploader's requests expired.
    EXPECT_LE(total, size + size / 32) << total;
}

}  // namespace
