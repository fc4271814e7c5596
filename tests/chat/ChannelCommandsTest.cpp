// The hosted channel's commands over real loopback members: who may run what, what every
// member gets, what changes; saved configurations written, read back and loaded on the host's
// join; and the number reading and file guards on their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "chat/ChannelCommands.h"
#include "chat/ChannelManager.h"
#include "chat/HostedMemberConnection.h"
#include "net/NetText.h"
#include "net/Network.h"
#include "peernet/PeerFrame.h"
#include "peernet/ProtocolTables.h"
#include "platform/AtomicFile.h"
#include "support/FakeChannelEngine.h"
#include "support/NetFixture.h"

namespace channelcommandstest {

using namespace chanframe;
using testsupport::Ip;

struct FakeEngine : testsupport::FakeChannelEngine {
    FakeEngine() {
        // The port is a placeholder kept in the member block; the port that counts is engine.port,
        // which Host fills in. Commands address this member as "hostess001", without the suffix.
        own = {.connectionType = 8,
               .ip = Ip("10.1.2.3"),
               .port = 6699,
               .files = 0,
               .userId = "hostess001_00001"};
    }
};

// The incoming side of the own listener: greets, reads the member block, hands the socket on.
class Opener : public CAsyncConnection {
  public:
    explicit Opener(CChannelManager& m) : m_manager(m) {}
    // Asks only for the bytes still missing from the block, which may come in several pieces.
    // Whatever the client sends after the block must stay unread in the socket, because the
    // manager takes over from there. The bytes themselves are counted and dropped.
    void OnReceive() override {
        uint8_t b[kHandshakeBlockSize];
        const int n = Receive(b, static_cast<int>(kHandshakeBlockSize - m_have));
        if (n <= 0) return;
        m_have += static_cast<size_t>(n);
        // After this the opener no longer has a socket; the member connection made by the manager
        // reads on.
        if (m_have == kHandshakeBlockSize) m_manager.AcceptMember(DetachSocket());
    }

  private:
    CChannelManager& m_manager;
    size_t m_have = 0;
};

class Listener : public CAsyncConnection {
  public:
    explicit Listener(CChannelManager& m) : m_manager(m) {}
    // The one-byte greeting has to go out first: the client sends its member block only once it
    // has read that byte. If the accept fails, the new opener is simply dropped.
    void OnAccept() override {
        auto o = std::make_unique<Opener>(m_manager);
        if (!AcceptInto(*o)) return;
        const char greeting = '1';
        o->Send(&greeting, 1);
        openers.push_back(std::move(o));
    }
    // Openers stay here even after giving up their socket, since the hand-over happens inside the
    // opener's own OnReceive and it must not be destroyed while that runs.
    std::vector<std::unique_ptr<Opener>> openers;

  private:
    CChannelManager& m_manager;
};

// A member as a remote client: the opening, the join, then every frame written as text.
class Client : public CAsyncConnection {
  public:
    // Set channel and userId before connecting; they are read when the join is sent, as soon as
    // the accept block is complete.
    std::string channel;
    std::string userId;
    // Each entry is the frame type in decimal, a blank and the body as Readable gives it, for
    // example "210 Login OK!".
    std::vector<std::string> frames;
    bool closed = false;

    // Works through three stages: greeting byte, accept block, frames. One call may pass through
    // several of them, and a call that runs out of data returns and resumes at the same stage,
    // which m_greeted and the size of m_accept remember.
    void OnReceive() override {
        if (!m_greeted) {
            char g;
            if (Receive(&g, 1) != 1) return;
            m_greeted = true;
            uint8_t block[kHandshakeBlockSize];
            BuildHandshakeBlock(block, HandshakeKind::MemberRequest);
            Send(block, sizeof block);
        }
        // Reads no further than the end of the accept block. The bytes behind it belong to the
        // first frames and must go through the receive key, which does not exist until the block
        // is whole.
        while (m_accept.size() < kHandshakeBlockSize) {
            uint8_t b[kHandshakeBlockSize];
            const int n = Receive(b, static_cast<int>(kHandshakeBlockSize - m_accept.size()));
            if (n <= 0) return;
            m_accept.insert(m_accept.end(), b, b + n);
            if (m_accept.size() < kHandshakeBlockSize) continue;
            // Both keys come from the accept block and must be in place before the first
            // SendValue, because frames are written through the connection's transform.
            const PeerSessionKeys keys =
                CallerSessionKeys(PeerConnectionFamily::ChannelMember, m_accept.data());
            Transform().SetReceiveKey(keys.receive);
            Transform().SetSendKey(keys.send);
            SendValue(NewFrames{});
            SendValue(NewJoin{.channel = channel,
                              .info = {.connectionType = 3,
                                       .ip = Ip("10.9.9.9"),
                                       .port = 6699,
                                       .files = 1,
                                       .userId = userId}});
        }
        // The reader says how many bytes it wants next and where to put them, so a frame split
        // over several reads is put together across calls. The loop ends when nothing more can be
        // read.
        for (;;) {
            const int n = Receive(m_reader.Space(), static_cast<int>(m_reader.Wanted()));
            if (n <= 0) return;
            if (m_reader.Advance(static_cast<size_t>(n)) != PeerFrameReader::Status::Frame)
                continue;
            const std::string body(reinterpret_cast<const char*>(m_reader.Payload()),
                                   m_reader.Length());
            frames.push_back(std::to_string(m_reader.Type()) + " " + Readable(body));
        }
    }
    void OnClose() override { closed = true; }
    // Encodes the value first, because the frame writer needs the finished payload and its length,
    // then writes type and payload through the transform and sends them in one piece.
    template <class M>
    void SendValue(const M& m) {
        std::vector<uint8_t> payload;
        ByteWriter w(payload);
        m.Encode(w);
        std::vector<uint8_t> out;
        WritePeerFrame(out, Transform(), M::kType, payload.data(), payload.size());
        Send(out.data(), static_cast<int>(out.size()));
    }
    // NUL as '|', colour bytes as ^.
    static std::string Readable(std::string s) {
        // Only the colour byte itself is replaced; the byte behind it stays. A text "\x03\x01hi"
        // therefore reads "^\x01hi", and "alice123\0waves\0" reads "alice123|waves|".
        for (char& c : s) {
            if (c == '\0') c = '|';
            if (c == '\x03') c = '^';
        }
        return s;
    }

