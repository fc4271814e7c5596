// The OpenNap session: the payload splitter's byte vectors, the login, and the dispatch of
// every message the server sends into the main window, the transfers and the user lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

#include "core/LocalConnectionType.h"
#include "opennap/OpenNapFixture.h"

using namespace naptest;

namespace {

using Fields = std::vector<std::string>;

// The results are copied from views into strings, so they stay usable after the payload is gone;
// the many calls in this document that pass a temporary rely on it. The array holds 50 views,
// which is also the most fields a split can give here.
Fields Split(std::string_view payload, size_t maximum, bool unquote = true) {
    std::string_view f[50];
    const size_t n = SplitPayload(payload, maximum, f, unquote);
    return Fields(f, f + n);
}

// A maximum of 0 sets no limit of its own. With any other maximum, the field that reaches it takes
// the whole rest of the payload, blanks included, so "a b c" with 1 stays one field.
TEST(SplitPayload, ByteVectors) {
    struct Case {
        // A std::string and not a C string, because one payload holds a NUL byte that has to count
        // as ordinary text within a field.
        std::string payload;
        size_t maximum;
        bool unquote;
        Fields fields;
    };
    // In a last field that takes the rest, a closing quote goes only together with an opening one:
    // b" keeps its quote, and a lone quote stays as it is. When the text opens with a quote but
    // ends without one, only the opening quote goes, so "b c" d becomes b c" d.
    const Case cases[] = {
        {"", 0, true, {}},
        {"a b c", 0, true, {"a", "b", "c"}},
        {"a  b", 0, true, {"a", "", "b"}},
        {"a b ", 0, true, {"a", "b", ""}},
        {"\"x y\" z", 0, true, {"x y", "z"}},
        {"\"x y\"z", 0, true, {"x y", "z"}},
        {"\"x y\"", 0, true, {"x y"}},
        {"\"open end", 0, true, {"open end"}},
        {"a b c", 1, true, {"a b c"}},
        // The last field takes the rest: a quoted text arrives without its quotes.
        {"#x bob \"hi there\"", 3, true, {"#x", "bob", "hi there"}},
        {"#x bob \"hi there\"", 3, false, {"#x", "bob", "\"hi there\""}},
        {"#x bob 12 8 extra", 4, true, {"#x", "bob", "12", "8 extra"}},
        {"a \"b c\" d", 2, true, {"a", "b c\" d"}},
        {"a b\"", 2, true, {"a", "b\""}},
        {"a \"\"", 2, true, {"a", ""}},
        {"a \"", 2, true, {"a", "\""}},
        {"a ", 2, true, {"a", ""}},
        {std::string("a\0b c", 5), 0, true, {std::string("a\0b", 3), "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.payload, c.maximum, c.unquote), c.fields) << c.payload;

    // Sixty numbers are more than the 50 views can hold. Fields 0 to 48 are single numbers, and
    // the last one takes everything from "49 50" to the final "59 " with its trailing blank.
    // Asking for 80 fields changes nothing, as the array is the tighter bound.
    std::string many;
    for (int i = 0; i < 60; ++i) many += std::to_string(i) + " ";
    const Fields f = Split(many, 0);
    ASSERT_EQ(f.size(), 50u);
    EXPECT_EQ(f[48], "48");
    EXPECT_EQ(f[49], many.substr(many.find(" 49 ") + 1));
    EXPECT_EQ(Split(many, 80).size(), 50u);
}

TEST(PackedNameList, KeepsWholeNamesNewestFirstWithinItsBytes) {
    CPackedNameList list;
    // A name is 59 equal letters and one that differs, so names can be told apart only by
    // comparing them to their last byte.
    auto name = [](int i) { return std::string(59, 'a') + static_cast<char>('A' + i); };
    for (int i = 0; i < 20; ++i) list.PushFront(name(i));  // 61 bytes each
    // Sixteen names make 976 bytes and a seventeenth would make 1037, so of the 20 pushed the
    // names 4 to 19 remain.
    EXPECT_EQ(list.Bytes(), 16u * 61);
    EXPECT_TRUE(list.Contains(name(19)));
    EXPECT_FALSE(list.Contains(name(3)));  // pushed out whole
    // The 15th newest begins at byte 854, the 16th at 915: beyond the 900 searched.
    EXPECT_TRUE(list.Contains(name(5)));
    // Name 4 is still stored, as the byte count above shows, but it lies beyond the part that is
    // searched. Being stored and being found are two different things in this list.
    EXPECT_FALSE(list.Contains(name(4)));
    // Taking out the newest name moves the others up by 61 bytes, so name 4 now begins at byte 854
    // instead of 915.
    EXPECT_TRUE(list.Remove(name(19)));
    EXPECT_FALSE(list.Contains(name(19)));
    EXPECT_TRUE(list.Contains(name(4)));  // moved up into the window
    // The removal took 61 bytes off the 976, and this push adds nothing, which leaves 915.
    list.PushFront("");
    EXPECT_EQ(list.Bytes(), 15u * 61);
}

TEST(OpenNapLogin, PasswordsAreFiveToElevenLettersAndDigitsALetterFirst) {
    // The set is compared whole at the end, so a length outside 5 to 11 fails the test, and so
    // does one that never turns up. The 2000 draws make a missing length very unlikely if the
    // lengths are drawn evenly.
    std::set<size_t> lengths;
    for (int i = 0; i < 2000; ++i) {
        const std::string p = MakeRandomPassword();
        lengths.insert(p.size());
        // The cast matters because isalpha and isalnum are undefined for a negative char other
        // than EOF.
        ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(p[0]))) << p;
        for (char c : p) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << p;
    }
    EXPECT_EQ(lengths, (std::set<size_t>{5, 6, 7, 8, 9, 10, 11}));
}

TEST(OpenNapLogin, ClientVersionsAreOneAlternativeOrRandomWithOneInnerBlank) {
    // Counts how often the first alternative is drawn. For an even choice the count is about 500
    // with a standard deviation near 16, so the bounds of 400 and 600 lie some six deviations away
    // and should not fail by chance.
    int first = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string v = MakeClientVersion("Alpha 1|Beta 2");
        ASSERT_TRUE(v == "Alpha 1" || v == "Beta 2") << v;
        first += v == "Alpha 1";
    }
    EXPECT_GT(first, 400);
    EXPECT_LT(first, 600);
    EXPECT_EQ(MakeClientVersion("only"), "only");
    // The lengths counted here include the one blank, which may stand neither first nor last.
    std::set<size_t> lengths;
    for (int i = 0; i < 1000; ++i) {
        const std::string v = MakeClientVersion("");
        lengths.insert(v.size());
        ASSERT_EQ(std::count(v.begin(), v.end(), ' '), 1) << v;
        ASSERT_NE(v.front(), ' ');
        ASSERT_NE(v.back(), ' ');
    }
    EXPECT_EQ(lengths, (std::set<size_t>{6, 7, 8, 9, 10, 11, 12}));
}

TEST(OpenNapLogin, TheLoginNamesUserPasswordPortVersionAndLinkType) {
    NapFixture f;
    // The setting and the record have to be in place before StartConnect, since the login is made
    // from them: this 7 comes back as the last field, and the version is quoted because it holds a
    // blank.
    f.settings.Set(kLocalConnectionType, 7);
    f.nap.Open();
    OpenNapServerRecord r = NapFixture::Record(f.nap.Address());
    r.clientVersions = "Tulgo 1.0";
    f.server->SetRecord(r);
    f.server->StartConnect();
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().IsReady(); }));
    EXPECT_EQ(f.Peer().Payloads(2), Fields{"tester secret 0 \"Tulgo 1.0\" 7"});
    EXPECT_EQ(f.group.movesToFront, 1);
    const Log log = f.Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "parted|" + f.Network() + "|-"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "register|" + f.Network()), log.end());

    // An empty password is drawn anew at each login and never stored.
    f.nap.loginReply.reset();
    // With the login reply switched off the session does not become ready, so this part waits for
    // the login packet itself.
    r.password.clear();
    f.server->SetRecord(r);
    f.server->StartConnect();
    ASSERT_TRUE(f.WaitFor(2));
    const Fields words = Split(f.Peer().Payloads(2)[0], 0);
    // User, password, port, version and link type make five fields, provided the version comes as
    // one field; the password is the second.
    ASSERT_EQ(words.size(), 5u);
    EXPECT_GE(words[1].size(), 5u);
    EXPECT_LE(words[1].size(), 11u);
    EXPECT_TRUE(f.server->Record().password.empty());
}

