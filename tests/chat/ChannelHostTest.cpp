// The hosted channel over real loopback sockets: the test's listener greets every caller, reads
// its member block and hands the socket to the manager as the incoming-connection service does.
// The host's own member is the manager's own joined connection; the other members are raw test
// sockets that read the host's frames. What a test member says mostly goes straight to the host
// side's dispatch, so that the reason of a close can be read before the closed member goes.
// Every time runs on the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChannelManager.h"
#include "chat/ChannelMemberConnection.h"
#include "chat/HostedMemberConnection.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "peernet/PeerFrame.h"
#include "peernet/ProtocolTables.h"
#include "platform/Clock.h"
#include "support/FakeChannelEngine.h"
#include "support/FramedPeer.h"
#include "support/NetFixture.h"
#include "support/NullServices.h"
#include "support/Payload.h"

namespace channelhosttest {

using namespace chanframe;
using testsupport::Ip;
using testsupport::Payload;

using Frame = testsupport::ReceivedFrame;

template <class M>
std::vector<uint8_t> Encoded(const M& m) {
    std::vector<uint8_t> payload;
    ByteWriter w(payload);
    m.Encode(w);
    return payload;
}

// A caller with a member block: reads the greeting and the accept block, then frames under the
// caller's keys. Stops reading while paused.
class TestMember : public testsupport::FramedPeer {
  public:
    std::vector<uint8_t> opening;
    bool keyed = false;
    bool closed = false;
    bool paused = false;
    bool joined = false;

    void OnConnect() override {
        uint32_t ip = 0;
        platform::LocalAddress(Socket(), ip, m_port);
        uint8_t block[kHandshakeBlockSize];
        BuildHandshakeBlock(block, HandshakeKind::MemberRequest);
        Send(block, sizeof block);
    }
    void OnReceive() override {
        if (paused) return;
        if (!keyed) {
            if (!testsupport::ReceiveUpTo(*this, opening, 1 + kHandshakeBlockSize)) return;
            const PeerSessionKeys keys =
                CallerSessionKeys(PeerConnectionFamily::ChannelMember, opening.data() + 1);
            Transform().SetReceiveKey(keys.receive);
            Transform().SetSendKey(keys.send);
            keyed = true;
        }
        ReadFrames();
    }
    void OnClose() override { closed = true; }
    uint16_t LocalPort() const { return m_port; }
    std::vector<Frame> Of(uint16_t type) const {
        std::vector<Frame> out;
        for (const Frame& f : frames)
            if (f.type == type) out.push_back(f);
        return out;
    }

  private:
    uint16_t m_port = 0;
};

// The incoming-connection service's part: greets, reads the 16-byte block, hands the socket on.
class Greeter : public CAsyncConnection {
  public:
    std::function<void(platform::SocketHandle)> handOver;
    std::vector<uint8_t> block;

    void OnReceive() override {
        if (testsupport::ReceiveUpTo(*this, block, kHandshakeBlockSize) &&
            Socket() != platform::kInvalidSocket)
            handOver(DetachSocket());
    }
};

class Doorman : public CAsyncConnection {
  public:
    std::function<void(platform::SocketHandle)> handOver;
    std::vector<std::unique_ptr<Greeter>> greeters;

    void OnAccept() override {
        auto g = std::make_unique<Greeter>();
        g->handOver = handOver;
        if (!AcceptInto(*g)) return;
        g->Send("1", 1);
        greeters.push_back(std::move(g));
    }
};

using FakeEngine = testsupport::FakeChannelEngine;

// What the own member shows: notices and action lines, chat lines.
class OwnDelivery : public NullMasterDelivery {
  public:
    std::vector<std::string> actions;
    std::vector<std::string> messages;
    void Deliver(const ChannelAction& a) override {
        actions.push_back(std::string(a.user) + "|" + std::string(a.text));
    }
    void Deliver(const ChannelMessage& m) override {
        messages.push_back(std::string(m.user) + "|" + std::string(m.text));
    }
    // What a window does when its channel goes: it may call the manager back.
    std::function<void()> onParted;
    void OnChannelParted(const ChannelParted&) override {
        if (onParted) onParted();
    }
    std::vector<std::string> failures;
    void OnChannelJoinFailed(const ChannelJoinFailed& f) override {
        failures.push_back(std::string(f.channel) + "|" + std::string(f.reason));
    }
};

constexpr char kSync[] = "sync";

struct ClockFirst {
    platform::ManualClock clock{uint64_t{5} << 32};  // beyond 32 bits: no wrap on the way
};

class HostTest : public ::testing::Test, public ClockFirst, public testsupport::NetFixture {
  protected:
    HostTest() {
        serviceScope->masterDelivery = &delivery;
        door.handOver = [this](platform::SocketHandle s) { HandOver(s); };
        engine.port = testsupport::ListenOnFreePort(door);
    }
    ~HostTest() override { channels.Reset(); }

    // A member the host closes goes at the socket layer's next delivery: its reason is read
    // right after whatever closed it, outside the loop.
    void RecordCloses() {
        for (CHostedMemberConnection* m : channels.Members())
            if (!m->CloseReason().empty() && portOf.count(m)) closes[portOf[m]] = m->CloseReason();
    }
    void Tick() {
        channels.Tick();
        RecordCloses();
    }
    CHostedMemberConnection* HostedFor(const TestMember& m) const {
        const uint16_t port = m.LocalPort();
        for (CHostedMemberConnection* h : channels.Members())
            if (auto it = portOf.find(h); it != portOf.end() && it->second == port) return h;
        return nullptr;
    }
    // A frame from the member handed to the host's side as its reader would.
    void Feed(TestMember& m, uint16_t type, const std::vector<uint8_t>& payload) {
        CHostedMemberConnection* h = HostedFor(m);
        ASSERT_NE(h, nullptr);
        h->Dispatch(type, payload.data(), payload.size());
        RecordCloses();
    }
    template <class M>
    void Feed(TestMember& m, const M& frame) {
        Feed(m, M::kType, Encoded(frame));
    }

