// tulgo_node fetching files from tests/fixtures/transfer_peer.py: the node's downloads ask the
// scripted network, the test answers in the network's place ("xfer accepted ..."), and the
// fixture plays the uploading client, by pull or by push, well-behaved or hostile. Every fetched
// file must equal its source byte for byte (sha256).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "node/NodeProcess.h"
#include "node/PeerNode.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using testsupport::ChildProcess;
using testsupport::TempDir;

constexpr const char* kNetwork = "Script1";
constexpr const char* kOwnName = "me";
// Any hash: a download with one is segmented unless asked for a single stream.
constexpr const char* kHash = "0123456789abcdef0011223344556677";
constexpr uint64_t kMiB = 1 << 20;

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(log.substr(at, nl - at));
    return lines;
}

// The lines of a log that begin with prefix.
std::vector<std::string> LinesWith(const std::string& log, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : LogLines(log))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// sha256 of length bytes from offset on (to the end when length is 0), by sha256sum.
std::string Sha256(const std::string& path, uint64_t offset = 0, uint64_t length = 0) {
    std::string command =
        "dd if='" + path + "' bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(offset) +
        (length ? " count=" + std::to_string(length) : std::string()) + " status=none | sha256sum";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char digest[65] = {};
    const size_t n = fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, n);
}

// size random bytes at offset of a file (created when missing, never cut).
void WriteRandom(const std::string& path, uint64_t offset, uint64_t size, uint32_t seed) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) f.open(path, std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(8192);
    for (uint64_t done = 0; done < size;) {
        for (uint64_t& w : block) w = random();
        const uint64_t n = std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t));
        f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