// Type 0 is the error and type 3 the acknowledgement. Anything else that arrives before one of
// them is dropped without a trace in the log, even when it is well formed.
TEST(OpenNapLogin, BeforeTheLoginOnlyErrorAndAcknowledgementCount) {
    NapFixture f;
    f.nap.loginReply.reset();
    f.Start();
    ASSERT_TRUE(f.WaitFor(2));
    f.Take();
    // These three would give a pm, a line and a result after the login. The 201 has its full nine
    // fields, so it is dropped for coming too early and not for its form.
    f.Peer().Send(205, "bob hello");
    f.Peer().Send(404, "not yet");
    f.Peer().Send(201, "\"a.mp3\" 0 1 2 3 4 bob 1 2");
    // The acknowledgement goes last on the same connection, so once the session is ready the three
    // messages before it have been read too.
    f.Peer().Send(3, "tester@example.org");
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().IsReady(); }));
    for (const std::string& line : f.Take()) {
        EXPECT_EQ(line.find("pm|"), std::string::npos) << line;
        EXPECT_EQ(line.find("line|"), std::string::npos) << line;
        EXPECT_EQ(line.find("result|"), std::string::npos) << line;
    }
}

// A text that says full or busy sets the failure count to 1, whatever it was and in either letter
// case; any other text adds one to it. The status shows the text without its control bytes.
TEST(OpenNapLogin, ALoginErrorClosesAndFullOrBusyKeepTheServerRetryable) {
    struct Case {
        const char* text;
        int failures;       // after the close
        const char* shown;  // the server's text as the status shows it
    };
    for (const Case c : {Case{"Server is FULL", 1, "Server is FULL"},
                         Case{"busy, try later", 1, "busy, try later"},
                         Case{"Invalid password", 4, "Invalid password"},
                         Case{"Bad\r\npass\x01word\x1b", 4, "Badpassword"}}) {
        NapFixture f;
        f.nap.loginReply = Packet{0, c.text};
        // Starting from 3 keeps both outcomes, 1 and 4, apart from an untouched count, which is
        // what the wait below looks for.
        f.server->SetFailureCount(3);
        f.Start();
        ASSERT_TRUE(f.RunUntil([&] { return f.server->FailureCount() != 3; })) << c.text;
        EXPECT_EQ(f.server->FailureCount(), c.failures) << c.text;
        EXPECT_EQ(f.Session().GetStatusText(), std::string("0Login Error> ") + c.shown);
    }
}