  private:
    bool m_greeted = false;
    // Its size doubles as state: once it holds a full block, OnReceive skips straight to reading
    // frames, and the join cannot be sent twice.
    std::vector<uint8_t> m_accept;
    PeerFrameReader m_reader;
};

// Must differ from every notice a test expects, or Settle would stop at the wrong frame.
constexpr char kEnd[] = "-- end --";

class ChannelCommandsTest : public ::testing::Test, public testsupport::NetFixture {
  protected:
    void SetUp() override { Host("lobby"); }

    // Starts a channel and joins it as its own host. The listener comes first because its port is
    // part of the full name. A test that wants a second channel resets the manager and calls this
    // again, which also renews fullName and host.
    void Host(const std::string& name) {
        engine.port = testsupport::ListenOnFreePort(listener);
        ASSERT_NE(engine.port, 0);
        ASSERT_TRUE(channel.HostChannel(name));
        fullName = name + FormatChannelHost(Ip("127.0.0.1"), engine.port);
        channel.JoinChannel(fullName, "");
        // The host has to be the first to join, as the tests rely on it being members[0].
        ASSERT_TRUE(RunUntil([&] { return Joined() == 1; }));
        host = channel.Members().front();
    }
    // Counts finished joins, not connections: a member still in its handshake is listed by the
    // manager but adds nothing here.
    size_t Joined() const {
        size_t n = 0;
        for (CHostedMemberConnection* m : channel.Members()) n += m->Joined();
        return n;
    }
    // A member from its own address 127.0.1.<n>, at the level given.
    CHostedMemberConnection* Add(const std::string& userId, int level, int n) {
        settings.SetString("!BindAddress", "127.0.1." + std::to_string(n));
        auto c = std::make_unique<Client>();
        c->channel = fullName;
        c->userId = userId;
        c->SetDirect(true);
        c->ConnectToAddress(Ip("127.0.0.1"), engine.port);
        // Taken before the event loop runs again, so that one more joined member means this
        // client.
        const size_t before = Joined();
        EXPECT_TRUE(RunUntil([&] { return Joined() == before + 1; })) << userId;
        // Put back at once, so that later connections, such as the host's own in another Host
        // call, are not bound to this member's address.
        settings.SetString("!BindAddress", "");
        // Relies on the newest member being last in the list. Clients are appended in the same
        // order, which is what IndexOf builds on.
        CHostedMemberConnection* m = channel.Members().back();
        m->SetLevel(level);
        clients.push_back(std::move(c));
        return m;
    }
    // Every client's frames up to a marker sent after whatever came before.
    void Settle() {
        // Frames on one connection arrive in the order they were sent, so a client whose last
        // frame is the marker has received everything sent before it. This also makes "got
        // nothing" testable without a fixed wait.
        channel.SendToAll(HostFrame::Of(Notice{.text = kEnd}));
        for (auto& c : clients) {
            // A kicked client can no longer receive the marker; waiting for it would run into the
            // time-out. The same holds for one that closes during the wait.
            if (c->closed) continue;
            ASSERT_TRUE(RunUntil([&] {
                return c->closed ||
                       (!c->frames.empty() && c->frames.back() == std::string("210 ") + kEnd);
            }));
            // The marker is taken off again, so the expected lists hold only what the command
            // caused.
            if (!c->closed) c->frames.pop_back();
        }
    }
    // Settles before emptying, otherwise frames still on their way from an earlier step would be
    // counted as answers to the next command.
    void Clear() {
        Settle();
        for (auto& c : clients) c->frames.clear();
    }
    // Hands the line straight to the manager instead of sending it from the client, so only the
    // answers travel over the network. The result is the sender's frames; those of the onlookers
    // can be read from clients until the next Clear.
    std::vector<std::string> Run(CHostedMemberConnection& sender, const std::string& line) {
        Clear();
        channel.ExecuteCommand(sender, line);
        Settle();
        return clients.at(IndexOf(sender))->frames;
    }
    // The host is members[0] and has no Client, so member 2 belongs to clients[1]. This holds only
    // while no earlier member has left, since a kicked member's client stays in clients. A member
    // not found gives 0.
    size_t IndexOf(const CHostedMemberConnection& m) const {
        const auto members = channel.Members();
        for (size_t i = 1; i < members.size(); ++i)
            if (members[i] == &m) return i - 1;
        return 0;
    }
    // Opened as binary so that "\r\n" and stray bytes come back unchanged. A missing file reads as
    // an empty string.
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The order matters: the manager refers to the engine and the listener to the manager, so they
    // are built in this order and destroyed in reverse, with the clients going first.
    FakeEngine engine;
    CChannelManager channel{engine};
    Listener listener{channel};
    std::string fullName;
    // Owned by the manager; it is stale after channel.Reset() until Host sets it again.
    CHostedMemberConnection* host = nullptr;
    std::vector<std::unique_ptr<Client>> clients;
};

using Frames = std::vector<std::string>;

// (sender level, line) -> what the sender and two onlookers (levels 130 and 40) get.
TEST_F(ChannelCommandsTest, EachCommandAnswersAsItsLevelAllows) {
    // The cases share one channel and run in order, so "/limit" reports the 600 set two rows
    // above. "/KICK" is echoed as "/kick", and a level too low is answered "Unknown command."
    // before the arguments are looked at: "/savecfg 101" gives the syntax hint only from 225. The
    // value 4294967301 is 2^32 + 5 and would pass as 5 if it wrapped.
    struct Case {
        int level;
        std::string line;
        // Expected frames of the sender: most commands are echoed first as a 211 frame, while
        // "/me" gives no echo. A login's text is masked in the echo even when the command is
        // refused.
        Frames sender;
        Frames op;   // level 130
        Frames low;  // level 40
    } cases[] = {
        {55, "/me waves", {"210 You don't have permission to do that."}, {}, {}},
        {60,
         "/ME waves  ",
         {"203 alice123|waves|"},
         {"203 alice123|waves|"},
         {"203 alice123|waves|"}},
        {65, "/KICK bob456", {"211 /kick bob456", "210 Unknown command."}, {}, {}},
        {65, "/nosuch x", {"211 /nosuch x", "210 Unknown command."}, {}, {}},
        {200, "/level_fke 100", {"211 /level_fke 100", "210 Unknown command."}, {}, {}},
        {220,
         "/level_fke 100",
         {"211 /level_fke 100", "210 Set flood kick exempt level to 100"},
         {},
         {}},
        {220,
         "/level_fke 4",
         {"211 /level_fke 4", "210 Invalid syntax.  try /level_override_floodkick <5-230>"},
         {},
         {}},
        {220,
         "/level_margin_kickban 0",
         {"211 /level_margin_kickban 0", "210 Set kick/ban access level margin to 0"},
         {},
         {}},
        {220,
         "/setlimit 4294967301",
         {"211 /setlimit 4294967301", "210 Invalid syntax.  try /setlimit <5-600>"},
         {},
         {}},
        {220, "/setlimit 600", {"211 /setlimit 600", "210 Set channel user limit to 600"}, {}, {}},
        {190, "/limit", {"211 /limit ", "210 Current limit is 600"}, {}, {}},
        {220, "/savecfg 101", {"211 /savecfg 101", "210 Unknown command."}, {}, {}},
        {225,
         "/savecfg 101",
         {"211 /savecfg 101", "210 Invalid syntax.  try /savecfg <1-100>"},
         {},
         {}},
        {100, "/level", {"211 /level ", "210 Your access level is 100"}, {}, {}},
        {100,
         "/level bob456_22222",
         {"211 /level bob456_22222", "211 You don't have permission to do that."},
         {},
         {}},
        {190,
         "/level bob456_22222 ",
         {"211 /level bob456_22222 ", "210 bob456_22222 level is 130"},
         {},
         {}},
        {190, "/level nobody", {"211 /level nobody", "210 User not found."}, {}, {}},
        {130, "/opmsg hi", {"210 <alice123> ^\x01hi"}, {"210 <alice123> ^\x01hi"}, {}},
        {100, "/mklogin 100 pass", {"211 /mklogin ***hidden***", "210 Unknown command."}, {}, {}},
        {215,
         "/mklogin 300 secret word",
         {"211 /mklogin ***hidden***", "210 The highest level you can set is 215"},
         {},
         {}},
        {215,
         "/mklogin 1 x",
         {"211 /mklogin ***hidden***", "210 The specified login is invalid."},
         {},
         {}},
        {215,
         "/mklogin 1000 pass",
         {"211 /mklogin ***hidden***",
          "210 Invalid Syntax. try: /mklogin <5-230> <loginstringspacesok>"},
         {},
         {}},
        {110,
         "/topic new topic",
         {"211 /topic new topic", "300 new topic"},
         {"300 new topic"},
         {"300 new topic"}},
        {120,
         "/setmotd one\\ntwo",
         {"211 /setmotd one\\ntwo", "210 Set New MOTD:", "120 one\r\ntwo|"},
         {},
         {}},
        {220,
         "/setchannelname  x\x01y",
         {"211 /setchannelname  x\x01y", "301  x y"},
         {"301  x y"},
         {"301  x y"}},
        {220, "/setchannelname lobby", {"211 /setchannelname lobby", "301 lobby"}, {}, {}},
        {220,
         "/setchannelname",
         {"211 /setchannelname ", "210 New channel name too short, must be 1 or more chars."},
         {},
         {}},
        {210,
         "/redirect room_0100007F1A2B",
         {"211 /redirect room_0100007F1A2B"},
         {"400 room_0100007F1A2B"},
         {"400 room_0100007F1A2B"}},
        {210,
         "/redirect short",
         {"211 /redirect short", "210 Invalid syntax.  try /redirect <channelname>"},
         {},
         {}},
        {200,
         "/watchcmds 5 100",
         {"211 /watchcmds 5 100", "210 Command watch access range set to 5 - 100"},
         {},
         {}},
        {200,
         "/watchcmds 100 5",
         {"211 /watchcmds 100 5",
          "210 Invalid syntax.  try /watchcmds <minlevel 5-230> <maxlevel 5-230> or no params to "
          "turn off"},
         {},
         {}},
        {200,
         "/kickall 3",
         {"211 /kickall 3", "210 Invalid syntax.  try /kickall [<5-230>]"},
         {},
         {}},
        {14, "/kickall", {"211 /kickall ", "210 Unknown command."}, {}, {}},
        {160,
         "/listbans",
         {"211 /listbans ",
          "210 Listing banned users and associated IPs:", "210 Banned user listing complete."},
         {},
         {}},
    };
    // This level is replaced for each case. The two onlookers keep theirs, and their order fixes
    // which expected list belongs to which client.
    CHostedMemberConnection* alice = Add("alice123_11111", 65, 1);
    Add("bob456_22222", 130, 2);
    Add("carol789_33333", 40, 3);
    for (const Case& c : cases) {
        alice->SetLevel(c.level);
        // Undoes a rename by an earlier case. It also makes "/setchannelname lobby" a change to
        // the same name, which is answered to the sender but not announced to the others.
        channel.SetName("lobby");
        Run(*alice, c.line);
        EXPECT_EQ(clients[0]->frames, c.sender) << c.level << " " << c.line;
        EXPECT_EQ(clients[1]->frames, c.op) << c.level << " " << c.line;
        EXPECT_EQ(clients[2]->frames, c.low) << c.level << " " << c.line;
    }
    Run(*alice, "/channelname");
    EXPECT_EQ(clients[0]->frames.back(),
              "210 You are in lobby" + FormatChannelHost(Ip("10.1.2.3"), engine.port));
    EXPECT_EQ(channel.UserLimit(), 600u);
    // Still 100: the short form "/level_fke" set it, and the refused value 4 left it alone.
    EXPECT_EQ(channel.Settings()[chanset::LevelOverrideFloodKick], 100);
    // Members get the text with "\n" turned into a line break, while the typed form is kept beside
    // it, because a saved configuration needs the message on one line.
    EXPECT_EQ(channel.Motd(), "one\r\ntwo");
    EXPECT_EQ(channel.RawMotd(), "one\\ntwo");
    EXPECT_EQ(channel.Topic(), "new topic");
}

TEST_F(ChannelCommandsTest, LoginsNeverShowTheirTextToWatchersAndGrantTheirLevel) {
    CHostedMemberConnection* admin = Add("admin001_11111", 240, 1);
    CHostedMemberConnection* watcher = Add("watch001_22222", 236, 2);  // unfiltered echoes
    CHostedMemberConnection* filtered = Add("watch002_33333", 230, 3);
    // With the margin at 0 the two watchers, at 236 and 230, are to receive the echoes of the
    // commands in their range, so the check for leaked login text has something to look at.
    channel.Settings().Set(chanset::LevelMarginWatchCmds, 0);
    watcher->SetWatchRange(5, 230);
    filtered->SetWatchRange(5, 230);
    // The same member under a second name: it creates the login at 240, is lowered to 65 and then
    // uses the login to rise to 120.
    CHostedMemberConnection* guest = admin;
    // Everything after the level is the login text, blanks included, so the login here is "open
    // sesame".
    Run(*admin, "/mklogin 120 open sesame");
    EXPECT_EQ(clients[0]->frames, (Frames{"211 /mklogin ***hidden***", "210 Login created."}));
    guest->SetLevel(65);
    Run(*guest, "/login open sesame");
    // The level change itself (116) goes to everyone between the two notices.
    ASSERT_EQ(clients[0]->frames.size(), 4u);
    EXPECT_EQ(clients[0]->frames[0], "211 /login ***hidden***");
    EXPECT_EQ(clients[0]->frames[1], "210 Login OK!");
    EXPECT_TRUE(clients[0]->frames[2].starts_with("116 admin001_11111|"));
    EXPECT_EQ(clients[0]->frames[3], "210 Access level set to 120");
    EXPECT_EQ(guest->Level(), 120);
    // Searches every frame the watchers got, not just the echo, so the text may not slip out
    // through a notice either.
    for (size_t i : {1u, 2u}) {
        for (const std::string& f : clients[i]->frames)
            EXPECT_EQ(f.find("sesame"), std::string::npos) << f;
    }
    EXPECT_EQ(clients[1]->frames.front(), "210 ^\x02<admin001_11111> ^\x08/login ***hidden***");
    EXPECT_EQ(clients[2]->frames.front(), "210 ^\x02<admin001_11111> ^\x08/login ***hidden***");
    Run(*guest, "/login wrong");
    EXPECT_EQ(clients[0]->frames.back(), "210 Invalid login.");
    // Five attempts in 30 s from one address are the most; a reconnect does not reset them.
    Run(*guest, "/login wrong");
    Run(*guest, "/login wrong");
    // The fifth "/login" from this address, counting the one that succeeded; by now the answer
    // must be the refusal and no longer "Invalid login."
    Run(*guest, "/login wrong");
    EXPECT_EQ(clients[0]->frames.back(), "210 Too many login attempts.  Try again later.");
    // Back up from the 120 the login granted, since removing a login is an administrator's
    // command. The login is named by its text.
    admin->SetLevel(240);
    Run(*admin, "/rmlogin open sesame");
    EXPECT_EQ(clients[0]->frames.back(), "210 Login removed.");
    EXPECT_TRUE(channel.Logins().empty());
}

TEST_F(ChannelCommandsTest, LevelChangesReachWhoMaySeeThem) {
    CHostedMemberConnection* admin = Add("admin001_11111", 200, 1);
    CHostedMemberConnection* target = Add("target001_22222", 65, 2);
    Add("seer0001_33333", 125, 3);  // sees names of changes up to 220
    Add("anon0001_44444", 55, 4);   // sees changes up to 180 without names
    // Keeps only the notices and cuts the four characters "210 ", so echoes (211) and level
    // changes (116) do not get in the way of the comparison.
    auto notices = [&](size_t i) {
        Frames out;
        for (const std::string& f : clients[i]->frames)
            if (f.starts_with("210 ")) out.push_back(f.substr(4));
        return out;
    };
    // One above what a member at 200 may give: the limit is five below its own level, so 195.
    Run(*admin, "/setuserlevel target001 196");
    EXPECT_EQ(notices(0), (Frames{"The highest level you can set is 195"}));
    Run(*admin, "/setuserlevel target001 190");
    EXPECT_EQ(target->Level(), 190);
    EXPECT_EQ(notices(0), (Frames{"Set user target001 access level to 190"}));
    EXPECT_EQ(notices(1), (Frames{"target001 access level set to 190 by admin001"}));
    EXPECT_EQ(notices(2), (Frames{"target001 access level set to 190 by admin001"}));
    EXPECT_EQ(notices(3), Frames{});  // above the anonymous maximum of 180
    // At 60 the target is told of the change but not who made it, and the change is now low enough
    // for the anonymous onlooker as well.
    Run(*admin, "/setuserlevel target001 60");
    EXPECT_EQ(notices(1), (Frames{"target001 access level set to 60"}));  // below 70
    EXPECT_EQ(notices(3), (Frames{"target001 access level set to 60"}));
    target->SetLevel(30);
    Run(*admin, "/setuserlevel target001 35");
    EXPECT_EQ(notices(1), Frames{});  // below 40
    // The target now stands above the member giving the command, so even a permitted new level is
    // refused.
    target->SetLevel(210);
    Run(*admin, "/setuserlevel target001 100");
    EXPECT_EQ(notices(0), (Frames{"Can't change access level of higher user."}));
    Run(*admin, "/setuserlevel hostess001 100");
    EXPECT_EQ(notices(0), (Frames{"Can't set level of host."}));
    Run(*admin, "/setuserlevel nobody 100");
    EXPECT_EQ(notices(0), (Frames{"User not found."}));
    // No member is called "x", yet the answer is the syntax hint: the number is checked before the
    // user is looked up.
    Run(*admin, "/setuserlevel x 1000");
    EXPECT_EQ(notices(0), (Frames{"Invalid Syntax. try: /setuserlevel <username> <5-230>"}));
    // A member that changes its own level is told as the target is, besides its answer.
    target->SetLevel(65);
    Run(*admin, "/setuserlevel admin001 150");
    EXPECT_EQ(admin->Level(), 150);
    EXPECT_EQ(notices(0), (Frames{"Set user admin001 access level to 150",
                                  "admin001 access level set to 150 by admin001"}));
    EXPECT_EQ(notices(2), (Frames{"admin001 access level set to 150 by admin001"}));
    // The member had just lowered itself to 150 with its own command.
    admin->SetLevel(200);
    Run(*admin, "/setdeflevel 100");
    EXPECT_EQ(notices(0), (Frames{"Set default user access to 100"}));
    EXPECT_EQ(channel.Settings()[chanset::SetDefLevel], 100);
}

TEST_F(ChannelCommandsTest, KicksCloseAtOnceAndAnnounceThePart) {
    CHostedMemberConnection* admin = Add("admin001_11111", 200, 1);
    // The margin for kicks is 10, so a member at 200 reaches 190 at most and 195 is refused.
    CHostedMemberConnection* bob = Add("bob45600_22222", 195, 2);
    Add("carol789_33333", 100, 3);
    Run(*admin, "/kick bob45600");
    EXPECT_EQ(
        clients[0]->frames,
        (Frames{"211 /kick bob45600", "210 Your access level is too low to kick bob45600_22222"}));
    bob->SetLevel(100);
    // Not done through Run, because the state right after the command has to be seen before Settle
    // lets the event loop run.
    Clear();
    channel.ExecuteCommand(*admin, "/kick bob45600");
    EXPECT_TRUE(bob->Gone());  // at once, still owned by the manager
    EXPECT_EQ(channel.PartedMembers().front().userId, "bob45600_22222");
    Settle();
    EXPECT_EQ(clients[0]->frames.at(1), "210 Kicked bob45600 127.0.1.2");
    EXPECT_EQ(clients[2]->frames.at(0), "210 bob45600_22222 was kicked by admin001");
    EXPECT_TRUE(clients[2]->frames.at(1).starts_with("115 bob45600_22222|"));
    EXPECT_TRUE(channel.Bans().empty());  // no short-stay ban after a kick
    // The member is gone on the host's side at once, but the client learns of it only when the
    // event loop delivers the close.
    ASSERT_TRUE(RunUntil([&] { return clients[1]->closed; }));
    Run(*admin, "/kick hostess001");
    EXPECT_EQ(clients[0]->frames.back(), "210 Can't kick host.");
    // "/kickall" from 200 reaches 190 and below, never the host.
    Add("dave0001_44444", 190, 4);
    // 191 is one above the limit and must stay, while 190 lies on it and goes.
    Add("erin0001_55555", 191, 5);
    Run(*admin, "/kickall");
    EXPECT_EQ(clients[0]->frames.at(1), "210 Kicking all users with access level at or below 190.");
    const auto left = channel.Members();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], host);
    EXPECT_EQ(left[1], admin);
    EXPECT_EQ(left[2]->UserId(), "erin0001_55555");
}