// Sets the file's length (created when missing): a longer file is sparse.
void Truncate(const std::string& path, uint64_t size) {
    std::ofstream(path, std::ios::app | std::ios::binary).close();
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// Copies [offset, offset + length) of one file into the same place of another.
void CopyRange(const std::string& from, const std::string& to, uint64_t offset, uint64_t length) {
    const std::string command =
        "dd if='" + from + "' of='" + to +
        "' bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes skip=" + std::to_string(offset) +
        " seek=" + std::to_string(offset) + " count=" + std::to_string(length) +
        " conv=notrunc status=none";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// One transfer_peer.py.
class Peer {
  public:
    Peer(const TempDir& dir, const std::string& name, const std::vector<std::string>& args)
        : m_process(Argv(args), dir.File("peer-" + name + ".log")) {}

    // serve: waits for the listening port.
    uint16_t Port() {
        std::string rest;
        if (!m_process.WaitForLog("port ", 30000, &rest)) {
            ADD_FAILURE() << "the fixture does not listen:\n" << m_process.Log();
            return 0;
        }
        return static_cast<uint16_t>(std::stoul(rest));
    }
    std::vector<std::string> Lines(const std::string& prefix) const {
        return LinesWith(m_process.Log(), prefix);
    }
    bool WaitForLine(const std::string& prefix, int timeoutMs = 20000) const {
        return WaitFor([&] { return !Lines(prefix).empty(); }, timeoutMs);
    }
    std::string Log() const { return m_process.Log(); }
    ChildProcess& Process() { return m_process; }

    // Nothing of what a well-behaved downloader sends is a line split over reads, an opener
    // sent with its line, or a text with CR, LF or NUL in it.
    void ExpectCleanTexts() const {
        for (const char* fault : {"split-read ", "joined ", "control "})
            EXPECT_TRUE(Lines(fault).empty()) << fault << "\n" << Log();
    }

  private:
    static std::vector<std::string> Argv(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {
            "python3", std::string(TULGO_SOURCE_DIR) + "/tests/fixtures/transfer_peer.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ChildProcess m_process;
};

struct Started {
    std::string id;
    std::string path;
};

// One node on its own loopback address, its incoming folder inside the test's folder.
class TransferNode {
  public:
    TransferNode(const TempDir& dir, const std::string& bind, uint16_t tcp = 0,
                 const std::vector<std::string>& sets = {})
        : m_node(dir, bind, tcp, 0, Settings(dir, sets)) {}

    static std::string Incoming(const TempDir& dir) { return dir.File("incoming"); }

    std::vector<std::string> Run(const std::string& command, int timeoutSec = 10) {
        return m_node.Run(command, timeoutSec);
    }

    // "xfer download" of a Script1 user's file; the id and the local path.
    Started Download(uint64_t size, const std::string& hash, bool single, const std::string& user,
                     const std::string& file) {
        const std::vector<std::string> lines =
            Run("xfer\tdownload\t" + std::to_string(size) + "\t" + hash + "\t" +
                (single ? "1" : "0") + "\t" + kNetwork + "\t" + user + "\t8\t" + file);
        for (const std::string& line : lines) {
            const std::vector<std::string> f = node::Fields(line);
            if (f.size() == 3 && f[0] == "download") return {f[1], f[2]};
        }
        ADD_FAILURE() << "no download:\n" << m_node.Log();
        return {};
    }
    void AddSource(const Started& d, const std::string& user, const std::string& file) {
        // The new source asks at once: its request may come before the answer.
        EXPECT_EQ(
            Run("xfer\tsource\t" + d.id + "\t" + kNetwork + "\t" + user + "\t8\t" + file).back(),
            "ok");
    }

    // The network requests the node sent for that user.
    std::vector<std::string> Requests(const std::string& user) const {
        return LinesWith(m_node.Log(),
                         std::string("net\trequest\t") + kNetwork + "\t" + user + "\t");
    }
    bool WaitForEvent(const std::string& prefix, int timeoutMs = 30000) const {
        return WaitFor([&] { return !LinesWith(m_node.Log(), prefix).empty(); }, timeoutMs);
    }
    // The uploader accepts: the node dials the fixture (port 0: it asks for a push).
    void Accept(const std::string& user, const std::string& file, const std::string& ip,
                uint16_t port) {
        ASSERT_TRUE(WaitForEvent(std::string("net\trequest\t") + kNetwork + "\t" + user))
            << m_node.Log();
        // The source dials at once, or asks for a push: that request may come first.
        EXPECT_EQ(Run("xfer\taccepted\t" + std::string(kNetwork) + "\t" + user + "\t" + ip + "\t" +
                      std::to_string(port) + "\t" + kOwnName + "\t" + file)
                      .back(),
                  "ok");
    }
    bool WaitForComplete(const Started& d, int timeoutMs = 30000) const {
        return WaitForEvent("complete\t" + d.id + "\t" + d.path, timeoutMs);
    }

    // "xfer status": the text of each download ("D"+id) and source (user) line.
    std::map<std::string, std::string> StatusTexts() {
        std::map<std::string, std::string> texts;
        for (const std::string& line : Run("xfer status")) {
            const std::vector<std::string> f = node::Fields(line);
            if (f.size() == 6 && f[0] == "D") texts["D" + f[1]] = f[5];
            if (f.size() == 6 && f[0] == "S") texts[f[4]] = f[5];
        }
        return texts;
    }
    bool WaitForSourceText(const std::string& user, const std::string& part,
                           int timeoutMs = 30000) {
        return WaitFor([&] { return StatusTexts()[user].find(part) != std::string::npos; },
                       timeoutMs);
    }

    std::string Log() const { return m_node.Log(); }
    testsupport::ChildProcess& Process() { return m_node.Process(); }

  private:
    static std::vector<std::string> Settings(const TempDir& dir,
                                             const std::vector<std::string>& more) {
        std::vector<std::string> sets = {"IncomingFilePath=" + Incoming(dir),
                                         "!AllowLoopbackTargets=1"};
        sets.insert(sets.end(), more.begin(), more.end());
        return sets;
    }

    node::CPeerNode m_node;
};

class NodeTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::FindProgram("python3").empty()) GTEST_SKIP() << "no python3";
        std::filesystem::create_directories(TransferNode::Incoming(dir));
    }
    std::string Source(const std::string& name, uint64_t size, uint32_t seed) {
        const std::string path = dir.File(name);
        WriteRandom(path, 0, size, seed);
        return path;
    }

    // A new node over the incomplete file of an earlier one, holding stored bytes, fetches the
    // rest from a fresh uploader: the same file, asked from 4096 bytes before its end (the last
    // bytes are fetched again and compared).
    void ResumeFrom(const Started& first, uint64_t stored, const std::string& nodeIp,
                    const std::string& peerIp, const std::string& source, uint64_t size,
                    const std::string& user, const std::string& file) {
        Peer peer(dir, user + "-again", {"serve", "--file", source, "--bind", peerIp});
        const uint16_t port = peer.Port();
        TransferNode node(dir, nodeIp);
        const Started again = node.Download(size, "0", true, user, file);
        EXPECT_EQ(again.path, first.path);
        node.Accept(user, file, peerIp, port);
        ASSERT_TRUE(node.WaitForComplete(again)) << node.Log() << peer.Log();
        EXPECT_EQ(peer.Lines("offset "),
                  std::vector<std::string>{"offset 1 " + std::to_string(stored - 4096)});
    }

    TempDir dir;
};

TEST_F(NodeTransfer, PullsAPlainStream) {
    const uint64_t size = 5 * 1000 * 1000;
    const std::string source = Source("song.mp3", size, 1);
    Peer peer(dir, "alice", {"serve", "--file", source, "--bind", "127.0.1.11"});
    const uint16_t port = peer.Port();
    TransferNode node(dir, "127.0.1.10");

    const Started d = node.Download(size, "0", true, "alice", "music\\song one.mp3");
    EXPECT_EQ(d.path.rfind(TransferNode::Incoming(dir) + "/", 0), 0u) << d.path;
    node.Accept("alice", "music\\song one.mp3", "127.0.1.11", port);
    ASSERT_TRUE(node.WaitForComplete(d)) << node.Log() << peer.Log();

    EXPECT_EQ(Sha256(d.path), Sha256(source));
    // The request line names the own name the network reported and the file as listed.
    EXPECT_EQ(peer.Lines("request "),
              std::vector<std::string>{"request 1 me 0 music\\song one.mp3"});
    EXPECT_EQ(peer.Lines("offset "), std::vector<std::string>{"offset 1 0"});
    peer.ExpectCleanTexts();
    // The source's request went to the scripted network once, with the default request mode.
    EXPECT_EQ(node.Requests("alice"),
              std::vector<std::string>{"net\trequest\tScript1\talice\t0\tmusic\\song one.mp3"});
    const std::map<std::string, std::string> texts = node.StatusTexts();
    EXPECT_EQ(texts.at("alice"), "Complete");
}

TEST_F(NodeTransfer, ResumesAfterAKillFromTheStoredLengthLessTheComparedTail) {
    const uint64_t size = 5 * 1000 * 1000;
    const std::string source = Source("track.ogg", size, 2);
    Started first;
    uint64_t stored = 0;
    {
        // A slow uploader, so that the node dies in the middle of the file.
        Peer slow(dir, "slow",
                  {"serve", "--file", source, "--bind", "127.0.1.21", "--rate", "400000"});
        const uint16_t port = slow.Port();
        TransferNode node(dir, "127.0.1.20");
        first = node.Download(size, "0", true, "carol", "track.ogg");
        node.Accept("carol", "track.ogg", "127.0.1.21", port);
        ASSERT_TRUE(WaitFor([&] { return FileSize(first.path) >= 300000; }, 20000)) << node.Log();
        node.Process().Kill();
        stored = FileSize(first.path);
        ASSERT_LT(stored, size);
    }
    ResumeFrom(first, stored, "127.0.1.20", "127.0.1.21", source, size, "carol", "track.ogg");
    EXPECT_EQ(Sha256(first.path), Sha256(source));
}

TEST_F(NodeTransfer, TakesAPushedConnectionOnlyWithTheExpectedSize) {
    const uint64_t size = 3 * kMiB + 17;
    const std::string source = Source("clip.avi", size, 3);
    const uint16_t tcp = testsupport::FreePort();
    TransferNode node(dir, "127.0.1.30", tcp);
    const Started d = node.Download(size, "0", true, "Bob", "videos\\clip.avi");
    // The uploader cannot be dialled: the node asks the network for a push.
    node.Accept("Bob", "videos\\clip.avi", "127.0.1.31", 0);
    ASSERT_TRUE(node.WaitForEvent("net\tpush\tScript1\tBob\tvideos\\clip.avi")) << node.Log();

    const std::string to = "127.0.1.30:" + std::to_string(tcp);
    const std::vector<std::string> pushArgs = {
        "push", "--file", source, "--bind",   "127.0.1.31",      "--to",
        to,     "--user", "bob",  "--remote", "videos\\clip.avi"};
    {
        // A caller announcing another size is not the file asked for: no offset, closed.
        std::vector<std::string> wrong = pushArgs;
        wrong.insert(wrong.end(), {"--size", std::to_string(size + 1)});
        Peer liar(dir, "liar", wrong);
        ASSERT_TRUE(liar.WaitForLine("end ")) << liar.Log();
        EXPECT_TRUE(liar.Lines("offset ").empty()) << liar.Log();
    }
    // The user name compares ignoring case, the file byte for byte.
    Peer pusher(dir, "pusher", pushArgs);
    ASSERT_TRUE(node.WaitForComplete(d)) << node.Log() << pusher.Log();
    EXPECT_EQ(pusher.Lines("greeting "), std::vector<std::string>{"greeting 1 1"});
    EXPECT_EQ(pusher.Lines("offset "), std::vector<std::string>{"offset 1 0"});
    pusher.ExpectCleanTexts();
    EXPECT_EQ(Sha256(d.path), Sha256(source));
}

TEST_F(NodeTransfer, AHostileUploaderEndsOnlyItsOwnSource) {
    const uint64_t size = 600 * 1000;
    const std::string source = Source("doc.pdf", size, 4);
    const struct {
        const char* user;
        std::vector<std::string> switches;
        bool segmented;
        const char* text;
    } cases[] = {
        {"sizer", {"--size-text", std::to_string(size + 1)}, false, "Error negotiating (314)"},
        {"refuser", {"--size-text", "INVALID REQUEST"}, false, "Error negotiating (314)"},
        {"greeter", {"--greeting", "X"}, false, "Error negotiating (311)"},
        {"shifter", {"--unrequested", "shift"}, true, "Segment error 417"},
        {"extender", {"--unrequested", "extend"}, true, "Segment error 417"},
    };
    // The uploaders first, all at once: each starts in a moment of its own.
    std::vector<std::unique_ptr<Peer>> peers;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"serve", "--file", source, "--bind", "127.0.1.41"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        peers.push_back(std::make_unique<Peer>(dir, c.user, args));
    }
    Peer honest(dir, "honest", {"serve", "--file", source, "--bind", "127.0.1.42"});
    TransferNode node(dir, "127.0.1.40", 0, {"TransferQueue_DownloadTotal=10"});
    // A well-behaved uploader at the same time, of a segmented download like two of the cases.
    const Started fine = node.Download(size, kHash, false, "honest", "fine.pdf");
    node.Accept("honest", "fine.pdf", "127.0.1.42", honest.Port());
    std::vector<Started> downloads;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Each case its own file name and hash, so each is a download of its own: a result of a
        // running download's hash would become one more of its sources.
        const std::string file = std::string(c.user) + ".pdf";
        std::string hash = kHash;
        hash.back() = static_cast<char>('a' + i);  // kHash ends in a digit: never equal
        downloads.push_back(
            node.Download(size, c.segmented ? hash : "0", !c.segmented, c.user, file));
        node.Accept(c.user, file, "127.0.1.41", peers[i]->Port());
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].user);
        EXPECT_TRUE(node.WaitForSourceText(cases[i].user, cases[i].text))
            << node.StatusTexts()[cases[i].user] << "\n"
            << peers[i]->Log();
        // What was stored is the file's own first bytes, nothing of a reply not asked for.
        const uint64_t stored = FileSize(downloads[i].path);
        EXPECT_LT(stored, size);
        if (stored > 0) {
            EXPECT_EQ(Sha256(downloads[i].path, 0, stored), Sha256(source, 0, stored));
        }
    }
    // Each fault ended its own source only.
    ASSERT_TRUE(node.WaitForComplete(fine)) << node.Log();
    EXPECT_EQ(Sha256(fine.path), Sha256(source));
}

