// The event router: each delivery finds its window by kind and key, or drops the event and frees
// what it carried (the owned records are checked under the address sanitizer), or opens a
// channel window for a join the user asked for.
#include <gtest/gtest.h>

#include <memory>

#include "MainFakes.h"
#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "mainwnd/EventRouter.h"
#include "mainwnd/roles/ChatWndRoles.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "mainwnd/roles/TransferWndRole.h"

using maintest::Log;

namespace {

// A window of the lists: its identity and activation tick, and the roles it answers.
struct FakeWindow {
    std::string identity;
    WindowList list;
    // Not owned: it points at a fake that the test keeps as a local, which must outlive its use
    // through the host.
    IWindowRole* role;
};

// Stands for a search window found by its id. It keeps the results it is given, so a test can tell
// a delivered result from a freed one.
class FakeSearch : public ISearchWndRole {
  public:
    FakeSearch(Log& log, uint32_t id) : m_log(log), m_id(id) {}
    bool CreateFrom(ISearchWndRole*) override { return true; }
    void SearchForFile(const std::string&, const ContentHash&, uint32_t) override {}
    void SearchForName(const std::string&) override {}
    uint32_t SearchId() const override { return m_id; }
    // The user name is logged before the move, because the pointer is empty afterwards. A null
    // result would be dereferenced here, so the router must not pass one on.
    void AddResult(std::unique_ptr<SearchResult> r) override {
        m_log.push_back("search " + std::to_string(m_id) + " got " + r->user);
        results.push_back(std::move(r));
    }
    void RedrawResults() override { m_log.push_back("redraw search " + std::to_string(m_id)); }
    // The wait kind is logged as its number, so a default status reads "waits 0 0".
    void SetSearchStatus(const SearchStatus& status) override {
        m_log.push_back("search " + std::to_string(m_id) + " waits " +
                        std::to_string(static_cast<int>(status.wait)) + " " +
                        std::to_string(status.perMinute));
    }
    std::vector<std::unique_ptr<SearchResult>> results;

  private:
    Log& m_log;
    uint32_t m_id;
};

// Holds the network and user names by which the router finds a window. The inheritance is virtual
// so that a fake which also derives from a role built virtually on IUserWndRole shares one copy of
// it, and these two overrides answer for the whole object.
struct UserKey : virtual IUserWndRole {
    UserKey(std::string n, std::string u) : network(std::move(n)), user(std::move(u)) {}
    std::string NetworkName() const override { return network; }
    std::string UserName() const override { return user; }
    std::string network;
    std::string user;
};

class FakeBrowse : public UserKey, public IBrowseWndRole {
  public:
    FakeBrowse(Log& log, std::string n, std::string u)
        : UserKey(std::move(n), std::move(u)), m_log(log) {}
    bool Create(const std::string&, const std::string&, uint16_t) override { return true; }
    void StartBrowse() override {}
    // A null entry marks the end of the list and is logged as "browse complete". It is stored as
    // well, so the vector can end with a null pointer.
    void AddEntry(std::unique_ptr<BrowseEntry> entry) override {
        m_log.push_back(entry ? "browse got " + entry->path : "browse complete");
        entries.push_back(std::move(entry));
    }
    void RedrawList() override { m_log.push_back("redraw browse"); }
    std::vector<std::unique_ptr<BrowseEntry>> entries;

  private:
    Log& m_log;
};

class FakePrivateChat : public UserKey, public IPrivateChatWndRole {
  public:
    FakePrivateChat(Log& log, std::string n, std::string u)
        : UserKey(std::move(n), std::move(u)), m_log(log) {}
    bool Open(const std::string&, const std::string&) override { return true; }
    void AddRemoteLine(std::string_view text) override {
        m_log.push_back("chat line " + std::string(text));
    }
    void OnSendResult(std::string_view reply) override {
        m_log.push_back("chat result " + std::string(reply));
    }

  private:
    Log& m_log;
};

class FakeSendMessage : public UserKey, public ISendMessageWndRole {
  public:
    FakeSendMessage(Log& log, std::string n, std::string u)
        : UserKey(std::move(n), std::move(u)), m_log(log) {}
    bool Open(const std::string&, const std::string&) override { return true; }
    void OnSendResult(std::string_view reply) override {
        m_log.push_back("send result " + std::string(reply));
    }
    // The router's choice between this window and a private chat depends on this answer. The flag
    // behind it starts true, as if a message were on its way, and a test clears it to send the
    // next result elsewhere.
    bool IsSending() const override { return sending; }
    bool sending = true;