TEST(OpenNapLogin, AnOrderlyCloseLeavesOneFailureAndClearsTheServersState) {
    NapFixture f;
    ASSERT_TRUE(f.LogIn());
    f.Feed(214, "12 345 6");
    EXPECT_EQ(f.server->Users(), 12u);
    // Three failures are set beforehand to show that the close puts the count at 1 and does not
    // add to it.
    f.server->SetFailureCount(3);
    // Time moves on after the login, so that the last attempt time checked below has to come from
    // the close.
    f.clock.Advance(7000);
    f.Take();
    f.Peer().conn->Close();
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().State() == ConnState::Idle; }));
    EXPECT_EQ(f.Session().GetStatusText(), "0Disconnected");
    EXPECT_EQ(f.server->FailureCount(), 1);
    EXPECT_EQ(f.server->Users(), 0u);
    EXPECT_EQ(f.server->Files(), 0u);
    EXPECT_EQ(f.server->LastAttemptTime(), COpenNapServer::NowSeconds());
    EXPECT_FALSE(f.Session().IsReady());
    EXPECT_EQ(f.Take(), Log{"all-offline|" + f.Network()});
}

// --- dispatch ---------------------------------------------------------------------------------

struct Fed {
    uint16_t type;
    std::string payload;
    Log expected;  // "N" stands for the network text
};

// Feeds the rows in order to one session, so a row can depend on what earlier ones left behind.
// After each row the whole log is taken and compared: an extra line fails, and an empty
// expectation means that the message must log nothing.
void RunTable(NapFixture& f, const std::vector<Fed>& table) {
    for (const Fed& c : table) {
        f.Feed(c.type, c.payload);
        Log expected;
        for (std::string line : c.expected) {
            // Each replacement keeps both bars, so in "|N|N|" the second N is still found after
            // the first has been replaced.
            for (size_t at; (at = line.find("|N|")) != std::string::npos;)
                line.replace(at, 3, "|" + f.Network() + "|");
            // An N at the very end has no bar after it and is missed by the loop above.
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "|N") == 0)
                line.replace(line.size() - 1, 1, f.Network());
            expected.push_back(line);
        }
        EXPECT_EQ(f.Take(), expected) << c.type << " " << c.payload;
    }
}