TEST_F(ChannelCommandsTest, BansTakeMasksDefaultsAndTheAnySuffixFallback) {
    CHostedMemberConnection* admin = Add("admin001_11111", 155, 1);
    Add("carol789_33333", 40, 2);
    auto last = [&] { return clients[0]->frames.back(); };
    // The mask 8 does not widen the ban; it becomes a single address, /32. The mask 12 below is
    // refused instead, as masks run from 16 to 32.
    Run(*admin, "/banip mal 10.0.0.1/8");
    EXPECT_EQ(last(), "210 Banned mal 10.0.0.1/32 for 5 minutes.");
    Run(*admin, "/banip mal 10.0.0.1/12");
    EXPECT_EQ(last(), "210 Invalid syntax.  try /banip <user> <ip>[/mask 16-32] [minutes]");
    // At level 155 the 30 minutes asked for are cut to 5, though the wider subnet is accepted. At
    // 165 the same 30 minutes are granted.
    Run(*admin, "/banip mal 10.0.0.1/24 30");
    EXPECT_EQ(clients[0]->frames.at(1), "210 mal ban duration reset to 5 minutes.");
    EXPECT_EQ(last(), "210 mal 10.0.0.1/24 ban subnet expanded from /32 to /24.");
    admin->SetLevel(165);
    Run(*admin, "/banip mal 10.0.0.1/16 30");
    EXPECT_EQ(clients[0]->frames.at(1), "210 mal ban duration reset to 30 minutes.");
    Run(*admin, "/banip mal 127.0.0.1");
    EXPECT_EQ(last(), "210 Can't ban local loopback address (127.0.0.1)");
    Run(*admin, "/banip mal 255.255.255.255");
    EXPECT_EQ(last(), "210 Invalid syntax.  try /banip <user> <ip>[/mask 16-32] [minutes]");
    EXPECT_TRUE(channel.IsBanned("x", Ip("10.0.200.7")));  // inside /16
    EXPECT_FALSE(channel.IsBanned("x", Ip("10.1.0.1")));
    Run(*admin, "/banip ip24 192.168.5.0/24 255");
    EXPECT_TRUE(channel.IsBanned("x", Ip("192.168.5.77")));
    EXPECT_FALSE(channel.IsBanned("x", Ip("192.168.6.1")));
    Run(*admin, "/banip ip32 172.16.0.9/32");
    EXPECT_TRUE(channel.IsBanned("x", Ip("172.16.0.9")));
    EXPECT_FALSE(channel.IsBanned("x", Ip("172.16.0.8")));
    // Users: a connected one by display name, one that left by the any-suffix fallback, one
    // never seen.
    CHostedMemberConnection* bob = Add("bob45600_22222", 100, 3);
    Run(*admin, "/ban bob45600 20");
    EXPECT_EQ(clients[0]->frames.at(1), "210 Banned user bob45600_22222 127.0.1.3 for 20 minutes.");
    EXPECT_EQ(clients[1]->frames.at(0), "210 bob45600_22222 banned for 20 minutes");
    EXPECT_FALSE(bob->Gone());  // a plain ban leaves it connected
    CHostedMemberConnection* dan = Add("danny000_44444", 100, 4);
    // Now out of the channel, the member can still be banned by display name, with its full id and
    // address taken from the record of those who left.
    dan->Kick();
    Run(*admin, "/ban danny000");
    EXPECT_EQ(last(), "210 Banned user danny000_44444 127.0.1.4 for 5 minutes.");
    Run(*admin, "/kickban ghost");
    EXPECT_EQ(last(),
              "210 User not found in channel or ban list.  Can not kick-ban user without at "
              "least one IP.");
    Run(*admin, "/kickban danny000");
    EXPECT_EQ(last(), "210 Can't kick danny000_44444, user has already parted channel.");
    Run(*admin, "/kickban bob45600");
    // Frame 0 is the echo and frame 1 concerns the ban, so the kick's own answer is the third.
    EXPECT_EQ(clients[0]->frames.at(2), "210 Kicked bob45600 127.0.1.3");
    EXPECT_EQ(channel.FindMember("bob45600"), nullptr);
    Run(*admin, "/unban danny000_44444");
    EXPECT_EQ(last(), "210 Unbanned danny000_44444");
    Run(*admin, "/unban 172.16.0.9");
    EXPECT_EQ(last(), "210 Unbanned 172.16.0.9 172.16.0.9");
    // The ban was typed as plain "mal", and an id with a suffix does not match it.
    Run(*admin, "/unban mal_00000");
    EXPECT_EQ(last(), "210 User not found in ban list.");
    admin->SetLevel(170);
    Run(*admin, "/clearbans");
    EXPECT_EQ(last(), "210 Cleared all bans.");
    EXPECT_TRUE(channel.Bans().empty());
}