    void HandOver(platform::SocketHandle s) {
        uint32_t ip = 0;
        uint16_t port = 0;
        platform::PeerAddress(s, ip, port);
        channels.AcceptMember(s);
        const auto members = channels.Members();
        if (!members.empty() && members.back()->Socket() == s) portOf[members.back()] = port;
    }

    std::string OwnChannel(const std::string& name = "room") const {
        return name + FormatChannelHost(Ip("127.0.0.1"), engine.port);
    }
    // Hosts the channel and joins it with the own member.
    void Host(const std::string& name = "room") {
        ASSERT_TRUE(channels.HostChannel(name));
        channels.JoinChannel(OwnChannel(name), "");
        ASSERT_TRUE(RunUntil([&] {
            const auto m = channels.Members();
            const auto own = channels.JoinedChannels();
            return m.size() == 1 && m[0]->Joined() && own.size() == 1 && own[0]->Acknowledged();
        }));
        ASSERT_EQ(channels.Members()[0]->Level(), 255);
    }

    // A caller from the address (each one its own by default); run until accepted or refused.
    TestMember& Connect(std::string from = {}) {
        if (from.empty()) from = "127.0.0." + std::to_string(10 + m_members.size());
        auto m = std::make_unique<TestMember>();
        settings.SetString("!BindAddress", from);
        m->ConnectToAddress(Ip("127.0.0.1"), engine.port);
        settings.SetString("!BindAddress", "");
        TestMember& ref = *m;
        m_members.push_back(std::move(m));
        EXPECT_TRUE(RunUntil([&] { return ref.keyed || ref.closed; })) << from;
        return ref;
    }
    bool Accepted(const TestMember& m) const {
        return m.keyed && CheckHandshakeBlock(HandshakeKind::MemberAccept, m.opening.data() + 1);
    }
    // The join frames (5101 first unless old); true once the member's own announcement came.
    bool Join(TestMember& m, const std::string& userId, bool old = false,
              std::string channel = {}) {
        if (channel.empty()) channel = OwnChannel();
        if (!old) Feed(m, NewFrames{});
        Feed(m, chanframe::Join{.channel = channel,
                                .info = {.connectionType = 4,
                                         .ip = Ip("10.1.1.1"),
                                         .port = 7000,
                                         .files = 5,
                                         .userId = userId}});
        RunUntil([&] { return Announced(m, userId) || m.closed; });
        m.joined = Announced(m, userId);
        return m.joined;
    }
    TestMember& Joined(const std::string& userId, bool old = false) {
        TestMember& m = Connect();
        EXPECT_TRUE(Join(m, userId, old)) << userId << Why(m);
        return m;
    }
    // What a member that did not get in saw: accepted or not, closed or not, the frame types.
    static std::string Why(const TestMember& m) {
        std::string out = m.keyed ? " keyed" : " not keyed";
        out += m.closed ? ", closed; frames:" : ", open; frames:";
        for (const Frame& f : m.frames) out += " " + std::to_string(f.type);
        return out;
    }
    static bool Announced(const TestMember& m, const std::string& userId) {
        for (const Frame& f : m.frames) {
            if (f.type != kUserJoined && f.type != kUserJoinedIp && f.type != kOldUserJoined)
                continue;
            if (std::string(f.payload.begin(), f.payload.end()).starts_with(userId + '\0'))
                return true;
        }
        return false;
    }
    CHostedMemberConnection* Hosted(const std::string& userId) const {
        for (CHostedMemberConnection* m : channels.Members())
            if (m->UserId() == userId) return m;
        return nullptr;
    }
    // The reason the host closed the member with; empty when it did not.
    std::string ClosedWith(uint16_t peerPort) {
        return closes.count(peerPort) ? closes[peerPort] : "";
    }
    std::string ClosedWith(const TestMember& m) { return ClosedWith(m.LocalPort()); }
    // A notice to every member, waited for by every joined test member that reads: whatever the
    // host sent before it has arrived then. It is taken out of the frames again.
    void Settle() {
        channels.SendToAll(HostFrame::Of(Notice{.text = kSync}));
        RecordCloses();
        const auto isSync = [](const Frame& f) {
            return f == Frame{kNotice, Payload().Raw(kSync).Bytes()} ||
                   f == Frame{kActionLine, Payload().Text("").Text(kSync).Bytes()};
        };
        ASSERT_TRUE(RunUntil([&] {
            for (const auto& m : m_members)
                if (m->joined && !m->closed && !m->paused &&
                    std::none_of(m->frames.begin(), m->frames.end(), isSync))
                    return false;
            return true;
        }));
        for (const auto& m : m_members) std::erase_if(m->frames, isSync);
    }
    void Line(TestMember& m, const std::string& text) { Feed(m, chanframe::Line{.text = text}); }

    FakeEngine engine;
    OwnDelivery delivery;
    CChannelManager channels{engine};
    Doorman door;
    std::map<CHostedMemberConnection*, uint16_t> portOf;
    std::map<uint16_t, std::string> closes;

