// Channels on the peer network: hosting and its state, the channel operations handed to the
// channel manager, and the channel listing with its answers for the own user.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "peernet/EngineFixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::Lines;
using enginetest::RecordingChannels;
using testsupport::Ip;

// Runs the engine as a primary, as a secondary and stopped, and checks what reaches the channel
// manager and what reaches the own user's window. Calls go in through the engine; the manager's
// side shows up in channels.lines and channels.listings, the window's side in delivery.lines. The
// listing tests also move the clock, since queries are spaced in time and the user's interest in
// answers runs out. The recorder is hooked into the service scope in the constructor body and
// unhooked in the destructor body, while the member still exists, so the scope is not left with a
// pointer to a destroyed recorder.
class PeerNetEngineChannelsTest : public EngineTest {
  protected:
    PeerNetEngineChannelsTest() { f.serviceScope->channelManager = &channels; }
    ~PeerNetEngineChannelsTest() override { f.serviceScope->channelManager = nullptr; }

    RecordingChannels channels;
};

TEST_F(PeerNetEngineChannelsTest, HostingByModeAndName) {
    const std::string longest(40, 'r');
    const struct Case {
        const char* what;
        std::function<void()> start;
        std::string network;
        std::string name;
        // What the manager answers. With false its call is still recorded, but the name and the
        // state stay as they were.
        bool canHost;
        std::string nameAfter;  // the name the caller reads back
        // Empty where the engine refuses without asking the manager: a name of 41 characters,
        // another network, secondary mode, or stopped.
        Lines calls;
        // In these cases 0 goes with a secondary, 1 with a primary that hosts nothing, 2 with a
        // stopped engine and 3 with a primary that hosts.
        int stateBefore, stateAfter;
    } cases[] = {
        // The own window joins through the loopback address and the listening port 6699.
        {"primary",
         [&] { StartPrimary(); },
         "Tulgo",
         "room",
         true,
         "room_0100007F1A2B",
         {"host room"},
         1,
         3},
        {"any text of the network",
         [&] { StartPrimary(); },
         "Tulgo 0403020104d2",
         longest,
         true,
         longest + "_0100007F1A2B",
         {"host " + longest},
         1,
         3},
        {"name too long",
         [&] { StartPrimary(); },
         "Tulgo",
         longest + "r",
         true,
         longest + "r",
         {},
         1,
         1},
        {"manager cannot host",
         [&] { StartPrimary(); },
         "Tulgo",
         "room",
         false,
         "room",
         {"host room"},
         1,
         1},
        {"another network", [&] { StartPrimary(); }, "[opennap]", "room", true, "room", {}, 1, 1},
        {"secondary", [&] { StartSecondary(); }, "Tulgo", "room", true, "room", {}, 0, 0},
        {"stopped", [&] { engine.LoadSettings(); }, "Tulgo", "room", true, "room", {}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One engine serves the whole table, so a case first stops it, then puts back primary mode
        // and the recorder's fields, and only then starts in its own mode.
        engine.Stop();
        f.settings.SetInt("ZOLProtocol_SecondaryMode", 0);
        channels.lines.clear();
        channels.hosting = false;
        channels.canHost = c.canHost;
        c.start();
        // Asked for "Tulgo" even when the case hosts on another network: there the state is 1
        // before and after, as the refused call changes nothing.
        EXPECT_EQ(engine.GetChannelHostState("Tulgo"), c.stateBefore);
        std::string name = c.name;
        engine.HostChannel(c.network, name);
        EXPECT_EQ(name, c.nameAfter);
        EXPECT_EQ(channels.lines, c.calls);
        EXPECT_EQ(engine.GetChannelHostState("Tulgo"), c.stateAfter);
    }
}

TEST_F(PeerNetEngineChannelsTest, ChannelOperationsReachTheManagerInBothModes) {
    // PartChannel returns 1 when the operation was handed on and 0 when it was not.
    auto useChannels = [&](std::string_view network) {
        engine.JoinChannel(network, "music_0100007F1A2B", "walter123");
        EXPECT_EQ(engine.PartChannel(network, "music_0100007F1A2B"), 1);
        engine.SendChannelText(
            {.network = network, .channel = "music_0100007F1A2B", .text = "hello all"});
    };
    const Lines used = {"join music_0100007F1A2B walter123", "part music_0100007F1A2B",
                        "text music_0100007F1A2B hello all"};
    engine.LoadSettings();
    engine.JoinChannel("Tulgo", "music_0100007F1A2B", "walter123");
    EXPECT_EQ(engine.PartChannel("Tulgo", "music_0100007F1A2B"), 0);
    EXPECT_TRUE(channels.lines.empty());  // stopped

    StartPrimary();
    useChannels("Tulgo");
    EXPECT_EQ(channels.lines, used);
    channels.lines.clear();
    engine.JoinChannel("[opennap]", "music", "walter123");
    EXPECT_EQ(engine.PartChannel("[opennap]", "music"), 0);
    EXPECT_TRUE(channels.lines.empty());

    engine.Stop();
    StartSecondary();
    useChannels("Tulgo");
    // The list was cleared and the foreign calls added nothing, so these three lines come from the
    // secondary alone.
    EXPECT_EQ(channels.lines, used);
}

// Windows reach the engine as a CNetwork: the channel manager must get the channel as the channel
// and the text as the text.
TEST_F(PeerNetEngineChannelsTest, ChannelTextThroughTheNetworkInterfaceKeepsChannelAndText) {
    StartPrimary();
    CNetwork& network = engine;
    network.SendChannelText(
        {.network = "Tulgo", .channel = "music_0100007F1A2B", .text = "hello all"});
    EXPECT_EQ(channels.lines, (Lines{"text music_0100007F1A2B hello all"}));
}

// A refresh routes one query and also lists the own channel through the manager, under the id of
// that same query, which is the front of the ring.
TEST_F(PeerNetEngineChannelsTest, QueryListsTheOwnChannelUnderItsId) {
    StartPrimary();
    engine.RefreshChannelList("Tulgo");
    ASSERT_EQ(engine.routed.size(), 1u);
    ASSERT_EQ(channels.listings.size(), 1u);
    EXPECT_EQ(channels.listings[0].ip, engine.GetOwnIp());
    EXPECT_EQ(channels.listings[0].port, engine.GetOwnPort());
    EXPECT_EQ(channels.listings[0].queryId, engine.ChannelListing().QueryRing()[0]);

    // A secondary's request runs a query of its own, again with the own channel.
    clock.Advance(15000);
    // Queries are at least 15000 ms apart; without the advance this request would be deferred
    // instead of run.
    engine.Context().RefreshChannelListing();
    ASSERT_EQ(channels.listings.size(), 2u);
    EXPECT_EQ(channels.listings[1].queryId, engine.ChannelListing().QueryRing()[0]);
    EXPECT_NE(channels.listings[1].queryId, channels.listings[0].queryId);
}

// Accepted values end at 60 characters of name, 400 of topic, and 600 for members and limit; the
// rows one past a bound are refused. The rows share one engine and one query, so their order
// matters: earlier rows fill the counts that later ones meet.
TEST_F(PeerNetEngineChannelsTest, ListingAnswersAreCheckedAndShownToTheOwnUser) {
    StartPrimary();
    engine.RefreshChannelList("Tulgo");
    const uint32_t query = engine.ChannelListing().QueryRing()[0];
    const uint32_t host = Ip("203.0.113.9");
    struct Answer {
        const char* what;
        uint32_t queryId;
        uint16_t senderPort;
        uint32_t hostIp;
        uint16_t hostPort;
        uint32_t members, limit;
        std::string name, topic;
        bool shown;
    };
    const std::string name60(60, 'n'), topic400(400, 't');
    const Answer answers[] = {
        {"an answer", query, 6257, host, 6699, 5, 50, "music", "hi", true},
        {"the longest fields", query, 6258, Ip("203.0.113.10"), 6699, 600, 600, name60, topic400,
         true},
        {"no query id", 0, 6257, Ip("203.0.113.11"), 6699, 1, 1, "a", "", false},
        {"an id never asked", query + 1, 6257, Ip("203.0.113.11"), 6699, 1, 1, "a", "", false},
        {"name too long", query, 6257, Ip("203.0.113.11"), 6699, 1, 1, name60 + "n", "", false},
        {"too many members", query, 6257, Ip("203.0.113.11"), 6699, 601, 601, "a", "", false},
        {"limit too high", query, 6257, Ip("203.0.113.11"), 6699, 1, 601, "a", "", false},
        {"topic too long", query, 6257, Ip("203.0.113.11"), 6699, 1, 1, "a", topic400 + "t", false},
        {"host never dialled", query, 6257, Ip("224.0.0.5"), 6699, 1, 1, "a", "", false},
        {"no TCP port to join at", query, 6257, Ip("203.0.113.11"), 0, 1, 1, "a", "", false},
        // Refused once more than 3 answers to the query came from the host, or more than 1 from
        // the port (the refused ones count too).
        {"second port", query, 7001, host, 6699, 5, 50, "music", "hi", true},
        {"third port", query, 7002, host, 6699, 5, 50, "music", "hi", true},
        {"fourth port", query, 7003, host, 6699, 5, 50, "music", "hi", true},
        {"a fifth from the host", query, 7004, host, 6699, 5, 50, "music", "hi", false},
        {"one port", query, 6257, Ip("203.0.113.12"), 6699, 5, 50, "pop", "", true},
        {"the port again", query, 6257, Ip("203.0.113.12"), 6699, 5, 50, "pop", "", true},
        {"the port a third time", query, 6257, Ip("203.0.113.12"), 6699, 5, 50, "pop", "", false},
        {"older id of the ring", engine.ChannelListing().QueryRing()[5], 7003, host, 6699, 5, 50,
         "music", "hi", true},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        delivery.lines.clear();
        engine.ChannelListing().OnAnswer(a.queryId, a.senderPort, a.hostIp, a.hostPort, a.members,
                                         a.limit, a.name, a.topic);
        if (!a.shown) {
            EXPECT_TRUE(delivery.lines.empty());
            continue;
        }
        ASSERT_EQ(delivery.lines.size(), 1u);
        EXPECT_TRUE(delivery.lines[0].starts_with("channel Tulgo Peer Network " + a.name + "_"));
        EXPECT_TRUE(delivery.lines[0].ends_with(std::to_string(a.members) + "/" +
                                                std::to_string(a.limit) + " " + a.topic));
    }
    delivery.lines.clear();
    engine.ChannelListing().OnAnswer(query, 9000, Ip("203.0.113.20"), 6699, 5, 50, "music", "hi");
    ASSERT_EQ(delivery.lines.size(), 1u);
    EXPECT_EQ(delivery.lines[0], "channel Tulgo Peer Network music_147100CB1A2B 5/50 hi");
}

TEST_F(PeerNetEngineChannelsTest, OwnUserSeesAnswersForFiveMinutesAfterAsking) {
    StartPrimary();
    uint16_t port = 6000;
    // Uses the newest query id and a new port for each answer, so the port limit is not met, and
    // no query here gets more than three answers, which the host limit allows. What is left to
    // decide the result is the time since the user asked.
    auto answer = [&] {
        delivery.lines.clear();
        engine.ChannelListing().OnAnswer(engine.ChannelListing().QueryRing()[0], ++port,
                                         Ip("203.0.113.9"), 6699, 1, 10, "music", "");
        return delivery.lines.size();
    };
    // A query a secondary asked for: nothing for the own user, who never asked.
    engine.Context().RefreshChannelListing();
    EXPECT_EQ(answer(), 0u);
    clock.Advance(15000);
    engine.RefreshChannelList("Tulgo");
    EXPECT_EQ(answer(), 1u);
    // The window includes its last millisecond: 300000 ms after the refresh still shows the
    // answer, 300001 does not.
    clock.Advance(300000);
    EXPECT_EQ(answer(), 1u);
    clock.Advance(1);
    EXPECT_EQ(answer(), 0u);
    // A secondary's query does not renew the user's window.
    engine.Context().RefreshChannelListing();
    EXPECT_EQ(answer(), 0u);
}

}  // namespace