TEST_F(ChannelCommandsTest, ASavedConfigurationRestoresTheChannel) {
    CHostedMemberConnection* admin = Add("admin001_11111", 225, 1);
    for (const char* line :
         {"/topic the topic", "/setmotd first\\nsecond", "/setlimit 77", "/setchannelvisible 0",
          "/level_view_ban 99", "/setdefbanmin 9", "/level_margin_kickban 0",
          "/mklogin 150 pass word", "/mklogin 30 guest", "/banip keep 10.1.0.0/16 255",
          "/banip keep 10.2.0.1 255", "/banip brief 10.3.0.1 20"})
        channel.ExecuteCommand(*admin, line);
    Run(*admin, "/savecfg 7");
    EXPECT_EQ(clients[0]->frames.back(), "210 Config saved.");
    const std::string path = g_programDir + "chcfg7.txt";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file holds the logins' text in the clear, so only its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFile(path);
    EXPECT_TRUE(
        text.starts_with("   Tulgo saved channel config\r\n\r\n\r\n/setchannelname lobby\r\n"));
    EXPECT_NE(text.find("\r\n/setmotd first\\nsecond\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n/setlimit 77\r\n/allowincomingredirect 1\r\n\r\n"), std::string::npos);
    // "/clearlogins" comes first so that a load replaces the logins instead of adding to them. A
    // user banned on two addresses takes one line for each.
    EXPECT_NE(
        text.find("\r\n/clearlogins\r\n\r\n/mklogin 150 pass word\r\n/mklogin 30 guest\r\n\r\n\r\n"
                  "/banip keep 10.2.0.1 255\r\n/banip keep 10.1.0.0/16 255\r\n\r\n\r\n\r\n"),
        std::string::npos);
    // The 20-minute ban is left out; the bans given with 255, which do not expire, are the ones
    // written.
    EXPECT_EQ(text.find("brief"), std::string::npos);
    EXPECT_EQ(text.find("level_view_kickmaxlevel"), std::string::npos);
    // Walks the settings table, so a setting added later is checked too. The two skipped entries
    // are left out of the file.
    for (const chanset::Entry& e : chanset::kTable) {
        if (e.name == "level_view_kickmaxlevel" || e.name == "level_view_banmaxlevel") continue;
        EXPECT_NE(text.find("\r\n/" + std::string(e.name) + " "), std::string::npos) << e.name;
    }
    // A line end is never the first character, as the file begins with blanks, so looking one back
    // is within the text.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ASSERT_EQ(text[i - 1], '\r');
        }

    // A fresh channel named 7: the host's join loads it.
    const std::vector<ChannelLogin> logins = channel.Logins();
    // The clients go first, then the members and the bans, so that whatever the new channel shows
    // can only have come from the file.
    clients.clear();
    channel.Reset();
    channel.Bans().clear();
    Host("7");
    // The channel was opened as "7", but the file's own "/setchannelname" line renamed it.
    EXPECT_EQ(channel.Name(), "lobby");
    EXPECT_EQ(channel.Topic(), "the topic");
    EXPECT_EQ(channel.Motd(), "first\r\nsecond");
    EXPECT_EQ(channel.UserLimit(), 77u);
    EXPECT_EQ(channel.Settings()[chanset::SetChannelVisible], 0);
    EXPECT_EQ(channel.Settings()[chanset::LevelViewBan], 99);
    EXPECT_EQ(channel.Settings()[chanset::SetDefBanMin], 9);
    EXPECT_EQ(channel.Settings()[chanset::LevelMarginKickBan], 0);
    ASSERT_EQ(channel.Logins().size(), logins.size());
    for (size_t i = 0; i < logins.size(); ++i) {
        EXPECT_EQ(channel.Logins()[i].text, logins[i].text);
        EXPECT_EQ(channel.Logins()[i].level, logins[i].level);
    }
    ASSERT_EQ(channel.Bans().size(), 1u);
    EXPECT_EQ(channel.Bans().front().userId, "keep");
    // An expiry of 0 marks a ban without an end, which is what 255 minutes stands for.
    EXPECT_EQ(channel.Bans().front().expiry, 0u);
    ASSERT_EQ(channel.Bans().front().addresses.size(), 2u);
    EXPECT_EQ(channel.Bans().front().addresses[0].ipNet, Ip("10.2.0.1"));
    EXPECT_EQ(channel.Bans().front().addresses[1].maskBits, 16);

    // The same through the command on a channel not named by a number.
    const std::string saved = chancfg::Render(channel);
    clients.clear();
    channel.Reset();
    channel.Bans().clear();
    // The leading zero keeps this name from counting as a number, so nothing is loaded on the join
    // and the name stays.
    Host("012");
    EXPECT_EQ(channel.Name(), "012");
    CHostedMemberConnection* loader = Add("loader001_11111", 225, 1);
    Run(*loader, "/loadcfg 7");
    EXPECT_EQ(clients[0]->frames.back(), "210 Config loaded.");
    // Comparing the rendered text covers every saved item at once: name, topic, settings, logins
    // and bans.
    EXPECT_EQ(chancfg::Render(channel), saved);
    Run(*loader, "/loadcfg 8");
    EXPECT_EQ(clients[0]->frames.back(),
              "210 Error loading config: (2) \"No such file or directory\"");
}