  private:
    std::vector<std::unique_ptr<TestMember>> m_members;
};

TEST_F(HostTest, TheFirstMemberMustBeTheOwnAndNoLaterOneMayBe) {
    // Nothing hosted: refused.
    EXPECT_FALSE(Accepted(Connect()));
    ASSERT_TRUE(channels.HostChannel("room"));
    // Hosted, but the first caller is not the own member.
    EXPECT_FALSE(Accepted(Connect("127.0.0.1")));
    EXPECT_TRUE(channels.Members().empty());
    // The own member goes straight to the own listener, past a proxy that leads nowhere.
    Proxy(2, "127.0.0.1:1");
    Host();
    Proxy(0, "");
    EXPECT_EQ(channels.Members()[0]->UserId(), "Host123_00001");
    // A second own connection (another spelling of the same channel) is refused.
    std::string lower = OwnChannel();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    channels.JoinChannel(lower, "");
    ASSERT_EQ(channels.JoinedChannels().size(), 2u);
    EXPECT_TRUE(RunUntil([&] { return channels.JoinedChannels().size() == 1; }));
    EXPECT_EQ(channels.Members().size(), 1u);
}

TEST_F(HostTest, ALoopbackCallerIsNeverTheHost) {
    struct Case {
        int allowLoopback;
        bool accepted;
    } cases[] = {{1, true}, {0, false}};
    Host();
    for (const Case& c : cases) {
        settings.SetInt("!AllowLoopbackTargets", c.allowLoopback);
        TestMember& m = Connect("127.0.0.1");
        ASSERT_EQ(Accepted(m), c.accepted) << c.allowLoopback;
        if (!c.accepted) continue;
        ASSERT_TRUE(Join(m, "Mall123_12345"));
        EXPECT_EQ(Hosted("Mall123_12345")->Level(), 65);
        // Not even by being given the top level.
        Hosted("Mall123_12345")->SetLevel(255);
        EXPECT_EQ(Hosted("Mall123_12345")->Level(), 254);
        // Levels add in int: a sum over 255 is clamped, never wrapped.
        Hosted("Mall123_12345")->SetLevel(230 + 230);
        EXPECT_EQ(Hosted("Mall123_12345")->Level(), 254);
    }
    channels.Members()[0]->SetLevel(0);
    EXPECT_EQ(channels.Members()[0]->Level(), 255);
}

TEST_F(HostTest, PerAddressAndUserLimits) {
    Host();
    // Three joined members from one address; the fourth connection from it is refused.
    for (const char* id : {"Same001_00001", "Same002_00002", "Same003_00003"})
        ASSERT_TRUE(Join(Connect("127.0.0.2"), id)) << id;
    EXPECT_FALSE(Accepted(Connect("127.0.0.2")));
    // One still logging in blocks every further one from its address, until it has joined.
    TestMember& first = Connect("127.0.0.3");
    ASSERT_TRUE(Accepted(first));
    EXPECT_FALSE(Accepted(Connect("127.0.0.3")));
    ASSERT_TRUE(Join(first, "Late001_00001"));
    EXPECT_TRUE(Accepted(Connect("127.0.0.3")));
    // The user limit counts every member, the own one included.
    channels.SetUserLimit(static_cast<uint32_t>(channels.Members().size()));
    EXPECT_FALSE(Accepted(Connect()));
    channels.SetUserLimit(channels.UserLimit() + 1);
    EXPECT_TRUE(Accepted(Connect()));
}

TEST_F(HostTest, TheNameCheck) {
    Host();
    struct Case {
        const char* userId;
        bool joins;
        const char* display;
    } cases[] = {
        {"Alice123_12345", true, "Alice123"},
        {"Alice123_54321", false, nullptr},
        {"alice123_54321", true, "alice123"},
        {"Alice12_12345", false, nullptr},
        {"Alice_12345", false, nullptr},
        {"Host123_99999", false, nullptr},  // the own member's name
    };
    TestMember* alice = nullptr;
    for (const Case& c : cases) {
        TestMember& m = Connect();
        if (!alice) alice = &m;
        EXPECT_EQ(Join(m, c.userId), c.joins) << c.userId;
        if (c.joins)
            EXPECT_EQ(Hosted(c.userId)->DisplayName(), c.display);
        else
            EXPECT_EQ(ClosedWith(m), "Name already in use (737)") << c.userId;
    }
    // The own member may take a name in use.
    engine.own.userId = "Alice123_77777";
    channels.ResendOwnInfo();
    channels.SendText(OwnChannel(), "after");  // the host has the change once this line is out
    ASSERT_TRUE(RunUntil([&] { return !alice->Of(kChatLine).empty(); }));
    clock.Advance(CHostedMemberConnection::kInfoChangeMs + 1);
    Tick();
    EXPECT_EQ(channels.Members()[0]->UserId(), "Alice123_77777");
    EXPECT_EQ(channels.Members()[0]->Level(), 255);
}

TEST_F(HostTest, AJoinThatFailsClosesWithItsReason) {
    const std::string suffix = FormatChannelHost(Ip("127.0.0.1"), 1);
    struct Case {
        const char* what;
        std::string userId;
        std::string channel;
        bool redirect;
        const char* reason;
    } cases[] = {
        {"id of 62", std::string(62, 'u'), "", false, "Msg overflow (749)"},
        {"id short once stripped",
         "ab c\td\x01"
         "e",
         "", false, "Invalid user name passed (758)"},
        {"channel short", "Carl123_12345", "room_0100007F", false, "Wrong channel name (735)"},
        {"other channel", "Carl123_12345", "Room" + suffix, false, "Wrong channel name (735)"},
        {"banned user", "Bann123_12345", "", false, "Banned (736)"},
        {"banned address", "Addr123_12345", "", false, "Banned (736)"},
        {"redirect", "Carl123_12345", "", true, "Redirect not allowed (748)"},
    };
    Host();
    channels.Bans().push_front({.userId = "Bann123_99999",
                                .expiry = 0,
                                .addresses = {}});  // the same user under another id
    channels.Bans().push_front({.userId = "somebody",
                                .expiry = 0,
                                .addresses = {{.ipNet = Ip("127.0.9.0"), .maskBits = 24}}});
    channels.Settings().Set(chanset::AllowIncomingRedirect, 0);
    for (const Case& c : cases) {
        TestMember& m = Connect(std::string(c.what) == "banned address" ? "127.0.9.77" : "");
        ASSERT_TRUE(Accepted(m)) << c.what;
        if (c.redirect) {
            Feed(m, RedirectJoin{.text = "back_0500000A1A2B"});
            EXPECT_TRUE(RunUntil([&] { return m.closed; })) << c.what;
        } else {
            EXPECT_FALSE(Join(m, c.userId, false, c.channel)) << c.what;
        }
        EXPECT_EQ(ClosedWith(m), c.reason) << c.what;
        EXPECT_FALSE(m.frames.size()) << c.what;
    }
    // A redirect join is welcome while the setting allows it.
    channels.Settings().Set(chanset::AllowIncomingRedirect, 1);
    TestMember& m = Connect();
    Feed(m, RedirectJoin{.text = "back_0500000A1A2B"});
    EXPECT_TRUE(Join(m, "Carl123_12345")) << ClosedWith(m) << Accepted(m);
}

TEST_F(HostTest, TheJoinAnswerAndTheAnnouncementsByLevel) {
    Host();
    channels.SetTopic("news");
    // This join comes over the socket, through the host's frame reader.
    TestMember& a = Connect();
    ASSERT_TRUE(a.SendValue(NewFrames{}));
    ASSERT_TRUE(a.SendValue(chanframe::Join{.channel = OwnChannel(),
                                            .info = {.connectionType = 4,
                                                     .ip = Ip("10.1.1.1"),
                                                     .port = 7000,
                                                     .files = 5,
                                                     .userId = "Anna123_12345"}}));
    ASSERT_TRUE(RunUntil([&] { return Announced(a, "Anna123_12345"); }));
    a.joined = true;
    ASSERT_GE(a.frames.size(), 5u);
    const std::vector<Frame> expected = {
        {kJoined, {0}},
        {kTakesLines, {'1'}},
        {kTopic, Payload().Raw("news").Bytes()},
        {kUserEntry, Encoded(UserEntry{.userId = "Host123_00001",
                                       .ip = Ip("192.168.1.4"),
                                       .port = 6699,
                                       .connectionType = 8,
                                       .files = 3,
                                       .flags = kOperator})},
        {kUserJoined, Encoded(UserJoined{.userId = "Anna123_12345",
                                         .ip = Ip("10.1.1.1"),
                                         .port = 7000,
                                         .connectionType = 4,
                                         .files = 5})},
    };
    EXPECT_EQ(std::vector(a.frames.begin(), a.frames.begin() + 5), expected);
    // At level_view_joinips a member sees where a joiner comes from; below it, not.
    Hosted("Anna123_12345")->SetLevel(120);
    TestMember& b = Joined("Bert123_12345");
    ASSERT_TRUE(RunUntil([&] { return Announced(a, "Bert123_12345"); }));
    const UserJoined bertEntry{.userId = "Bert123_12345",
                               .ip = Ip("10.1.1.1"),
                               .port = 7000,
                               .connectionType = 4,
                               .files = 5};
    UserJoinedIp withIp{.userId = bertEntry.userId,
                        .ip = bertEntry.ip,
                        .port = bertEntry.port,
                        .connectionType = bertEntry.connectionType,
                        .files = bertEntry.files,
                        .realIp = Ip("127.0.0.11")};
    EXPECT_EQ(a.Of(kUserJoinedIp), (std::vector<Frame>{{kUserJoinedIp, Encoded(withIp)}}));
    EXPECT_EQ(b.Of(kUserJoined), (std::vector<Frame>{{kUserJoined, Encoded(bertEntry)}}));
    EXPECT_TRUE(b.Of(kUserJoinedIp).empty());
    // The list a joiner gets holds every other joined member, with its flags: a mark only
    // above level_disp_op / level_disp_voice (both 120).
    std::vector<Frame> list = b.Of(kUserEntry);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], (Frame{kUserEntry, Encoded(UserEntry{.userId = "Anna123_12345",
                                                            .ip = Ip("10.1.1.1"),
                                                            .port = 7000,
                                                            .connectionType = 4,
                                                            .files = 5,
                                                            .flags = 0})}));
}