  private:
    Log& m_log;
};

// The number tells lists apart in the log, because two of them can belong to the same network.
class FakeChannelList : public IChannelListWndRole {
  public:
    FakeChannelList(Log& log, std::string network, int n)
        : m_log(log), m_network(std::move(network)), m_n(n) {}
    bool CreateWnd(const std::string&) override { return true; }
    std::string NetworkName() const override { return m_network; }
    void RefreshList() override {}
    // Only the channel name is logged; the counts and the topic are accepted and ignored, so this
    // fake cannot show whether they arrived intact.
    void AddChannel(std::string_view channel, uint32_t, uint32_t, std::string_view) override {
        m_log.push_back("list " + std::to_string(m_n) + " row " + std::string(channel));
    }
    void SetListComplete(bool) override {
        m_log.push_back("list " + std::to_string(m_n) + " complete");
    }

  private:
    Log& m_log;
    std::string m_network;
    int m_n;
};

// Stands for a channel window. Its calls go to the shared log prefixed with the channel name, so
// one expected list shows both which window was reached and in what order. A host channel name is
// given when the window is waiting for that host; by default it is empty.
class FakeChannel : public IChannelWndRole {
  public:
    FakeChannel(Log& log, std::string network, std::string channel, std::string hostName = {})
        : parted(false),
          m_log(log),
          m_network(std::move(network)),
          m_channel(std::move(channel)),
          m_host(std::move(hostName)) {}
    bool CreateWnd(std::optional<std::string_view>, const std::string&,
                   const std::string&) override {
        return true;
    }
    std::string NetworkName() const override { return m_network; }
    std::string ChannelName() const override { return m_channel; }
    std::string HostChannelName() const override { return m_host; }
    bool IsParted() const override { return parted; }
    void AddMessageLine(std::string_view user, std::string_view text, bool) override {
        Note("message " + std::string(user) + ": " + std::string(text));
    }
    void AddActionLine(std::string_view text, std::string_view user) override {
        Note("action " + std::string(user) + " " + std::string(text));
    }
    void SetTopic(std::string_view topic) override { Note("topic " + std::string(topic)); }
    void OnRenamed(std::string_view n) override { Note("renamed " + std::string(n)); }
    void AddNoticeText(std::string_view t) override { Note("notice " + std::string(t)); }
    // Knows a single member, set by the test, and ignores the second argument. AddUser does not
    // change it, so a user added through the router is still not found here.
    bool HasUser(std::string_view user, std::string_view) const override { return user == member; }
    void AddUser(std::string_view user, const ChannelUserEntry&) override {
        Note("user " + std::string(user));
    }
    void RemoveUser(std::string_view user, const ChannelUserPart&) override {
        Note("gone " + std::string(user));
    }
    void OnJoined() override { Note("joined again"); }
    void OnHostConnected() override { Note("host connected"); }
    // Logs the call and leaves the parted flag alone. A test that needs a parted window sets the
    // flag itself.
    void OnParted() override { Note("parted"); }
    void OnRemoved() override { Note("removed"); }
    void OnRedirect(std::string_view c) override { Note("redirect " + std::string(c)); }
    void OnJoinFailed(std::string_view c, std::string_view reason) override {
        Note("join of " + std::string(c) + " failed: " + std::string(reason));
    }

    bool parted;
    std::string member;