TEST_F(ChannelCommandsTest, ADamagedConfigurationRunsItsSoundLinesAndIsKept) {
    CHostedMemberConnection* admin = Add("admin001_11111", 230, 1);
    const std::string path = g_programDir + "chcfg3.txt";
    // Mixes sound lines with a control byte, nested save and load commands in odd case, a line of
    // 451 slashes, a bare "\n" and trailing junk with a NUL. The literal is split after \x01
    // because the escape would otherwise swallow the letters "ba" as further hex digits.
    const std::string damaged =
        "/topic kept\r\n/topic \x01"
        "bad\r\n/SAVECFG 4\r\n/LoadCfg 3\r\n" +
        std::string(451, '/') + "\r\n/setlimit 50\n\xff\xfe" + std::string(1, '\0') + "zz";
    ASSERT_TRUE(platform::WriteWholeFile(path, damaged));
    Run(*admin, "/loadcfg 3");
    EXPECT_EQ(channel.Topic(), "kept");
    // The line ended with a bare "\n" instead of "\r\n" and still ran, so one bad line does not
    // stop those after it.
    EXPECT_EQ(channel.UserLimit(), 50u);
    EXPECT_EQ(clients[0]->frames.back(), "210 Config loaded.");
    EXPECT_EQ(ReadFile(path), damaged);
    struct stat st {};
    // The "/SAVECFG 4" inside the file must not have run, whatever its case.
    EXPECT_NE(stat((g_programDir + "chcfg4.txt").c_str(), &st), 0);
    // A line that kicks the loading member ends the load there.
    ASSERT_TRUE(
        platform::WriteWholeFile(path, "/level_margin_kickban 0\r\n/kickall\r\n/topic after\r\n"));
    Clear();
    channel.ExecuteCommand(*admin, "/loadcfg 3");
    // With the margin at 0, "/kickall" also reaches the sender's own level and so removes the
    // member whose load is running.
    EXPECT_TRUE(admin->Gone());
    EXPECT_EQ(channel.Topic(), "kept");
    // The manager must not keep pointing at the member that was kicked in the middle of its load.
    EXPECT_EQ(channel.ConfigLoadMember(), nullptr);
}