// Each test starts with a session that is already logged in and a log emptied of the login's own
// lines.
class OpenNapDispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        f.FeedLogin();
        f.Take();
    }
    NapFixture f;
};

TEST_F(OpenNapDispatch, EveryMessageReachesItsReceiver) {
    // The table spells the address out as a number, so this guards the literal: the first octet is
    // the lowest byte, 127 + 1 * 16777216 = 16777343.
    const std::string lp = std::to_string(testsupport::Ip("127.0.0.1"));
    ASSERT_EQ(lp, "16777343");
    // Rows that expect nothing cover messages with too few fields, such as a 201 with eight of
    // nine or a 212 with six of seven, and texts that are too long: names of 62 bytes, a channel
    // text of 471, a topic of 251. In the 406 row the last field is "8 extra" and still counts as
    // 8. After the login, types 0 and 3 are plain server lines like an unknown type.
    RunTable(f,
             {
                 {201,
                  "\"C:\\Music\\a b.mp3\" 0123abcd 4096 128 44100 300 bob 16777343 8",
                  {"result|0|C:\\Music\\a b.mp3|a b.mp3|4096|4096|128|44100|300|bob|8|16777343|N|N|"
                   "nohash"}},
                 {201, "\"a.mp3\" 0 1 2 3 4 bob 16777343", {}},  // eight fields
                 {201, "\"a.mp3\" 0 1 2 3 4 " + std::string(62, 'u') + " 1 8", {}},
                 {202, "", {}},  // no search of ours is out
                 {204,
                  "bob 16777343 6699 \"C:\\a.mp3\"",
                  {"accepted|N|bob|C:\\a.mp3|16777343|6699|tester"}},
                 {205, "bob hello there", {"pm|N|bob|hello there|0"}},
                 {205, "bob", {}},
                 {206, "bob \"C:\\a.mp3\"", {"unavailable|N|bob|C:\\a.mp3"}},
                 {209, "bob", {"online|N|bob"}},
                 {210, "bob", {"offline-user|N|bob"}},
                 {212,
                  "bob \"C:\\d\\x.mp3\" 0 100 128 44100 60",
                  {"entry|N|bob|C:\\d\\x.mp3|x.mp3|100|100|128|44100|60"}},
                 {212, "bob \"C:\\d\\x.mp3\" 0 100 128 44100", {}},
                 {213, "bob", {"browse-end|N|bob"}},
                 {401, "#x", {"parted|N|#x|removed"}},  // not asked for
                 {401, "", {}},
                 {403, "#x bob \"hi there\"", {"say|N|#x|bob|hi there|0"}},
                 {403, "#x bob " + std::string(471, 't'), {}},
                 {403, "#x bob", {}},
                 {405, "#x", {"joined|N|#x|-"}},
                 {406, "#x bob 12 8 extra", {"member|N|#x|bob|8|12|joined"}},
                 {406, "#x bob 12", {}},
                 {407, "#x bob 12 8", {"member-left|N|#x|bob"}},
                 {408, "#x ann 3 10", {"member|N|#x|ann|10|3|initial"}},
                 {409, "#x", {}},
                 {410, "#x \"a new topic\"", {"topic|N|#x|a new topic"}},
                 {410, "#x " + std::string(251, 't'), {}},
                 {501, "bob 16777343 0 \"C:\\a.mp3\"", {"push|N|bob|C:\\a.mp3|16777343|0|tester"}},
                 {609, "bob \"C:\\a.mp3\"", {"cancelled|N|bob|C:\\a.mp3"}},
                 {617, "", {"channel-list-end|N|"}},
                 {618, "#x 5 \"the topic\"", {"channel-list|N|#x|5|0|the topic"}},
                 {618, std::string(62, 'c') + " 5 topic", {}},
                 {752, "bob", {}},
                 {824, "#x bob \"waves\"", {"action|N|#x|bob|waves"}},
                 {404, "Unknown command code 9", {"line|N|404> Unknown command code 9"}},
                 {0, "oops", {"line|N|0> oops"}},
                 {3, "again", {"line|N|3> again"}},
                 {9999, "", {"line|N|9999> "}},
             });
    f.Feed(214, "12 345 6");
    EXPECT_EQ(f.server->Users(), 12u);
    EXPECT_EQ(f.server->Files(), 345u);
    EXPECT_EQ(f.server->Gigabytes(), 6u);
}