  private:
    void Note(const std::string& what) { m_log.push_back(m_channel + " " + what); }
    Log& m_log;
    std::string m_network;
    std::string m_channel;
    std::string m_host;
};

// Plays the main window for the router: it answers questions about two window lists and writes the
// commands it receives to the log instead of opening or moving anything.
class FakeHost : public IRouterHost {
  public:
    explicit FakeHost(Log& log) : m_log(log) {}
    size_t Count(WindowList list) const override { return Of(list).size(); }
    // The checked access throws on an index outside the list instead of reading past its end.
    // Fields of the result other than the identity and the role keep their defaults.
    ListedWindow At(WindowList list, size_t index) const override {
        const FakeWindow& w = Of(list).at(index);
        ListedWindow listed;
        listed.identity = w.identity;
        listed.role = w.role;
        return listed;
    }
    // Logs the identity, which all channel windows share, and leaves the order of the list as it
    // was. The log therefore does not say which of several channel windows came to the front.
    void BringToFront(WindowList list, size_t index) override {
        m_log.push_back("front " + Of(list).at(index).identity);
    }
    // The index is the position within its own list, so a docked and a floating window can log the
    // same number.
    void InvalidateStatusStrip(WindowList, size_t index) override {
        m_log.push_back("strip " + std::to_string(index));
    }
    // The host is written only when there is one, so the log tells a join through a host from a
    // plain one. Returning true reports that the window was opened.
    bool OpenChannelWnd(std::optional<std::string_view> host, const std::string& network,
                        const std::string& channel) override {
        m_log.push_back("open channel " + channel + " on " + network +
                        (host ? " via " + std::string(*host) : ""));
        return true;
    }
    void PostFinishCommand(FinishAction action) override {
        m_log.push_back("finish " + std::to_string(static_cast<uint32_t>(action)));
    }
    void ShowChannelListWnd(const std::string& network) override {
        m_log.push_back("channel list " + network);
    }
    void ShowJoinFailed(const std::string& network, const std::string& channel,
                        const std::string& reason) override {
        m_log.push_back("box: join of " + channel + " on " + network + " failed: " + reason);
    }
    void ShowWhoisWnd(const std::string& user, const std::string& network,
                      uint16_t value) override {
        m_log.push_back("whois " + user + " " + network + " " + std::to_string(value));
    }
    void ShowSendMessageWnd(const std::string& user, const std::string& network) override {
        m_log.push_back("send message " + user + " " + network);
    }

    // Takes the role without owning it. The order of the calls fixes the indexes the router sees
    // and, where several windows match, which comes first.
    void Add(std::string identity, WindowList list, IWindowRole* role) {
        (list == WindowList::Docked ? docked : floating)
            .push_back({std::move(identity), list, role});
    }
    std::vector<FakeWindow> docked;
    std::vector<FakeWindow> floating;

  private:
    const std::vector<FakeWindow>& Of(WindowList list) const {
        return list == WindowList::Docked ? docked : floating;
    }
    Log& m_log;
};

// Builds a result whose user name is also its file name, so "ann" gives C:\music\ann.mp3. The name
// identifies the result in the log.
std::unique_ptr<SearchResult> Result(const std::string& user) {
    auto r = std::make_unique<SearchResult>();
    r->path = "C:\\music\\" + user + ".mp3";
    r->user = user;
    r->network = "Tulgo 0100007f1f04";
    return r;
}

// The log is declared first because the fakes and the host keep references to it, and the host
// comes before the router that is built on it. Destruction runs in reverse, so none of them
// outlives what it refers to.
class EventRouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The closing flag is global and several tests set it. It is reset both before and after a
        // test, so one that ends in the closing state does not silence the next.
        g_appClosing = false;
        m_services->language = &language;
        language.LoadDefaults();
    }
    void TearDown() override { g_appClosing = false; }

    Log log;
    maintest::FakeSubsystems fakes{log};
    CLanguageTable language;
    FakeHost host{log};
    CEventRouter router{host};
    ServicesFixture m_services{services()};  // with the fakes' registrations
};