TEST_F(HostTest, ChatLinesGoToEveryMemberInItsForm) {
    struct Case {
        int longNames;
        int flagView;
        int flagThreshold;
        int speakerLevel;
        int listenerLevel;
        std::vector<uint8_t> speakerGets;
        std::vector<uint8_t> listenerGets;
    } cases[] = {
        // Defaults: short names; flagged only at 140; the flag shown from 40.
        {255, 40, 140, 65, 65, Payload().Text("Spea123").Text("hi").Bytes(),
         Payload().Text("Spea123").Text("hi").Bytes()},
        {255, 40, 140, 150, 30, Payload().Text("Spea123").Text("hi").U8(1).Bytes(),
         Payload().Text("Spea123").Text("hi").Bytes()},
        // Above longusernames the whole id.
        {100, 40, 60, 65, 101, Payload().Text("Spea123").Text("hi").U8(1).Bytes(),
         Payload().Text("Spea123_12345").Text("hi").U8(1).Bytes()},
    };
    Host();
    TestMember& speaker = Joined("Spea123_12345");
    TestMember& listener = Joined("List123_12345");
    for (const Case& c : cases) {
        channels.Settings().Set(chanset::LevelViewLongUserNames, static_cast<uint8_t>(c.longNames));
        channels.Settings().Set(chanset::LevelViewAdminFlaggedMsg,
                                static_cast<uint8_t>(c.flagView));
        channels.Settings().Set(chanset::LevelViewAdminFlaggedMsgThresh,
                                static_cast<uint8_t>(c.flagThreshold));
        Hosted("Spea123_12345")->SetLevel(c.speakerLevel);
        Hosted("List123_12345")->SetLevel(c.listenerLevel);
        speaker.frames.clear();
        listener.frames.clear();
        Line(speaker, "hi");
        ASSERT_TRUE(RunUntil(
            [&] { return !speaker.Of(kChatLine).empty() && !listener.Of(kChatLine).empty(); }));
        EXPECT_EQ(speaker.Of(kChatLine), (std::vector<Frame>{{kChatLine, c.speakerGets}}));
        EXPECT_EQ(listener.Of(kChatLine), (std::vector<Frame>{{kChatLine, c.listenerGets}}));
        clock.Advance(CHostedMemberConnection::kFloodWindowMs + 1);
    }
    EXPECT_TRUE(RunUntil([&] { return delivery.messages.size() == std::size(cases); }));
    // Below setvoicelevel only the speaker hears of it.
    Hosted("Spea123_12345")->SetLevel(49);
    Settle();
    speaker.frames.clear();
    listener.frames.clear();
    Line(speaker, "hello?");
    ASSERT_TRUE(RunUntil([&] { return !speaker.Of(kNotice).empty(); }));
    Settle();
    EXPECT_EQ(
        speaker.frames,
        (std::vector<Frame>{{kNotice, Payload().Raw(CChannelManager::kNoVoiceText).Bytes()}}));
    EXPECT_TRUE(listener.frames.empty());
}

