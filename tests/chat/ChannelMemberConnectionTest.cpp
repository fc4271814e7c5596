// A joined channel's connection against a test host over real loopback sockets: the opening with
// a fixed accept block, the join frames, each host frame turned into its delivery, the line
// forms for an old host, the timers on the manual clock, and hostile input closing only the
// connection it came on.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/ChannelMemberConnection.h"
#include "net/Network.h"
#include "peernet/PeerFrame.h"
#include "peernet/ProtocolTables.h"
#include "platform/Clock.h"
#include "support/ChildProcess.h"
#include "support/FramedPeer.h"
#include "support/NetFixture.h"
#include "support/NullServices.h"
#include "support/Payload.h"

namespace memberconnectiontest {

using namespace chanframe;
using testsupport::Ip;
using testsupport::Payload;

// A sealed accept block of the member family, and one of the link family.
constexpr uint8_t kAcceptBlock[16] = {0xC0, 0x3A, 0x61, 0x81, 0x48, 0xE7, 0x54, 0x7A,
                                      0xCE, 0x16, 0x44, 0xB2, 0x02, 0x94, 0x86, 0x88};
constexpr uint8_t kLinkAcceptBlock[16] = {0x86, 0x13, 0x77, 0xB4, 0x7D, 0x96, 0x14, 0x7D,
                                          0x7F, 0x45, 0xBB, 0x0A, 0xD0, 0x66, 0x68, 0x77};

using Frame = testsupport::ReceivedFrame;

// The host's end: greets, answers the request block with a fixed block, then reads and writes
// frames under the acceptor's keys.
// Where a test host gives up on a caller, as a host that does not take it would.
enum class CloseAt { Never, Request, Join };

// Works in two phases told apart by the size of request: until that holds a full handshake block,
// received bytes go there; afterwards they are read as frames, which the base class collects in
// frames. The greeting is kept here but sent by HostListener, as it has to go out before the
// caller says anything.
class TestHost : public testsupport::FramedPeer {
  public:
    CloseAt closeAt = CloseAt::Never;
    char greeting = '1';
    const uint8_t* answer = kAcceptBlock;
    std::vector<uint8_t> request;
    bool keyed = false;
    bool closed = false;

    void OnReceive() override {
        if (request.size() < kHandshakeBlockSize) {
            // Takes no more than the block still lacks, so frames that arrive right behind it are
            // left for ReadFrames below.
            if (!testsupport::ReceiveUpTo(*this, request, kHandshakeBlockSize)) return;
            if (closeAt == CloseAt::Request) return Close();
            Send(answer, kHandshakeBlockSize);
            // Both keys come from the block just sent, seen from the accepting side. They have to
            // be set before the first frame is read or written, or the two ends would not
            // understand each other.
            PeerSessionKeys keys = AcceptorSessionKeys(PeerConnectionFamily::ChannelMember, answer);
            Transform().SetReceiveKey(keys.receive);
            Transform().SetSendKey(keys.send);
            keyed = true;
        }
        // Reached in the same call that completes the handshake, so frames already waiting behind
        // the request block are handled at once.
        ReadFrames();
        // Without a redirect name the member opens with two frames, 5101 and the join 100, so the
        // second one means that the join has arrived. With a redirect name, 5102 comes between
        // them and the join would be the third.
        if (closeAt == CloseAt::Join && frames.size() >= 2) Close();
    }
    void OnClose() override { closed = true; }

    void SendFrame(uint16_t type, const std::vector<uint8_t>& payload) {
        // A failed ASSERT ends this helper alone; the calling test runs on and is marked as
        // failed.
        ASSERT_TRUE(FramedPeer::SendFrame(type, payload));
    }
    template <class M>
    void SendValue(const M& m) {
        ASSERT_TRUE(FramedPeer::SendValue(m));
    }
    // A header the frame writer would refuse, enciphered as a frame's would be.
    void SendHeader(uint16_t type, uint16_t length) {
        // Sends the header with no payload behind it, so length is a mere claim. It is still
        // enciphered, because the member deciphers a header before it looks at the length.
        std::vector<uint8_t> out;
        ByteWriter w(out);
        Header{type, length}.Encode(w);
        Transform().Encipher(out.data(), out.size());
        SendBytes(out);
    }