// A result goes to the window with its search id, then is offered to the transfers, and is freed
// if neither takes it. Id 8 has a window and is not offered; id 9 has none and is offered twice,
// refused the first time and taken the second.
TEST_F(EventRouterTest, SearchResultsGoToTheirSearchThenToTheTransfersAndAreFreedOtherwise) {
    FakeSearch first(log, 7);
    FakeSearch second(log, 8);
    host.Add("SearchWnd", WindowList::Docked, &first);
    host.Add("SearchWnd", WindowList::Docked, &second);

    router.DeliverSearchResult(8, Result("ann"));
    router.DeliverSearchResult(9, Result("bob"));  // the search window was closed
    // From here the transfers keep what they are offered, so the same id 9 that was just freed now
    // finds an owner.
    fakes.transfers.takeResults = true;
    router.DeliverSearchResult(9, Result("cid"));
    // Id 0 is not offered to the transfers either, which is why the log holds two offers and not
    // three.
    router.DeliverSearchResult(0, Result("dan"));  // no search id: freed
    // Window 7 is open, yet the null result leaves no trace in the log: it is dropped before the
    // window is called.
    router.DeliverSearchResult(7, nullptr);        // the end of a search's results

    EXPECT_EQ(log, (Log{"search 8 got ann", "offered 9", "offered 9"}));
    ASSERT_EQ(fakes.transfers.taken.size(), 1u);
    EXPECT_EQ(fakes.transfers.taken[0]->user, "cid");
    EXPECT_TRUE(first.results.empty());

    // A search's status reaches its window only.
    log.clear();
    // Unlike results, a status without a window is not offered to the transfers. Ids 9 and 0 leave
    // nothing in the log, and the default status at the end is delivered like any other.
    router.DeliverSearchStatus(7, {SearchStatus::Wait::Rate, 30});
    router.DeliverSearchStatus(9, {SearchStatus::Wait::Alike, 3});
    router.DeliverSearchStatus(0, {SearchStatus::Wait::Alike, 3});
    router.DeliverSearchStatus(7, {});
    EXPECT_EQ(log, (Log{"search 7 waits 1 30", "search 7 waits 0 0"}));
}

// The match ignores the address part of the peer network's name and the suffix of the user name:
// ann_54321 reaches the window opened for ann_12345, while bob_12345 does not.
TEST_F(EventRouterTest, BrowseEntriesReachTheBrowseWindowOfThatUserOnly) {
    FakeBrowse browse(log, "Tulgo 0100007f1f04", "ann_12345");
    host.Add("BrowseWnd", WindowList::Floating, &browse);
    auto entry = [](const char* path) {
        auto e = std::make_unique<BrowseEntry>();
        e->path = path;
        return e;
    };
    // Another primary and another user id suffix still name the same peer-network user.
    router.DeliverBrowseResult({.network = "Tulgo 0200007f1f05", .user = "ann_54321"},
                               entry("a.mp3"));
    router.DeliverBrowseResult({.network = "Tulgo 0100007f1f04", .user = "bob_12345"},
                               entry("b.mp3"));  // no window: freed
    // The null entry is passed on to the window, because that is how the window learns that the
    // list is complete.
    router.DeliverBrowseResult({.network = "Tulgo 0100007f1f04", .user = "ann_12345"}, nullptr);
    EXPECT_EQ(log, (Log{"browse got a.mp3", "browse complete"}));
}

// The checks run in a fixed order: the ignore list, then an open chat, then the privacy rules,
// then the message store. Outside closing, the sender gets one acknowledgement per message, with
// its id and the outcome.
TEST_F(EventRouterTest, PrivateMessagesAreAnsweredByTheIgnoreListTheOpenChatAndThePrivacyRules) {
    FakePrivateChat chat(log, "Tulgo 0100007f1f04", "ann_12345");
    host.Add("PrivateChatWnd", WindowList::Floating, &chat);
    fakes.userLists.ignoredUser = "ann_12345";

    // Ignored even though a chat with the sender is open.
    router.Deliver(ReceivedMessage{
        .network = "Tulgo 0100007f1f04", .user = "ann_12345", .text = "hi", .messageId = 1});
    // With the ignore entry gone, the same sender now reaches the open chat and is told "SENT".
    fakes.userLists.ignoredUser.clear();
    router.Deliver(ReceivedMessage{
        .network = "Tulgo 0100007f1f04", .user = "ann_12345", .text = "hello", .messageId = 2});
    // No chat is open with this user, so the message is stored for later reading and still counts
    // as sent.
    router.Deliver(ReceivedMessage{
        .network = "Tulgo 0100007f1f04", .user = "bob_12345", .text = "psst", .messageId = 3});
    // Allowed, but the sender's queue is full: never "SENT".
    fakes.userLists.storeMessages = false;
    router.Deliver(ReceivedMessage{
        .network = "Tulgo 0100007f1f04", .user = "bob_12345", .text = "more", .messageId = 6});
    fakes.userLists.storeMessages = true;
    // The refusal comes before storing, so there is an acknowledgement for this user but no
    // "stored" line.
    fakes.userLists.allowMessages = false;
    router.Deliver(ReceivedMessage{
        .network = "Tulgo 0100007f1f04", .user = "cid_12345", .text = "spam", .messageId = 4});
    // While closing, the message is dropped without an acknowledgement, so dan_12345 does not
    // appear in the log at all.
    g_appClosing = true;
    router.Deliver(ReceivedMessage{
        .network = "Tulgo 0100007f1f04", .user = "dan_12345", .text = "late", .messageId = 5});

    // The fake logs the attempt to store before it reports failure, so "stored bob_12345: more"
    // appears although that message was refused. The acknowledgement after it is what the sender
    // sees.
    const Log expected = {
        "ack ann_12345 1 User is ignoring you.",
        "chat line hello",
        "ack ann_12345 2 SENT",
        "stored bob_12345: psst",
        "ack bob_12345 3 SENT",
        "stored bob_12345: more",
        "ack bob_12345 6 Message not delivered: too many unread messages.",
        "ack cid_12345 4 Message not allowed due to privacy settings.",
    };
    EXPECT_EQ(log, expected);
}