TEST_F(ChannelCommandsTest, APermanentBanOfAnyTypedUserSurvivesItsSavedConfiguration) {
    CHostedMemberConnection* admin = Add("admin001_11111", 230, 1);
    // Names that a line split at blanks would lose: one with a blank in it and an empty one. The
    // quotes in the command are what keeps them whole.
    const std::vector<std::string> users = {"two words", "", "plain"};
    for (size_t i = 0; i < users.size(); ++i)
        channel.ExecuteCommand(
            *admin, "/banip \"" + users[i] + "\" 10.4.0." + std::to_string(i + 1) + " 255");
    ASSERT_EQ(channel.Bans().size(), users.size());
    Run(*admin, "/savecfg 9");
    // Emptied in between, so the bans found afterwards come from the file.
    channel.Bans().clear();
    Run(*admin, "/loadcfg 9");
    EXPECT_EQ(clients[0]->frames.back(), "210 Config loaded.");
    ASSERT_EQ(channel.Bans().size(), users.size());
    for (size_t i = 0; i < users.size(); ++i) {
        // Looked up by name, so the order in which the file lists the bans does not matter.
        const ChannelBan* ban = nullptr;
        for (const ChannelBan& b : channel.Bans())
            if (b.userId == users[i]) ban = &b;
        ASSERT_NE(ban, nullptr) << users[i];
        EXPECT_EQ(ban->expiry, 0u) << users[i];
        ASSERT_EQ(ban->addresses.size(), 1u) << users[i];
        EXPECT_EQ(ban->addresses[0].ipNet, Ip(("10.4.0." + std::to_string(i + 1)).c_str()))
            << users[i];
    }
}

