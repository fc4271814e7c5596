// A channel hosted by a primary tulgo_node: users of other nodes join it and chat, and callers
// that speak the member protocol by hand run into the host's limits without disturbing the rest.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chat/ChannelFrames.h"
#include "chat/ChannelManager.h"
#include "chat/ChannelMemberConnection.h"
#include "net/Network.h"
#include "net/SocketManager.h"
#include "net/StreamFilter.h"
#include "node/BackboneNetwork.h"
#include "node/PeerNode.h"
#include "peernet/ProtocolTables.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

// Named, as the node tests are compiled together and their helpers share names.
namespace nodechat {
namespace {

using Lines = std::vector<std::string>;
using node::CBackbone;
using node::CPeerNode;
using node::Fields;
using node::LogLinesWith;
using node::PollUntil;
using testsupport::FreePort;

constexpr char kNet[] = "Tulgo Peer Network";

Lines Printed(CPeerNode& n, const std::string& prefix) {
    return LogLinesWith(n.Log(), prefix);
}
bool WaitCount(CPeerNode& n, const std::string& prefix, size_t count, int timeoutMs = 20000) {
    return PollUntil([&] { return Printed(n, prefix).size() >= count; }, timeoutMs);
}
// "USER TEXT" of every chat line the node saw in the channel, in order.
Lines ChatLines(CPeerNode& n, const std::string& channel) {
    Lines out;
    for (const std::string& l : Printed(n, std::string("line\t") + kNet + "\t" + channel + "\t")) {
        const std::vector<std::string> f = Fields(l);
        if (f.size() == 6) out.push_back(f[3] + " " + f[4] + " " + f[5]);
    }
    return out;
}
// The user ids of the channel's user entries the node saw.
std::set<std::string> Users(CPeerNode& n, const std::string& channel) {
    std::set<std::string> out;
    for (const std::string& l : Printed(n, std::string("channel\tuser\t") + kNet + "\t" + channel))
        out.insert(Fields(l).back());
    return out;
}
// A user id without its "_12345" suffix: the name the host shows its lines under.
std::string Display(const std::string& userId) {
    return userId.substr(0, userId.size() - 6);
}

// Two primaries and a secondary; the channel is hosted by the primary the secondary is not
// attached to, so the secondary's user reaches it from behind another primary.
TEST(NodeChat, UsersOfThreeNodesChatInOneOrderAndComeBackAfterAPart) {
    testsupport::TempDir dir;
    node::BackboneLayout layout;
    layout.cacheHost = "127.0.1.60";
    layout.primaries = {"127.0.1.61", "127.0.1.62"};
    layout.secondaries = {"127.0.1.63"};
    CBackbone net(dir, layout);
    ASSERT_TRUE(net.WaitFormed(90)) << net.Logs();
    const std::string sideIp = layout.secondaries[0];
    const std::string hostIp =
        net.PrimaryOf(sideIp) == layout.primaries[0] ? layout.primaries[1] : layout.primaries[0];
    const std::string otherIp =
        hostIp == layout.primaries[0] ? layout.primaries[1] : layout.primaries[0];
    CPeerNode& host = net.Node(hostIp);
    CPeerNode& other = net.Node(otherIp);
    CPeerNode& side = net.Node(sideIp);
    const std::string hostUser = host.Status()["user"];
    const std::string otherUser = other.Status()["user"];
    const std::string sideUser = side.Status()["user"];

    const Lines hosting = host.Run("chat\thost\t" + host.Status()["network"] + "\tcampfire");
    ASSERT_EQ(hosting.back(), "ok") << host.Log();
    const uint16_t tcp = static_cast<uint16_t>(std::stoul(host.Status()["tcp"]));
    // The own user joins through the loopback address, everybody else by the host's address.
    const std::string own = "campfire" + FormatChannelHost(htonl(0x7F000001), tcp);
    const std::string remote = "campfire" + FormatChannelHost(inet_addr(hostIp.c_str()), tcp);
    EXPECT_EQ(hosting.front(), "hosting\t" + own);
    const std::string joined = std::string("channel\tjoined\t") + kNet + "\t";
    ASSERT_TRUE(WaitCount(host, joined + own, 1)) << host.Log();

    other.Run("chat\tjoin\t" + remote);
    ASSERT_TRUE(WaitCount(other, joined + remote, 1)) << other.Log() << host.Log();
    side.Run("chat\tjoin\t" + remote);
    ASSERT_TRUE(WaitCount(side, joined + remote, 1)) << side.Log() << host.Log();

    const std::set<std::string> everybody = {hostUser, otherUser, sideUser};
    ASSERT_TRUE(PollUntil([&] { return Users(host, own) == everybody; }, 20000)) << host.Log();
    ASSERT_TRUE(PollUntil([&] { return Users(other, remote) == everybody; }, 20000)) << other.Log();
    ASSERT_TRUE(PollUntil([&] { return Users(side, remote) == everybody; }, 20000)) << side.Log();
    Lines members;
    for (const std::string& l : host.Run("chat members"))
        if (l.starts_with("member\t")) members.push_back(l);
    ASSERT_EQ(members.size(), 3u) << host.Log();
    EXPECT_EQ(Fields(members[0])[1], hostUser);
    EXPECT_EQ(Fields(members[0])[2], "255");
    EXPECT_EQ(Fields(members[1])[2], "65");
    EXPECT_EQ(Fields(members[1])[4], "joined");

    // The listing, asked from the primary the channel is not on, counts the three.
    EXPECT_EQ(other.Run(std::string("chat\tchannels\t") + kNet).back(), "ok");
    const std::string listed = std::string("channel\tlist\t") + kNet + "\t" + remote + "\t3\t40\t";
    EXPECT_TRUE(WaitCount(other, listed, 1, 30000)) << other.Log() << host.Log();

    // Each speaker waits for its own line to come back, so the host's order is the one sent.
    const std::vector<std::pair<CPeerNode*, std::string>> said = {
        {&host, "welcome to the fire"}, {&other, "hello all"}, {&side, "hi from behind"},
        {&host, "marshmallows?"},       {&side, "yes please"}, {&other, "/me waves"}};
    Lines expected;
    for (const auto& [who, text] : said) {
        const std::string channel = who == &host ? own : remote;
        const size_t before = ChatLines(*who, channel).size();
        const size_t actions = Printed(*who, std::string("channel\taction\t")).size();
        ASSERT_EQ(who->Run("chat\tsay\t" + channel + "\t" + text).back(), "ok");
        if (text.starts_with("/me ")) {
            ASSERT_TRUE(WaitCount(*who, "channel\taction\t", actions + 1)) << who->Log();
            continue;
        }
        ASSERT_TRUE(PollUntil([&] { return ChatLines(*who, channel).size() > before; }, 20000))
            << who->Log() << host.Log();
        // The host's own user speaks at level 255: its lines carry the flag.
        const std::string speaker = who == &host ? hostUser : who == &other ? otherUser : sideUser;
        expected.push_back(Display(speaker) + (who == &host ? " 1 " : " 0 ") + text);
    }
    const std::string action = std::string("channel\taction\t") + kNet + "\t";
    for (auto [n, channel] : {std::pair{&host, own}, {&other, remote}, {&side, remote}}) {
        ASSERT_TRUE(WaitCount(*n, action + channel + "\t" + Display(otherUser) + "\twaves", 1))
            << n->Log();
        EXPECT_EQ(ChatLines(*n, channel), expected) << n->Log();
    }

    // The host's commands: a topic for everybody, and a level that spares the member who parts
    // next the short-stay ban (a member leaving within 25 s of joining would get it).
    ASSERT_EQ(host.Run("chat\tsay\t" + own + "\t/topic tales by the fire").back(), "ok");
    const std::string topic = std::string("channel\ttopic\t") + kNet + "\t";
    for (auto [n, channel] : {std::pair{&host, own}, {&other, remote}, {&side, remote}})
        ASSERT_TRUE(WaitCount(*n, topic + channel + "\ttales by the fire", 1)) << n->Log();
    ASSERT_EQ(host.Run("chat\tsay\t" + own + "\t/setuserlevel " + sideUser + " 120").back(), "ok");
    ASSERT_TRUE(PollUntil(
        [&] {
            for (const std::string& l : host.Run("chat members"))
                if (l == "member\t" + sideUser + "\t120\t" + sideIp + "\tjoined") return true;
            return false;
        },
        20000))
        << host.Log();
    const std::string sideEntry = std::string("channel\tuser\t") + kNet + "\t";
    // Entries of the member so far (its join, and the level change that came as a new entry).
    auto entriesOf = [&](CPeerNode& n, const std::string& channel) {
        size_t entries = 0;
        for (const std::string& l : Printed(n, sideEntry + channel))
            entries += Fields(l).back() == sideUser;
        return entries;
    };
    for (auto [n, channel] : {std::pair{&host, own}, {&other, remote}})
        ASSERT_TRUE(PollUntil([&] { return entriesOf(*n, channel) == 2; }, 20000)) << n->Log();
    const std::string userParted = std::string("channel\tuser-parted\t") + kNet + "\t";
    side.Run("chat\tpart\t" + remote);
    ASSERT_TRUE(WaitCount(side, std::string("channel\tparted\t") + kNet + "\t" + remote, 1))
        << side.Log();
    for (auto [n, channel] : {std::pair{&host, own}, {&other, remote}}) {
        ASSERT_TRUE(WaitCount(*n, userParted + channel, 1)) << n->Log();
        EXPECT_EQ(Fields(Printed(*n, userParted + channel)[0]).back(), sideUser);
    }
    side.Run("chat\tjoin\t" + remote);
    ASSERT_TRUE(WaitCount(side, joined + remote, 2)) << side.Log() << host.Log();
    for (auto [n, channel] : {std::pair{&host, own}, {&other, remote}})
        EXPECT_TRUE(PollUntil([&] { return entriesOf(*n, channel) == 3; }, 20000)) << n->Log();
    ASSERT_EQ(side.Run("chat\tsay\t" + remote + "\tback again").back(), "ok");
    expected.push_back(Display(sideUser) + " 0 back again");
    EXPECT_TRUE(PollUntil([&] { return ChatLines(host, own) == expected; }, 20000)) << host.Log();
    EXPECT_TRUE(PollUntil([&] { return ChatLines(other, remote) == expected; }, 20000))
        << other.Log();
}

// A caller that speaks the member protocol itself, from an address of its choice.
class RawMember {
  public:
    RawMember(const std::string& from, const std::string& hostIp, uint16_t port)
        : m_filter(Tables()) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(from.c_str());
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = inet_addr(hostIp.c_str());
        remote.sin_port = htons(port);
        uint8_t greeting = 0;
        uint8_t block[kHandshakeBlockSize];
        BuildHandshakeBlock(block, HandshakeKind::MemberRequest);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
            !testsupport::ReadExactly(m_fd, &greeting, 1, 5000) || greeting < '0' ||
            greeting > '9' ||
            send(m_fd, block, sizeof block, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof block) ||
            !testsupport::ReadExactly(m_fd, block, sizeof block, 5000) ||
            !CheckHandshakeBlock(HandshakeKind::MemberAccept, block))
            return;
        const PeerSessionKeys keys = CallerSessionKeys(PeerConnectionFamily::ChannelMember, block);
        m_filter.SetReceiveKey(keys.receive);
        m_filter.SetSendKey(keys.send);
        m_accepted = true;
    }
    ~RawMember() {
        if (m_fd >= 0) close(m_fd);
    }
    RawMember(const RawMember&) = delete;
    RawMember& operator=(const RawMember&) = delete;

