// The share announcer: the texts of messages 100 and 102, withdrawals on unsharing, renaming and
// resizing, the files that are never announced, and the pacing behind other traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/LibraryIds.h"
#include "opennap/OpenNapFixture.h"
#include "support/ItemFixtures.h"

using namespace naptest;
using namespace itemtest;

namespace {

struct FileSpec {
    std::string folder = "Music\\";
    std::string name = "a b.mp3";
    uint64_t size = 5000000;
    uint64_t full = 5000000;
    uint32_t hash[4] = {0x01234567, 0x89abcdef, 0, 1};
    uint32_t bitrate = 128;
    uint32_t video = 0;
    uint32_t flags = 4;
};

class OpenNapShares : public ::testing::Test {
  protected:
    ItemPtr<Item> File(const FileSpec& s) {
        ItemPtr<Item> f = Make<Item>();
        f->Put(PROP_SIZE_LO, static_cast<uint32_t>(s.size));
        f->Put(PROP_SIZE_HI, static_cast<uint32_t>(s.size >> 32));
        f->Put(PROP_FULL_SIZE_LO, static_cast<uint32_t>(s.full));
        f->Put(PROP_FULL_SIZE_HI, static_cast<uint32_t>(s.full >> 32));
        for (uint32_t k = 0; k < 4; ++k) f->Put(PROP_HASH0 + k, s.hash[k]);
        f->Put(PROP_AUDIO_KBPS, s.bitrate);
        f->Put(PROP_SAMPLE_RATE, 44100);
        f->Put(PROP_DURATION, 300);
        f->Put(PROP_VIDEO_KBPS, s.video);
        f->Put(PROP_FLAGS, s.flags);
        f->Put(PROP_MEDIA_STATE, 1);
        f->SetText(PROP_SHARE_NAME, s.folder + s.name);
        AddAttached(*lib.folder, *f);
        f->SetText(PROP_NAME, s.name);
        return f;
    }
    // The share packets (100, 102) the scripted server has seen.
    std::vector<Packet> Shares() {
        std::vector<Packet> out;
        for (const Packet& p : n.Peer().packets)
            if (p.type == 100 || p.type == 102) out.push_back(p);
        return out;
    }
    bool WaitForShares(size_t count) {
        return n.RunUntil([&] { return Shares().size() >= count; });
    }