TEST_F(NodeTransfer, ExcludesTheSegmentedSourceThatAltersItsOverlapsForGood) {
    const uint64_t size = 20 * kMiB;
    const std::string source = Source("album.zip", size, 5);
    const char* users[] = {"good1", "good2", "forger"};
    std::vector<std::unique_ptr<Peer>> peers;
    const char* ips[] = {"127.0.1.51", "127.0.1.52", "127.0.1.53"};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> args = {"serve", "--file", source, "--bind", ips[i]};
        if (i == 2) args.push_back("--alter-overlaps");
        peers.push_back(std::make_unique<Peer>(dir, users[i], args));
    }
    TransferNode node(dir, "127.0.1.50");
    const Started d = node.Download(size, kHash, false, "forger", "album.zip");
    node.AddSource(d, "good1", "album.zip");
    node.AddSource(d, "good2", "album.zip");
    // The forger first: it has the file to itself for a moment.
    for (size_t i : {2, 0, 1}) node.Accept(users[i], "album.zip", ips[i], peers[i]->Port());

    ASSERT_TRUE(node.WaitForComplete(d, 60000)) << node.Log();
    EXPECT_EQ(Sha256(d.path), Sha256(source));
    const std::map<std::string, std::string> texts = node.StatusTexts();
    EXPECT_EQ(texts.at("forger").rfind("3_File Mismatch (", 0), 0u) << texts.at("forger");
    EXPECT_EQ(texts.at("good1"), "Complete");
    EXPECT_EQ(texts.at("good2"), "Complete");
    // Asked once, never again.
    EXPECT_EQ(node.Requests("forger").size(), 1u);
    for (const auto& peer : peers) {
        EXPECT_FALSE(peer->Lines("ranges ").empty()) << peer->Log();
        peer->ExpectCleanTexts();
    }
}

TEST_F(NodeTransfer, ResumesAFileAboveFourGiBFromAnOffsetAboveFourGiB) {
    const uint64_t size = 5ull << 30;
    const uint64_t stored = size - 2 * kMiB;
    const uint64_t dataFrom = size - 3 * kMiB;
    // Sparse files: only the last few MiB hold data, and only they move.
    const std::string source = dir.File("disk.img");
    Truncate(source, size);
    WriteRandom(source, dataFrom, size - dataFrom, 6);
    Started first;
    {
        TransferNode node(dir, "127.0.1.60");
        first = node.Download(size, "0", true, "erin", "disk.img");
        EXPECT_EQ(node.Run("node quit").back(), "ok");
    }
    ASSERT_FALSE(first.path.empty());
    Truncate(first.path, stored);
    CopyRange(source, first.path, dataFrom, stored - dataFrom);

    ResumeFrom(first, stored, "127.0.1.60", "127.0.1.61", source, size, "erin", "disk.img");
    EXPECT_EQ(FileSize(first.path), size);
    EXPECT_EQ(Sha256(first.path, dataFrom), Sha256(source, dataFrom));
}

}  // namespace