// A server line that names a channel of the connection is the channel's too, whether it comes
// before the server's part or after it; a notice that names none, just after a line sent in a
// channel, answers that line. A part the own user asked for is no removal.
TEST_F(OpenNapDispatch, ServerNoticesAboutAChannelAreTheChannelsToo) {
    // The channel's copy is expected first and the server's line second; RunTable compares them in
    // that order.
    const auto both = [](const std::string& channel, const std::string& text) {
        return Log{"channel-line|N|" + channel + "|" + text, "line|N|404> " + text};
    };
    const std::string level = "alice set the minimum level of channel #y to 2";
    const std::string kicked = "You were kicked from channel #x by alice: too noisy";
    const std::string kickedLater = "You were kicked from channel #y by alice";
    // The order of the rows matters. #x is named while it is still joined, #y again after its
    // part, and both notices reach their channel; #z was never joined and gets only the server's
    // line.
    RunTable(f, {
                    {405, "#x", {"joined|N|#x|-"}},
                    {405, "#y", {"joined|N|#y|-"}},
                    {404, level, both("#y", level)},
                    {404, kicked, both("#x", kicked)},
                    {401, "#x", {"parted|N|#x|removed"}},
                    {401, "#y", {"parted|N|#y|removed"}},
                    {404, kickedLater, both("#y", kickedLater)},
                    {404, "op\x01 muzzled in '#y'", both("#y", "op muzzled in '#y'")},
                    // Never joined here: the server's line only.
                    {404,
                     "You were kicked from channel #z",
                     {"line|N|404> You were kicked from channel #z"}},
                    {621, "Welcome", {"line|N|621> Welcome"}},
                });
    // Sending a line opens a span of kChannelAnswerMs in which a 404 that names no channel is
    // credited to #x. The same 404 one millisecond past the span is the server's alone.
    f.server->SendChannelText("#x", "hello");
    RunTable(f, {{404, "You are muzzled.", both("#x", "You are muzzled.")},
                 // Not a notice: no answer to the line.
                 {999, "odd", {"line|N|999> odd"}}});
    f.clock.Advance(COpenNapSession::kChannelAnswerMs + 1);
    RunTable(f, {{404, "You are muzzled.", {"line|N|404> You are muzzled."}}});
    // One request accounts for one part: the first 401 is the answer to it, and the second, with
    // no request left, counts as a removal again.
    f.server->PartChannel("#x");
    RunTable(f, {{401, "#x", {"parted|N|#x"}}, {401, "#x", {"parted|N|#x|removed"}}});
}

// Where a push would dial an address no peer has, or this machine, the server's answer goes no
// further; a port of 0 dials nothing (the other side is asked to connect). A download's
// acknowledgement goes on: the download refuses such an address itself and says why.
TEST_F(OpenNapDispatch, PushesNamingAnAddressNeverDialledAreDropped) {
    // With this at 0 a 501 that names the loopback address and port 6699 is dropped, while the
    // same address with port 0 and the peer address with 6699 go through.
    f.settings.SetInt("!AllowLoopbackTargets", 0);
    const std::string loopback = std::to_string(testsupport::Ip("127.0.0.1"));
    const std::string multicast = std::to_string(testsupport::Ip("224.0.0.1"));
    const std::string peer = std::to_string(testsupport::Ip("10.1.2.3"));
    RunTable(
        f,
        {
            {204, "bob " + loopback + " 6699 a", {"accepted|N|bob|a|" + loopback + "|6699|tester"}},
            {204, "bob 0 6699 a", {"accepted|N|bob|a|0|6699|tester"}},
            {204,
             "bob " + multicast + " 6699 a",
             {"accepted|N|bob|a|" + multicast + "|6699|tester"}},
            {204, "bob " + loopback + " 0 a", {"accepted|N|bob|a|" + loopback + "|0|tester"}},
            {204, "bob " + peer + " 6699 a", {"accepted|N|bob|a|" + peer + "|6699|tester"}},
            {501, "bob " + loopback + " 6699 \"C:\\a.mp3\"", {}},
            {501, "bob " + loopback + " 0 a", {"push|N|bob|a|" + loopback + "|0|tester"}},
            {501, "bob " + peer + " 6699 a", {"push|N|bob|a|" + peer + "|6699|tester"}},
        });
}