    bool Accepted() const { return m_accepted; }

    template <class M>
    void Send(const M& frame) {
        std::vector<uint8_t> bytes;
        chanframe::AppendMemberFrame(bytes, frame);
        SendEnciphered(bytes);
    }
    void SendEnciphered(std::vector<uint8_t> bytes) {
        m_filter.Encipher(bytes.data(), bytes.size());
        SendRaw(bytes);
    }
    void SendRaw(const std::vector<uint8_t>& bytes) {
        if (m_fd >= 0) send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Join(const std::string& channel, const std::string& userId) {
        Send(chanframe::NewFrames{});
        Send(chanframe::NewJoin{.channel = channel,
                                .info = {.connectionType = 4,
                                         .ip = inet_addr("10.1.2.3"),
                                         .port = 6699,
                                         .files = 7,
                                         .userId = userId}});
    }
    void Say(const std::string& text) { Send(chanframe::Line{.text = text}); }

    // Reads what came within timeoutMs; false once the host has closed the connection.
    bool Open(int timeoutMs = 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_fd >= 0) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  end - std::chrono::steady_clock::now())
                                                  .count());
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left > 0 ? left : 0) <= 0) return true;
            uint8_t buffer[4096];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close(m_fd);
                m_fd = -1;
                break;
            }
            m_filter.Decipher(buffer, static_cast<size_t>(n));
            m_received.insert(m_received.end(), buffer, buffer + n);
        }
        return false;
    }
    // Waits up to timeoutMs for the host to close the connection.
    bool ClosedWithin(int timeoutMs) {
        return PollUntil([&] { return !Open(); }, timeoutMs);
    }
    // The texts of the chat lines (201) received so far, "USER TEXT".
    Lines ChatLines() const {
        Lines out;
        for (size_t at = 0; at + chanframe::kHeaderSize <= m_received.size();) {
            ByteReader r(m_received.data() + at, m_received.size() - at);
            chanframe::Header h;
            h.Decode(r);
            if (at + chanframe::kHeaderSize + h.length > m_received.size()) break;
            ByteReader payload(m_received.data() + at + chanframe::kHeaderSize, h.length);
            chanframe::ChatLine line;
            if (h.type == chanframe::kChatLine && line.Decode(payload))
                out.push_back(std::string(line.user) + " " + std::string(line.message));
            at += chanframe::kHeaderSize + h.length;
        }
        return out;
    }

  private:
    static const TransformTables& Tables() {
        static const TransformTables tables = [] {
            TransformTables t;
            CSocketManager::BuildSubstitutionTables(t);
            return t;
        }();
        return tables;
    }

    int m_fd = -1;
    bool m_accepted = false;
    StreamFilter m_filter;
    std::vector<uint8_t> m_received;
};

