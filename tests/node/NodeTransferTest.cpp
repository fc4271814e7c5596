// tulgo_node fetching files from tests/fixtures/transfer_peer.py: the node's downloads ask the
// scripted network, the test answers in the network's place ("xfer accepted ..."), and the
// fixture plays the uploading client, by pull or by push, well-behaved or hostile. Every fetched
// file must equal its source byte for byte (sha256).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "node/TransferFixture.h"

namespace {

using node::FileSize;
using node::HashText;
using node::kNetwork;
using node::kOwnName;
using node::Peer;
using node::Sha256;
using node::Started;
using node::TempDir;
using node::TransferNode;
using node::WaitFor;
using node::WriteRandom;

// A hash of no file here: a download with one is segmented unless asked for a single stream,
// and never completes.
constexpr const char* kHash = "0123456789abcdef0011223344556677";
constexpr uint64_t kMiB = 1 << 20;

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
    // The completed file's final name.
    std::string ResumeFrom(const Started& first, uint64_t stored, const std::string& nodeIp,
                           const std::string& peerIp, const std::string& source, uint64_t size,
                           const std::string& user, const std::string& file) {
        Peer peer(dir, user + "-again", {"serve", "--file", source, "--bind", peerIp});
        const uint16_t port = peer.Port();
        TransferNode node(dir, nodeIp);
        Started again = node.Download(size, "0", true, user, file);
        EXPECT_EQ(again.path, first.path);
        node.Accept(user, file, peerIp, port);
        if (!node.WaitForComplete(again)) {
            ADD_FAILURE() << node.Log() << peer.Log();
            return {};
        }
        EXPECT_EQ(peer.Lines("offset "),
                  std::vector<std::string>{"offset 1 " + std::to_string(stored - 4096)});
        return again.final;
    }

    TempDir dir;
};