// A ping relayed by the server is answered at once with the payload as it came, and shown
// nowhere; one that names no user gets no answer.
TEST(OpenNapPing, AUsersPingIsAnsweredWithAPong) {
    // This test logs in over a connection instead of feeding the session, because the answers have
    // to be seen at the server's end.
    NapFixture f;
    ASSERT_TRUE(f.LogIn());
    f.Take();
    // A ping names no user when it is empty, when the name is 62 bytes long, or when a leading
    // blank makes the first field empty. They go out before the valid pings, so they have been
    // handled by the time those are answered.
    for (const std::string& bad : {std::string(), std::string(62, 'u'), std::string(" bob")})
        f.Peer().Send(751, bad);
    f.Peer().Send(751, "bob");
    f.Peer().Send(751, "ann 1234");
    ASSERT_TRUE(f.WaitFor(752, 2));
    // The whois request is sent after the pongs, so when its 603 arrives any surplus pong would
    // have arrived before it. Only then does the exact comparison below prove that the bad pings
    // got no answer.
    f.server->Whois("marker");
    ASSERT_TRUE(f.WaitFor(603));
    EXPECT_EQ(f.Peer().Payloads(752), (std::vector<std::string>{"bob", "ann 1234"}));
    EXPECT_EQ(f.Take(), Log{});
}

// Remote text shown in a view loses its control bytes; what names a user keeps them.
TEST_F(OpenNapDispatch, ControlBytesLeaveTheTextsViewsShow) {
    RunTable(f, {
                    {205, "bob a\x01z\x1f", {"pm|N|bob|az|0"}},
                    {403, "#x b\x02ob \"hi\x03\"", {"say|N|#x|bob|hi|0"}},
                    {824, "#x bob \"wa\x1bves\"", {"action|N|#x|bob|waves"}},
                    {406, "#x b\tob 1 2", {"member|N|#x|bob|2|1|joined"}},
                    {410, "#x \"new\x01 topic\"", {"topic|N|#x|new topic"}},
                    {618, "#x 5 \"the\x07 topic\"", {"channel-list|N|#x|5|0|the topic"}},
                    {404, "bad\r\ncode", {"line|N|404> badcode"}},
                });
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, the e of "er" would become part of \x02.
    f.Feed(605,
           "b\x01ob Us\x02"
           "er 0");
    const Log log = f.Take();
    ASSERT_EQ(log.size(), 1u);
    // Only the fixed middle of the report is looked for, since the text around it holds the time
    // of the report and a date in local time.
    EXPECT_NE(log[0].find("\r\nUser Name: bob\r\nAccess Level: User\r\n"), std::string::npos)
        << log[0];
}

// The marker must match exactly: bob's is noted in WantQueue and not shown, while ann's, with a
// blank after it, is an ordinary message and notes nothing.
TEST_F(OpenNapDispatch, PrivateMessagesMarkingQueuesAndFromTheOwnName) {
    RunTable(f, {
                    {205, "bob //WantQueue", {}},
                    {205, "ann //WantQueue ", {"pm|N|ann|//WantQueue |0"}},
                    // The server speaking in our own login name is a server line.
                    {205, "tester you are muzzled", {"line|N|205> tester you are muzzled"}},
                });
    EXPECT_TRUE(f.Session().WantQueue().Contains("bob"));
    EXPECT_FALSE(f.Session().WantQueue().Contains("ann"));
}

// The last number decides. 0 means busy and not queueable, and 3 or 9999 is a place in the queue.
// 10003 means busy but queueable, with 10003 - 10000 = 3 passed on. -2 is passed on as an unsigned
// 32-bit place, 4294967296 - 2 = 4294967294. A 752 from bob turns his 0 into queueable with -1,
// and ann's 0 is unaffected.
TEST_F(OpenNapDispatch, QueueLimitsByTheirNumber) {
    RunTable(f, {
                    {620, "bob \"C:\\a.mp3\" 100 0", {"busy|N|bob|C:\\a.mp3|not-queueable|0"}},
                    {620, "bob \"C:\\a.mp3\" 100 3", {"queued|N|bob|C:\\a.mp3|3"}},
                    {620, "bob \"C:\\a.mp3\" 100 9999", {"queued|N|bob|C:\\a.mp3|9999"}},
                    {620, "bob \"C:\\a.mp3\" 100 10003", {"busy|N|bob|C:\\a.mp3|queueable|3"}},
                    {620, "bob \"C:\\a.mp3\" 100 -2", {"queued|N|bob|C:\\a.mp3|4294967294"}},
                    {620, "bob \"C:\\a.mp3\" 100", {}},
                    // A user who has sent a pong is busy but queueable.
                    {752, "bob", {}},
                    {620, "bob \"C:\\a.mp3\" 100 0", {"busy|N|bob|C:\\a.mp3|queueable|-1"}},
                    {620, "ann \"C:\\a.mp3\" 100 0", {"busy|N|ann|C:\\a.mp3|not-queueable|0"}},
                });
}