  private:
    void SendBytes(const std::vector<uint8_t>& out) {
        // The bytes must go out in one call: there is no retry, and a partial send would leave the
        // member waiting inside a frame.
        ASSERT_EQ(Send(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
    }
};

// Makes one TestHost for each accepted connection and keeps it in accept order. Hosts stay in the
// list after they close, so an index goes on meaning the same connection and the newest is the
// last. The settings are copied at accept time: a test changes them before it starts a member, and
// hosts accepted earlier are not affected.
class HostListener : public CAsyncConnection {
  public:
    std::vector<std::unique_ptr<TestHost>> hosts;
    char greeting = '1';
    const uint8_t* answer = kAcceptBlock;
    CloseAt closeAt = CloseAt::Never;
    bool silent = false;  // accepts and says nothing

    void OnAccept() override {
        auto host = std::make_unique<TestHost>();
        // Copied before the connection is attached, so that no event can find the host with its
        // default settings.
        host->greeting = greeting;
        host->answer = answer;
        host->closeAt = closeAt;
        if (!AcceptInto(*host)) return;
        // A silent host is kept open without the greeting, which leaves the member waiting at its
        // first step until the test closes the host.
        if (silent) {
            hosts.push_back(std::move(host));
            return;
        }
        host->Send(&host->greeting, 1);
        hosts.push_back(std::move(host));
    }
};

// Stands in for the member's owner. It records the members that report their close but does not
// delete them: the tests own the members and compare the recorded pointers with theirs.
class FakeOwner : public IChannelMemberOwner {
  public:
    // A test may change this between sends; the member asks for it again each time, so the next
    // information frame carries the new values.
    MemberOwnInfo info{.connectionType = 8,
                       .ip = Ip("192.168.1.4"),
                       .port = 6699,
                       .files = 42,
                       .userId = "ann_12345"};
    std::vector<CChannelMemberConnection*> closed;

    MemberOwnInfo OwnInfo() const override { return info; }
    void OnMemberClosed(CChannelMemberConnection& member) override { closed.push_back(&member); }
};

// Every delivery as one line, the fields separated by '|'.
class RecordingDelivery : public NullMasterDelivery {
  public:
    std::vector<std::string> calls;

    void OnChannelJoined(const ChannelRef& c, std::optional<std::string_view>) override {
        Add("joined", c.network, c.channel);
    }
    void OnChannelParted(const ChannelParted& p) override {
        // A part without a channel is written as "-", which keeps it apart from one with an empty
        // name.
        Add("parted", p.network, p.channel.value_or("-"));
    }
    void OnChannelJoinFailed(const ChannelJoinFailed& f) override {
        Add("join failed", f.network, f.channel, f.reason);
    }
    void OnChannelUserEntry(const ChannelUser& u, const ChannelUserEntry& e) override {
        // Order of the fields after the user: connection class, shared files, initial list,
        // address, port, renamed, operator, voice, real address. The expected lines below are read
        // by this order.
        Add("entry", u.channel, u.user, std::to_string(e.connectionClass),
            std::to_string(e.sharedFiles), e.initialList ? "initial" : "-",
            std::to_string(e.address), std::to_string(e.port), e.renamed ? "renamed" : "-",
            std::to_string(e.operatorMark), std::to_string(e.voiceMark),
            std::to_string(e.realAddress));
    }
    void OnChannelUserParted(const ChannelUser& u, const ChannelUserPart& p) override {
        Add("gone", u.channel, u.user, std::to_string(p.address), std::to_string(p.port),
            p.renamed ? "renamed" : "-");
    }
    void Deliver(const ChannelMessage& m) override {
        Add("message", m.channel, m.user, m.text, m.bracketFlag ? "flag" : "-");
    }
    void Deliver(const ChannelAction& m) override { Add("action", m.channel, m.user, m.text); }
    void Deliver(const ChannelTopic& m) override { Add("topic", m.channel, m.topic); }
    void Deliver(const ChannelRename& m) override { Add("rename", m.channel, m.newName); }
    void Deliver(const ChannelLine& m) override { Add("line", m.channel, m.text); }
    void Deliver(const ChannelRedirect& m) override { Add("redirect", m.channel, m.newChannel); }

  private:
    // The fold appends "|" and then the field for each argument, so an empty field still leaves
    // its place: Add("action", "room", "", "x") gives "action|room||x". Each argument must convert
    // to a string view, which is why the callers turn numbers into text.
    template <class... T>
    void Add(std::string_view first, const T&... rest) {
        std::string line(first);
        ((line += "|", line += std::string_view(rest)), ...);
        calls.push_back(line);
    }
};

TEST(ChannelHost, TheNameSuffixGivesTheHostOrNothing) {
    struct Case {
        const char* name;
        const char* ip;  // null: no host
        uint16_t port;
    } cases[] = {
        {"chat_0100007F1A2B", "127.0.0.1", 6699},
        {"lobby_0500000A1A2B", "10.0.0.5", 6699},
        {"a_0100007f1a2b", "127.0.0.1", 6699},
        {"x_00000000", nullptr, 0},
        {"room_000000001A2B", nullptr, 0},
        {"room_FFFFFFFF1A2B", nullptr, 0},
        {"room_0100007F0000", nullptr, 0},
        {"room_0100007G1A2B", nullptr, 0},
        {"_0100007F1A2B", nullptr, 0},
    };
    for (const Case& c : cases) {
        uint32_t ip = 0;
        uint16_t port = 0;
        bool ok = ParseChannelHost(c.name, ip, port);
        EXPECT_EQ(ok, c.ip != nullptr) << c.name;
        // Also leaves when the result and the expectation disagree: that is recorded by now, and a
        // null address must not reach Ip.
        if (!ok || !c.ip) continue;
        EXPECT_EQ(ip, Ip(c.ip)) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
        // Formatting has to give back the suffix, underscore included, but in upper case, so the
        // lower-case row is raised before it is compared.
        std::string suffix = std::string(c.name).substr(std::string(c.name).find('_'));
        for (char& ch : suffix)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(FormatChannelHost(ip, port), suffix) << c.name;
    }
}

// Ties one listener, one owner and one delivery recorder to the network fixture. The channel name
// carries the listener's loopback address and port, and from that name alone a member knows where
// to connect. Tests start a member with Member, let its host send frames, and run the event loop
// through the Wait helpers until the recorded calls or closes appear.
class MemberTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    MemberTest() {
        serviceScope->masterDelivery = &delivery;
        // The port has to be known before the channel name can be built from it.
        port = testsupport::ListenOnFreePort(listener);
        channel = "room" + FormatChannelHost(Ip("127.0.0.1"), port);
    }

    // A member started towards the listener; joined: run until the host has its join.
    std::unique_ptr<CChannelMemberConnection> Member(bool join = true, std::string redirect = {}) {
        auto m = std::make_unique<CChannelMemberConnection>(owner, channel, std::move(redirect));
        EXPECT_TRUE(m->Start());
        if (join) {
            // Counted before RunUntil handles the accept, so n includes the host that is about to
            // appear. EXPECT is used because ASSERT does not compile in a function that returns a
            // value.
            size_t n = listener.hosts.size() + 1;
            EXPECT_TRUE(RunUntil([&] {
                return listener.hosts.size() == n && listener.hosts.back()->frames.size() >= 2;
            }));
        }
        return m;
    }
    // A missing host throws out_of_range here instead of reading past the list.
    TestHost& Host(size_t i = 0) { return *listener.hosts.at(i); }
    // Waits for at least n calls, so a test that allows no extra ones has to compare the whole
    // list afterwards.
    bool WaitCalls(size_t n) {
        return RunUntil([&] { return delivery.calls.size() >= n; });
    }
    // Counts the closes since owner.closed was last cleared; tests that close several members in
    // turn clear it before each.
    bool WaitClosed(size_t n = 1) {
        return RunUntil([&] { return owner.closed.size() >= n; });
    }

    HostListener listener;
    uint16_t port = 0;
    std::string channel;
    FakeOwner owner;
    RecordingDelivery delivery;
};

TEST_F(MemberTest, OpensWithAMemberBlockAndJoinsUnderTheHostsKeys) {
    auto member = Member(true, "back_0500000A1A2B");
    // The redirect name adds frame 5102, so the join is the third frame, while Member returns
    // after two.
    ASSERT_TRUE(RunUntil([&] { return Host().frames.size() == 3; }));
    EXPECT_TRUE(CheckHandshakeBlock(HandshakeKind::MemberRequest, Host().request.data()));
    // True as soon as the member has sent its join: the host has not answered with a joined frame
    // yet.
    EXPECT_TRUE(member->HasJoined());
    const std::vector<Frame> expected = {
        {5101, Payload().U8('1').Bytes()},
        {5102, Payload().Raw("back_0500000A1A2B").Bytes()},
        {100, Payload()
                  .Text(channel)
                  .U16(8)
                  .U32(Ip("192.168.1.4"))
                  .U16(6699)
                  .U32(42)
                  .Text("ann_12345")
                  .Bytes()},
    };
    EXPECT_EQ(Host().frames, expected);
    // The own information on its own, and the typed line.
    owner.info.userId = "ann_54321";
    // The frame has the join's fields without the channel, and the changed user id shows that the
    // owner is asked anew. The line goes out as 5200 with its text as typed, the form used when
    // the host has not shown itself to be an old one.
    member->SendOwnInfo();
    EXPECT_TRUE(member->SendLine("hi all"));
    ASSERT_TRUE(RunUntil([&] { return Host().frames.size() == 5; }));
    EXPECT_EQ(
        Host().frames[3],
        (Frame{
            101,
            Payload().U16(8).U32(Ip("192.168.1.4")).U16(6699).U32(42).Text("ann_54321").Bytes()}));
    EXPECT_EQ(Host().frames[4], (Frame{5200, Payload().Raw("hi all").Bytes()}));
}

TEST_F(MemberTest, EveryHostFrameBecomesItsDeliveryUnderTheCurrentName) {
    auto member = Member();
    const uint32_t ip = Ip("10.0.0.7");
    TestHost& host = Host();
    host.SendValue(JoinedNew{});
    // A listed user is delivered as part of the initial list, while one who joins is not; the
    // joining form used next also brings the real address.
    host.SendValue(UserEntry{.userId = "bob_1",
                             .ip = ip,
                             .port = 7000,
                             .connectionType = 4,
                             .files = 9,
                             .flags = kOperator});
    // Blanks and controls are taken out of a user id, so this becomes cat_2, and the differently
    // spaced id that leaves further down becomes the same name. Otherwise the part would name a
    // user the channel never listed.
    host.SendValue(UserJoinedIp{.userId = "c a\tt_2",
                                .ip = ip,
                                .port = 7001,
                                .connectionType = 2,
                                .files = 1,
                                .flags = kVoiced,
                                .realIp = Ip("10.0.0.8")});
    // In a line, each control byte turns into a space instead: the four between "hi" and "me"
    // become four spaces. The single byte behind the texts sets the flag; the next line has two
    // there and is not flagged.
    host.SendFrame(201, Payload().Text("bob_1").Text("hi\r\n\x03\x04me").U8(1).Bytes());
    host.SendFrame(201, Payload().Text("bob_1").Text("two").U8(1).U8(1).Bytes());
    host.SendValue(ActionLine{.user = "bob_1", .text = "waves\x01"});
    // A notice that starts with its own colour code keeps it and loses just the later control
    // byte; the plain one gets the default code in front.
    host.SendValue(Notice{.text = "\x03\x04red\x07"});
    host.SendValue(Notice{.text = "plain"});
    host.SendValue(CommandEcho{.text = "/topic x"});
    // Line breaks survive here, as \r\n or a lone \n, but the bell and the final lone \r turn into
    // spaces.
    host.SendValue(Motd{.text = "welcome\r\nbe\x07nice\n\nbye\r"});
    host.SendValue(Topic{.text = "news"});
    // One change gives two deliveries, the old id gone and the new one entered, both marked as
    // renamed so that they can be told from a real part and join.
    host.SendValue(UserChanged{.oldUserId = "bob_1",
                               .oldIp = ip,
                               .oldPort = 7000,
                               .now = {.userId = "rob_1",
                                       .ip = ip,
                                       .port = 7002,
                                       .connectionType = 4,
                                       .files = 10,
                                       .flags = 0}});
    host.SendValue(UserLeft{.userId = "c at_2", .ip = ip, .port = 7001});
    // The host sends the bare name; the member adds the host suffix of its connection. The rename
    // itself is delivered under the old name, and the redirect after it already uses the new one.
    host.SendValue(Renamed{.name = "lobby"});
    host.SendValue(Redirect{.name = "else_0500000A1A2B"});
    // Gives no delivery. The size check at the end would catch one, as it allows for nothing but
    // the part.
    host.SendValue(KeepAlive{});
    const std::string renamed = "lobby" + FormatChannelHost(Ip("127.0.0.1"), port);
    const std::string ips = std::to_string(ip);
    const std::vector<std::string> expected = {
        "joined|Tulgo Peer Network|" + channel,
        "entry|" + channel + "|bob_1|4|9|initial|" + ips + "|7000|-|1|0|0",
        "entry|" + channel + "|cat_2|2|1|-|" + ips + "|7001|-|0|1|" +
            std::to_string(Ip("10.0.0.8")),
        // A remote line cannot bring its own breaks or colours.
        "message|" + channel + "|bob_1|hi    me|flag",
        "message|" + channel + "|bob_1|two|-",
        "action|" + channel + "|bob_1|waves ",
        "action|" + channel + "||\x03\x04red ",
        "action|" + channel + "||\x03\x08plain",
        "action|" + channel + "||\x03\x08> \x03\x01/topic x",
        // The message of the day keeps its lines for the window to split.
        "line|" + channel + "|welcome\r\nbe nice\n\nbye ",
        "topic|" + channel + "|news",
        "gone|" + channel + "|bob_1|" + ips + "|7000|renamed",
        "entry|" + channel + "|rob_1|4|10|-|" + ips + "|7002|renamed|0|0|0",
        "gone|" + channel + "|cat_2|" + ips + "|7001|-",
        "rename|" + channel + "|" + renamed,
        "redirect|" + renamed + "|else_0500000A1A2B",
    };
    ASSERT_TRUE(WaitCalls(expected.size()));
    EXPECT_EQ(delivery.calls, expected);
    // The host's close ends in the part under the new name; the owner is told once.
    host.Close();
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(owner.closed, std::vector{member.get()});
    EXPECT_EQ(delivery.calls.back(), "parted|Tulgo Peer Network|" + renamed);
    // Destroying a member that has already closed must not report a second part.
    member.reset();
    EXPECT_EQ(delivery.calls.size(), expected.size() + 1);
}

// A chat line's flag is the one byte behind its two texts, whatever its value but 0.
TEST_F(MemberTest, AnyLoneNonZeroByteBehindAChatLineFlagsIt) {
    auto member = Member();
    const struct {
        std::vector<uint8_t> tail;
        bool flagged;
    } cases[] = {{{}, false}, {{0}, false},   {{1}, true},
                 {{2}, true}, {{0xFF}, true}, {{1, 1}, false}};
    for (const auto& c : cases) {
        // The payload is put together by hand so that the bytes behind the texts can be missing,
        // zero or too many.
        std::vector<uint8_t> payload = Payload().Text("bob_1").Text("hi").Bytes();
        payload.insert(payload.end(), c.tail.begin(), c.tail.end());
        Host().SendFrame(201, payload);
    }
    // Every case gives one message, flagged or not, and frames are handled in order, so call i
    // belongs to case i.
    ASSERT_TRUE(WaitCalls(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(delivery.calls[i],
                  "message|" + channel + "|bob_1|hi|" + (cases[i].flagged ? "flag" : "-"))
            << i;
}

// A user id made of blanks and control bytes names nobody: its entries, changes and parts are
// dropped, while the ids around them still arrive.
TEST_F(MemberTest, BlankUserIdsAreDropped) {
    auto member = Member();
    TestHost& host = Host();
    const uint32_t ip = Ip("10.0.0.7");
    for (const char* blank : {"", " ", "  \t\r\n "}) {
        host.SendValue(UserJoined{.userId = blank, .ip = ip, .port = 1});
        host.SendValue(UserEntry{.userId = blank, .ip = ip, .port = 2});
        host.SendValue(OldUserJoined{.userId = blank, .ip = ip, .port = 3});
        host.SendValue(UserJoinedIp{.userId = blank, .ip = ip, .port = 4});
        // A change is dropped whole when either id is blank: neither the part of ann_1 here nor
        // the entry of ann_1 in the next frame may come through.
        host.SendValue(UserChanged{.oldUserId = "ann_1", .oldIp = ip, .now = {.userId = blank}});
        host.SendValue(UserChanged{.oldUserId = blank, .oldIp = ip, .now = {.userId = "ann_1"}});
        host.SendValue(UserLeft{.userId = blank, .ip = ip, .port = 5});
    }
    // These two are sent last and frames are handled in order, so once they arrive, anything let
    // through before them would stand in the list as well. The ports differ by frame and would
    // show which one it was.
    host.SendValue(UserJoined{.userId = " a n n_1 ", .ip = ip, .port = 6});
    host.SendValue(UserLeft{.userId = "ann_1", .ip = ip, .port = 6});
    ASSERT_TRUE(WaitCalls(2));
    const std::string ips = std::to_string(ip);
    EXPECT_EQ(delivery.calls,
              (std::vector<std::string>{"entry|" + channel + "|ann_1|0|0|-|" + ips + "|6|-|0|0|0",
                                        "gone|" + channel + "|ann_1|" + ips + "|6|-"}));
}

// The refusal as the channel shows it, whatever the reason.
std::string Refused(const std::string& target) {
    return "\x03\x05Redirect refused to " + target + ": ";
}

// The host's address decides where it may send its members: from the internet only to the
// internet, from a local network within local networks too, never into the member's own
// machine; a refused redirect is said in the channel and not followed.
TEST_F(MemberTest, AHostOnTheInternetMayNotRedirectIntoLocalNetworks) {
    // With 0, loopback addresses are judged as the member's own machine, which the 127.x rows
    // need.
    settings.SetInt("!AllowLoopbackTargets", 0);
    struct Case {
        const char* host;
        const char* target;
        const char* refusal;  // null: followed
    } cases[] = {
        {"11.0.0.5", "8.8.4.4", nullptr},
        {"11.0.0.5", "172.32.0.1", nullptr},
        {"11.0.0.5", "10.0.0.5", "a channel host on the internet may not send you to a private"},
        {"11.0.0.5", "172.16.0.1", "a channel host on the internet"},
        {"11.0.0.5", "172.31.255.9", "a channel host on the internet"},
        {"11.0.0.5", "192.168.1.1", "a channel host on the internet"},
        {"11.0.0.5", "169.254.7.7", "a channel host on the internet"},
        {"11.0.0.5", "100.64.0.1", "a channel host on the internet"},
        {"11.0.0.5", "127.0.0.1", "a channel host elsewhere may not send you to your own machine."},
        {"11.0.0.5", "224.0.0.9", "the address is no single host."},
        {"11.0.0.5", "0.1.2.3", "the address is no single host."},
        {"192.168.1.5", "10.0.0.5", nullptr},
        {"192.168.1.5", "169.254.7.7", nullptr},
        {"192.168.1.5", "8.8.4.4", nullptr},
        {"192.168.1.5", "127.0.0.9", "a channel host elsewhere"},
        {"169.254.3.3", "192.168.1.9", nullptr},
        {"127.0.0.1", "10.0.0.5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " to " + c.target);
        const std::string here = "room" + FormatChannelHost(Ip(c.host), 6699);
        const std::string there = "far" + FormatChannelHost(Ip(c.target), 6699);
        // The member is never started: the host's address is taken from the channel name and the
        // frame is handed straight to Dispatch, so hosts at addresses the test cannot listen on
        // can be tried.
        CChannelMemberConnection member(owner, here);
        const std::vector<uint8_t> payload = Payload().Raw(there).Bytes();
        delivery.calls.clear();
        member.Dispatch(kRedirect, payload.data(), payload.size());
        // Exactly one delivery, the redirect or the refusal, never both.
        ASSERT_EQ(delivery.calls.size(), 1u);
        if (!c.refusal) {
            EXPECT_EQ(delivery.calls[0], "redirect|" + here + "|" + there);
        } else {
            EXPECT_TRUE(
                delivery.calls[0].starts_with("action|" + here + "||" + Refused(there) + c.refusal))
                << delivery.calls[0];
        }
    }
    // A target whose name gives no host is refused too.
    CChannelMemberConnection member(owner, "room" + FormatChannelHost(Ip("11.0.0.5"), 6699));
    const std::vector<uint8_t> payload = Payload().Raw("nowhere").Bytes();
    delivery.calls.clear();
    member.Dispatch(kRedirect, payload.data(), payload.size());
    EXPECT_EQ(delivery.calls,
              std::vector<std::string>{"action|" + member.Channel() + "||" + Refused("nowhere") +
                                       "the name gives no host address."});
}

TEST_F(MemberTest, ARedirectToALocalAddressIsFollowedOnlyFromALocalChannel) {
    struct Case {
        int allowLoopback;  // 1: the channel's own loopback address counts as remote
        const char* target;
        bool delivered;
    } cases[] = {
        {1, "far_0500000A1A2B", true},   {1, "multi_010000E01A2B", false},
        {1, "zero_000000001A2B", false}, {1, "portless_0500000A0000", false},
        {0, "near_0200007F1A2B", true},  {0, "multi_010000E01A2B", true},
    };
    for (const Case& c : cases) {
        settings.SetInt("!AllowLoopbackTargets", c.allowLoopback);
        auto member = Member();
        // Drops the failed join that the previous round's member reported when it was destroyed
        // without an answer from its host.
        delivery.calls.clear();
        Host(listener.hosts.size() - 1).SendValue(Redirect{.name = c.target});
        // Sent behind the redirect as an end mark: when the topic arrives, the redirect has been
        // followed or refused, and exactly one call may stand before it.
        Host(listener.hosts.size() - 1).SendValue(Topic{.text = "after"});
        ASSERT_TRUE(RunUntil([&] {
            return !delivery.calls.empty() && delivery.calls.back().starts_with("topic|");
        })) << c.target;
        ASSERT_EQ(delivery.calls.size(), 2u) << c.target;
        EXPECT_EQ(delivery.calls[1], "topic|" + channel + "|after");
        if (c.delivered) {
            EXPECT_EQ(delivery.calls[0], "redirect|" + channel + "|" + c.target);
        } else {
            EXPECT_TRUE(
                delivery.calls[0].starts_with("action|" + channel + "||" + Refused(c.target)))
                << delivery.calls[0];
        }
        settings.SetInt("!AllowLoopbackTargets", 1);
    }
}

TEST_F(MemberTest, AnOldHostGetsTheOldLineFormsAndUnknownCommandsStayLocal) {
    auto member = Member();
    // Joined, unlike JoinedNew, marks the host as an old one. The wait for its delivery makes sure
    // the frame was handled before OldHost is asked.
    Host().SendValue(Joined{});
    ASSERT_TRUE(WaitCalls(1));
    ASSERT_TRUE(member->OldHost());
    EXPECT_TRUE(member->SendLine("hello"));
    EXPECT_TRUE(member->SendLine("/me waves"));
    // An old host gets text as 200 and /me as 202 with the command cut off. Any other command has
    // no such form: SendLine returns false and the channel shows a local notice instead.
    EXPECT_FALSE(member->SendLine("/kick bob"));
    ASSERT_TRUE(RunUntil([&] { return Host().frames.size() == 4; }));
    EXPECT_EQ(Host().frames[2], (Frame{200, Payload().Text("hello").Bytes()}));
    EXPECT_EQ(Host().frames[3], (Frame{202, Payload().Text("waves").Bytes()}));
    EXPECT_EQ(delivery.calls.back(), "action|" + channel + "||" + std::string(kUnknownOldCommand));
    Host().SendValue(TakesLines{});
    ASSERT_TRUE(RunUntil([&] { return !member->OldHost(); }));
}

TEST_F(MemberTest, KeepAliveAfterFiveQuietMinutesAndTimeOutAfterSixOnTheMonotonicClock) {
    // Set up before the member, so that its timers start from this clock's time.
    platform::ManualClock clock(uint64_t{5} << 32);  // beyond 32 bits: no wrap on the way
    auto member = Member();
    Host().SendValue(JoinedNew{});
    ASSERT_TRUE(WaitCalls(1));
    Host().frames.clear();
    // A quiet time of exactly kKeepAliveMs is not enough; the millisecond after it brings the
    // keep-alive.
    clock.Advance(CChannelMemberConnection::kKeepAliveMs);
    member->Tick();
    EXPECT_EQ(member->QueuedFrames(), 0u);
    clock.Advance(1);
    member->Tick();
    ASSERT_TRUE(RunUntil([&] { return Host().frames.size() == 1; }));
    EXPECT_EQ(Host().frames[0], (Frame{kKeepAlive, {}}));
    member->Tick();  // the keep-alive counted as sending
    // The clock now stands at kTimeoutMs + 1 after the host's last frame and no close has been
    // reported; one more millisecond brings it. The frame count shows that no second keep-alive
    // went out in between.
    clock.Advance(CChannelMemberConnection::kTimeoutMs - CChannelMemberConnection::kKeepAliveMs);
    member->Tick();
    EXPECT_TRUE(owner.closed.empty());
    EXPECT_EQ(Host().frames.size(), 1u);
    clock.Advance(1);
    member->Tick();
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(member->StatusText(), CChannelMemberConnection::kTimedOutText);
    // The host had taken the join, so the timeout is reported as a part and not as a failed join.
    EXPECT_EQ(delivery.calls, (std::vector<std::string>{"joined|Tulgo Peer Network|" + channel,
                                                        "parted|Tulgo Peer Network|" + channel}));
}

TEST_F(MemberTest, AFailedOpeningClosesWithItsReasonAndReportsAFailedJoinNotAPart) {
    // The first row fails on the greeting, before the request block; the second on an accept block
    // of the link family. The codes in the status text tell the two steps apart.
    struct Case {
        char greeting;
        const uint8_t* answer;
        const char* reason;
    } cases[] = {
        {'x', kAcceptBlock, "Error negotiating (777)"},
        {'1', kLinkAcceptBlock, "Error negotiating 779"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        listener.greeting = c.greeting;
        listener.answer = c.answer;
        owner.closed.clear();
        // Not waited for as joined, because this host never gets the two opening frames.
        auto member = Member(false);
        ASSERT_TRUE(WaitClosed()) << c.reason;
        EXPECT_EQ(member->StatusText(), c.reason);
        EXPECT_FALSE(member->HasJoined());
        // Destroyed before the calls are compared, so a second report from the destructor would
        // show up.
        member.reset();
        expected.push_back("join failed|Tulgo Peer Network|" + channel + "|" +
                           CChannelMemberConnection::kNotUnderstoodText + " (" + c.reason + ")");
    }
    EXPECT_EQ(delivery.calls, expected);
}

// A join that ends before the host took it is reported once, with why as far as the member can
// tell by how far it got; one the user left, or one the host took, is not.
TEST_F(MemberTest, AJoinThatEndsBeforeTheHostTookItSaysWhy) {
    const std::string failed = "join failed|Tulgo Peer Network|";
    // Nothing listens at the address.
    {
        const uint16_t closedPort = testsupport::FreePort(false);
        const std::string gone = "gone" + FormatChannelHost(Ip("127.0.0.1"), closedPort);
        auto member = std::make_unique<CChannelMemberConnection>(owner, gone);
        ASSERT_TRUE(member->Start());
        ASSERT_TRUE(WaitClosed());
        ASSERT_TRUE(WaitCalls(1));
        // The wording comes from the failed connect and is not fixed here; the delivery must quote
        // whatever the member shows.
        EXPECT_FALSE(member->StatusText().empty());
        EXPECT_EQ(delivery.calls.back(), failed + gone + "|" +
                                             CChannelMemberConnection::kUnreachableText + " (" +
                                             member->StatusText() + ")");
    }
    // The rows stop one step later each time: no greeting, a greeting but no accept block, and a
    // join sent but not answered. Each step has its own text.
    const struct {
        const char* what;
        bool silent;
        CloseAt closeAt;
        std::string reason;
    } cases[] = {
        {"closed at once", true, CloseAt::Never, CChannelMemberConnection::kNoGreetingText},
        {"closed before its accept block", false, CloseAt::Request,
         CChannelMemberConnection::kTurnedAwayText},
        {"closed on the join", false, CloseAt::Join, CChannelMemberConnection::kJoinRefusedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listener.silent = c.silent;
        listener.closeAt = c.closeAt;
        owner.closed.clear();
        delivery.calls.clear();
        const size_t hosts = listener.hosts.size();
        auto member = Member(false);
        // A silent host does not hang up by itself, so the test closes it once the connection has
        // been accepted.
        if (c.silent) {
            ASSERT_TRUE(RunUntil([&] { return listener.hosts.size() > hosts; }));
            listener.hosts.back()->Close();
        }
        ASSERT_TRUE(WaitClosed());
        member.reset();
        EXPECT_EQ(delivery.calls, std::vector<std::string>{failed + channel + "|" + c.reason});
    }
    listener.silent = false;
    listener.closeAt = CloseAt::Never;

    // Dropped by the owner (the peer network stopping) before the host answered.
    delivery.calls.clear();
    // The join has been sent but not answered, so destroying the member counts as a failed join
    // with the ended text.
    auto waiting = Member();
    waiting.reset();
    EXPECT_EQ(delivery.calls, std::vector<std::string>{failed + channel + "|" +
                                                       CChannelMemberConnection::kEndedText});
    // Left by the user first, or taken by the host: no failure.
    delivery.calls.clear();
    auto left = Member();
    left->Part();
    left.reset();
    // Clears what the first member may have reported, so that WaitClosed below waits for the
    // host's close.
    owner.closed.clear();
    auto taken = Member();
    TestHost& host = Host(listener.hosts.size() - 1);
    host.SendValue(JoinedNew{});
    ASSERT_TRUE(WaitCalls(1));
    host.Close();
    ASSERT_TRUE(WaitClosed());
    taken.reset();
    // Nothing from the member that parted by itself, and for the taken one a part in place of a
    // failure.
    EXPECT_EQ(delivery.calls, (std::vector<std::string>{"joined|Tulgo Peer Network|" + channel,
                                                        "parted|Tulgo Peer Network|" + channel}));
}

TEST_F(MemberTest, HostileFramesCloseOnlyTheirOwnConnection) {
    // The first row claims 4000 bytes in its header alone, and that is enough to end the
    // connection. The others are well-formed frames with a text over its limit, and each kind of
    // frame gives its own code.
    struct Case {
        const char* what;
        std::function<void(TestHost&)> send;
        const char* reason;
    } cases[] = {
        {"over-long frame", [](TestHost& h) { h.SendHeader(201, 4000); }, kFrameLengthErrorText},
        {"joining id of 62",
         [](TestHost& h) { h.SendValue(UserJoined{.userId = std::string(62, 'u')}); },
         "Msg overflow (741)"},
        {"listed id of 62",
         [](TestHost& h) { h.SendValue(UserEntry{.userId = std::string(62, 'u')}); },
         "Msg overflow (742)"},
        {"leaving id of 62",
         [](TestHost& h) { h.SendValue(UserLeft{.userId = std::string(62, 'u')}); },
         "Msg overflow (743)"},
        {"line of 901",
         [](TestHost& h) {
             h.SendValue(ChatLine{.user = "bob_1", .message = std::string(901, 'm')});
         },
         "Msg overflow (747)"},
    };
    auto bystander = Member();
    // Host 0 belongs to the bystander; each round adds one host, so the index moves on with the
    // cases.
    size_t hosts = 1;
    for (const Case& c : cases) {
        owner.closed.clear();
        auto member = Member();
        TestHost& host = Host(hosts++);
        c.send(host);
        ASSERT_TRUE(WaitClosed()) << c.what;
        // The owner hears of this one member; a close of the bystander would add a second pointer.
        EXPECT_EQ(owner.closed, std::vector{member.get()}) << c.what;
        EXPECT_EQ(member->StatusText(), c.reason) << c.what;
    }
    // The other channel still talks both ways.
    EXPECT_TRUE(bystander->SendLine("still here"));
    Host(0).SendValue(Topic{.text = "alive"});
    // Three frames are the two of the opening and the line just sent, so both directions still
    // work after all the closes.
    ASSERT_TRUE(RunUntil([&] {
        return Host(0).frames.size() == 3 && !delivery.calls.empty() &&
               delivery.calls.back() == "topic|" + channel + "|alive";
    }));
    EXPECT_EQ(bystander->State(), ConnState::Connected);
}

}  // namespace memberconnectiontest