// One primary on the manual clock hosts; callers from addresses of their own join by hand.
// Three from one address fill its places, a silent one is dropped when the login time is up, a
// flooder is kicked on its sixth line, hostile frames cost only their sender its connection,
// and a caller from the loopback address is a member like any other.
TEST(NodeChat, TheHostKeepsItsLimitsAgainstCallersThatSpeakTheProtocolThemselves) {
    testsupport::TempDir dir;
    constexpr char kHostIp[] = "127.0.1.70";
    const uint16_t tcp = FreePort(false);
    CPeerNode host(dir, kHostIp, tcp, FreePort(true), node::kPrimarySettings, true);
    ASSERT_EQ(host.Run("peer start").back(), "ok");
    const Lines hosting = host.Run("chat\thost\t" + host.Status()["network"] + "\tcampfire");
    ASSERT_EQ(hosting.back(), "ok") << host.Log();
    const std::string own = "campfire" + FormatChannelHost(htonl(0x7F000001), tcp);
    const std::string remote = "campfire" + FormatChannelHost(inet_addr(kHostIp), tcp);
    ASSERT_TRUE(WaitCount(host, std::string("channel\tjoined\t") + kNet + "\t" + own, 1))
        << host.Log();
    const std::string hostName = Display(host.Status()["user"]);
    auto members = [&] {
        Lines out;
        for (const std::string& l : host.Run("chat members"))
            if (l.starts_with("member\t")) out.push_back(l);
        return out;
    };
    auto joinedMembers = [&] {
        size_t n = 0;
        for (const std::string& l : members()) n += Fields(l)[4] == "joined";
        return n;
    };

    // Three from one address take its places; a fourth is closed before its accept block.
    std::vector<std::unique_ptr<RawMember>> trio;
    for (int i = 0; i < 3; ++i) {
        trio.push_back(std::make_unique<RawMember>("127.0.1.71", kHostIp, tcp));
        ASSERT_TRUE(trio.back()->Accepted()) << host.Log();
        trio.back()->Join(remote, "trio10" + std::to_string(i) + "_1234" + std::to_string(i));
        ASSERT_TRUE(PollUntil([&] { return joinedMembers() == 2u + i; }, 10000)) << host.Log();
    }
    RawMember fourth("127.0.1.71", kHostIp, tcp);
    EXPECT_FALSE(fourth.Accepted());
    EXPECT_TRUE(fourth.ClosedWithin(5000));
    EXPECT_EQ(joinedMembers(), 4u);

    // A second caller from the loopback address: the own user is known by its connection, so
    // this one gets the default level.
    RawMember loopback("127.0.0.1", kHostIp, tcp);
    ASSERT_TRUE(loopback.Accepted());
    loopback.Join(remote, "loop123_11111");
    ASSERT_TRUE(PollUntil([&] { return joinedMembers() == 5u; }, 10000)) << host.Log();
    const Lines listed = members();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(Fields(listed[0])[2], "255");
    EXPECT_EQ(Fields(listed[4]),
              (std::vector<std::string>{"member", "loop123_11111", "65", "127.0.0.1", "joined"}));

    // A silent caller holds a place for the login time only.
    RawMember silent("127.0.1.72", kHostIp, tcp);
    ASSERT_TRUE(silent.Accepted());
    ASSERT_TRUE(PollUntil([&] { return members().size() == 6u; }, 5000)) << host.Log();
    ASSERT_EQ(host.Run("node advance 7000").back(), "ok");
    EXPECT_TRUE(silent.Open(200));
    // Timeouts are looked at on the second tick: the one after 8 s.
    ASSERT_EQ(host.Run("node advance 2100").back(), "ok");
    EXPECT_TRUE(silent.ClosedWithin(5000)) << host.Log();
    EXPECT_TRUE(PollUntil([&] { return members().size() == 5u; }, 5000)) << host.Log();

    // Hostile frames after the handshake: an announced payload of 512 bytes from a member, a
    // burst of noise from a caller that never joined.
    RawMember tagger("127.0.1.73", kHostIp, tcp);
    ASSERT_TRUE(tagger.Accepted());
    tagger.Join(remote, "tagger123_22222");
    ASSERT_TRUE(PollUntil([&] { return joinedMembers() == 6u; }, 10000)) << host.Log();
    tagger.SendEnciphered({0x98, 0x14, 0x00, 0x02});  // type 5272, 512 bytes
    EXPECT_TRUE(tagger.ClosedWithin(5000)) << host.Log();
    RawMember noise("127.0.1.74", kHostIp, tcp);
    ASSERT_TRUE(noise.Accepted());
    std::vector<uint8_t> bytes(3000);
    std::mt19937 random(7);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    noise.SendRaw(bytes);
    const std::string userParted = std::string("channel\tuser-parted\t") + kNet + "\t" + own;
    ASSERT_TRUE(WaitCount(host, userParted, 1)) << host.Log();
    EXPECT_EQ(Fields(Printed(host, userParted)[0]).back(), "tagger123_22222");

    // The flooder: five lines pass, the sixth within 10 s closes it, and the others see it go.
    RawMember flooder("127.0.1.75", kHostIp, tcp);
    ASSERT_TRUE(flooder.Accepted());
    flooder.Join(remote, "flood123_33333");
    ASSERT_TRUE(PollUntil([&] { return joinedMembers() == 6u; }, 10000)) << host.Log();
    for (int i = 1; i <= 5; ++i) {
        flooder.Say("spam " + std::to_string(i));
        ASSERT_TRUE(PollUntil([&] { return ChatLines(host, own).size() == size_t(i); }, 10000))
            << host.Log();
    }
    EXPECT_TRUE(flooder.Open(300));
    flooder.Say("spam 6");
    EXPECT_TRUE(flooder.ClosedWithin(5000)) << host.Log();
    ASSERT_TRUE(WaitCount(host, userParted, 2)) << host.Log();
    EXPECT_EQ(Fields(Printed(host, userParted)[1]).back(), "flood123_33333");
    // It stayed less than the short-stay time: the host's own user is told of its ban.
    EXPECT_TRUE(PollUntil(
        [&] {
            for (const std::string& l : Printed(host, "channel\taction\t"))
                if (l.find("flood123_33333 127.0.1.75 banned 2 minutes for short-stay.") !=
                    std::string::npos)
                    return true;
            return false;
        },
        5000))
        << host.Log();

    // The others keep chatting: the noise and the flood cost nobody else a line.
    trio[0]->Say("still here");
    ASSERT_EQ(host.Run("chat\tsay\t" + own + "\tand me").back(), "ok");
    Lines expected;
    for (int i = 1; i <= 5; ++i) expected.push_back("flood123 0 spam " + std::to_string(i));
    expected.push_back("trio100 0 still here");
    expected.push_back(hostName + " 1 and me");
    EXPECT_TRUE(PollUntil([&] { return ChatLines(host, own) == expected; }, 10000)) << host.Log();
    Lines raw;
    for (int i = 1; i <= 5; ++i) raw.push_back("flood123 spam " + std::to_string(i));
    raw.push_back("trio100 still here");
    raw.push_back(hostName + " and me");
    for (RawMember* m : {trio[0].get(), trio[1].get(), trio[2].get(), &loopback}) {
        EXPECT_TRUE(PollUntil(
            [&] {
                m->Open();
                return m->ChatLines() == raw;
            },
            10000));
    }
    // Whatever the noise read as, it never joined: the login time ends it at the latest.
    ASSERT_EQ(host.Run("node advance 9100").back(), "ok");
    EXPECT_TRUE(noise.ClosedWithin(5000)) << host.Log();
    EXPECT_EQ(members().size(), 5u) << host.Log();
    EXPECT_EQ(joinedMembers(), 5u) << host.Log();
}