TEST_F(OpenNapDispatch, UploadRequestsRepeatedWithinThirtySecondsMayQueue) {
    const std::string req = "bob \"C:\\Music\\a.mp3\" 8";
    RunTable(f, {{607, req, {"admit|N|bob|8|C:\\Music\\a.mp3|no-queue"}}});
    // Twenty seconds is within the span, so the entry outlives Maintain and the same user and path
    // may now queue.
    f.clock.Advance(20000);
    f.server->Maintain();
    RunTable(f, {{607, req, {"admit|N|bob|8|C:\\Music\\a.mp3|may-queue"}}});
    // This is one millisecond past thirty seconds even when counted from the repeat, so Maintain
    // drops the entry and the next request counts as a first one.
    f.clock.Advance(30001);
    f.server->Maintain();
    EXPECT_EQ(f.Session().UploadRequestCount(), 0u);
    // A request without a third field is passed on with 0. bob's marker lets one request through
    // as may-queue although its path is new, and is used up by it: the next new path is no-queue
    // again.
    RunTable(f, {
                    {607, req, {"admit|N|bob|8|C:\\Music\\a.mp3|no-queue"}},
                    {607, "bob \"C:\\b.mp3\"", {"admit|N|bob|0|C:\\b.mp3|no-queue"}},
                    // A user who asked for a queue place may queue, once.
                    {205, "bob //WantQueue", {}},
                    {607, "bob \"C:\\c.mp3\" 8", {"admit|N|bob|8|C:\\c.mp3|may-queue"}},
                    {607, "bob \"C:\\d.mp3\" 8", {"admit|N|bob|8|C:\\d.mp3|no-queue"}},
                    {607, "bob", {}},
                });
}

TEST_F(OpenNapDispatch, AnUploadRequestForAPathIsRefusedBeforeTheTransfers) {
    // Refused are a ".." that stands as a whole path step, with either kind of slash, an empty
    // step as in a doubled separator, a leading separator, a control byte, and a drive with
    // nothing after it.
    for (const char* file :
         {"C:\\..\\secret", "C:\\Music\\..\\..\\x", "C:\\\\etc\\passwd", "C:\\/etc/passwd",
          "C:\\a/../../b", "C:\\a\x01z.mp3", "../x", "/etc/passwd", "\\x", "C:\\", ".."}) {
        f.Feed(607, "bob \"" + std::string(file) + "\" 8");
        EXPECT_EQ(f.Take(), Log{}) << file;
    }
    // A refused request is not remembered either, so repeating it cannot earn a place in the
    // queue.
    EXPECT_EQ(f.Session().UploadRequestCount(), 0u);
    // Two dots inside a file name are no step upwards, and a path without a drive is accepted as
    // long as it does not begin with a separator.
    RunTable(f, {
                    {607, "bob \"C:\\a..b.mp3\" 8", {"admit|N|bob|8|C:\\a..b.mp3|no-queue"}},
                    {607, "bob \"Music\\x.mp3\" 8", {"admit|N|bob|8|Music\\x.mp3|no-queue"}},
                });
}

TEST_F(OpenNapDispatch, TheUploadRequestListKeepsTheNewest4096) {
    auto request = [](int i) { return "bob \"C:\\f" + std::to_string(i) + ".mp3\" 8"; };
    // The loop makes 4097 requests, one more than the list keeps, so f0 is the one that has
    // dropped out.
    for (int i = 0; i <= 4096; ++i) f.Feed(607, request(i));
    EXPECT_EQ(f.Session().UploadRequestCount(), COpenNapSession::kMaxUploadRequests);
    f.Take();
    // f1 has to be asked for first. Asking for f0 would enter it anew and push out f1, by then the
    // oldest entry.
    f.Feed(607, request(1));
    f.Feed(607, request(0));
    EXPECT_EQ(f.Take(), (Log{"admit|" + f.Network() + "|bob|8|C:\\f1.mp3|may-queue",
                             "admit|" + f.Network() + "|bob|8|C:\\f0.mp3|no-queue"}));
}