TEST(ChannelCommandNumbers, ReadLikeTheCommandsReadThem) {
    // Leading blanks and a sign are accepted, reading stops at the first other character, and text
    // without digits gives 0. Large values are held at 2147483648, one above the 32-bit maximum,
    // so 4294967301 fails a range check instead of wrapping round to 5.
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {{"42", 42},
                 {"  42abc", 42},
                 {"-7", -7},
                 {"+8", 8},
                 {"x1", 0},
                 {"", 0},
                 {"4294967301", 2147483648LL},
                 {"-99999999999", -2147483648LL}};
    for (const Case& c : cases) EXPECT_EQ(chancmd::ReadNumber(c.text), c.value) << c.text;
    EXPECT_EQ(chancfg::AutoLoadNumber("7"), 7u);
    // The join accepts names from 1 to 1000, a wider range than the 1 to 100 that "/savecfg"
    // takes.
    EXPECT_EQ(chancfg::AutoLoadNumber("1000"), 1000u);
    EXPECT_EQ(chancfg::AutoLoadNumber("1001"), std::nullopt);
    // Only the plain way of writing a number counts: no leading zero, no 0 and nothing behind the
    // digits.
    EXPECT_EQ(chancfg::AutoLoadNumber("012"), std::nullopt);
    EXPECT_EQ(chancfg::AutoLoadNumber("0"), std::nullopt);
    EXPECT_EQ(chancfg::AutoLoadNumber("7a"), std::nullopt);
}

}  // namespace channelcommandstest