// Joins that do not come about end with a word of why, as far as the joining node can tell: a
// node that is not hosting, a channel that takes no fourth user from one address or is full at
// its 40, a host gone, a ninth channel; and a node hosting one channel hosts no second one.
TEST(NodeChat, AJoinThatFailsSaysWhy) {
    testsupport::TempDir dir;
    constexpr char kHostIp[] = "127.0.1.120";
    constexpr char kJoinerIp[] = "127.0.1.121";
    const uint16_t tcp = FreePort(false);
    CPeerNode host(dir, kHostIp, tcp, FreePort(true), node::kPrimarySettings, true);
    CPeerNode joiner(dir, kJoinerIp, FreePort(false), FreePort(true), node::kPrimarySettings);
    ASSERT_EQ(host.Run("peer start").back(), "ok");
    ASSERT_EQ(joiner.Run("peer start").back(), "ok");
    const std::string remote = "campfire" + FormatChannelHost(inet_addr(kHostIp), tcp);
    const std::string failed = std::string("channel\tjoin-failed\t") + kNet + "\t";
    const auto failures = [&] { return Printed(joiner, failed); };
    const auto join = [&](const std::string& channel) {
        const size_t before = failures().size();
        EXPECT_EQ(joiner.Run("chat\tjoin\t" + channel).back(), "ok");
        EXPECT_TRUE(PollUntil([&] { return failures().size() > before; }, 20000))
            << joiner.Log() << host.Log();
        const Lines now = failures();
        return now.size() > before ? Fields(now.back()) : std::vector<std::string>{};
    };
    const std::string turnedAway = CChannelMemberConnection::kTurnedAwayText;

    // Nothing hosted there yet.
    EXPECT_EQ(join(remote),
              (std::vector<std::string>{"channel", "join-failed", kNet, remote, turnedAway}));

    const Lines hosting = host.Run("chat\thost\t" + host.Status()["network"] + "\tcampfire");
    ASSERT_EQ(hosting.back(), "ok") << host.Log();
    const std::string own = "campfire" + FormatChannelHost(htonl(0x7F000001), tcp);
    ASSERT_TRUE(WaitCount(host, std::string("channel\tjoined\t") + kNet + "\t" + own, 1))
        << host.Log();
    EXPECT_EQ(host.Run("chat\thost\t" + host.Status()["network"] + "\tsecond").back(),
              "err\ta channel is hosted already (campfire): leave it, which ends it, before "
              "hosting another")
        << host.Log();
    auto joinedMembers = [&] {
        size_t n = 0;
        for (const std::string& l : host.Run("chat members"))
            n += l.starts_with("member\t") && Fields(l)[4] == "joined";
        return n;
    };

    // Three users from the joiner's address already there.
    std::vector<std::unique_ptr<RawMember>> trio;
    for (int i = 0; i < 3; ++i) {
        trio.push_back(std::make_unique<RawMember>(kJoinerIp, kHostIp, tcp));
        ASSERT_TRUE(trio.back()->Accepted()) << host.Log();
        trio.back()->Join(remote, "neigh10" + std::to_string(i) + "_1234" + std::to_string(i));
        ASSERT_TRUE(PollUntil([&] { return joinedMembers() == 2u + i; }, 10000)) << host.Log();
    }
    EXPECT_EQ(join(remote).back(), turnedAway);
    // A level that spares them the short-stay ban, which would bar the address for 2 minutes.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(host.Run("chat\tsay\t" + own + "\t/setuserlevel neigh10" + std::to_string(i) +
                           "_1234" + std::to_string(i) + " 120")
                      .back(),
                  "ok");
    ASSERT_TRUE(PollUntil(
        [&] {
            size_t n = 0;
            for (const std::string& l : host.Run("chat members"))
                n += l.starts_with("member\tneigh10") && Fields(l)[2] == "120";
            return n == 3u;
        },
        10000))
        << host.Log();
    trio.clear();
    ASSERT_TRUE(PollUntil([&] { return joinedMembers() == 1u; }, 10000)) << host.Log();

    // Full: 39 callers from addresses of their own and the host's own user make the 40.
    std::vector<std::unique_ptr<RawMember>> crowd;
    for (int i = 1; i <= 39; ++i) {
        crowd.push_back(std::make_unique<RawMember>("127.0.3." + std::to_string(i), kHostIp, tcp));
        ASSERT_TRUE(crowd.back()->Accepted()) << i << host.Log();
    }
    EXPECT_EQ(join(remote).back(), turnedAway);
    // One place free again: the join comes about.
    crowd.pop_back();
    ASSERT_TRUE(PollUntil(
        [&] {
            size_t n = 0;
            for (const std::string& l : host.Run("chat members")) n += l.starts_with("member\t");
            return n == 39u;
        },
        10000))
        << host.Log();
    ASSERT_EQ(joiner.Run("chat\tjoin\t" + remote).back(), "ok");
    ASSERT_TRUE(WaitCount(joiner, std::string("channel\tjoined\t") + kNet + "\t" + remote, 1))
        << joiner.Log() << host.Log();
    crowd.clear();

    // A ninth channel: eight joins wait on a listener that never answers.
    const int quiet = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(quiet, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr(kHostIp);
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(quiet, 16), 0);
    ASSERT_EQ(getsockname(quiet, reinterpret_cast<sockaddr*>(&at), &length), 0);
    for (int i = 1; i <= 7; ++i)
        ASSERT_EQ(joiner
                      .Run("chat\tjoin\tq" + std::to_string(i) +
                           FormatChannelHost(inet_addr(kHostIp), ntohs(at.sin_port)))
                      .back(),
                  "ok");
    const std::string ninth = "q8" + FormatChannelHost(inet_addr(kHostIp), ntohs(at.sin_port));
    EXPECT_EQ(join(ninth).back(), CChannelManager::kTooManyJoinedText);
    ASSERT_EQ(joiner.Run("chat\tpart\t" + remote).back(), "ok");

    // The host stopped: its node still answers the call, but hosts nothing.
    ASSERT_EQ(host.Run("peer stop").back(), "ok");
    EXPECT_EQ(join(remote).back(), turnedAway);
    // The host gone: nothing listens at its address any more.
    const std::string gone = "campfire" + FormatChannelHost(inet_addr(kHostIp), FreePort(false));
    const std::string unreachable = join(gone).back();
    EXPECT_TRUE(
        unreachable.starts_with(std::string(CChannelMemberConnection::kUnreachableText) + " ("))
        << unreachable;
    close(quiet);
}

}  // namespace
}  // namespace nodechat
