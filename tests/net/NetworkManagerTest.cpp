/*
 * Checks how the manager spreads calls over its networks, using fakes that write each call into
 * one shared log. A request that names a network goes to the first one, in order of creation, that
 * claims the text; a broadcast goes to all of them; a search can carry a list of names. The
 * factories build the fakes and the manager owns them, while the fixture keeps plain pointers for
 * setting them up. Tests make calls, then take the log, which empties it, and compare it whole, so
 * a call too many fails as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/NetworkManager.h"
#include "support/NullNetwork.h"

namespace {

// Records every call as "<network name>: <operation> <arguments>".
class FakeNetwork : public NullNetwork {
  public:
    // The log is held by reference and written to even from the destructor, so it must outlive the
    // network.
    FakeNetwork(std::string name, std::vector<std::string> prefixes, std::vector<std::string>& log)
        : NullNetwork(std::move(name)), m_prefixes(std::move(prefixes)), m_log(log) {}
    // The base part still exists while this body runs, so Name() can still be used for the entry.
    ~FakeNetwork() override { Note("deleted"); }

    // Filled directly by the tests; it is what this network reports as connected.
    std::vector<std::string> connected;

    bool OwnsUser(std::string_view n) override {
        // Any one prefix is enough, and a network without prefixes owns nothing. The question
        // itself is not logged, so the log holds only calls that were passed on.
        for (const std::string& p : m_prefixes)
            if (n.starts_with(p)) return true;
        return false;
    }
    // The fixed results 3, 7 and 5 of the fakes differ from the 0 that the manager returns when
    // nobody owns the text, so a result that gets lost on the way is noticed.
    int GetChannelHostState(std::string_view n) override { return Note("host-state", n), 3; }
    void HostChannel(std::string_view n, std::string& name) override {
        // Logged before the change, so the entry shows the name as it was passed in; the suffix
        // then proves that the caller's own string was reached.
        Note("host", n, name);
        name += "_x";
    }
    int AcknowledgeMessage(std::string_view n, std::string_view u, uint32_t id,
                           std::string_view s) override {
        return Note("ack", n, u, std::to_string(id), s), 7;
    }
    void Disconnect() override { Note("disconnect"); }
    void OnUploadStatusChanged() override { Note("upload-status"); }
    std::string GetOwnName(std::string_view n) override {
        return Note("own-name", n), "me@" + Name();
    }
    void Tick() override { Note("tick"); }
    void Unignore(std::string_view n, std::string_view u) override { Note("unignore", n, u); }
    void Ignore(std::string_view n, std::string_view u) override { Note("ignore", n, u); }
    void RemoveFromHotlist(std::string_view n, std::string_view u) override { Note("unhot", n, u); }
    void AddToHotlist(std::string_view n, std::string_view u) override { Note("hot", n, u); }
    void SendPrivateMessage(std::string_view n, std::string_view u, std::string_view t) override {
        Note("pm", n, u, t);
    }
    void Browse(std::string_view n, std::string_view u) override { Note("browse", n, u); }
    void CancelBrowse(std::string_view n, std::string_view u) override { Note("unbrowse", n, u); }
    void Whois(std::string_view n, std::string_view u) override { Note("whois", n, u); }
    void AcceptUpload(std::string_view n, std::string_view u, std::string_view f) override {
        Note("accept", n, u, f);
    }
    void ReportUploadQueued(std::string_view n, std::string_view u, std::string_view f,
                            int p) override {
        Note("queued", n, u, f, std::to_string(p));
    }
    void RefuseUpload(std::string_view n, std::string_view u, std::string_view f,
                      uint32_t c) override {
        Note("refuse", n, u, f, std::to_string(c));
    }
    void RequestPush(std::string_view n, std::string_view u, std::string_view f) override {
        Note("push", n, u, f);
    }
    void RequestDownload(std::string_view n, std::string_view u, std::string_view f,
                         int a) override {
        Note("download", n, u, f, std::to_string(a));
    }
    void CancelSearch(std::optional<std::string_view> n, uint32_t id) override {
        // Tells "no network given" apart from an empty text, which would leave nothing between the
        // two blanks.
        Note("cancel-search", n ? *n : "(all)", std::to_string(id));
    }
    void Search(std::optional<std::string_view> n, uint32_t id, uint32_t filter,
                std::string_view t1, std::string_view t2) override {
        Note("search", n ? *n : "(all)", std::to_string(id), std::to_string(filter), t1, t2);
    }
    void SendChannelText(const ChannelLine& line) override {
        // The text is logged ahead of the channel, which is why the expected entry reads "hi
        // room".
        Note("say", line.network, line.text, line.channel);
    }
    void JoinChannel(std::string_view n, std::string_view c, std::string_view a) override {
        Note("join", n, c, a);
    }
    int PartChannel(std::string_view n, std::string_view c) override {
        return Note("part", n, c), 5;
    }
    size_t ListConnectedNetworks(std::vector<std::string>& names) override {
        // Adds to the end and leaves the names of earlier networks alone; the result counts only
        // this network's own.
        names.insert(names.end(), connected.begin(), connected.end());
        return connected.size();
    }
    void RefreshChannelList(std::string_view n) override { Note("channels", n); }
    void OnShutdown() override { Note("shutdown"); }
    void OnIdle() override { Note("idle"); }

  private:
    template <class... T>
    void Note(std::string_view op, T... args) {
        // Puts a blank in front of every argument, empty ones too, so a search with an empty
        // second text ends in a blank. Numbers must be turned into strings by the caller, since
        // each argument is viewed as text. A whois for "bob" on "Nap x" becomes "OpenNap: whois
        // Nap x bob".
        std::string line = Name() + ": " + std::string(op);
        ((line += " ", line += std::string_view(args)), ...);
        m_log.push_back(line);
    }
    std::vector<std::string> m_prefixes;
    std::vector<std::string>& m_log;
};

class NetworkManagerTest : public ::testing::Test {
  protected:
    // The factories capture the fixture and write to its log and pointers, so the manager has to
    // be the last member. Both fakes claim "Both", which makes the order of creation visible.
    NetworkManagerTest()
        : manager({[this] {
                       return Make("ZOLP", {"Tulgo", "Both"}, peer);
                   },
                   [this] {
                       return Make("OpenNap", {"Nap", "Both"}, nap);
                   }}) {}

    std::unique_ptr<CNetwork> Make(const char* name, std::vector<std::string> prefixes,
                                   FakeNetwork*& out) {
        auto n = std::make_unique<FakeNetwork>(name, std::move(prefixes), log);
        // Only a plain pointer is kept; the manager becomes the owner, and the pointer is good for
        // as long as the manager lives.
        out = n.get();
        return n;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        // Swapping empties the log, so each comparison sees only the calls made since the last
        // one.
        taken.swap(log);
        return taken;
    }

    std::vector<std::string> log;
    FakeNetwork* peer = nullptr;
    FakeNetwork* nap = nullptr;
    // Must stay below the other members. They are then ready before a factory uses them, their
    // initialisers cannot overwrite pointers already set, and the log still exists when the
    // networks note their deletion.
    CNetworkManager manager;
};

TEST_F(NetworkManagerTest, EachRequestReachesOnlyTheFirstOwningNetwork) {
    using Call = std::function<void(std::string_view)>;
    // Passed by reference to HostChannel, which changes it, so every call has to start from "room"
    // again.
    std::string channel = "room";
    struct Row {
        Call call;
        std::string expect;  // with <net> for the network text
    } rows[] = {
        {[&](std::string_view n) { manager.RefreshChannelList(n); }, "channels <net>"},
        {[&](std::string_view n) { manager.JoinChannel(n, "room", "login"); },
         "join <net> room login"},
        {[&](std::string_view n) { EXPECT_EQ(manager.PartChannel(n, "room"), 5); },
         "part <net> room"},
        {[&](std::string_view n) {
             manager.SendChannelText({.network = n, .channel = "room", .text = "hi"});
         },
         "say <net> hi room"},
        {[&](std::string_view n) { manager.RequestDownload(n, "bob", "a.mp3", 3); },
         "download <net> bob a.mp3 3"},
        {[&](std::string_view n) { manager.RequestPush(n, "bob", "a.mp3"); },
         "push <net> bob a.mp3"},
        {[&](std::string_view n) { manager.RefuseUpload(n, "bob", "a.mp3", 0x20003); },
         "refuse <net> bob a.mp3 131075"},
        {[&](std::string_view n) { manager.ReportUploadQueued(n, "bob", "a.mp3", 4); },
         "queued <net> bob a.mp3 4"},
        {[&](std::string_view n) { manager.AcceptUpload(n, "bob", "a.mp3"); },
         "accept <net> bob a.mp3"},
        {[&](std::string_view n) { manager.Whois(n, "bob"); }, "whois <net> bob"},
        {[&](std::string_view n) { manager.Browse(n, "bob"); }, "browse <net> bob"},
        {[&](std::string_view n) { manager.CancelBrowse(n, "bob"); }, "unbrowse <net> bob"},
        {[&](std::string_view n) { manager.SendPrivateMessage(n, "bob", "yo"); },
         "pm <net> bob yo"},
        {[&](std::string_view n) { manager.AddToHotlist(n, "bob"); }, "hot <net> bob"},
        {[&](std::string_view n) { manager.Ignore(n, "bob"); }, "ignore <net> bob"},
        {[&](std::string_view n) { manager.RemoveFromHotlist(n, "bob"); }, "unhot <net> bob"},
        {[&](std::string_view n) { manager.Unignore(n, "bob"); }, "unignore <net> bob"},
        {[&](std::string_view n) { EXPECT_NE(manager.GetOwnName(n), ""); }, "own-name <net>"},
        {[&](std::string_view n) { EXPECT_EQ(manager.AcknowledgeMessage(n, "bob", 9, "ok"), 7); },
         "ack <net> bob 9 ok"},
        {[&](std::string_view n) { EXPECT_EQ(manager.GetChannelHostState(n), 3); },
         "host-state <net>"},
        {[&](std::string_view n) { manager.HostChannel(n, channel); }, "host <net> room"},
        {[&](std::string_view n) { manager.CancelSearch(n, 12); }, "cancel-search <net> 12"},
    };
    // The text and the network that must get it; both own "Both...", and the peer network was
    // created first.
    std::pair<std::string, std::string> owners[] = {
        {"Tulgo 0100007f1ea4", "ZOLP"}, {"Nap [srv]", "OpenNap"}, {"Both x", "ZOLP"}};
    for (const Row& r : rows) {
        for (const auto& [text, owner] : owners) {
            // Undoes the "_x" of an earlier call; without this the second owner would be asked to
            // host "room_x".
            channel = "room";
            r.call(text);
            std::string want = r.expect;
            // Only the placeholder, five characters long, is replaced, so the expected entry
            // carries the network text exactly as it was passed in.
            want.replace(want.find("<net>"), 5, text);
            // The list must hold this one entry alone. For "Both x" that shows the second network
            // was not asked as well, although it owns the text too.
            EXPECT_EQ(Take(), std::vector<std::string>{owner + ": " + want});
        }
    }
}

// Without an owner a call has no effect and returns an empty text or 0, and a string passed by
// reference keeps its value.
TEST_F(NetworkManagerTest, TextNobodyOwnsDoesNothing) {
    std::string channel = "room";
    manager.Whois("Elsewhere", "bob");
    manager.RequestDownload("Elsewhere", "bob", "a.mp3", 0);
    // The empty text has no owner either, since no prefix here is empty.
    manager.HostChannel("", channel);
    manager.CancelSearch("Elsewhere", 1);
    EXPECT_EQ(manager.GetOwnName("Elsewhere"), "");
    EXPECT_EQ(manager.GetChannelHostState("Elsewhere"), 0);
    EXPECT_EQ(manager.PartChannel("Elsewhere", "room"), 0);
    EXPECT_EQ(manager.AcknowledgeMessage("Elsewhere", "bob", 1, "x"), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(channel, "room");
}

TEST_F(NetworkManagerTest, BroadcastsGoToEveryNetworkInOrder) {
    manager.OnIdle();
    manager.OnTick();
    manager.OnUploadStatusChanged();
    manager.Disconnect();
    // No network given means all of them, unlike a text that nobody owns, which reaches none.
    manager.CancelSearch(std::nullopt, 4);
    // Each broadcast is finished for both networks before the next begins, and the network created
    // first is served first.
    EXPECT_EQ(Take(), (std::vector<std::string>{
                          "ZOLP: idle", "OpenNap: idle", "ZOLP: tick", "OpenNap: tick",
                          "ZOLP: upload-status", "OpenNap: upload-status", "ZOLP: disconnect",
                          "OpenNap: disconnect", "ZOLP: cancel-search (all) 4",
                          "OpenNap: cancel-search (all) 4"}));
}

TEST_F(NetworkManagerTest, SearchGoesToTheNetworksOfTheList) {
    // The file type sits in the upper 16 bits and the connection in the lower: 3 * 65536 + 2 =
    // 196610, the number the networks are handed below.
    uint32_t filter = PackSearchFilter(3, 2);
    EXPECT_EQ(SearchFileTypeFilter(filter), 3);
    EXPECT_EQ(SearchConnectionFilter(filter), 2);
    manager.Search(std::nullopt, 1, filter, "blue", "");
    EXPECT_EQ(Take(), (std::vector<std::string>{"ZOLP: search (all) 1 196610 blue ",
                                                "OpenNap: search (all) 1 196610 blue "}));
    // Each network in order, once per text of the list it owns, in list order.
    std::string list = MakeNetworkList({"Nap [a]", "Tulgo 1", "Elsewhere", "Nap [b]"});
    // Every text ends in a zero byte and one more closes the list: 8 + 8 + 10 + 8 + 1 = 35 bytes.
    // The length is given because a plain literal would stop at the first zero.
    EXPECT_EQ(list, std::string("Nap [a]\0Tulgo 1\0Elsewhere\0Nap [b]\0\0", 35));
    // The networks form the outer loop and the list the inner one: ZOLP gets its text first
    // although "Nap [a]" leads the list. "Elsewhere" belongs to nobody and is passed over.
    manager.Search(list, 2, 0, "red", "x");
    EXPECT_EQ(Take(), (std::vector<std::string>{"ZOLP: search Tulgo 1 2 0 red x",
                                                "OpenNap: search Nap [a] 2 0 red x",
                                                "OpenNap: search Nap [b] 2 0 red x"}));
    // Only OpenNap texts never reach the peer network; the empty text ends the list, and a list
    // without it ends with the bytes.
    manager.Search(std::string_view("Nap [a]\0\0Tulgo 1\0", 18), 3, 0, "a", "b");
    manager.Search(std::string_view("Nap [c]", 7), 4, 0, "a", "b");
    // An empty list names no network, so nobody searches; only a missing list means everyone.
    manager.Search(std::string_view(""), 5, 0, "a", "b");
    EXPECT_EQ(Take(), (std::vector<std::string>{"OpenNap: search Nap [a] 3 0 a b",
                                                "OpenNap: search Nap [c] 4 0 a b"}));
}

TEST_F(NetworkManagerTest, ConnectedNetworksLeaveThePeerNetworkOutWhenAsked) {
    peer->connected = {"Tulgo 0100007f1ea4"};
    nap->connected = {"Nap [a]", "Nap [b]"};
    EXPECT_EQ(manager.ListConnectedNetworks(false),
              (std::vector<std::string>{"Tulgo 0100007f1ea4", "Nap [a]", "Nap [b]"}));
    // The flag leaves out the names reported by the peer network; the others keep their order.
    EXPECT_EQ(manager.ListConnectedNetworks(true),
              (std::vector<std::string>{"Nap [a]", "Nap [b]"}));
    // A network that floods the list is cut at the list's size.
    nap->connected.assign(70000, "Nap [z]");
    // The limit holds for the result as a whole, so the one name of the peer network counts
    // towards it as well.
    EXPECT_EQ(manager.ListConnectedNetworks(false).size(), CNetworkManager::kNameListSize - 1);
}

TEST_F(NetworkManagerTest, NetworksAreFoundByNameAndDeletedLastFirst) {
    EXPECT_EQ(manager.FindPeerNet(), peer);
    EXPECT_EQ(manager.FindOpenNap(), nap);
    // The search by name minds the case: "ZOLP" exists, "zolp" does not.
    EXPECT_EQ(manager.FindByName("zolp"), nullptr);
    std::vector<std::string> order;
    {
        std::vector<NetworkFactory> factories;
        FakeNetwork* last = nullptr;
        // Two more than there is room for. The index is captured by value because the factories
        // run after the loop has ended; "last" is merely a place for the pointer, overwritten by
        // each network in turn.
        for (int i = 0; i < 7; ++i)
            factories.push_back(
                [&, i] { return Make(("N" + std::to_string(i)).c_str(), {}, last); });
        // An empty factory, and next to it one that returns null, are skipped without taking up a
        // place. That is why the networks kept are N0 to N4 and not just N0 to N2.
        factories.insert(factories.begin() + 1, NetworkFactory{});
        factories.insert(factories.begin() + 2, [] { return std::unique_ptr<CNetwork>(); });
        CNetworkManager five(factories);
        EXPECT_EQ(five.Networks().size(), CNetworkManager::kMaxNetworks);
        EXPECT_EQ(five.FindPeerNet(), nullptr);
        // Clears the log while the networks still live, so that only the deletions at the end of
        // this block are left to compare.
        Take();
    }
    // The last network created goes first, so a network can still count on the ones made before
    // it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"N4: deleted", "N3: deleted", "N2: deleted",
                                                "N1: deleted", "N0: deleted"}));
}

// The network text decides how the users are compared, and both references must be of the same
// kind. For "Tulgo" the last 5 characters of a user name are ignored if it is longer than that:
// "bob_12345" and "bob_54321" both leave "bob_", while "bob_1234" leaves "bob" and does not match
// them. For the others the whole user name counts, case included.
TEST(SameUserTest, ComparesUserReferences) {
    struct Row {
        // The network texts of OpenNap count up to the first "]", so "server1" and "server2"
        // behind it make no difference. Without a bracket the whole text counts, and "Nap [a"
        // therefore differs from "Nap [a]".
        const char *netA, *netB, *userA, *userB;
        bool same;
    } rows[] = {
        // Peer network: the rest of the network text and the 5-character id suffix do not count.
        {"Tulgo 0100007f1ea4", "Tulgo 0200007f1ea5", "bob_12345", "bob_12345", true},
        {"Tulgo 0100007f1ea4", "Tulgo 0200007f1ea5", "bob_12345", "bob_54321", true},
        {"Tulgo", "Tulgo", "b_1234", "b_9999", true},
        {"Tulgo", "Tulgo", "_1234", "_1235", false},  // 5 characters: all of it is the suffix
        {"Tulgo", "Tulgo", "bob_1234", "bob_12345", false},
        {"Tulgo", "Tulgo", "bob_12345", "bab_12345", false},
        {"Tulgo", "Nap [a]", "bob", "bob", false},
        {"Tulgo", "tulgo", "bob", "bob", false},
        // OpenNap: the network texts up to their first "]".
        {"Nap [a] server1", "Nap [a] server2", "bob", "bob", true},
        {"Nap [a] server1", "Nap [b] server1", "bob", "bob", false},
        {"Nap [a]", "Nap [a]", "bob", "Bob", false},
        {"Nap [a", "Nap [a", "bob", "bob", true},
        {"Nap [a", "Nap [a]", "bob", "bob", false},
        {"Nap [a] x", "Tulgo", "bob", "bob", false},
        {"", "", "", "", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SameUser(r.netA, r.netB, r.userA, r.userB), r.same)
            << r.netA << " | " << r.netB << " | " << r.userA << " | " << r.userB;
}

}  // namespace