    CoreWithLibrary lib;  // outlives the server, which unsubscribes when it goes
    NapFixture n;
};

const std::string kAnnounced =
    R"("C:\Music\a b.mp3" 0123456789abcdef0000000000000001-5000000 5000000 128 44100 300)";

TEST_F(OpenNapShares, SharedFilesAreAnnouncedAtLoginAndWithdrawnUnquoted) {
    ItemPtr<Item> a = File({});
    FileSpec big;
    big.name = "big.avi";
    big.size = big.full = (uint64_t{1} << 32) + 100;
    big.video = 900;
    ItemPtr<Item> b = File(big);
    ASSERT_TRUE(n.LogIn());
    ASSERT_TRUE(WaitForShares(2));
    std::vector<Packet> shares = Shares();
    std::sort(shares.begin(), shares.end(),
              [](const Packet& x, const Packet& y) { return x.payload < y.payload; });
    EXPECT_EQ(shares, (std::vector<Packet>{
                          {100, kAnnounced},
                          {100, R"("C:\Music\big.avi" 0123456789abcdef0000000000000001-4294967396 )"
                                R"(4294967396 24 16000 600)"}}));

    // Servers keep the name without its quotes and compare a withdrawal with it.
    a->SetValue(PROP_FLAGS, 0);
    ASSERT_TRUE(WaitForShares(3));
    EXPECT_EQ(Shares()[2], (Packet{102, R"(C:\Music\a b.mp3)"}));
}

TEST_F(OpenNapShares, ARenameOrANewSizeWithdrawsTheOldEntryFirst) {
    ItemPtr<Item> a = File({});
    ASSERT_TRUE(n.LogIn());
    ASSERT_TRUE(WaitForShares(1));
    a->SetText(PROP_SHARE_NAME, "Music\\c.mp3");
    a->SetText(PROP_NAME, "c.mp3");
    ASSERT_TRUE(WaitForShares(3));
    EXPECT_EQ(Shares()[1], (Packet{102, R"(C:\Music\a b.mp3)"}));
    EXPECT_EQ(Shares()[2].payload.substr(0, 19), R"("C:\Music\c.mp3" 01)");

    a->SetValue(PROP_FULL_SIZE_LO, 6000000);
    a->SetValue(PROP_SIZE_LO, 6000000);
    ASSERT_TRUE(WaitForShares(5));
    EXPECT_EQ(Shares()[3], (Packet{102, R"(C:\Music\c.mp3)"}));
    EXPECT_NE(Shares()[4].payload.find("-6000000 6000000 "), std::string::npos);
}

TEST_F(OpenNapShares, FilesWithoutHashOrNotCompleteAreNotAnnounced) {
    FileSpec noHash;
    noHash.name = "nohash.mp3";
    for (uint32_t& w : noHash.hash) w = 0;
    FileSpec partial;
    partial.name = "partial.mp3";
    partial.size = 1000;
    FileSpec unshared;
    unshared.name = "private.mp3";
    unshared.flags = 0;
    ItemPtr<Item> x = File(noHash);
    ItemPtr<Item> y = File(partial);
    ItemPtr<Item> z = File(unshared);
    ItemPtr<Item> a = File({});
    ASSERT_TRUE(n.LogIn());
    ASSERT_TRUE(WaitForShares(1));
    n.server->Whois("marker");
    ASSERT_TRUE(n.WaitFor(603));
    EXPECT_EQ(Shares(), (std::vector<Packet>{{100, kAnnounced}}));
    // A file shared later is announced, and withdrawn when it is unshared again.
    z->SetValue(PROP_FLAGS, 4);
    z->SetValue(PROP_FLAGS, 0);
    n.server->Whois("marker");
    ASSERT_TRUE(n.WaitFor(603, 2));
    EXPECT_EQ(Shares().size(), 3u);  // z's announcement and its withdrawal
}

// A quote in a share name cannot be sent: the server would split the quoted name there. Such a
// file is neither announced nor withdrawn; a rename to or from such a name announces or withdraws
// only the other name.
TEST_F(OpenNapShares, NamesWithAQuoteAreNeverSentToTheServer) {
    FileSpec quoted;
    quoted.name = "Quote \"Me\".mp3";
    FileSpec inFolder;
    inFolder.folder = "Say \"Hi\"\\";
    inFolder.name = "plain.mp3";
    ItemPtr<Item> q = File(quoted);
    ItemPtr<Item> f = File(inFolder);
    ItemPtr<Item> a = File({});
    ASSERT_TRUE(n.LogIn());
    ASSERT_TRUE(WaitForShares(1));
    // Whatever was queued before the whois has reached the server by its time.
    const auto settled = [&](size_t whoises) {
        n.server->Whois("marker");
        return n.WaitFor(603, whoises);
    };
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(Shares(), (std::vector<Packet>{{100, kAnnounced}}));

    q->SetValue(PROP_FLAGS, 0);
    f->SetValue(PROP_FLAGS, 0);
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(Shares().size(), 1u);

    // Shared again and renamed to a plain name: announced, nothing withdrawn.
    q->SetValue(PROP_FLAGS, 4);
    q->SetText(PROP_SHARE_NAME, "Music\\Quote Me.mp3");
    q->SetText(PROP_NAME, "Quote Me.mp3");
    ASSERT_TRUE(WaitForShares(2));
    ASSERT_TRUE(settled(3));
    ASSERT_EQ(Shares().size(), 2u);
    EXPECT_EQ(Shares()[1].type, 100);
    EXPECT_TRUE(Shares()[1].payload.starts_with(R"("C:\Music\Quote Me.mp3" )"));

    // And back: the plain name is withdrawn, the quoted one not announced.
    q->SetText(PROP_SHARE_NAME, "Music\\Quote \"Me\".mp3");
    q->SetText(PROP_NAME, "Quote \"Me\".mp3");
    ASSERT_TRUE(WaitForShares(3));
    ASSERT_TRUE(settled(4));
    EXPECT_EQ(Shares().size(), 3u);
    EXPECT_EQ(Shares()[2], (Packet{102, R"(C:\Music\Quote Me.mp3)"}));
}

// Behind a connection that takes nothing, at most three share packets wait in the ring; the rest
// wait in the announcer and the status says how many. Each packet the connection takes lets the
// next ones follow, in order.
TEST_F(OpenNapShares, AnnouncingPausesWhileMoreThanTwoPacketsWait) {
    std::vector<ItemPtr<Item>> files;
    for (int i = 0; i < 10; ++i) {
        FileSpec s;
        s.name = "song" + std::to_string(i) + ".mp3";
        files.push_back(File(s));
    }
    n.nap.loginReply.reset();
    n.Start();
    ASSERT_TRUE(n.WaitFor(2));
    ConnectionQuota& quota = n.Session().SendQuota();
    quota.throttled = true;
    quota.allowance = 0;
    n.Peer().Send(3, "tester@example.org");
    ASSERT_TRUE(n.RunUntil([&] { return n.Session().IsReady(); }));
    // One packet is in the socket's hands, three wait in its ring, six in the announcer.
    EXPECT_EQ(n.Session().QueuedPackets(), 3u);
    EXPECT_EQ(n.server->QueuedCount(), 6u);
    EXPECT_EQ(n.Session().GetStatusText(),
              "1Sending shared file list to server... (6 left to send)");
    EXPECT_EQ(n.server->GetStatusClass(), 2);

    // "songN.mp3" is two bytes longer than "a b.mp3".
    const auto packetBytes = static_cast<uint32_t>(4 + kAnnounced.size() + 2);
    size_t most = 0;
    for (int step = 0; step < 10; ++step) {
        quota.allowance = packetBytes;
        n.manager.ReplayDeferredWrites();
        most = std::max(most, n.Session().QueuedPackets());
    }
    EXPECT_LE(most, 3u);
    EXPECT_EQ(n.server->QueuedCount(), 0u);
    EXPECT_EQ(n.Session().QueuedPackets(), 0u);
    quota.throttled = false;
    ASSERT_TRUE(WaitForShares(10));
    std::set<std::string> names;
    for (const Packet& p : Shares()) names.insert(p.payload.substr(0, p.payload.find('"', 1)));
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(n.Session().GetStatusText(), "2");
}

// Files still waiting to be announced do not hide an orderly close, and are dropped with it.
TEST_F(OpenNapShares, AnOrderlyCloseWhileAnnouncingCountsAsOneFailure) {
    std::vector<ItemPtr<Item>> files;
    for (int i = 0; i < 10; ++i) {
        FileSpec s;
        s.name = "song" + std::to_string(i) + ".mp3";
        files.push_back(File(s));
    }
    n.nap.loginReply.reset();
    n.Start();
    ASSERT_TRUE(n.WaitFor(2));
    n.Session().SendQuota().throttled = true;
    n.Peer().Send(3, "tester@example.org");
    ASSERT_TRUE(n.RunUntil([&] { return n.Session().IsReady(); }));
    ASSERT_GT(n.server->QueuedCount(), 0u);
    n.server->SetFailureCount(3);
    n.Peer().conn->Close();
    ASSERT_TRUE(n.RunUntil([&] { return n.Session().State() == ConnState::Idle; }));
    EXPECT_EQ(n.server->FailureCount(), 1);
    EXPECT_EQ(n.server->QueuedCount(), 0u);
}

}  // namespace
