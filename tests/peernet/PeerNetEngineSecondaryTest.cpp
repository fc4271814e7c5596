// A secondary engine against a primary scripted over loopback: the own user's operations become
// the uplink's request frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peernet/EngineFixture.h"
#include "peernet/PeerMessages.h"
#include "peernet/UplinkFixture.h"

namespace {

using enginetest::EngineTest;
using testsupport::Ip;
using namespace peermsg;

std::string U32Text(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

class PeerNetEngineSecondaryTest : public EngineTest {
  protected:
    // A secondary attached to the scripted primary, its login read.
    void Attach() {
        primary.Open();
        StartSecondary();
        // The start rebuilt the host cache: the primary is entered after it.
        ASSERT_TRUE(engine.HostCache().EnterRecord(uplinktest::LoopbackRecord(primary.port)));
        EXPECT_EQ(engine.GetPanelStatusText(), "Offline");  // no uplink before the first tick
        EXPECT_EQ(engine.GetStatusBarText(), "");
        engine.Tick();
        ASSERT_NE(engine.Uplink(), nullptr);
        // Connecting: the dots run with the wall clock's seconds.
        EXPECT_EQ(engine.GetConnectionState(), 1);
        for (const auto& [wall, text] :
             {std::pair{300, "  <Connecting ..>"}, std::pair{301, "  <Connecting. .>"},
              std::pair{302, "  <Connecting.. >"}}) {
            engine.wall = wall;
            EXPECT_EQ(engine.GetStatusBarText(), text);
        }
        ASSERT_TRUE(f.RunUntil([&] {
            return engine.Uplink()->IsNegotiated() && primary.Last() &&
                   primary.Last()->Count(kLogin) == 1;
        }));
        Session().frames.clear();
    }
    uplinktest::ScriptedSession& Session() { return *primary.Last(); }
    // Waits until the primary has n frames.
    bool Frames(size_t n) {
        return f.RunUntil([&] { return Session().frames.size() >= n; }, 3000) &&
               Session().frames.size() == n;
    }

    uplinktest::ScriptedPrimary primary;
};

TEST_F(PeerNetEngineSecondaryTest, StateAddressAndStatusFollowTheUplink) {
    Attach();
    EXPECT_EQ(engine.GetConnectionState(), 2);
    EXPECT_EQ(engine.GetOwnIp(), Ip("127.0.0.1"));
    EXPECT_EQ(engine.GetOwnPort(), 7001);  // the primary's UDP port from its record
    EXPECT_EQ(engine.GetPanelStatusText(), "Online");
    EXPECT_EQ(engine.GetStatusBarText(), "  <Online 0:00>");
    const uint64_t accepted = clock.Now();
    clock.Set(accepted + 3725000);
    EXPECT_EQ(engine.GetStatusBarText(), "  <Online 1:02:05>");
    clock.Set(accepted + 61000);
    EXPECT_EQ(engine.GetStatusBarText(), "  <Online 1:01>");

    // The primary's id replaces the own suffix; the availability follows.
    Session().SendFrame(kLoginAnswer, std::string{'\x92', '\x10'});
    ASSERT_TRUE(f.RunUntil([&] { return engine.UserIdSuffix() == 4242; }));
    ASSERT_TRUE(Frames(1));
    EXPECT_EQ(Session().frames[0].type, kAvailability);
    EXPECT_EQ(Session().frames[0].payload, std::string("9003 3 of 3 available") + '\0');
    transfers.slotsText = "8999 1 in queue (0 of 3)";
    engine.OnUploadStatusChanged();
    ASSERT_TRUE(Frames(2));
    EXPECT_EQ(Session().frames[1].payload,
              std::string("8999 1 in queue (0 of 3) available") + '\0');

    // A reset deletes the uplink at once.
    engine.Reset();
    EXPECT_EQ(engine.Uplink(), nullptr);
    EXPECT_EQ(engine.GetConnectionState(), 0);
}

// Cache hosts that take the uplink's connection and never speak: once each was given its 8 s,
// the texts name both instead of finding connections for ever. The engine asks each again three
// minutes after its try, and the first redirect ends the texts though nothing connected yet.
TEST_F(PeerNetEngineSecondaryTest, CacheHostsThatNeverSpeakAreNamedUntilOneRedirects) {
    uplinktest::ScriptedPrimary first, second;
    first.greeting = second.greeting = "";
    const std::string entries = "127.0.0.1:7001:" + std::to_string(first.Open()) +
                                " 127.0.0.1:7001:" + std::to_string(second.Open());
    f.settings.SetString("ZOLP_CacheHosts", entries);
    StartSecondary();
    int seconds = 0;
    const auto aSecond = [&] {
        clock.Advance(1000);
        engine.Tick();
        f.runner.RunFor(10);
        ++seconds;
    };
    while (!engine.NoCacheHostAnswers() && seconds < 60) {
        EXPECT_EQ(engine.FormatStateCaption(), "Finding network connections") << seconds;
        aSecond();
    }
    ASSERT_TRUE(engine.NoCacheHostAnswers());
    EXPECT_GT(seconds, 16) << "each had its 8 s";
    EXPECT_EQ(first.sessions.size(), 1u);
    EXPECT_EQ(second.sessions.size(), 1u);
    const std::string tried = std::string(engine.HostCache().GetBootstrapEntry(0)) + ", " +
                              engine.HostCache().GetBootstrapEntry(1);
    const std::string caption = enginetest::kNoAnswerCaption;
    enginetest::ExpectNoAnswerTexts(engine, tried);

    // Both would redirect now; the texts stay until one is asked again and does.
    for (uplinktest::ScriptedPrimary* p : {&first, &second}) {
        p->greeting = "1";
        p->answer = uplinktest::ScriptedSession::Answer::Redirect;
    }
    while (first.sessions.size() + second.sessions.size() < 3 && seconds < 300) {
        ASSERT_EQ(engine.FormatStateCaption(), caption) << seconds;
        aSecond();
    }
    EXPECT_GE(seconds, static_cast<int>(CHostCache::kEntryRestMs / 1000));
    ASSERT_TRUE(f.RunUntil([&] { return !engine.NoCacheHostAnswers(); }));
    EXPECT_EQ(engine.GetConnectionState(), 1);
    EXPECT_EQ(engine.FormatStateCaption(), "Finding network connections");
    EXPECT_EQ(engine.GetStatusBarText().find("No answer"), std::string::npos);
}

TEST_F(PeerNetEngineSecondaryTest, SearchesBecomeRequests) {
    Attach();
    engine.Search(std::nullopt, 77, 0x00150007, "", "HASH>0123456789abcdefFEDCBA9876543210");
    engine.Search(std::nullopt, 78, 0, "", "HASH>0123456789ABCDEFFEDCBA9876543210");  // ignored
    engine.Search(std::nullopt, 79, 0, "", "HASH>0000000000000000FEDCBA9876543210");  // ignored
    engine.Search(std::nullopt, 80, 0, "", "");                                       // ignored
    engine.Search("Tulgo", 81, 3, "love", "song");
    engine.Search("[opennap]", 82, 3, "love", "");  // not ours
    engine.CancelSearch(std::nullopt, 81);
    ASSERT_TRUE(Frames(3));
    const auto& frames = Session().frames;
    EXPECT_EQ(frames[0].type, kHashSearch);
    std::string hash;
    for (uint32_t w : {0x01234567u, 0x89abcdefu, 0xFEDCBA98u, 0x76543210u}) hash += U32Text(w);
    EXPECT_EQ(frames[0].payload, U32Text(77) + U32Text(0x00150007) + hash);
    EXPECT_EQ(frames[1].type, kKeywordSearch);
    EXPECT_EQ(frames[1].payload, U32Text(81) + U32Text(3) + std::string("love\0song\0", 10));
    EXPECT_EQ(frames[2].type, kCancelSearch);
    EXPECT_EQ(frames[2].payload, U32Text(81));
    EXPECT_EQ(engine.OwnSearches().Count(), 0u);  // the primary keeps the secondary's searches
}

TEST_F(PeerNetEngineSecondaryTest, RenameAndLoginGoThroughTheUplink) {
    Attach();
    const std::vector<std::pair<std::string, std::string>> peers = {
        {"bob_1", "Tulgo 0403020104d2"}, {"eve_2", "Tulgo 0807060516e1"}};
    engine.AnnounceRename(peers);  // the first only records
    const std::string previous = engine.FormatUserId();
    engine.SetScreenName("walter456");
    ASSERT_TRUE(Frames(1));
    EXPECT_EQ(Session().frames[0].type, kLogin);
    EXPECT_EQ(Session().frames[0].payload.substr(0, 10), std::string("walter456\0", 10));
    engine.AnnounceRename(peers);
    ASSERT_TRUE(Frames(4));
    const auto& frames = Session().frames;
    EXPECT_EQ(frames[1].type, kPreviousUserId);
    EXPECT_EQ(frames[1].payload, previous + '\0');
    EXPECT_EQ(frames[2].type, kRenameNotice);
    EXPECT_EQ(frames[2].payload,
              std::string("bob_1\0", 6) + U32Text(Ip("1.2.3.4")) + std::string("\xd2\x04", 2));
    EXPECT_EQ(frames[3].type, kRenameNotice);
    EXPECT_EQ(frames[3].payload.substr(0, 6), std::string("eve_2\0", 6));
}

// The listening port moved: the secondary logs in again, the login carrying the new port the
// primary hands to downloaders.
TEST_F(PeerNetEngineSecondaryTest, ANewListeningPortGoesToThePrimaryInANewLogin) {
    Attach();
    engine.tcp = 7777;
    engine.OnListenPortChanged();
    ASSERT_TRUE(Frames(1));
    EXPECT_EQ(Session().frames[0].type, kLogin);
    const std::string& login = Session().frames[0].payload;
    ASSERT_GE(login.size(), 2u);
    EXPECT_EQ(login.substr(login.size() - 2), std::string("\x61\x1e", 2));
}

TEST_F(PeerNetEngineSecondaryTest, ChannelListRequestsAreSpaced) {
    Attach();
    engine.RefreshChannelList("Tulgo");
    clock.Advance(10000);
    engine.RefreshChannelList("Tulgo");
    ASSERT_TRUE(Frames(1));
    EXPECT_EQ(Session().frames[0].type, kChannelListRequest);
    EXPECT_EQ(Session().frames[0].payload, std::string(4, '\0'));
    clock.Advance(4999);
    engine.Tick();
    f.runner.RunFor(50);
    EXPECT_EQ(Session().frames.size(), 1u);
    clock.Advance(1);
    engine.Tick();
    ASSERT_TRUE(Frames(2));
    EXPECT_EQ(Session().frames[1].type, kChannelListRequest);
}

}  // namespace