// Builds a 604 payload. The fixed text already has ten fields, so a smaller count still gives ten;
// up to five numbers follow, and a count of 16 or more adds the e-mail. emailBytes is its full
// length including the 12 bytes of "@example.org", so it must be at least 12 or the subtraction
// wraps around.
std::string Whois(int fields, size_t emailBytes = 15) {
    std::string p = "bob User 3661 \"#a #b\" Active 10 1 2 8 \"client 1.0\"";
    const char* more[] = {"5", "6", "16777343", "8888", "6699"};
    for (int i = 10; i < fields && i < 15; ++i) p += std::string(" ") + more[i - 10];
    if (fields >= 16) p += " " + std::string(emailBytes - 12, 'b') + "@example.org";
    return p;
}

// The report without its time line, which is checked for ctime's form.
std::string WithoutReportTime(const std::string& line) {
    const std::string head = "\r\nTime/date of report: ";
    const size_t at = line.find(head);
    if (at == std::string::npos) return line;
    // ctime ends its text with a newline, which marks the end of the time. Where the report puts
    // the time in quotes, the opening quote is cut out with it and the closing one, after the
    // newline, stays; that is why the whowas test expects T followed by a quote.
    const size_t end = line.find('\n', at + head.size());
    const std::string time = line.substr(at + head.size(), end + 1 - at - head.size());
    static const std::regex ctimeForm(
        "\"?[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
        "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\"?");
    EXPECT_TRUE(std::regex_match(time, ctimeForm)) << time;
    return line.substr(0, at) + head + "T" + line.substr(end + 1);
}

TEST_F(OpenNapDispatch, WhoisShortAndLongFormAndAnOverlongEmail) {
    const std::string shortForm =
        "whois|" + f.Network() + "|bob|online|Reported by OpenNap server: " + f.Network() +
        "\r\nTime/date of report: T\r\nUser Name: bob\r\nConnection type: DSL\r\nAccess Level: "
        "User\r\nElapsed time online: 1:01:01\r\nIn channels: #a #b\r\nStatus: Active\r\nFiles "
        "shared: 10\r\nRunning downloads: 1\r\nRunning uploads: 2\r\nClient version: client 1.0";
    // Fifteen fields still give the short form: the five extra numbers are shown only when the
    // e-mail follows them. The 3661 seconds appear as 1:01:01, and link type 8 as DSL.
    f.Feed(604, Whois(15));
    Log log = f.Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(WithoutReportTime(log[0]), shortForm);
    f.Feed(604, Whois(16, 254));
    log = f.Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(WithoutReportTime(log[0]),
              shortForm +
                  "\r\nTotal downloads: 5\r\nTotal uploads: 6\r\nIP: 16777343\r\nServer "
                  "connected port: 8888\r\nData port: 6699\r\nEmail: " +
                  std::string(242, 'b') + "@example.org");
    // An e-mail of 254 bytes was shown in full just above; with 255 the whole reply is dropped, as
    // is the next one with only nine fields.
    f.Feed(604, Whois(16, 255));
    f.Feed(604, "bob User 3661 #a Active 10 1 2 8");
    EXPECT_EQ(f.Take(), Log{});
}

TEST_F(OpenNapDispatch, WhowasShowsTheLastTimeOnlineAsADate) {
    const char* savedTz = std::getenv("TZ");
    // The value is copied because setenv may invalidate what getenv returned. The pointer itself
    // is used later only to tell an unset TZ from one that was set.
    const std::string saved = savedTz ? savedTz : "";
    // The date in the report is in local time, so the zone is fixed to make 1000000000 read as
    // 01:46:40 on 9 September 2001. tzset makes the C library take up the change, here and again
    // after the restore.
    setenv("TZ", "UTC", 1);
    tzset();
    f.Feed(605, "bob Elite 1000000000");
    const Log log = f.Take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(WithoutReportTime(log[0]),
              "whois|" + f.Network() + "|bob|offline|Reported by OpenNap server: \"" + f.Network() +
                  "\"\r\nTime/date of report: T\"\r\nUser Name: bob\r\nAccess Level: "
                  "Elite\r\nTime/date user last online: Sun Sep  9 01:46:40 2001\n");
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // A reply without the time and one with a 62-byte name are both dropped, so the zone no longer
    // matters here.
    f.Feed(605, "bob Elite");
    f.Feed(605, std::string(62, 'u') + " Elite 0");
    EXPECT_EQ(f.Take(), Log{});
}

}  // namespace