// For send results an OpenNap network is compared by its bracketed name: "[Net] other:8888"
// reaches the window of "[Net] server:8888", while "[Other]" does not. The user name must match
// too, and nothing is delivered while closing.
TEST_F(EventRouterTest, SendResultsWhoisAndServerLinesNeedTheirWindow) {
    FakeSendMessage send(log, "[Net] server:8888", "ann");
    host.Add("SendMessageWnd", WindowList::Floating, &send);
    router.Deliver(SendMessageResult{
        .network = "[Net] other:8888", .user = "ann", .reply = "SENT"});  // same OpenNap network
    router.Deliver(
        SendMessageResult{.network = "[Net] other:8888", .user = "bob", .reply = "SENT"});
    router.Deliver(SendMessageResult{.network = "[Other]", .user = "ann", .reply = "SENT"});
    g_appClosing = true;
    router.Deliver(SendMessageResult{.network = "[Net]", .user = "ann", .reply = "late"});
    EXPECT_EQ(log, (Log{"send result SENT"}));
}

// A send result goes to the user's send-message window while its message is on its way, else to
// the private chat with the user.
TEST_F(EventRouterTest, SendResultsReachTheSendingSendMessageWindowElseThePrivateChat) {
    FakeSendMessage send(log, "[Net] server:8888", "ann");
    FakePrivateChat chat(log, "[Net] server:8888", "ann");
    host.Add("SendMessageWnd", WindowList::Floating, &send);
    host.Add("PrivateChatWnd", WindowList::Floating, &chat);
    router.Deliver(SendMessageResult{.network = "[Net]", .user = "ann", .reply = "SENT"});
    // The send-message window still matches by network and user, but it is no longer waiting for
    // an answer, so the result passes to the private chat.
    send.sending = false;
    router.Deliver(SendMessageResult{.network = "[Net]", .user = "ann", .reply = "refused"});
    // This user has neither window, so the result is dropped.
    router.Deliver(SendMessageResult{.network = "[Net]", .user = "bob", .reply = "refused"});
    EXPECT_EQ(log, (Log{"send result SENT", "chat result refused"}));
}

