// The groups' scheduler on the manual clock, the once-a-second sort by users, the totals and
// the servers pane's rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "opennap/OpenNapNetworkFixture.h"

namespace naptest {
namespace {

class OpenNapScheduler : public NetworkFixture {
  protected:
    // A group of servers "NAME0.test" .. that stay connecting once started.
    COpenNapGroup& MakeGroup(const std::string& name, int servers) {
        for (int i = 0; i < servers; ++i)
            network.AddServerRecord(Rec(name, name + std::to_string(i) + ".test"));
        return Group(name);
    }
};

// After the 180-s pause the server that has waited longest past it starts (the earliest of a
// tie); a wait of exactly 0 is no reason to start; a pass runs at most once a second.
TEST_F(OpenNapScheduler, TheLongestWaitPastThePauseStartsFirst) {
    COpenNapGroup& g = MakeGroup("G", 3);
    g.SetActive(true);
    const int64_t now = NowSeconds() + 1;       // the time of the next pass
    g.Server(0).SetLastAttemptTime(now - 180);  // waits 0 more seconds: not yet
    g.Server(1).SetLastAttemptTime(now - 300);
    g.Server(2).SetLastAttemptTime(now - 300);
    clock.Advance(1000);
    // The scheduler's pass, at most once a second.
    network.OnIdle();
    EXPECT_TRUE(Idle(g.Server(0)));
    EXPECT_TRUE(Connecting(g.Server(1)));
    EXPECT_TRUE(Idle(g.Server(2)));
    EXPECT_EQ(g.Server(1).LastAttemptTime(), now);

    COpenNapGroup& h = MakeGroup("H", 1);
    h.Server(0).SetLastAttemptTime(NowSeconds() - 180);
    h.SetActive(true);
    network.OnIdle();  // H's first pass: a wait of exactly 0
    EXPECT_TRUE(Idle(h.Server(0)));
    clock.Advance(COpenNapGroup::kPassMs);
    network.OnIdle();  // no pass yet, though the wait is now past 0
    EXPECT_TRUE(Idle(h.Server(0)));
    clock.Advance(1);
    network.OnIdle();
    EXPECT_TRUE(Connecting(h.Server(0)));
    // The group keeps its one running server.
    EXPECT_TRUE(Idle(g.Server(0)));
    EXPECT_TRUE(Idle(g.Server(2)));
}

// With 10 connecting across all groups an 11th may start; with 11 none does. A start by name
// knows no limit.
TEST_F(OpenNapScheduler, TheConnectingLimitCountsEveryGroup) {
    COpenNapGroup& busy = MakeGroup("Busy", 10);
    clock.Advance(COpenNapGroup::kNamedStartMs);
    for (int i = 0; i < 10; ++i) network.ConnectGroup("Busy", "Busy" + std::to_string(i) + ".test");
    EXPECT_EQ(network.CountConnecting(), 10);
    busy.SetActive(false);
    COpenNapGroup& next = MakeGroup("Next", 1);
    COpenNapGroup& last = MakeGroup("Last", 1);
    next.SetActive(true);
    Pass();
    EXPECT_TRUE(Connecting(next.Server(0)));
    EXPECT_EQ(network.CountConnecting(), 11);
    last.SetActive(true);
    Pass();
    EXPECT_TRUE(Idle(last.Server(0)));
    // Connecting the group by name starts its front server only within the limit too.
    network.ConnectGroup("Last", "");
    EXPECT_TRUE(Idle(last.Server(0)));
    settings.SetInt("OpenNap_ConnectingLimit", 11);
    network.ConnectGroup("Last", "");
    EXPECT_TRUE(Connecting(last.Server(0)));
}

// A start by name is ignored within 5 s of the previous one (or of the server's creation); the
// failure count is cleared either way. Connecting the whole group makes every server eligible.
TEST_F(OpenNapScheduler, ConnectingByNameStartsOnceInFiveSeconds) {
    COpenNapGroup& g = MakeGroup("G", 2);
    COpenNapServer& s = g.Server(1);
    s.SetFailureCount(3);
    network.ConnectGroup("G", "G1.test");
    EXPECT_TRUE(Idle(s));  // just made
    EXPECT_EQ(s.FailureCount(), 0);
    EXPECT_TRUE(g.IsActive());
    clock.Advance(COpenNapGroup::kNamedStartMs);
    network.ConnectGroup("G", "G1.test");
    EXPECT_TRUE(Connecting(s));
    network.DisconnectGroup("G", "G1.test");
    ASSERT_TRUE(RunUntil([&] { return Idle(s); }));
    EXPECT_FALSE(g.IsActive());
    clock.Advance(COpenNapGroup::kNamedStartMs - 1);
    network.ConnectGroup("G", "G1.test");
    EXPECT_TRUE(Idle(s));
    clock.Advance(1);
    network.ConnectGroup("G", "G1.test");
    EXPECT_TRUE(Connecting(s));

    // Disconnecting with the group's name alone makes it inactive but closes nothing.
    network.DisconnectGroup("G", "");
    EXPECT_FALSE(g.IsActive());
    EXPECT_TRUE(Connecting(s));
    network.DisconnectGroup("G", "G1.test");
    ASSERT_TRUE(RunUntil([&] { return Idle(s); }));

    COpenNapServer& front = g.Server(0);
    front.SetFailureCount(4);
    front.SetLastAttemptTime(NowSeconds());
    s.SetLastAttemptTime(NowSeconds());
    network.ConnectGroup("G", "");
    EXPECT_TRUE(Connecting(front));
    EXPECT_EQ(front.FailureCount(), 0);
    EXPECT_EQ(s.LastAttemptTime(), 0);  // eligible at once
}

// A server is given up after 5 failures; a group whose servers are all given up disconnects
// itself.
TEST_F(OpenNapScheduler, AGroupGivesUpWhenEveryServerIsGivenUp) {
    network.AddServerRecord(Rec("G", "127.0.0.1:" + std::to_string(testsupport::FreePort())));
    network.AddServerRecord(Rec("G", "127.0.0.1:" + std::to_string(testsupport::FreePort())));
    COpenNapGroup& g = Group("G");
    COpenNapServer& refused = g.Server(0);
    COpenNapServer& failing = g.Server(1);
    network.ConnectGroup("G", "");
    ASSERT_TRUE(RunUntil([&] { return Idle(refused) && refused.FailureCount() == 1; }));
    refused.SetFailureCount(5);
    EXPECT_EQ(refused.GetRetryWait(false), COpenNapServer::kGivenUp);

    failing.SetFailureCount(3);
    Pass();
    ASSERT_FALSE(Idle(failing));  // eligible at once since the group was connected
    ASSERT_TRUE(RunUntil([&] { return Idle(failing); }));
    EXPECT_EQ(failing.FailureCount(), 4);
    EXPECT_NE(failing.GetRetryWait(false), COpenNapServer::kGivenUp);
    clock.Advance(180 * 1000);
    Pass();
    ASSERT_FALSE(Idle(failing));  // 4 failures: still tried after the pause
    ASSERT_TRUE(RunUntil([&] { return Idle(failing); }));
    EXPECT_EQ(failing.FailureCount(), 5);
    EXPECT_EQ(failing.GetRetryWait(false), COpenNapServer::kGivenUp);
    EXPECT_TRUE(g.IsActive());

    Pass();
    EXPECT_FALSE(g.IsActive());
    EXPECT_TRUE(Idle(refused));
    EXPECT_TRUE(Idle(failing));

    // Connecting again clears the front server's count and tries it at once.
    network.ConnectGroup("G", "");
    EXPECT_TRUE(g.IsActive());
    EXPECT_EQ(refused.FailureCount(), 0);
}

// Killed, banned or refused at the login, a server's row says so and its group waits for the
// user, whatever servers it has left; a full server, a dropped connection or a notice long
// before the end are retried after the pause. Connecting the server again clears it.
TEST_F(OpenNapScheduler, AServerPutOutByTheServerWaitsForTheUser) {
    struct Case {
        const char* name;
        Packet loginReply;
        const char* notice;  // a 404 after the login, then the server closes; "": only closes
        uint64_t noticeAgeMs;
        bool held;
        std::string status;  // the server's row after its state character
    };
    const Case cases[] = {
        {"password", {0, "Invalid Password"}, "", 0, true, "Login Error> Invalid Password"},
        {"banned at login",
         {0, "You are banned from this server: spam"},
         "",
         0,
         true,
         "Login Error> You are banned from this server: spam"},
        {"killed",
         {3, ""},
         "You were killed by op: flooding",
         0,
         true,
         "You were killed by op: flooding"},
        {"banned",
         {3, ""},
         "You have been banned by op\x01",
         9000,
         true,
         "You have been banned by op"},
        {"full", {0, "Server is full"}, "", 0, false, "Login Error> Server is full"},
        {"dropped", {3, ""}, "", 0, false, "Disconnected"},
        {"long before", {3, ""}, "You were killed by op", 10001, false, "Disconnected"},
        {"about a channel", {3, ""}, "You were banned from channel #x", 0, false, "Disconnected"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "G" + std::to_string(++n);
        ScriptedNapServer scripted;
        scripted.loginReply = c.loginReply;
        scripted.Open();
        network.AddServerRecord(Rec(name, scripted.Address()));
        network.AddServerRecord(Rec(name, "127.0.0.1:" + std::to_string(testsupport::FreePort())));
        COpenNapGroup& g = Group(name);
        COpenNapServer& s = g.Server(0);
        network.ConnectGroup(name, "");
        Take();
        if (c.loginReply.type == 3) {
            ASSERT_TRUE(RunUntil([&] { return s.Session().IsReady(); }));
            if (*c.notice) {
                scripted.Last()->Send(404, c.notice);
                ASSERT_TRUE(RunUntil([&] { return Seen("line|"); }));
            }
            clock.Advance(c.noticeAgeMs);
            scripted.Last()->conn->Close();
        }
        ASSERT_TRUE(RunUntil([&] { return Idle(s) && s.Session().EndCount() == 1; }));
        EXPECT_EQ(s.GetStatusLine(), "0" + s.Record().address + "   " + c.status);
        EXPECT_EQ(s.IsHeld(), c.held);
        EXPECT_EQ(g.IsActive(), !c.held);
        // The group's row (the last one) shows the server's line when it waits for the user.
        const std::string row = network.GetRowText(network.GetRowCount() - 1);
        EXPECT_EQ(row.find(c.status) != std::string::npos, c.held) << row;
        // Past the pause: the held group starts nothing, the others try again.
        clock.Advance(181 * 1000);
        Pass();
        EXPECT_EQ(!Idle(s) || !Idle(g.Server(1)), !c.held);
        network.DisconnectGroup(name, s.Record().address);
        network.DisconnectGroup(name, g.Server(1).Record().address);
        ASSERT_TRUE(RunUntil([&] { return Idle(s) && Idle(g.Server(1)); }));
        if (!c.held) continue;
        EXPECT_TRUE(s.IsHeld());
        // The user connects it again.
        clock.Advance(COpenNapGroup::kNamedStartMs);
        network.ConnectGroup(name, s.Record().address);
        EXPECT_FALSE(s.IsHeld());
        EXPECT_FALSE(Idle(s));
        network.DisconnectGroup(name, s.Record().address);
        ASSERT_TRUE(RunUntil([&] { return Idle(s); }));
    }
}

// A meta server's answer that is refused as a target: the group's row says so beside its wait,
// with the address refused; the next attempt clears it.
TEST_F(OpenNapScheduler, ARefusedRedirectSaysWhyBesideTheWait) {
    nap.metaReply = "224.0.0.1:8888\r\n";
    nap.Open();
    OpenNapServerRecord meta = Rec("Meta", nap.Address());
    meta.serverType = OpenNapServerRecord::kMetaServer;
    network.AddServerRecord(meta);
    COpenNapServer& s = Server("Meta", nap.Address());
    network.ConnectGroup("Meta", "");
    ASSERT_TRUE(RunUntil([&] { return Idle(s) && s.Session().EndCount() == 1; }));
    EXPECT_EQ(
        network.GetRowText(0),
        "[Meta]  " + nap.Address() + "  Waiting... (-3:00)  Redirect Error (264): 224.0.0.1:8888");
    network.ToggleExpanded(0);
    EXPECT_EQ(network.GetRowText(1),
              " " + nap.Address() + " --> 224.0.0.1:8888   Redirect Error (264)");
    clock.Advance(181 * 1000);
    Pass();
    EXPECT_FALSE(Idle(s));
    EXPECT_EQ(s.RedirectRefusal(), "");
    network.DisconnectGroup("Meta", nap.Address());
    ASSERT_TRUE(RunUntil([&] { return Idle(s); }));
    EXPECT_EQ(s.RedirectRefusal(), "");
}

// A group row shows the server whose turn is next and how long it still waits; the rows never
// carry a password.
TEST_F(OpenNapScheduler, RowsShowTheWaitAndNoPassword) {
    network.AddServerRecord(Rec("Net", "host"));
    network.AddServerRecord(Rec("Net", "later.test"));
    COpenNapGroup& g = Group("Net");
    g.Server(0).SetLastAttemptTime(NowSeconds() - 55);  // 125 s still to wait
    g.Server(1).SetLastAttemptTime(NowSeconds());
    // As the server list shows a server: the state character is a blank.
    const auto line = [](COpenNapServer& server) {
        std::string text = server.GetStatusLine();
        text[0] = ' ';
        return text;
    };
    EXPECT_EQ(network.GetRowCount(), 1u);
    // Inactive: the server of the latest attempt.
    EXPECT_EQ(network.GetRowText(0), "[Net]   " + line(g.Server(1)));
    g.SetActive(true);
    EXPECT_EQ(network.GetRowText(0), "[Net]  host  Waiting... (-2:05)");
    EXPECT_EQ(network.GetRowState(0), COpenNapNetwork::kGroupRow + COpenNapNetwork::kCollapsed + 1);
    EXPECT_EQ(network.GetRowRecord(0).address, "later.test");  // the latest attempt is shown

    network.ToggleExpanded(2);  // a row past the end: nothing
    EXPECT_EQ(network.GetRowCount(), 1u);
    network.ToggleExpanded(0);
    ASSERT_EQ(network.GetRowCount(), 3u);
    EXPECT_EQ(network.GetRowState(0), COpenNapNetwork::kGroupRow + 1);
    EXPECT_EQ(network.GetRowText(1), line(g.Server(0)));
    EXPECT_EQ(network.GetRowRecord(2).address, "later.test");
    EXPECT_EQ(network.GetRowState(1), 0);
    EXPECT_EQ(network.GetRowText(3), "");
    EXPECT_EQ(network.GetRowState(3), 0);
    EXPECT_EQ(network.GetRowRecord(3).address, "");

    network.SetRowSelected(2, true);
    network.SetRowSelected(0, true);
    EXPECT_TRUE(g.Server(1).IsSelected());
    EXPECT_FALSE(g.Server(0).IsSelected());
    EXPECT_TRUE(network.IsRowSelected(0));
    EXPECT_FALSE(network.IsRowSelected(1));
    network.ToggleExpanded(1);  // a server row collapses its group
    EXPECT_EQ(network.GetRowCount(), 1u);

    // Connecting: the group row shows the running server's line.
    clock.Advance(COpenNapGroup::kNamedStartMs);
    network.ConnectGroup("Net", "later.test");
    const std::string row = network.GetRowText(0);
    EXPECT_TRUE(row.starts_with("[Net]    later.test  ")) << row;
    EXPECT_EQ(network.GetRowState(0), COpenNapNetwork::kGroupRow + COpenNapNetwork::kCollapsed + 1);
    for (size_t r = 0; r < network.GetRowCount(); ++r)
        EXPECT_EQ(network.GetRowText(r).find("secret"), std::string::npos);
    EXPECT_EQ(network.GetPanelStatusText().find("secret"), std::string::npos);
}

// The pane's selection is saved before rows move and shown again after.
TEST_F(OpenNapScheduler, RowChangesAreBracketedByThePaneSelection) {
    struct Pane : IOpenNapPaneSelection {
        void SaveSelection() override { calls += "s"; }
        void RestoreSelection() override { calls += "r"; }
        std::string calls;
    } pane;
    network.SetPane(&pane);
    network.AddServerRecord(Rec("Net", "a"));  // a new group, then its server
    EXPECT_EQ(pane.calls, "srsr");
    pane.calls.clear();
    network.AddServerRecord(Rec("NET", "a", "changed"));  // the same server, updated
    EXPECT_EQ(pane.calls, "sr");
    EXPECT_EQ(network.GroupCount(), 1u);
    // The group's own spelling: the server's network text finds its group.
    EXPECT_EQ(Group("Net").Server(0).GetNetworkText(), "[Net] a");
    network.AddServerRecord(Rec("Net", "b"));
    COpenNapGroup& g = Group("Net");
    EXPECT_EQ(g.Server(0).Record().login, "changed");
    pane.calls.clear();
    g.MoveServerToFront(g.Server(1));
    EXPECT_EQ(pane.calls, "sr");
    EXPECT_EQ(g.Server(0).Record().address, "b");
    EXPECT_EQ(g.Server(1).Record().address, "a");
    pane.calls.clear();
    network.RemoveServer("net", "a");
    network.RemoveServer("Net", "nosuch");
    EXPECT_EQ(g.ServerCount(), 1u);
    network.RemoveServer("Net", "b");  // the last server takes its group along
    EXPECT_EQ(network.GroupCount(), 0u);
    EXPECT_EQ(pane.calls, "srsrsrsr");
    network.AddServerRecord(Rec("Net", "a"));
    network.AddServerRecord(Rec("Net", "b"));
    network.RemoveServer("Net", "");  // no address: every server and the group
    EXPECT_EQ(network.GroupCount(), 0u);
    network.SetPane(nullptr);
}

class OpenNapSort : public NetworkFixture {
  protected:
    void SetUp() override {
        nap.Open();
        other.Open();
        network.AddServerRecord(Rec("Small", nap.Address()));
        network.AddServerRecord(Rec("Large", other.Address()));
        network.ConnectGroup("Small", "");
        network.ConnectGroup("Large", "");
        ASSERT_TRUE(RunUntil([&] {
            return Server("Small", nap.Address()).Session().IsReady() &&
                   Server("Large", other.Address()).Session().IsReady();
        }));
    }
    std::string Order() const {
        std::string order;
        for (size_t i = 0; i < network.GroupCount(); ++i) order += network.Group(i).Name() + " ";
        return order;
    }
    bool ConfigExists() const { return std::filesystem::exists(network.ConfigPath()); }

    ScriptedNapServer other;
};

// 100 and 300 users sort to 300, 100 in one tick and the file is written; equal counts, or an
// inactive group's users, never move a group.
TEST_F(OpenNapSort, GroupsSortByTheirUsersOnTheTick) {
    Server("Small", nap.Address()).SetStats(100, 1000, 10);
    Server("Large", other.Address()).SetStats(100, 5, 1);
    network.Tick();
    EXPECT_EQ(Order(), "Small Large ");
    EXPECT_FALSE(ConfigExists());
    Server("Large", other.Address()).SetStats(300, 5, 1);
    network.Tick();
    EXPECT_EQ(Order(), "Large Small ");
    ASSERT_TRUE(ConfigExists());
    struct stat st {};
    ASSERT_EQ(stat(network.ConfigPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove(network.ConfigPath());
    network.Tick();
    EXPECT_FALSE(ConfigExists());
    Group("Large").SetActive(false);
    network.Tick();
    EXPECT_EQ(Order(), "Small Large ");

    // Totals count active groups only.
    EXPECT_EQ(network.GetPanelStatusText(),
              "1 online servers  0 pending servers  100 users  1000 files  10 gigs");
    EXPECT_EQ(network.GetStatusBarText(),
              "  <OpenNap: 1 nets online, 0 pending  100 users 1000 files 10 gigs>");
    network.Disconnect();
    EXPECT_EQ(network.GetStatusBarText(), "");
}

}  // namespace
}  // namespace naptest

namespace {

// Just after boot the program's clock is near 0: a server never tried is eligible all the same.
TEST(OpenNapRetryClock, AServerNeverTriedIsEligibleJustAfterBoot) {
    testsupport::NetFixture f;
    platform::ManualClock clock(5000);
    naptest::FakeGroupLink group;
    COpenNapServer server(group);
    EXPECT_GT(server.GetRetryWait(false), 0);
    server.SetLastAttemptTime(COpenNapServer::NowSeconds());
    EXPECT_EQ(server.GetRetryWait(false), -180);
}

}  // namespace
