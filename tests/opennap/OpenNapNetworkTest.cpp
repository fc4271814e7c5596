// The OpenNap network's routing by network text: two groups, each with a server logged in to a
// scripted server of its own; every interface operation is called and what each scripted
// server received is compared, up to a marker request sent after it.
#include <gtest/gtest.h>

#include <functional>

#include "opennap/OpenNapNetworkFixture.h"

namespace naptest {
namespace {

TEST(OpenNapNetworkText, SplitAndFormat) {
    struct Case {
        const char* text;
        bool ok;
        const char* group;
        const char* address;
    };
    const Case cases[] = {
        {"[Net]", true, "Net", ""},        {"[Net] host:8888", true, "Net", "host:8888"},
        {"[Net]host", true, "Net", "ost"},  // the first character after ']' is the separator
        {"[Net]x", true, "Net", ""},       {"[]", true, "", ""},
        {"[a]b]c", true, "a", "]c"},       {"Net host", false, "", ""},
        {"[Net host", false, "", ""},      {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<OpenNapServerKey> key = SplitNetworkText(c.text);
        ASSERT_EQ(key.has_value(), c.ok);
        if (!key) continue;
        EXPECT_EQ(key->group, c.group);
        EXPECT_EQ(key->address, c.address);
    }
    EXPECT_EQ(FormatNetworkText("Net", ""), "[Net]");
    EXPECT_EQ(FormatNetworkText("Net", "host:8888"), "[Net] host:8888");
}

class OpenNapRouting : public NetworkFixture {
  protected:
    void SetUp() override {
        nap.Open();
        other.Open();
        // A search is answered with its end, so that the next one goes out.
        for (ScriptedNapServer* s : {&nap, &other})
            s->onPacket = [](NapPeer& peer, const Packet& p) {
                if (p.type == 200) peer.Send(202, "");
            };
        network.AddServerRecord(Rec("Net", nap.Address()));
        network.AddServerRecord(Rec("Other", other.Address(), "otherlogin"));
        // Never logged in: requests naming it go to the front server.
        network.AddServerRecord(Rec("Net", "idle.test"));
        network.ConnectGroup("Net", "");
        network.ConnectGroup("Other", "");
        ASSERT_TRUE(RunUntil([&] {
            return Server("Net", nap.Address()).Session().IsReady() &&
                   Server("Other", other.Address()).Session().IsReady();
        }));
        net = "[Net] " + nap.Address();
    }
    // What each scripted server received from fn, up to the marker.
    std::pair<std::vector<Packet>, std::vector<Packet>> Received(const std::function<void()>& fn) {
        for (ScriptedNapServer* s : {&nap, &other}) {
            s->Read(*s->Last());
            s->Last()->packets.clear();
        }
        fn();
        std::vector<Packet> got[2];
        int i = 0;
        for (ScriptedNapServer* s : {&nap, &other}) {
            COpenNapServer& server =
                i == 0 ? Server("Net", nap.Address()) : Server("Other", other.Address());
            server.Whois("zz-marker");
            NapPeer& peer = *s->Last();
            EXPECT_TRUE(RunUntil([&] {
                for (const Packet& p : peer.packets)
                    if (p == Packet{603, "zz-marker"}) return true;
                return false;
            }));
            for (const Packet& p : peer.packets) {
                if (p == Packet{603, "zz-marker"}) break;
                got[i].push_back(p);
            }
            ++i;
        }
        // A search sent is ended before the next row.
        EXPECT_TRUE(RunUntil([&] {
            return !Server("Net", nap.Address()).SearchOut() &&
                   !Server("Other", other.Address()).SearchOut();
        }));
        return {got[0], got[1]};
    }

    ScriptedNapServer other;
    std::string net;
};

// Each slot with the group's network text "[Net]": the message it queues on Net's server, and
// nothing on Other's.
TEST_F(OpenNapRouting, EverySlotReachesTheServerItNames) {
    using Packets = std::vector<Packet>;
    struct Row {
        const char* slot;
        std::function<void(CNetwork&)> call;
        Packets net;
        Packets other;
    };
    const std::string g = "[Net]";
    transfers.counts.uploads = 1;
    const std::vector<Row> rows = {
        {"0 CancelSearch", [&](CNetwork& n) { n.CancelSearch(g, 5); }, {}, {}},
        {"2 HostChannel",
         [&](CNetwork& n) {
             std::string name = "#c";
             n.HostChannel(g, name);
             EXPECT_EQ(name, "#c");
         },
         {},
         {}},
        {"3 AcknowledgeMessage",
         [&](CNetwork& n) { n.AcknowledgeMessage(g, "bob", 1, "SENT"); },
         {},
         {}},
        {"5 OnUploadStatusChanged",
         [](CNetwork& n) { n.OnUploadStatusChanged(); },
         {{220, ""}},
         {{220, ""}}},
        {"8 Unignore", [&](CNetwork& n) { n.Unignore(g, "bob"); }, {{323, "bob"}}, {}},
        {"9 Ignore", [&](CNetwork& n) { n.Ignore(g, "bob"); }, {{322, "bob"}}, {}},
        {"10 RemoveFromHotlist",
         [&](CNetwork& n) { n.RemoveFromHotlist(g, "bob"); },
         {{303, "bob"}},
         {}},
        {"11 AddToHotlist", [&](CNetwork& n) { n.AddToHotlist(g, "bob"); }, {{207, "bob"}}, {}},
        {"12 SendPrivateMessage",
         [&](CNetwork& n) { n.SendPrivateMessage(g, "bob", "hi there"); },
         {{205, "bob hi there"}},
         {}},
        {"13 Browse", [&](CNetwork& n) { n.Browse(g, "bob"); }, {{211, "bob"}}, {}},
        {"14 CancelBrowse", [&](CNetwork& n) { n.CancelBrowse(g, "bob"); }, {}, {}},
        {"15 Whois", [&](CNetwork& n) { n.Whois(g, "bob"); }, {{603, "bob"}}, {}},
        {"16 AcceptUpload",
         [&](CNetwork& n) { n.AcceptUpload(g, "bob", "C:\\a.mp3"); },
         {{608, "bob \"C:\\a.mp3\""}},
         {}},
        {"17 ReportUploadQueued",
         [&](CNetwork& n) { n.ReportUploadQueued(g, "bob", "a.mp3", 3); },
         {{619, "bob \"a.mp3\" 3"}},
         {}},
        {"18 RefuseUpload",
         [&](CNetwork& n) { n.RefuseUpload(g, "bob", "a.mp3", 0x10000); },
         {{619, "bob \"a.mp3\" 0"}},
         {}},
        {"19 RequestPush",
         [&](CNetwork& n) { n.RequestPush(g, "bob", "a.mp3"); },
         {{500, "bob \"a.mp3\""}},
         {}},
        {"20 RequestDownload",
         [&](CNetwork& n) { n.RequestDownload(g, "bob", "a.mp3", 0); },
         {{203, "bob \"a.mp3\""}},
         {}},
        {"21 Search",
         [&](CNetwork& n) { n.Search(g, 7, 0, "abc", ""); },
         {{200, "FILENAME CONTAINS \"abc\""}},
         {}},
        {"21 Search everywhere",
         [&](CNetwork& n) { n.Search(std::nullopt, 7, 0, "abc", ""); },
         {{200, "FILENAME CONTAINS \"abc\""}},
         {{200, "FILENAME CONTAINS \"abc\""}}},
        {"22 SendChannelText",
         [&](CNetwork& n) { n.SendChannelText({.network = g, .channel = "#c", .text = "hello"}); },
         {{402, "#c hello"}},
         {}},
        {"23 JoinChannel", [&](CNetwork& n) { n.JoinChannel(g, "#c", ""); }, {{400, "#c"}}, {}},
        {"24 PartChannel", [&](CNetwork& n) { n.PartChannel(g, "#c"); }, {{401, "#c"}}, {}},
        {"29 RefreshChannelList", [&](CNetwork& n) { n.RefreshChannelList(g); }, {{617, ""}}, {}},
        {"30 OnShutdown", [](CNetwork& n) { n.OnShutdown(); }, {}, {}},
        // Texts that address nothing.
        {"no bracket", [](CNetwork& n) { n.Whois("Net", "bob"); }, {}, {}},
        {"no closing bracket", [](CNetwork& n) { n.Whois("[Net host", "bob"); }, {}, {}},
        {"group name in another case", [](CNetwork& n) { n.Whois("[net]", "bob"); }, {}, {}},
        {"unknown address", [](CNetwork& n) { n.Whois("[Net] nosuch:1", "bob"); }, {}, {}},
        // A named server that is not logged in: the front server takes it.
        {"server not logged in",
         [](CNetwork& n) { n.Whois("[Net] idle.test", "bob"); },
         {{603, "bob"}},
         {}},
        {"the server by its address",
         [&](CNetwork& n) { n.Whois(net, "bob"); },
         {{603, "bob"}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        const auto [toNet, toOther] = Received([&] { row.call(network); });
        EXPECT_EQ(toNet, row.net);
        EXPECT_EQ(toOther, row.other);
    }

    CNetwork& n = network;
    EXPECT_EQ(n.GetChannelHostState("[Net]"), 1);
    EXPECT_EQ(n.GetChannelHostState("anything"), 1);
    EXPECT_TRUE(n.OwnsUser("[x"));
    EXPECT_FALSE(n.OwnsUser("Tulgo 0100007f1a0b"));
    // The own name is the login of the server a message would go through: the group's text
    // and a server that is not logged in name the front server's.
    EXPECT_EQ(n.GetOwnName(net), "tester");
    EXPECT_EQ(n.GetOwnName("[Other] " + other.Address()), "otherlogin");
    EXPECT_EQ(n.GetOwnName("[Net]"), "tester");
    EXPECT_EQ(n.GetOwnName("[Other]"), "otherlogin");
    EXPECT_EQ(n.GetOwnName("[Net] idle.test"), "tester");
    EXPECT_EQ(n.GetOwnName("[Net] nosuch:1"), "");
    EXPECT_EQ(n.GetOwnName("[Nosuch]"), "");

    std::vector<std::string> names = {"first"};
    EXPECT_EQ(n.ListConnectedNetworks(names), 2u);
    EXPECT_EQ(names, (std::vector<std::string>{"first", net, "[Other] " + other.Address()}));
    names.clear();
    EXPECT_EQ(n.ListOfflineNetworks(names), 1u);
    EXPECT_EQ(names, std::vector<std::string>{"[Net] idle.test"});
    names.clear();
    EXPECT_EQ(n.ListAllNetworks(names), 3u);

    // Slot 4: every group inactive, every connection closed with "Disconnected".
    const auto [toNet, toOther] = Received([&] {});
    EXPECT_TRUE(toNet.empty());
    n.Disconnect();
    ASSERT_TRUE(RunUntil([&] {
        return Idle(Server("Net", nap.Address())) && Idle(Server("Other", other.Address()));
    }));
    EXPECT_EQ(Server("Net", nap.Address()).Session().StatusText(), "Disconnected");
    EXPECT_FALSE(Group("Net").IsActive());
    EXPECT_FALSE(Group("Other").IsActive());
}

// "[Net]host" names a server "ost"; "[Net] host:8888" names that server exactly; a text without
// its brackets names none. (A server command answers "offline" in the named server's lines.)
TEST_F(NetworkFixture, NetworkTextsNameServersByTheirAddress) {
    network.AddServerRecord(Rec("Net", "host:8888", "full"));
    network.AddServerRecord(Rec("Net", "ost", "short"));
    for (const char* text : {"[Net] host:8888", "[Net]host", "[Net]", "Net host:8888",
                             "[Net host:8888", "[Net] nosuch:1"})
        network.RunServerCommand(text, "/stats");
    EXPECT_EQ(Take(), (Log{"line|[Net] host:8888|>/stats", "line|[Net] host:8888|>>Server offline",
                           "line|[Net] ost|>/stats", "line|[Net] ost|>>Server offline"}));
    // Nothing logged in: the front server's login, for the group and for each of its servers.
    for (const char* text : {"[Net] host:8888", "[Net]host", "[Net]"})
        EXPECT_EQ(network.GetOwnName(text), "full") << text;
    EXPECT_EQ(network.GetOwnName("Net host:8888"), "");
    EXPECT_EQ(network.GetOwnName("[Net host:8888"), "");
}

}  // namespace
}  // namespace naptest