// Asking to join sends the request and leaves a pending record; the acknowledgement takes that
// record and opens the window. An acknowledgement without a record opens nothing, so a server
// cannot make channel windows appear unasked.
TEST_F(EventRouterTest, AJoinOpensOneChannelWindowWhenItIsAcknowledged) {
    const std::string_view peer = "Tulgo Peer Network";
    router.JoinChannel({.network = peer, .channel = "chat"});
    router.JoinChannel({.network = peer, .channel = "chat"});  // joined again: one pending record
    EXPECT_EQ(router.PendingJoins().Count(), 1u);

    // Nobody asked for the first; nothing is pending any more for the last.
    router.OnChannelJoined({.network = peer, .channel = "#other"}, std::nullopt);
    router.OnChannelJoined({.network = peer, .channel = "#chat"}, std::string_view("host:1"));
    router.OnChannelJoined({.network = peer, .channel = "#chat"}, std::nullopt);

    // The repeated request is sent again, hence two "join chat" lines, but it shares one pending
    // record and so leads to a single window. The window uses the acknowledged name "#chat", not
    // the "chat" that was asked for.
    const Log expected = {"join chat", "join chat",
                          "open channel #chat on Tulgo Peer Network via host:1"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(router.PendingJoins().Count(), 0u);

    // Too long a name is not joined at all.
    log.clear();
    // One field is too long in each call while the other is valid, so the channel limit and the
    // network limit are checked separately. The empty log shows that no join was sent.
    router.JoinChannel({.network = peer, .channel = std::string(121, 'c')});
    router.JoinChannel({.network = std::string(127, 'n'), .channel = "chat"});
    EXPECT_TRUE(log.empty());
}

// A join that failed reaches the window redirected there, or the parted window joining again,
// else a box; only a join the main window sent, and none while closing.
TEST_F(EventRouterTest, AFailedJoinIsSaidByItsWindowOrABox) {
    FakeChannel parted(log, "Tulgo Peer Network", "left");
    // This window shows the channel "here" while it waits for the host channel
    // "there_0100007f1f04", so a failure under the second name belongs to it.
    FakeChannel waiting(log, "Tulgo Peer Network", "here", "there_0100007f1f04");
    parted.parted = true;
    for (FakeChannel* c : {&parted, &waiting}) host.Add("ChannelWnd", WindowList::Docked, c);
    const std::string_view peer = "Tulgo Peer Network";
    router.JoinChannel({.network = peer, .channel = "left"});
    router.JoinChannel({.network = peer, .channel = "new"});
    // Drops the lines of the two joins just sent, so the expected list begins with the failures.
    // Their pending records stay.
    log.clear();
    // No pending join exists under this name. The failure is delivered because a window is waiting
    // for exactly that host channel.
    router.OnChannelJoinFailed(
        {.network = peer, .channel = "there_0100007f1f04", .reason = "it is full"});
    // A parted window of this name exists, so it is told directly and no box is shown.
    router.OnChannelJoinFailed({.network = peer, .channel = "left", .reason = "banned"});
    // No window has this name, so the user is told by a box. The failure also uses up the pending
    // record, which is why the second one for "new" is silent.
    router.OnChannelJoinFailed({.network = peer, .channel = "new", .reason = "host gone"});
    // Asked by nobody, or answered already.
    router.OnChannelJoinFailed({.network = peer, .channel = "new", .reason = "again"});
    router.OnChannelJoinFailed({.network = peer, .channel = "other", .reason = "never asked"});
    router.JoinChannel({.network = peer, .channel = "late"});
    g_appClosing = true;
    // While closing, the failure is ignored completely, and its pending record is not taken
    // either.
    router.OnChannelJoinFailed({.network = peer, .channel = "late", .reason = "closing"});
    const Log expected = {
        "here join of there_0100007f1f04 failed: it is full",
        "left join of left failed: banned",
        "box: join of new on Tulgo Peer Network failed: host gone",
        "join late",
    };
    EXPECT_EQ(log, expected);
    // The remaining record is "late". Those of "left" and "new" were taken by their failures.
    EXPECT_EQ(router.PendingJoins().Count(), 1u);
}

// An open window makes a join unnecessary, a parted one is revived in place, and one waiting for
// its host is told that the host is connected. No second window is opened in any of these cases.
TEST_F(EventRouterTest, JoinsMeetTheOpenChannelWindows) {
    FakeChannel open(log, "Tulgo Peer Network", "open");
    FakeChannel parted(log, "Tulgo Peer Network", "left");
    FakeChannel waiting(log, "Tulgo Peer Network", "hosted", "hosted_0100007f1f04");
    parted.parted = true;
    for (FakeChannel* c : {&open, &parted, &waiting}) host.Add("ChannelWnd", WindowList::Docked, c);

    const std::string_view peer = "Tulgo Peer Network";
    // Logs "front ChannelWnd" and no "join open": the existing window is raised and nothing is
    // sent.
    router.JoinChannel({.network = peer, .channel = "open"});  // only activated
    router.JoinChannel({.network = peer, .channel = "left"});  // parted: joined again
    router.OnChannelJoined({.network = peer, .channel = "left"}, std::nullopt);
    // The name matches the window's host channel name and not its channel name "hosted", so the
    // window hears "host connected" instead of "joined again".
    router.OnChannelJoined({.network = peer, .channel = "hosted_0100007f1f04"}, std::nullopt);
    // The result says whether a window was found. The second call finds none and therefore brings
    // nothing to the front.
    EXPECT_TRUE(router.ActivateChannelWnd({.network = peer, .channel = "open"}));
    EXPECT_FALSE(router.ActivateChannelWnd({.network = peer, .channel = "nowhere"}));

    const Log expected = {"front ChannelWnd", "join left", "left joined again",
                          "hosted host connected", "front ChannelWnd"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(router.PendingJoins().Count(), 1u) << "the revived window took no pending join";
}

// A server may acknowledge a join of no name: that is no window's awaited host channel.
TEST_F(EventRouterTest, AnAcknowledgementWithoutAChannelNameReachesNoWindow) {
    // No host name is given, so this window's host channel name is empty. Compared without care,
    // it would equal the empty name acknowledged below.
    FakeChannel open(log, "[Net] h:1", "#open");
    host.Add("ChannelWnd", WindowList::Docked, &open);
    router.JoinChannel({.network = "[Net] h:1", .channel = ""});
    // Removes what the join itself logged, so that the check covers the acknowledgement alone.
    log.clear();
    router.OnChannelJoined({.network = "[Net] h:1", .channel = ""}, std::nullopt);
    EXPECT_TRUE(log.empty());
}

// Channel events are matched by the full network name and the channel name, and messages and
// actions of ignored users are dropped first. The events are sent in one run, so the final log
// also proves their order.
TEST_F(EventRouterTest, ChannelEventsReachTheirChannelAndIgnoredUsersAreDropped) {
    FakeChannel a(log, "[Net]", "#a");
    FakeChannel b(log, "[Net]", "#b");
    // Gives channel #a its one known member, for the membership questions at the end.
    a.member = "ann";
    host.Add("ChannelWnd", WindowList::Docked, &a);
    host.Add("ChannelWnd", WindowList::Docked, &b);
    fakes.userLists.ignoredUser = "troll";

    router.Deliver(
        ChannelMessage{.network = "[Net]", .channel = "#b", .user = "ann", .text = "hello"});
    router.Deliver(
        ChannelMessage{.network = "[Net]", .channel = "#b", .user = "troll", .text = "noise"});
    router.Deliver(
        ChannelAction{.network = "[Net]", .channel = "#a", .user = "troll", .text = "waves"});
    // An action with an empty user is a line from the server. It passes the ignore check, and the
    // missing name shows as two spaces in "#a action  server line".
    router.Deliver(
        ChannelAction{.network = "[Net]", .channel = "#a", .user = "", .text = "server line"});
    router.Deliver(ChannelTopic{.network = "[Net]", .channel = "#a", .topic = "news"});
    router.OnChannelUserEntry({.network = "[Net]", .channel = "#a", .user = "bob"}, {});
    // No such window: dropped.
    router.OnChannelUserParted({.network = "[Net]", .channel = "#c", .user = "bob"}, {});
    // Channel windows need the network name to be equal as a whole: "[Net] other" does not reach
    // the window of "[Net]", unlike a send result, where the bracketed part is enough.
    router.Deliver(ChannelMessage{.network = "[Net] other",
                                  .channel = "#a",
                                  .user = "ann",
                                  .text = "exact network names only"});
    // Without a channel name the event goes to the first match in list order, which is #a because
    // it was added first.
    router.OnChannelParted({.network = "[Net]"});  // the first window of the network
    // Put out by the server: the window is told so, and stays.
    router.OnChannelParted({.network = "[Net]", .channel = "#b", .removed = true});
    EXPECT_TRUE(router.IsUserInAnyChannel({.network = "[Net]", .user = "ann"}));
    // Bob was announced to #a above, but the fake's AddUser only logs, so he is not a member for
    // this question.
    EXPECT_FALSE(router.IsUserInAnyChannel({.network = "[Net]", .user = "bob"}));
    // Closing does not stop all events alike: the parting of #b is dropped, while the plain
    // channel line after it still arrives.
    g_appClosing = true;
    router.OnChannelParted({.network = "[Net]", .channel = "#b"});
    router.Deliver(
        ChannelLine{.network = "[Net]", .channel = "#b", .text = "still delivered while closing"});

    const Log expected = {"#b message ann: hello",
                          "#a action  server line",
                          "#a topic news",
                          "#a user bob",
                          "#a parted",
                          "#b removed",
                          "#b notice still delivered while closing"};
    EXPECT_EQ(log, expected);
}

// A row goes to all lists of its network, and the return value is how many lists got it. The
// primary's name "Tulgo 0100007f1f04" stands for the whole peer network, so both peer lists match
// and the OpenNap list does not.
TEST_F(EventRouterTest, ChannelListRowsAndTheirEndReachEveryListOfTheNetwork) {
    FakeChannelList peer1(log, "Tulgo Peer Network", 1);
    FakeChannelList nap(log, "[Net]", 2);
    FakeChannelList peer2(log, "Tulgo Peer Network", 3);
    host.Add("ChannelListWnd", WindowList::Docked, &peer1);
    host.Add("ChannelListWnd", WindowList::Docked, &nap);
    host.Add("ChannelListWnd", WindowList::Docked, &peer2);

    EXPECT_EQ(router.Deliver(ChannelListRow{.network = "Tulgo 0100007f1f04",
                                            .channel = "music",
                                            .userCount = 3,
                                            .userLimit = 10,
                                            .topic = std::string_view("tunes")}),
              2u);
    // A row without a channel name marks the end of the list. The windows at indexes 0 and 2 each
    // have their status strip invalidated and are then told they are complete; index 1 belongs to
    // the other network.
    EXPECT_EQ(router.Deliver(ChannelListRow{.network = "Tulgo Peer Network"}), 2u);
    const Log expected = {"list 1 row music", "list 3 row music", "strip 0",
                          "list 1 complete",  "strip 2",          "list 3 complete"};
    EXPECT_EQ(log, expected);
}

// A changed transfer affects how results are drawn, so the search and browse windows are redrawn
// from both window lists before the transfer window reloads.
TEST_F(EventRouterTest, TransferChangesRedrawResultListsAndReloadTheTransferWindow) {
    struct Transfers : ITransferWndRole {
        explicit Transfers(Log& l) : log(l) {}
        // The two flags are logged as digits, so a reload with true and false reads "reload 10".
        void ReloadLists(bool d, bool u) override {
            log.push_back("reload " + std::to_string(d) + std::to_string(u));
        }
        Log& log;
    } transfers(log);
    FakeSearch search(log, 5);
    FakeBrowse browse(log, "[Net]", "ann");
    host.Add("SearchWnd", WindowList::Docked, &search);
    host.Add("TransferWnd", WindowList::Docked, &transfers);
    host.Add("BrowseWnd", WindowList::Floating, &browse);

    router.RefreshTransferWnd(true, false);
    router.PostFinishCommand(FinishAction::PowerOff);
    g_appClosing = true;
    // Nothing is redrawn or reloaded while closing, so the expected log ends with the finish
    // command, where PowerOff is the number 2.
    router.RefreshTransferWnd(false, true);
    EXPECT_EQ(log, (Log{"redraw search 5", "redraw browse", "reload 10", "finish 2"}));
}

// Names match when they are equal or when one is the other with a single extra character in front.
// The network is compared loosely as well: a join stored for "[Net]" is found by "[Net] some
// server".
TEST(PendingJoinsTest, AcknowledgedNamesMatchApartFromOneLeadingCharacter) {
    struct Case {
        const char* pending;
        const char* joined;
        bool match;
    };
    // "#chat" and "&chat" fail because both carry a prefix and neither is the other plus one
    // character. "##chat" has two extra characters. An empty pending name matches "#", since
    // removing one character leaves nothing.
    const Case cases[] = {
        {"chat", "chat", true},    {"chat", "#chat", true},   {"#chat", "chat", true},
        {"#chat", "&chat", false}, {"chat", "##chat", false}, {"", "#", true},
        {"a", "b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pending) + " / " + c.joined);
        // A new collection for each case, so a record left behind by a case that must not match
        // cannot be taken by a later one.
        CPendingJoins joins;
        ASSERT_TRUE(joins.Add("[Net]", c.pending));
        EXPECT_EQ(joins.Take("[Net] some server", c.joined), c.match);
    }
    CPendingJoins full;
    // Fills the collection with distinct names "0", "1", "2" and so on; repeated names would share
    // a record and it would not become full.
    for (size_t i = 0; i < CPendingJoins::kMaxJoins; ++i)
        ASSERT_TRUE(full.Add("[Net]", std::to_string(i)));
    // A new name is refused once the limit is reached, and the caller learns it from the return
    // value.
    EXPECT_FALSE(full.Add("[Net]", "one more"));
    EXPECT_TRUE(full.Add("[Net]", "7")) << "a join that waits already is no new record";
}

}  // namespace
