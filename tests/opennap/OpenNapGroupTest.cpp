// Two servers of one group logged in at once (each connected by its row), each against a
// scripted server of its own: which of them reports a user online, and which carries the
// requests addressed to the group once one of them is gone.
#include <gtest/gtest.h>

#include "opennap/OpenNapNetworkFixture.h"

namespace naptest {
namespace {

class OpenNapTwoServers : public NetworkFixture {
  protected:
    void SetUp() override {
        for (ScriptedNapServer* s : {&nap, &second}) s->Open();
        network.AddServerRecord(Rec("Net", nap.Address(), "first"));
        network.AddServerRecord(Rec("Net", second.Address(), "second"));
        first = "[Net] " + nap.Address();
        other = "[Net] " + second.Address();
        clock.Advance(COpenNapGroup::kNamedStartMs);
        // The second logs in last: it becomes the front server.
        network.ConnectGroup("Net", nap.Address());
        ASSERT_TRUE(RunUntil([&] { return A().Session().IsReady(); }));
        network.ConnectGroup("Net", second.Address());
        ASSERT_TRUE(RunUntil([&] { return B().Session().IsReady(); }));
        Take();
    }
    COpenNapServer& A() { return Server("Net", nap.Address()); }
    COpenNapServer& B() { return Server("Net", second.Address()); }
    // The scripted server ends the connection, and the client sees the end.
    void Drop(ScriptedNapServer& s, COpenNapServer& server) {
        s.Last()->conn->Close();
        ASSERT_TRUE(RunUntil([&] { return Idle(server); }));
    }
    // The lines that the user lists were given.
    Log UserListLines() {
        Log kept;
        for (const std::string& line : Take())
            if (line.starts_with("online|") || line.starts_with("offline-user|") ||
                line.starts_with("all-offline|"))
                kept.push_back(line);
        return kept;
    }
    ScriptedNapServer second;
    std::string first;
    std::string other;
};

// A user stays online while any logged-in server of the network reports it: a sign-off or the
// end of one server takes offline only what no other server still reports.
TEST_F(OpenNapTwoServers, AUserStaysOnlineWhileAnotherServerReportsIt) {
    for (const char* user : {"bob", "carol", "dave"})
        nap.Last()->Send(209, user + std::string(" 0"));
    ASSERT_TRUE(RunUntil([&] { return Seen("online|" + first + "|dave"); }));
    for (const char* user : {"bob", "dave"}) second.Last()->Send(209, user + std::string(" 0"));
    ASSERT_TRUE(RunUntil([&] { return Seen("online|" + other + "|dave"); }));
    EXPECT_EQ(UserListLines(), (Log{"online|" + first + "|bob", "online|" + first + "|carol",
                                    "online|" + first + "|dave", "online|" + other + "|bob",
                                    "online|" + other + "|dave"}));
    // The second server says dave signed off; the first still has him. (Its whois reply marks
    // the end of what it sent.)
    second.Last()->Send(210, "dave 0");
    second.Last()->Send(605, "zz User 0");
    ASSERT_TRUE(RunUntil([&] { return Seen("whois|" + other + "|zz"); }));
    EXPECT_EQ(UserListLines(), Log{});

    Drop(nap, A());
    EXPECT_EQ(UserListLines(),
              (Log{"offline-user|" + first + "|carol", "offline-user|" + first + "|dave"}));
    // Alone now: its sign-off counts, and its end takes the whole network offline.
    second.Last()->Send(210, "bob 0");
    ASSERT_TRUE(RunUntil([&] { return Seen("offline-user|" + other + "|bob"); }));
    EXPECT_EQ(UserListLines(), Log{"offline-user|" + other + "|bob"});
    Drop(second, B());
    EXPECT_EQ(UserListLines(), Log{"all-offline|" + other});
}

// The server that logged in last is the front server; once it has gone, the requests addressed
// to the group, and to the gone server by its address, go to the one still logged in.
TEST_F(OpenNapTwoServers, RequestsForTheGroupGoToAServerStillLoggedIn) {
    COpenNapGroup& g = Group("Net");
    ASSERT_EQ(&g.Server(0), &B());
    Drop(second, B());
    Take();
    nap.Last()->packets.clear();
    network.SendPrivateMessage("[Net]", "bob", "hello");
    network.SendPrivateMessage(other, "bob", "again");
    network.Search(std::nullopt, 7, 0, "wombat", "");
    network.Whois("[Net]", "bob");
    ASSERT_TRUE(RunUntil([&] { return nap.Last()->Count(603) == 1; }));
    EXPECT_EQ(nap.Last()->Payloads(205), (std::vector<std::string>{"bob hello", "bob again"}));
    EXPECT_EQ(nap.Last()->Payloads(200), std::vector<std::string>{"FILENAME CONTAINS \"wombat\""});
    for (const std::string& line : Take())
        EXPECT_EQ(line.find(COpenNapServer::kNotConnected), std::string::npos) << line;
    EXPECT_EQ(network.GetOwnName("[Net]"), "first");
    // With none logged in, the front server answers that it is not.
    Drop(nap, A());
    Take();
    network.SendPrivateMessage("[Net]", "bob", "anyone?");
    EXPECT_EQ(Take(), Log{"sent|" + other + "|bob|" + std::string(COpenNapServer::kNotConnected)});
}

}  // namespace
}  // namespace naptest