TEST_F(NodeTransfer, PullsAPlainStream) {
    const uint64_t size = 5 * 1000 * 1000;
    const std::string source = Source("song.mp3", size, 1);
    Peer peer(dir, "alice", {"serve", "--file", source, "--bind", "127.0.1.11"});
    const uint16_t port = peer.Port();
    TransferNode node(dir, "127.0.1.10");

    Started d = node.Download(size, "0", true, "alice", "music\\song one.mp3");
    EXPECT_EQ(d.path.rfind(TransferNode::Incoming(dir) + "/", 0), 0u) << d.path;
    node.Accept("alice", "music\\song one.mp3", "127.0.1.11", port);
    ASSERT_TRUE(node.WaitForComplete(d)) << node.Log() << peer.Log();

    EXPECT_EQ(Sha256(d.final), Sha256(source));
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

// A shared incoming folder: the completed file joins the library under its final name.
TEST_F(NodeTransfer, ACompletedFileInASharedIncomingFolderJoinsTheLibrary) {
    const uint64_t size = 300000;
    const std::string source = Source("tune.mp3", size, 7);
    Peer peer(dir, "gina", {"serve", "--file", source, "--bind", "127.0.1.71"});
    const uint16_t port = peer.Port();
    TransferNode node(dir, "127.0.1.70");
    node.Share("Incoming", TransferNode::Incoming(dir));

    Started d = node.Download(size, "0", true, "gina", "tune.mp3");
    node.Accept("gina", "tune.mp3", "127.0.1.71", port);
    ASSERT_TRUE(node.WaitForComplete(d)) << node.Log() << peer.Log();
    EXPECT_EQ(d.final, TransferNode::Incoming(dir) + "/tune.mp3");
    const auto listed = [&] {
        for (const std::string& line : node.Run("lib tree"))
            if (line.find("Library\\Incoming\\tune.mp3") != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(WaitFor(listed, 30000)) << node.Log();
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
    const std::string final =
        ResumeFrom(first, stored, "127.0.1.20", "127.0.1.21", source, size, "carol", "track.ogg");
    EXPECT_EQ(Sha256(final), Sha256(source));
}

TEST_F(NodeTransfer, TakesAPushedConnectionOnlyWithTheExpectedSize) {
    const uint64_t size = 3 * kMiB + 17;
    const std::string source = Source("clip.avi", size, 3);
    const uint16_t tcp = testsupport::FreePort();
    TransferNode node(dir, "127.0.1.30", tcp);
    Started d = node.Download(size, "0", true, "Bob", "videos\\clip.avi");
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
    EXPECT_EQ(Sha256(d.final), Sha256(source));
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
    Started fine = node.Download(size, HashText(source), false, "honest", "fine.pdf");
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
    EXPECT_EQ(Sha256(fine.final), Sha256(source));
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
    Started d = node.Download(size, HashText(source), false, "forger", "album.zip");
    node.AddSource(d, "good1", "album.zip");
    node.AddSource(d, "good2", "album.zip");
    // The forger first: it has the file to itself for a moment.
    for (size_t i : {2, 0, 1}) node.Accept(users[i], "album.zip", ips[i], peers[i]->Port());

    ASSERT_TRUE(node.WaitForComplete(d, 60000)) << node.Log();
    EXPECT_EQ(Sha256(d.final), Sha256(source));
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

// One uploader serves 4 KB of other bytes in the middle of the file, inside a block the content
// hash samples. The finished file is checked against its hash before it gets its final name:
// with a good uploader beside it, the file ends as the good copy and the corrupting uploader is
// excluded; alone, it leaves the file incomplete and says why.
TEST_F(NodeTransfer, ACorruptingUploaderNeverMakesTheFinishedFile) {
    const uint64_t size = 20 * kMiB;
    const std::string source = Source("live.mkv", size, 8);
    // Block 80 of 160 is sampled (every 16th is).
    const std::string corrupt = std::to_string(80 * 131072 + 50000) + ":4096";
    const std::string hash = HashText(source);
    {
        Peer good(dir, "good", {"serve", "--file", source, "--bind", "127.0.1.91"});
        Peer bad(dir, "bad",
                 {"serve", "--file", source, "--bind", "127.0.1.92", "--corrupt", corrupt});
        TransferNode node(dir, "127.0.1.90");
        Started d = node.Download(size, hash, false, "bad", "live.mkv");
        node.AddSource(d, "good", "live.mkv");
        // The corrupting one alone until its other bytes are in the file: no overlap with the
        // good one's bytes can tell.
        node.Accept("bad", "live.mkv", "127.0.1.92", bad.Port());
        ASSERT_TRUE(WaitFor([&] { return FileSize(d.path) > 11 * kMiB; }, 60000)) << node.Log();
        node.Accept("good", "live.mkv", "127.0.1.91", good.Port());
        ASSERT_TRUE(node.WaitForComplete(d, 60000)) << node.Log();
        EXPECT_EQ(Sha256(d.final), Sha256(source));
        const std::map<std::string, std::string> texts = node.StatusTexts();
        EXPECT_EQ(texts.at("good"), "Complete");
        EXPECT_EQ(texts.at("bad"), "3_File Mismatch (005)");
    }
    Peer bad(dir, "alone",
             {"serve", "--file", source, "--bind", "127.0.1.94", "--corrupt", corrupt});
    TransferNode node(dir, "127.0.1.93");
    Started d = node.Download(size, hash, false, "alone", "again.mkv");
    node.Accept("alone", "again.mkv", "127.0.1.94", bad.Port());
    ASSERT_TRUE(node.WaitForSourceText("alone", "3_File Mismatch (005)", 60000)) << node.Log();
    const std::map<std::string, std::string> texts = node.StatusTexts();
    EXPECT_EQ(texts.at("D" + d.id), "3_Hash mismatch: kept incomplete");
    // Under its incomplete name and short of its size: no scan of the folder takes it for done.
    EXPECT_LT(FileSize(d.path), size);
    EXPECT_TRUE(node::LinesWith(node.Log(), "moved\t").empty()) << node.Log();
    EXPECT_TRUE(node::LinesWith(node.Log(), "complete\t").empty()) << node.Log();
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

    const std::string final =
        ResumeFrom(first, stored, "127.0.1.60", "127.0.1.61", source, size, "erin", "disk.img");
    EXPECT_EQ(FileSize(final), size);
    EXPECT_EQ(Sha256(final, dataFrom), Sha256(source, dataFrom));
}

}  // namespace

// "xfer add" starts as the windows do: a name that exists gets the next number, a path too long
// for a new file gets the message box and no download.
TEST_F(NodeTransfer, AddedDownloadsTakeNumberedNamesAndALongPathOnlyAMessage) {
    TransferNode node(dir, "127.0.1.80");
    // The answer lines of one "xfer add" that begin with kind (the new download asks the
    // network at once: its request may come among them).
    auto add = [&](const std::string& user, const std::string& file, const std::string& kind) {
        std::vector<std::string> found;
        for (const std::string& line : node.Run("xfer\tadd\t5000\t0\t1\t" + std::string(kNetwork) +
                                                "\t" + user + "\t8\t" + file))
            if (line.rfind(kind + "\t", 0) == 0) found.push_back(line);
        return found;
    };
    std::vector<std::string> paths;
    for (const char* user : {"ann", "ben", "cid"}) {
        const std::vector<std::string> lines =
            add(user, std::string(user) + "\\tune.mp3", "download");
        ASSERT_EQ(lines.size(), 1u) << node.Log();
        const std::vector<std::string> f = node::Fields(lines[0]);
        ASSERT_EQ(f.size(), 3u) << lines[0];
        paths.push_back(f[2]);
    }
    const std::string folder = TransferNode::Incoming(dir) + "/";
    ASSERT_EQ(paths[0].rfind(folder, 0), 0u) << paths[0];
    // The number goes right after the base name, before the tail the name was given.
    const std::string name = paths[0].substr(folder.size());
    const size_t base = name.find("tune") + 4;
    EXPECT_EQ(paths[1], folder + name.substr(0, base) + "(1)" + name.substr(base));
    EXPECT_EQ(paths[2], folder + name.substr(0, base) + "(2)" + name.substr(base));

    const std::string longName = std::string(255 - folder.size(), 'n') + ".mp3";
    EXPECT_TRUE(add("dan", longName, "download").empty()) << node.Log();
    const std::vector<std::string> message = add("eve", longName, "message");
    ASSERT_EQ(message.size(), 1u) << node.Log();
    EXPECT_EQ(message[0].rfind("message\tTulgo\tThe total character length of the path", 0), 0u)
        << message[0];
    for (const std::string& line : node.Run("xfer status"))
        EXPECT_EQ(line.find("nnnnnnnn"), std::string::npos) << line;
}