TEST_F(HostTest, EmotesNeedTheVoiceLevelPlusTenCountedInInt) {
    Host();
    TestMember& m = Joined("Emil123_12345");
    // 250 + 10 must not wrap to 4: a member at 254 has a voice but may not emote.
    channels.Settings().Set(chanset::SetVoiceLevel, 250);
    Hosted("Emil123_12345")->SetLevel(254);
    Settle();
    m.frames.clear();
    Line(m, "/me waves");
    ASSERT_TRUE(RunUntil([&] { return !m.Of(kNotice).empty(); }));
    Settle();
    EXPECT_EQ(m.Of(kNotice),
              (std::vector<Frame>{
                  {kNotice, Payload().Raw("You don't have permission to do that.").Bytes()}}));
    EXPECT_TRUE(m.Of(kActionLine).empty());
    channels.Settings().Set(chanset::SetVoiceLevel, 244);
    Line(m, "/me waves");
    ASSERT_TRUE(RunUntil([&] { return !m.Of(kActionLine).empty(); }));
    EXPECT_EQ(m.Of(kActionLine)[0],
              (Frame{kActionLine, Payload().Text("Emil123").Text("waves").Bytes()}));
}

TEST_F(HostTest, FloodRules) {
    struct Case {
        const char* what;
        int level;
        size_t lines;
        size_t length;
        size_t delivered;  // lines the others get
        const char* reason;
        size_t toldNotSent;  // lines the member is told it lost
    } cases[] = {
        {"sixth line in 10 s", 65, 6, 1, 5, "Flooding Rule Kick (399)", 0},
        {"two of 351 bytes", 65, 2, 351, 1, "Flooding Rule Kick (399)", 0},
        {"exempt at 190", 190, 30, 1, 30, nullptr, 0},
        {"31st line at 190 lost", 190, 31, 1, 30, nullptr, 1},
    };
    Host();
    TestMember& watcher = Joined("Watc123_12345");
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "Flod" + std::to_string(100 + n++) + "_12345";
        TestMember& m = Joined(id);
        Hosted(id)->SetLevel(c.level);
        Settle();
        watcher.frames.clear();
        for (size_t i = 0; i < c.lines; ++i) Line(m, std::string(c.length, 'a' + i % 26));
        if (c.reason) {
            EXPECT_EQ(ClosedWith(m), c.reason) << c.what;
        } else {
            ASSERT_TRUE(RunUntil([&] { return watcher.Of(kChatLine).size() >= c.delivered; }));
        }
        Settle();
        EXPECT_EQ(Hosted(id) != nullptr, c.reason == nullptr) << c.what;
        EXPECT_EQ(watcher.Of(kChatLine).size(), c.delivered) << c.what;
        if (!c.reason) {
            const Frame notSent{kNotice,
                                Payload().Raw(CHostedMemberConnection::kLineNotSentText).Bytes()};
            ASSERT_TRUE(RunUntil([&] { return m.Of(kChatLine).size() >= c.delivered; }));
            EXPECT_EQ(m.Of(kNotice), std::vector<Frame>(c.toldNotSent, notSent)) << c.what;
        }
        if (!c.reason && c.lines > CHostedMemberConnection::kFloodSlots) {
            // The slots still full, a member below the override is kicked on its next line.
            Hosted(id)->SetLevel(100);
            Line(m, "one more");
            EXPECT_EQ(ClosedWith(m), "Flood Kick (813)");
        }
        clock.Advance(CHostedMemberConnection::kFloodWindowMs + 1);
    }
}

// The host's own user is spared the flood kick, but a line past the slots is lost all the same:
// its window is told so, line by line.
TEST_F(HostTest, TheHostsOwnLinesPastTheSlotsAreLostWithAWord) {
    Host();
    TestMember& watcher = Joined("Watc123_12345");
    Settle();
    // The own member has read what came with its join: it sends the lines as typed lines.
    ASSERT_TRUE(RunUntil([&] {
        return std::count(delivery.actions.begin(), delivery.actions.end(),
                          std::string("|\x03\x08") + kSync) > 0;
    }));
    watcher.frames.clear();
    constexpr size_t kSlots = CHostedMemberConnection::kFloodSlots;
    for (size_t i = 0; i < kSlots + 3; ++i)
        channels.SendText(OwnChannel("room"), "line " + std::to_string(i));
    const std::string notSent =
        std::string("|\x03\x08") + CHostedMemberConnection::kLineNotSentText;
    auto told = [&] {
        return std::count(delivery.actions.begin(), delivery.actions.end(), notSent);
    };
    ASSERT_TRUE(RunUntil([&] { return told() == 3 && watcher.Of(kChatLine).size() == kSlots; }));
    Settle();
    EXPECT_EQ(told(), 3);
    EXPECT_EQ(watcher.Of(kChatLine).size(), kSlots);
    EXPECT_EQ(delivery.messages.size(), kSlots);
    ASSERT_NE(Hosted(engine.own.userId), nullptr);
}

// The socket of this process whose ends have these ports.
int SocketFd(uint16_t localPort, uint16_t peerPort) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{}, peer{};
        socklen_t a = sizeof local, b = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &b) != 0 ||
            local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == peerPort) return fd;
    }
    return -1;
}

TEST_F(HostTest, AMemberThatStopsReadingIsClosedPastSixHundredQueuedFrames) {
    Host();
    TestMember& slow = Joined("Slow123_12345");
    TestMember& quick = Joined("Quik123_12345");
    Settle();
    int small = 4096;
    const int hostSide = SocketFd(engine.port, slow.LocalPort());
    const int memberSide = SocketFd(slow.LocalPort(), engine.port);
    ASSERT_GE(hostSide, 0);
    ASSERT_GE(memberSide, 0);
    setsockopt(hostSide, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(memberSide, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    slow.paused = true;
    const std::string text(700, 'n');
    const uint16_t slowPort = slow.LocalPort();
    for (int round = 0; round < 100 && !closes.count(slowPort); ++round) {
        for (int i = 0; i < 100 && !closes.count(slowPort); ++i) {
            channels.SendToAll(HostFrame::Of(Notice{.text = text}));
            RecordCloses();
        }
        Settle();
    }
    EXPECT_EQ(ClosedWith(slowPort), "Flood (323)");
    EXPECT_NE(Hosted("Quik123_12345"), nullptr);
    EXPECT_FALSE(quick.closed);
    EXPECT_TRUE(channels.IsHosting());
}

TEST_F(HostTest, TimeOutsAndKeepAlivesOnTheMonotonicClock) {
    Host();
    TestMember& silent = Connect();
    ASSERT_TRUE(Accepted(silent));
    TestMember& quiet = Joined("Quie123_12345");
    quiet.frames.clear();
    clock.Advance(CHostedMemberConnection::kJoinMs);
    Tick();
    EXPECT_TRUE(closes.empty());
    clock.Advance(1);
    Tick();
    EXPECT_EQ(ClosedWith(silent), "Timed out logging in");
    // A joined member that sends nothing gets a keep-alive after 300 s and goes after 360 s.
    clock.Advance(CHostedMemberConnection::kKeepAliveMs - CHostedMemberConnection::kJoinMs - 1);
    Tick();
    quiet.OnReceive();  // a loopback write is there at once
    EXPECT_TRUE(quiet.frames.empty());
    clock.Advance(1);
    Tick();
    ASSERT_TRUE(RunUntil([&] { return !quiet.frames.empty(); }));
    EXPECT_EQ(quiet.frames, (std::vector<Frame>{{kKeepAlive, {}}}));
    clock.Advance(CHostedMemberConnection::kTimeoutMs - CHostedMemberConnection::kKeepAliveMs - 1);
    Tick();
    Settle();
    EXPECT_EQ(closes.size(), 1u);
    clock.Advance(1);
    Tick();
    EXPECT_EQ(ClosedWith(quiet), "Connection timed out");
    ASSERT_TRUE(RunUntil([&] { return quiet.closed && channels.Members().size() == 1; }));
    // The own member kept both ends alive.
    EXPECT_TRUE(channels.IsHosting());
    EXPECT_EQ(channels.Members().size(), 1u);
}

TEST_F(HostTest, AShortStayIsBannedBelowTheOverrideLevel) {
    struct Case {
        int level;
        uint64_t stayMs;
        bool banned;
    } cases[] = {
        {65, 20000, true},
        {120, 20000, false},
        {65, 25000, false},
    };
    Host();
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "Shor" + std::to_string(100 + n++) + "_12345";
        channels.Bans().clear();
        delivery.actions.clear();
        TestMember& m = Joined(id);
        Hosted(id)->SetLevel(c.level);
        clock.Advance(c.stayMs);
        const uint32_t ip = Hosted(id)->RealIp();
        m.Close();
        ASSERT_TRUE(RunUntil([&] { return !Hosted(id); })) << id;
        ASSERT_EQ(channels.Bans().size(), c.banned ? 1u : 0u) << id;
        if (!c.banned) continue;
        const ChannelBan& ban = channels.Bans().front();
        EXPECT_EQ(ban.userId, id);
        EXPECT_EQ(ban.expiry, clock.Now() + 120000);
        ASSERT_EQ(ban.addresses.size(), 1u);
        EXPECT_EQ(ban.addresses[0].ipNet, ip);
        const std::string notice =
            "\x03\x08" + id + " " + FormatDottedIPv4(ip) + " banned 2 minutes for short-stay.";
        EXPECT_TRUE(RunUntil([&] {
            return std::count(delivery.actions.begin(), delivery.actions.end(), "|" + notice) == 1;
        }));
        // The ban holds its two minutes.
        clock.Advance(120000);
        Tick();
        EXPECT_EQ(channels.Bans().size(), 1u);
        clock.Advance(1);
        Tick();
        EXPECT_TRUE(channels.Bans().empty());
    }
    // A ban of the same user made while it stayed: one that never ends keeps never ending, and
    // gets the address.
    TestMember& m = Joined("Shor900_12345");
    const uint32_t ip = Hosted("Shor900_12345")->RealIp();
    channels.Bans().push_front({.userId = "Shor900_12345", .expiry = 0, .addresses = {}});
    m.Close();
    ASSERT_TRUE(RunUntil([&] { return !Hosted("Shor900_12345"); }));
    ASSERT_EQ(channels.Bans().size(), 1u);
    EXPECT_EQ(channels.Bans().front().expiry, 0u);
    ASSERT_EQ(channels.Bans().front().addresses.size(), 1u);
    EXPECT_EQ(channels.Bans().front().addresses[0].ipNet, ip);
}

TEST_F(HostTest, AnInfoChangeWaitsFifteenSecondsAndALaterOneReplacesIt) {
    Host();
    TestMember& m = Joined("Info123_12345");
    TestMember& other = Joined("Othr123_12345");
    Settle();
    other.frames.clear();
    const auto info = [](const char* id) {
        return OwnInfo{
            .connectionType = 2, .ip = Ip("10.2.2.2"), .port = 7100, .files = 9, .userId = id};
    };
    Feed(m, info("Infx123_12345"));
    Settle();
    clock.Advance(10000);
    Feed(m, info("Neue123_12345"));
    Settle();
    clock.Advance(CHostedMemberConnection::kInfoChangeMs);
    Tick();
    Settle();
    EXPECT_TRUE(other.frames.empty());
    EXPECT_EQ(Hosted("Info123_12345")->DisplayName(), "Info123");
    clock.Advance(1);
    Tick();
    ASSERT_TRUE(RunUntil([&] { return other.frames.size() == 2; }));
    const std::vector<Frame> expected = {
        {kNotice, Payload().Raw("Info123_12345 is now known as Neue123_12345").Bytes()},
        {kUserChanged, Encoded(UserChanged{.oldUserId = "Info123_12345",
                                           .oldIp = Ip("10.1.1.1"),
                                           .oldPort = 7000,
                                           .now = {.userId = "Neue123_12345",
                                                   .ip = Ip("10.2.2.2"),
                                                   .port = 7100,
                                                   .connectionType = 2,
                                                   .files = 9}})},
    };
    EXPECT_EQ(other.frames, expected);
    ASSERT_NE(Hosted("Neue123_12345"), nullptr);
    EXPECT_EQ(Hosted("Neue123_12345")->DisplayName(), "Neue123");
}

TEST_F(HostTest, ANameTakenWhileItsChangeWaitedIsNotTakenTwice) {
    Host();
    TestMember& m = Joined("Info123_12345");
    Feed(m, OwnInfo{.connectionType = 2,
                    .ip = Ip("10.2.2.2"),
                    .port = 7100,
                    .files = 9,
                    .userId = "Alic123_12345"});
    ASSERT_TRUE(ClosedWith(m).empty());
    // Free when asked for; another member joins with it before the change is due.
    TestMember& alice = Joined("Alic123_54321");
    clock.Advance(CHostedMemberConnection::kInfoChangeMs + 1);
    Tick();
    EXPECT_EQ(ClosedWith(m), "Name already in use (737)");
    size_t named = 0;
    for (CHostedMemberConnection* h : channels.Members()) named += h->DisplayName() == "Alic123";
    EXPECT_EQ(named, 1u);
    EXPECT_EQ(Hosted("Alic123_54321"), HostedFor(alice));
}

TEST_F(HostTest, AnOldClientGetsTheOldForms) {
    Host();
    TestMember& m = Joined("Oldy123_12345", true);
    ASSERT_TRUE(Hosted("Oldy123_12345")->OldClient());
    EXPECT_EQ(m.Of(kOldUserEntry),
              (std::vector<Frame>{{kOldUserEntry, Encoded(OldUserEntry{.userId = "Host123_00001",
                                                                       .ip = Ip("192.168.1.4"),
                                                                       .port = 6699,
                                                                       .connectionType = 8,
                                                                       .files = 3})}}));
    EXPECT_EQ(m.Of(kOldUserJoined).size(), 1u);
    EXPECT_TRUE(m.Of(kUserEntry).empty());
    EXPECT_TRUE(m.Of(kUserJoined).empty());
    // Notices come as action lines without a user.
    Hosted("Oldy123_12345")->SetLevel(10);
    Settle();
    m.frames.clear();
    Feed(m, OldLine{.text = "hello"});
    ASSERT_TRUE(RunUntil([&] { return !m.frames.empty(); }));
    Settle();
    EXPECT_EQ(m.frames,
              (std::vector<Frame>{
                  {kActionLine, Payload().Text("").Text(CChannelManager::kNoVoiceText).Bytes()}}));
    // A 5101 first makes it current.
    TestMember& current = Joined("Curr123_12345");
    EXPECT_FALSE(Hosted("Curr123_12345")->OldClient());
    EXPECT_TRUE(current.Of(kOldUserEntry).empty());
}

TEST_F(HostTest, TheChannelEndsWithinATickOfTheOwnMemberLeaving) {
    Host();
    TestMember& m = Joined("Stay123_12345");
    ASSERT_EQ(channels.PartChannel(OwnChannel()), 1);
    ASSERT_TRUE(RunUntil([&] { return channels.Members().size() == 1; }));
    EXPECT_TRUE(channels.IsHosting());
    Tick();
    EXPECT_FALSE(channels.IsHosting());
    EXPECT_TRUE(channels.Members().empty());
    EXPECT_TRUE(RunUntil([&] { return m.closed; }));
    ASSERT_FALSE(channels.PartedMembers().empty());
    EXPECT_EQ(channels.PartedMembers().front().userId, "Stay123_12345");
}

// The end of a joined channel reaches the windows after it left the manager's list, so that a
// window calling back finds the list whole.
TEST_F(HostTest, ADroppedChannelsEndIsToldOnceTheListIsWhole) {
    Host();
    int parted = 0;
    delivery.onParted = [&] {
        ++parted;
        EXPECT_TRUE(channels.JoinedChannels().empty());
        EXPECT_EQ(channels.PartChannel(OwnChannel()), 0);
    };
    channels.Reset();
    EXPECT_EQ(parted, 1);
    delivery.onParted = nullptr;
}

// A join the manager does not even try says why: a ninth channel, a name without a host, a
// name too long. A channel joined already is not joined twice, and says nothing.
TEST_F(HostTest, JoinsThatCannotStartSayWhy) {
    // A listener that never accepts: the joins wait for their greeting.
    const int quiet = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(quiet, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = Ip("127.0.0.1");
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(quiet, 16), 0);
    ASSERT_EQ(getsockname(quiet, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const auto name = [&](int i) {
        return "c" + std::to_string(i) + FormatChannelHost(Ip("127.0.0.1"), ntohs(at.sin_port));
    };
    for (int i = 0; i < 8; ++i) channels.JoinChannel(name(i), "");
    channels.JoinChannel(name(0), "");
    EXPECT_EQ(channels.JoinedChannels().size(), CChannelManager::kMaxJoined);
    EXPECT_TRUE(delivery.failures.empty());
    channels.JoinChannel(name(8), "");
    channels.JoinChannel("nohost", "");
    const std::string longName = std::string(250, 'n') + "_0100007F1A2B";
    channels.JoinChannel(longName, "");
    EXPECT_EQ(delivery.failures,
              (std::vector<std::string>{name(8) + "|" + CChannelManager::kTooManyJoinedText,
                                        std::string("nohost|") + CChannelManager::kNoHostText,
                                        longName + "|" + CChannelManager::kNameTooLongText}));
    // Leaving one makes room.
    ASSERT_EQ(channels.PartChannel(name(3)), 1);
    channels.Tick();
    channels.JoinChannel(name(8), "");
    EXPECT_EQ(channels.JoinedChannels().size(), CChannelManager::kMaxJoined);
    EXPECT_EQ(delivery.failures.size(), 3u);
    channels.Reset();
    close(quiet);
}

TEST_F(HostTest, HostingAgain) {
    Host();
    TestMember& m = Joined("Keep123_12345");
    channels.Settings().Set(chanset::SetDefLevel, 77);
    channels.Logins().push_back({.text = "secret", .level = 100});
    channels.Bans().push_front({.userId = "Evil123_12345", .expiry = 0, .addresses = {}});
    // The same name changes nothing.
    EXPECT_TRUE(channels.HostChannel("room"));
    EXPECT_EQ(channels.Members().size(), 2u);
    EXPECT_EQ(channels.Settings()[chanset::SetDefLevel], 77);
    EXPECT_EQ(channels.Logins().size(), 1u);
    // Another starts afresh, the bans kept.
    EXPECT_TRUE(channels.HostChannel("hall"));
    EXPECT_EQ(channels.Name(), "hall");
    EXPECT_TRUE(channels.Members().empty());
    EXPECT_EQ(channels.Settings()[chanset::SetDefLevel], 65);
    EXPECT_TRUE(channels.Logins().empty());
    EXPECT_EQ(channels.UserLimit(), CChannelManager::kStartLimit);
    EXPECT_EQ(channels.Bans().size(), 1u);
    EXPECT_TRUE(RunUntil([&] { return m.closed; }));
}

TEST_F(HostTest, JoinedChannelsAndTheTextsSentToThem) {
    // Eight at most, each once.
    for (int i = 0; i < 7; ++i)
        channels.JoinChannel(
            "c" + std::to_string(i) + FormatChannelHost(Ip("127.0.0.1"), engine.port), "");
    channels.JoinChannel("c0" + FormatChannelHost(Ip("127.0.0.1"), engine.port), "");
    channels.JoinChannel("nohost_00000000", "");
    EXPECT_EQ(channels.JoinedChannels().size(), 7u);
    // A name too long to keep whole is not joined: cut, its last characters would name another
    // host.
    const std::string hidden = "c9" + FormatChannelHost(Ip("127.0.0.1"), engine.port);
    const std::string longest = std::string(255 - hidden.size(), 'y') + hidden;
    const std::string tooLong = longest + FormatChannelHost(Ip("10.0.0.5"), 6699);
    channels.JoinChannel(tooLong, tooLong);
    EXPECT_EQ(channels.JoinedChannels().size(), 7u);
    channels.JoinChannel(longest, "");
    EXPECT_EQ(channels.JoinedChannels().size(), 8u);
    channels.PartChannel(longest);
    channels.JoinChannel("c7" + FormatChannelHost(Ip("127.0.0.1"), engine.port), "");
    channels.JoinChannel("c8" + FormatChannelHost(Ip("127.0.0.1"), engine.port), "");
    EXPECT_EQ(channels.JoinedChannels().size(), 8u);
    channels.Reset();
    EXPECT_TRUE(channels.JoinedChannels().empty());
    // A text of 470 characters goes (and this host closes a member for a line over 450); 471 does
    // not.
    Host();
    TestMember& m = Joined("Text123_12345");
    channels.SendText(OwnChannel(), std::string(471, 't'));
    channels.SendText(OwnChannel(), "");
    channels.SendText(OwnChannel(), "first");
    ASSERT_TRUE(RunUntil([&] { return !m.Of(kChatLine).empty(); }));
    EXPECT_EQ(
        m.Of(kChatLine),
        (std::vector<Frame>{{kChatLine, Payload().Text("Host123").Text("first").U8(1).Bytes()}}));
    channels.SendText(OwnChannel(), std::string(470, 't'));
    EXPECT_TRUE(RunUntil([&] {
        const auto members = channels.Members();
        return members.size() == 1 && members[0]->UserId() == "Text123_12345";
    }));
}

TEST_F(HostTest, TheListingEntry) {
    channels.SendListingEntry(Ip("10.0.0.1"), 6257, 7);
    ASSERT_TRUE(channels.HostChannel("room"));
    channels.SendListingEntry(Ip("10.0.0.1"), 6257, 7);  // no member yet
    EXPECT_TRUE(engine.listings.empty());
    Host();
    channels.SetTopic("news");
    channels.SendListingEntry(Ip("10.0.0.1"), 6257, 7);
    EXPECT_EQ(engine.listings,
              std::vector<std::string>{std::to_string(Ip("10.0.0.1")) + "|6257|7|1|40|room|news"});
    channels.Settings().Set(chanset::SetChannelVisible, 0);
    channels.SendListingEntry(Ip("10.0.0.1"), 6257, 8);
    EXPECT_EQ(engine.listings.size(), 1u);
}

TEST_F(HostTest, LoginAttemptsAreCountedPerAddressAcrossConnections) {
    const uint32_t a = Ip("10.0.0.1");
    const uint32_t b = Ip("10.0.0.2");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(channels.RecordLoginAttempt(a)) << i;
    EXPECT_TRUE(channels.RecordLoginAttempt(b));
    EXPECT_FALSE(channels.RecordLoginAttempt(a));
    Tick();  // a tick keeps what is recent
    clock.Advance(29999);
    EXPECT_FALSE(channels.RecordLoginAttempt(a));
    clock.Advance(30000);
    EXPECT_TRUE(channels.RecordLoginAttempt(a));
    // Sixteen in ten minutes, spaced so that the short limit never bites.
    clock.Advance(600000);
    Tick();
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(channels.RecordLoginAttempt(b)) << i;
        clock.Advance(8000);
        Tick();
    }
    EXPECT_FALSE(channels.RecordLoginAttempt(b));
    clock.Advance(600000);
    Tick();
    EXPECT_TRUE(channels.RecordLoginAttempt(b));
}

TEST_F(HostTest, ACommandWithoutAUserNeverReachesACallerStillLoggingIn) {
    Host();
    ASSERT_TRUE(Join(Connect(), "Here123_12345"));
    for (const char* line : {"/kick", "/ban", "/kickban"}) {
        TestMember& caller = Connect();
        ASSERT_TRUE(Accepted(caller)) << line;
        CHostedMemberConnection* pending = HostedFor(caller);
        ASSERT_NE(pending, nullptr) << line;
        channels.ExecuteCommand(*channels.Members()[0], line);
        EXPECT_FALSE(pending->Gone()) << line;
        EXPECT_TRUE(channels.Bans().empty()) << line;
        channels.Bans().clear();
        pending->Kick();
    }
    EXPECT_NE(Hosted("Here123_12345"), nullptr);
}

}  // namespace channelhosttest
