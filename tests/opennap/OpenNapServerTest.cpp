// The OpenNap server entry: the messages it builds, its bookkeeping on the manual clock (login
// time-out, statistics, request lists, retry pause, giving up), and its status texts.
#include <gtest/gtest.h>

#include "opennap/OpenNapFixture.h"

using namespace naptest;

namespace {

using Payloads = std::vector<std::string>;

// Tests on this fixture start with a logged-in connection. They check the packets the scripted
// server received, or the log lines that Take hands over and removes.
class OpenNapServerTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on without a
    // login.
    void SetUp() override { ASSERT_TRUE(f.LogIn()); }
    // Waits until the server has n packets of the type and a moment more, then gives their
    // payloads.
    Payloads Sent(uint16_t type, size_t n) {
        EXPECT_TRUE(f.WaitFor(type, n)) << type;
        // A surplus packet may still be on its way when the wanted count is reached. Without this
        // pause an exact comparison in the caller could miss it.
        f.Settle();
        return f.Peer().Payloads(type);
    }
    // What went out after a marker packet that the test sends last.
    std::vector<Packet> After(uint16_t marker) {
        // Earlier calls may have left markers behind, so the wait is for one more than the count
        // so far. The connection keeps packets in order: once the new marker is there, so is
        // whatever was sent before it.
        const size_t before = f.Peer().Count(marker);
        f.server->Whois("marker");
        EXPECT_TRUE(f.WaitFor(603, before + 1));
        std::vector<Packet> out;
        for (const Packet& p : f.Peer().packets) {
            // Just the marker is dropped; another 603, such as a test's Whois(""), stays. The list
            // reaches back to the start of the connection, so callers erase the login at its
            // front.
            if (p.type == 603 && p.payload == "marker") continue;
            out.push_back(p);
        }
        return out;
    }

    NapFixture f;
};

TEST_F(OpenNapServerTest, SearchTextsByTheirClauses) {
    // The prefix's 5 characters and 32 digits make 37. A text of this form in either field stops
    // the search, while the short "HASH>abc" below is searched for as an ordinary word.
    const std::string hash = "HASH>" + std::string(31, '0') + "1";
    ASSERT_EQ(hash.size(), 37u);
    struct Case {
        std::string text1;
        // The low 16 bits choose the line speed clause, the high 16 bits the bitrate and frequency
        // clauses. 1 | 21u << 16 asks for line speed 1 and choice 21, since << binds tighter than
        // |.
        uint32_t filter;
        std::string text2;
        std::optional<std::string> sent;  // none: nothing goes out
    };
    // The second text's clause comes before the first's, and an empty text gives none. Line speeds
    // 1 and 10 give a clause, 0 and 11 do not; the high choices 57, 59 and 144 add nothing either.
    // A filter without a word, as in the last case, sends nothing at all.
    const Case cases[] = {
        {"x", 1 | 21u << 16, "y",
         R"(FILENAME CONTAINS "y" FILENAME CONTAINS "x" LINESPEED "AT LEAST" "1" BITRATE "AT LEAST" "128")"},
        {"x", 10, "", R"(FILENAME CONTAINS "x" LINESPEED "AT LEAST" "10")"},
        {"x", 11, "", R"(FILENAME CONTAINS "x")"},
        {"", 0, "y", R"(FILENAME CONTAINS "y")"},
        {"x", 1u << 16, "",
         R"(FILENAME CONTAINS "x" BITRATE "EQUAL TO" "24" FREQ "EQUAL TO" "16000")"},
        {"x", 13u << 16, "", R"(FILENAME CONTAINS "x" BITRATE "AT LEAST" "32")"},
        {"x", 27u << 16, "", R"(FILENAME CONTAINS "x" BITRATE "EQUAL TO" "32")"},
        {"x", 54u << 16, "", R"(FILENAME CONTAINS "x" BITRATE "AT BEST" "320")"},
        {"x", 101u << 16, "", R"(FILENAME CONTAINS "x" BITRATE "AT BEST" "320")"},
        {"x", 143u << 16, "", R"(FILENAME CONTAINS "x" BITRATE "AT BEST" "320")"},
        {"x", 57u << 16, "", R"(FILENAME CONTAINS "x")"},
        {"x", 59u << 16, "", R"(FILENAME CONTAINS "x")"},
        {"x", 144u << 16, "", R"(FILENAME CONTAINS "x")"},
        // A quote would end the word early: servers refuse such a search.
        {"say \"hi\"", 0, "a\"b", R"(FILENAME CONTAINS "a b" FILENAME CONTAINS "say  hi ")"},
        {hash, 0, "x", std::nullopt},
        {"x", 0, hash, std::nullopt},
        {"HASH>abc", 0, "", R"(FILENAME CONTAINS "HASH>abc")"},
        {"", 3, "", std::nullopt},
    };
    Payloads expected;
    uint32_t id = 100;
    for (const Case& c : cases) {
        // The id goes up for each case, sent or not, so a search that is turned down must leave
        // the id of the last one that went out.
        const uint32_t before = f.server->CurrentSearchId();
        f.server->BuildSearch(c.text1, ++id, c.filter, c.text2);
        EXPECT_EQ(f.server->CurrentSearchId(), c.sent ? id : before) << c.text1;
        if (c.sent) expected.push_back(*c.sent);
        // The server's end lets the next one go.
        f.Feed(202, "");
    }
    EXPECT_EQ(Sent(200, expected.size()), expected);
}

// Results and ends carry no search id: a search waits until the one before it has ended, or
// has had no end for a minute, so each result and each end is the asking search's.
TEST_F(OpenNapServerTest, OneSearchIsOutAtATime) {
    // Empties the log of what the login left there, so that the lines taken further down come from
    // the searches.
    f.Take();
    for (auto [id, word] : {std::pair{14u, "wombat"}, {15u, "koala"}, {16u, "emu"}})
        f.server->BuildSearch(word, id, 0, "");
    EXPECT_EQ(Sent(200, 1), Payloads{"FILENAME CONTAINS \"wombat\""});
    EXPECT_EQ(f.server->WaitingSearches(), 2u);
    // A result line carries no search id, which is why the order of results and ends on the
    // connection has to tell whose they are.
    const auto hit = [](const std::string& file) {
        return "\"" + file + "\" 0 10 128 44100 60 bob 16777343 8";
    };
    // The end of search 14 is what releases 15. The test waits for that second 200 before it sends
    // the koala hit, or the hit could arrive before its search is out.
    f.Peer().Send(201, hit("wombat.mp3"));
    f.Peer().Send(202, "");
    ASSERT_TRUE(f.WaitFor(200, 2));
    f.Peer().Send(201, hit("koala.mp3"));
    f.Peer().Send(202, "");
    ASSERT_TRUE(f.WaitFor(200, 3));
    EXPECT_EQ(f.Peer().Payloads(200),
              (Payloads{"FILENAME CONTAINS \"wombat\"", "FILENAME CONTAINS \"koala\"",
                        "FILENAME CONTAINS \"emu\""}));
    // Cuts each line at its second bar: "result|14|..." becomes "result|14". "results-end|14" has
    // no second bar, so find gives npos and substr keeps the whole line.
    Log ends;
    for (const std::string& line : f.Take())
        if (line.starts_with("result"))  // what it is and its search id
            ends.push_back(line.substr(0, line.find('|', line.find('|') + 1)));
    EXPECT_EQ(ends, (Log{"result|14", "results-end|14", "result|15", "results-end|15"}));

    // No end for a minute: the search is over, and its late end ends nothing.
    f.clock.Advance(COpenNapServer::kSearchTimeoutMs);
    // Search 16 is still out at exactly the time-out; one millisecond more ends it.
    f.server->Maintain();
    EXPECT_TRUE(f.server->SearchOut());
    f.clock.Advance(1);
    f.server->Maintain();
    EXPECT_EQ(f.Take(), Log{"results-end|16"});
    // No search is out any more, so this end must not produce a second results-end line.
    f.Feed(202, "");
    EXPECT_EQ(f.Take(), Log{});
    // The end of the connection ends what waits too: nothing is sent on the next one.
    f.server->BuildSearch("x", 17, 0, "");
    // Search 17 is out and 18 waits behind it, so the close has both kinds to clear.
    f.server->BuildSearch("y", 18, 0, "");
    f.Session().Close("Disconnected");
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().State() == ConnState::Idle; }));
    EXPECT_FALSE(f.server->SearchOut());
    EXPECT_EQ(f.server->WaitingSearches(), 0u);
}

// Offline, the requests that answer say so; a search keeps its id.
TEST(OpenNapServerOffline, RequestsAnswerThatTheServerIsOffline) {
    NapFixture f;
    // The record is set but no connection is started, so the server has a name for its answers and
    // nothing to send on.
    f.server->SetRecord(NapFixture::Record("host:8888"));
    f.server->BuildSearch("x", 7, 0, "");
    EXPECT_EQ(f.server->CurrentSearchId(), 0u);
    f.server->RequestDownload("C:\\a.mp3", "bob", 1);
    f.server->SendPrivateMessage("bob", "hello");
    f.server->Whois("bob");
    // Two lines for four requests: the download and the private message report back, the search
    // and the whois stay silent.
    EXPECT_EQ(f.Take(),
              (Log{"offline|[Net] host:8888|bob|C:\\a.mp3",
                   "sent|[Net] host:8888|bob|Not currently connected to OpenNap network of target "
                   "user."}));
}

// No reply is awaited between the calls, so the comparison also fixes that requests go out in the
// order they were made.
TEST_F(OpenNapServerTest, EachRequestIsItsMessage) {
    f.server->RefreshChannelList();
    f.server->JoinChannel("#x");
    f.server->PartChannel("#x");
    f.server->SendChannelText("#x", "hello all");
    f.server->RequestPush("bob", "C:\\a.mp3");
    f.server->AcceptUpload("bob", "C:\\a.mp3");
    f.server->ReportUploadQueued(3, "bob", "C:\\a.mp3");
    f.server->Browse("bob");
    f.server->AddToHotlist("bob");
    f.server->RemoveFromHotlist("bob");
    f.server->Ignore("bob");
    f.server->Unignore("bob");
    f.server->Whois("");
    f.server->SendChannelText("#x", "/me waves");  // a command in the channel, no channel text
    std::vector<Packet> sent = After(603);
    sent.erase(sent.begin(), sent.begin() + 1);  // the login
    // The {603, ""} entry is the test's own empty whois, which After keeps because its payload is
    // not "marker".
    EXPECT_EQ(sent, (std::vector<Packet>{{617, ""},
                                         {400, "#x"},
                                         {401, "#x"},
                                         {402, "#x hello all"},
                                         {500, "bob \"C:\\a.mp3\""},
                                         {608, "bob \"C:\\a.mp3\""},
                                         {619, "bob \"C:\\a.mp3\" 3"},
                                         {211, "bob"},
                                         {207, "bob"},
                                         {303, "bob"},
                                         {322, "bob"},
                                         {323, "bob"},
                                         {603, ""},
                                         {824, "#x \"waves\""}}));
}

// What RefuseUpload sends is what another client's dispatcher reads back as busy or queued.
TEST_F(OpenNapServerTest, RefusalsAreBusyOrQueueableWithTheWaitingCount) {
    // The low 16 bits carry the waiting count. 0x20003 is sent as 10000 + 3 = 10003, while
    // 0x2FFFF, with a count of 65535, is sent as 9999. Six answers give four packets: two of the
    // values send nothing.
    for (uint32_t answer : {0x10000u, 0x20003u, 0x2FFFFu, 0u, 0x30000u, 0x10005u})
        f.server->RefuseUpload(answer, "bob", "C:\\a.mp3");
    const Payloads sent = Sent(619, 4);
    EXPECT_EQ(sent, (Payloads{"bob \"C:\\a.mp3\" 0", "bob \"C:\\a.mp3\" 10003",
                              "bob \"C:\\a.mp3\" 9999", "bob \"C:\\a.mp3\" 0"}));
    // Clears the log so that it will hold just what the fed refusals cause. Inserting at the last
    // space turns bob "C:\a.mp3" 10003 into bob "C:\a.mp3" 100 10003.
    f.Take();
    // The server hands the refusal on with the file's size before the number.
    for (std::string p : sent) f.Feed(620, p.insert(p.rfind(' '), " 100"));
    const std::string n = f.Network();
    // The way back: 10003 is busy but queueable with 3 waiting, 9999 is already queued, and 0 is
    // busy without a queue.
    EXPECT_EQ(f.Take(), (Log{"busy|" + n + "|bob|C:\\a.mp3|not-queueable|0",
                             "busy|" + n + "|bob|C:\\a.mp3|queueable|3",
                             "queued|" + n + "|bob|C:\\a.mp3|9999",
                             "busy|" + n + "|bob|C:\\a.mp3|not-queueable|0"}));
}

// The third argument is the queue mode. Mode 0 sends one request, mode 1 sends two unless the same
// file was asked for recently, and mode 2 sends the user a //WantQueue message first.
TEST_F(OpenNapServerTest, DownloadRequestsByQueueModeAndTheirRepeats) {
    f.server->RequestDownload("C:\\a.mp3", "bob", 1);  // twice: a repeat may queue
    f.server->RequestDownload("C:\\a.mp3", "bob", 1);  // a repeat: once
    f.server->RequestDownload("C:\\b.mp3", "bob", 0);
    f.server->RequestDownload("C:\\c.mp3", "bob", 2);
    f.clock.Advance(25000);
    f.server->Maintain();
    f.server->RequestDownload("C:\\a.mp3", "bob", 1);  // 25 s after the last: still a repeat
    // An entry still counts at 25,000 ms; after a further 25,001 ms and a Maintain it is gone.
    f.clock.Advance(25001);
    f.server->Maintain();
    f.server->RequestDownload("C:\\a.mp3", "bob", 1);  // forgotten: twice again
    std::vector<Packet> sent = After(603);
    sent.erase(sent.begin(), sent.begin() + 1);
    const std::string a = "bob \"C:\\a.mp3\"";
    // By call, the packets are 2 + 1 + 1 + 2 + 1 + 2 = 9. Mode 2 accounts for the 205 and the 203
    // behind it.
    EXPECT_EQ(sent, (std::vector<Packet>{{203, a},
                                         {203, a},
                                         {203, a},
                                         {203, "bob \"C:\\b.mp3\""},
                                         {205, "bob //WantQueue"},
                                         {203, "bob \"C:\\c.mp3\""},
                                         {203, a},
                                         {203, a},
                                         {203, a}}));
}

TEST_F(OpenNapServerTest, TheDownloadRequestListKeepsTheNewest4096) {
    auto file = [](int i) { return "C:\\f" + std::to_string(i) + ".mp3"; };
    // The loop runs from 0 to 4096 inclusive, which is 4,097 files: one more than the list holds,
    // so file 0 falls out.
    for (int i = 0; i <= 4096; ++i) f.server->RequestDownload(file(i), "bob", 0);
    ASSERT_TRUE(f.WaitFor(203, 4097));
    // Mode 1 makes the list visible, as one packet means known and two mean forgotten. File 1 has
    // to be asked for first: adding file 0 again pushes out the oldest entry, which would be file
    // 1.
    f.server->RequestDownload(file(1), "bob", 1);  // kept: a repeat, once
    f.server->RequestDownload(file(0), "bob", 1);  // dropped as the oldest: twice
    const Payloads sent = Sent(203, 4100);
    // Skips the 4,097 requests of the loop; the three behind them are one for file 1 and two for
    // file 0.
    EXPECT_EQ(Payloads(sent.begin() + 4097, sent.end()),
              (Payloads{"bob \"C:\\f1.mp3\"", "bob \"C:\\f0.mp3\"", "bob \"C:\\f0.mp3\""}));
}

TEST_F(OpenNapServerTest, APrivateMessageSaysSentOnlyWhenItWasQueued) {
    f.Take();
    f.server->SendPrivateMessage("bob", "hello there");
    // "bob " adds 4 bytes to the 2,041, which is too long to be queued. That failure is reported
    // at once, while the first message has no outcome yet and so leaves no line in the log below.
    f.server->SendPrivateMessage("bob", std::string(2041, 'x'));  // 2,045 bytes with the name
    const std::string n = f.Network();
    EXPECT_EQ(f.Take(),
              Log{"sent|" + n + "|bob|" + LangText(COpenNapServer::kTextMessageNotQueued)});
    // The comparison above would also pass if the text were missing on both sides, so it is
    // checked to be non-empty.
    EXPECT_STRNE(LangText(COpenNapServer::kTextMessageNotQueued), "");
    EXPECT_EQ(Sent(205, 1), Payloads{"bob hello there"});
    f.clock.Advance(COpenNapServer::kMessageAnswerMs + 1);
    f.server->Maintain();
    EXPECT_EQ(f.Take(), Log{"sent|" + n + "|bob|SENT"});
}

// A message to a user who is not online: the server's refusal is its outcome, when it names the
// user or names nobody (then it answers the oldest message); a message without one is sent once
// the server had its time, or once the connection ends.
TEST_F(OpenNapServerTest, APrivateMessageRefusedByTheServerSaysWhy) {
    f.Take();
    const std::string n = f.Network();
    // The order matters: bob's is the oldest message, so a refusal that names nobody falls to him.
    for (const char* user : {"bob", "carol", "dave", "erin"})
        f.server->SendPrivateMessage(user, "hi");
    ASSERT_TRUE(f.WaitFor(205, 4));
    // zed has no message waiting, so this refusal settles none. The next names dave and settles
    // his, the third names nobody and settles bob's. carol and erin remain, the 2 awaited below.
    f.Peer().Send(404, "ping failed, zed is not online");
    f.Peer().Send(404, "dave is not currently online");
    f.Peer().Send(404, "User is not currently online.");
    ASSERT_TRUE(f.RunUntil([&] { return f.server->AwaitedMessages() == 2; }));
    // The server's 404 lines are logged as well, as "line|" entries; only the outcomes are
    // compared here.
    Log outcomes;
    for (const std::string& line : f.Take())
        if (line.starts_with("sent|")) outcomes.push_back(line);
    EXPECT_EQ(outcomes, (Log{"sent|" + n + "|dave|dave is not currently online",
                             "sent|" + n + "|bob|User is not currently online."}));
    // At exactly the answer time the two messages are still open; one millisecond later both count
    // as sent.
    f.clock.Advance(COpenNapServer::kMessageAnswerMs);
    f.server->Maintain();
    EXPECT_EQ(f.Take(), Log{});
    f.clock.Advance(1);
    f.server->Maintain();
    EXPECT_EQ(f.Take(), (Log{"sent|" + n + "|carol|SENT", "sent|" + n + "|erin|SENT"}));
    // Too late: only the server's line.
    f.Feed(404, "carol is not currently online");
    EXPECT_EQ(f.Take(), Log{"line|" + n + "|404> carol is not currently online"});

    // The clock does not move for this message, so its outcome can come only from the close.
    f.server->SendPrivateMessage("fay", "hi");
    f.Session().Close("Disconnected");
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().State() == ConnState::Idle; }));
    outcomes.clear();
    for (const std::string& line : f.Take())
        if (line.starts_with("sent|")) outcomes.push_back(line);
    EXPECT_EQ(outcomes, Log{"sent|" + n + "|fay|SENT"});
}

TEST_F(OpenNapServerTest, TransferCountsAndTheLinkSpeedKickDown) {
    // From 0 and 0 to 2 and 1: each step is a packet of its own, so two 220s and one 218 go out,
    // followed by the 700.
    f.transfers.counts.uploads = 2;
    f.transfers.counts.downloads = 1;
    f.server->SendTransferCounts();  // the second upload kicks the link type down to 1
    // Back to 1 and 0: one 221, one 219, and a 700 that sets the link type back to 0. The repeated
    // call finds no difference and sends nothing.
    f.transfers.counts.uploads = 1;
    f.transfers.counts.downloads = 0;
    f.server->SendTransferCounts();
    f.server->SendTransferCounts();  // nothing changed
    // With the kick-down off, going from 1 to 3 uploads sends two 220s and no 700, although the
    // count passes two again.
    f.settings.Set(kOpenNapKickdownEnabled, false);
    f.transfers.counts.uploads = 3;
    f.server->SendTransferCounts();
    std::vector<Packet> sent = After(603);
    sent.erase(sent.begin(), sent.begin() + 1);
    EXPECT_EQ(sent, (std::vector<Packet>{{220, ""},
                                         {220, ""},
                                         {218, ""},
                                         {700, "1"},
                                         {221, ""},
                                         {219, ""},
                                         {700, "0"},
                                         {220, ""},
                                         {220, ""}}));
}

// --- the manual clock -------------------------------------------------------------------------

TEST(OpenNapServerClock, ALoginNotAcknowledgedIn45SecondsTimesOut) {
    NapFixture f;
    // Without a reply the login stays unanswered, and the wait for packet 2 makes sure it was sent
    // before the clock moves.
    f.nap.loginReply.reset();
    f.Start();
    ASSERT_TRUE(f.WaitFor(2));
    // 45 seconds are still within the limit, so the connection must survive this Maintain; the
    // next one, at 46 seconds, closes it.
    f.clock.Advance(45000);
    f.server->Maintain();
    EXPECT_EQ(f.Session().State(), ConnState::Connected);
    f.clock.Advance(1000);
    f.server->Maintain();
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().State() == ConnState::Idle; }));
    EXPECT_EQ(f.Session().GetStatusText(), "0Login timed out");
    EXPECT_EQ(f.server->FailureCount(), 1);
}

TEST(OpenNapServerClock, StatisticsAreAskedForEveryFiveMinutes) {
    NapFixture f;
    ASSERT_TRUE(f.LogIn());
    f.clock.Advance(300000);
    f.server->Maintain();
    f.clock.Advance(1);
    f.server->Maintain();
    ASSERT_TRUE(f.WaitFor(214, 1));
    // A reply stamps the time too.
    f.Peer().Send(214, "1 2 3");
    // The first number of the reply is the user count, so Users() shows when the reply has been
    // taken. The clock must stand still until then, because the reply's arrival is the start of
    // the next five minutes.
    ASSERT_TRUE(f.RunUntil([&] { return f.server->Users() == 1; }));
    f.clock.Advance(300000);
    f.server->Maintain();
    f.clock.Advance(1);
    f.server->Maintain();
    ASSERT_TRUE(f.WaitFor(214, 2));
    // Leaves time for a third question to arrive, so that the exact count would show it.
    f.Settle();
    EXPECT_EQ(f.Peer().Count(214), 2u);
}

TEST(OpenNapServerClock, AServerWaits180SecondsAndIsGivenUpAfterFiveFailuresOrRegister) {
    NapFixture f;
    f.nap.loginReply = Packet{0, "This server is full (10 connections)"};
    f.Start();
    const int64_t started = COpenNapServer::NowSeconds();
    // With true the result is the time of the last start. With false it is the seconds since then
    // less 180: -180 right after the start, and 181 - 180 = 1 once 181 seconds have passed. It is
    // negative while the pause lasts.
    EXPECT_EQ(f.server->GetRetryWait(true), started);
    EXPECT_EQ(f.server->GetRetryWait(false), -180);
    ASSERT_TRUE(f.RunUntil([&] { return f.server->FailureCount() == 1; }));
    f.clock.Advance(181000);
    EXPECT_EQ(f.server->GetRetryWait(false), 1);
    // The count is set directly instead of failing that often: four failures still allow a retry,
    // the fifth gives the server up.
    f.server->SetFailureCount(4);
    EXPECT_EQ(f.server->GetRetryWait(false), 1);
    f.server->SetFailureCount(5);
    EXPECT_EQ(f.server->GetRetryWait(false), COpenNapServer::kGivenUp);

    f.nap.loginReply = Packet{0, "Please REGISTER your nick first"};
    // The count goes back to 0 because 5 would by itself give the server up. With a single
    // failure, the REGISTER in the reply has to be the reason.
    f.server->SetFailureCount(0);
    f.server->StartConnect();
    ASSERT_TRUE(f.RunUntil([&] { return f.server->FailureCount() == 1; }));
    f.clock.Advance(181000);
    EXPECT_EQ(f.server->GetRetryWait(false), COpenNapServer::kGivenUp);
    EXPECT_TRUE(f.server->IsHeld());
}

TEST(OpenNapServerClock, AnAttemptStartsWhileAtMostTheLimitAreConnecting) {
    NapFixture f;
    f.server->SetRecord(NapFixture::Record("127.0.0.1:1"));
    // The limit is inclusive: 11 connecting block the start, 10 allow it.
    f.group.connecting = 11;
    f.server->StartIfUnderLimit();
    EXPECT_EQ(f.Session().State(), ConnState::Idle);
    f.group.connecting = 10;
    f.server->StartIfUnderLimit();
    // Checked before the loop runs again, so whether the connection would succeed does not matter;
    // leaving Idle is enough.
    EXPECT_NE(f.Session().State(), ConnState::Idle);
}

// --- texts and bookkeeping ----------------------------------------------------------------------

TEST_F(OpenNapServerTest, StatusLineClassAndTotals) {
    const std::string address = f.nap.Address();
    f.server->SetStats(3, 5, 1);
    // The leading digit gives the connection's state: 2 when ready, 1 while logging in, 0 when
    // closed. GetStatusClass has its own scale, on which ready is 3 here.
    EXPECT_EQ(f.server->GetStatusLine(), "2" + address + "  Ready (3 users, 5 files, 1 gigs)");
    EXPECT_EQ(f.server->GetStatusClass(), 3);
    OpenNapTotals totals;
    f.server->AddToTotals(totals);
    EXPECT_EQ(totals.users, 3u);
    EXPECT_EQ(totals.files, 5u);
    EXPECT_EQ(totals.gigabytes, 1u);
    EXPECT_EQ(totals.online, 1u);
    EXPECT_EQ(totals.pending, 0u);

    f.nap.loginReply.reset();
    f.server->StartConnect();
    // Connecting again opens a second peer. The size has to be checked too, since the first peer's
    // login alone would satisfy the count.
    ASSERT_TRUE(f.RunUntil([&] { return f.nap.peers.size() == 2 && f.Peer().Count(2) == 1; }));
    EXPECT_EQ(f.server->GetStatusLine(), "1" + address + "   Logging in...");
    EXPECT_EQ(f.server->GetStatusClass(), 1);
    // AddToTotals adds to what it is given, so the totals are cleared before each use. The 3 users
    // set earlier no longer count while the server is not online.
    totals = {};
    f.server->AddToTotals(totals);
    EXPECT_EQ(totals.pending, 1u);
    EXPECT_EQ(totals.online, 0u);
    EXPECT_EQ(totals.users, 0u);

    f.Session().Close("Server is down");
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().State() == ConnState::Idle; }));
    EXPECT_EQ(f.server->GetStatusLine(), "0" + address + "   Server is down");
    EXPECT_EQ(f.server->GetStatusClass(), 0);
    totals = {};
    f.server->AddToTotals(totals);
    // The counts are unsigned, so a sum of 0 means that both are 0.
    EXPECT_EQ(totals.pending + totals.online, 0u);
}

TEST(OpenNapServerTexts, TypeTextNetworkTextAndRecord) {
    NapFixture f;
    const struct {
        uint8_t type, oldCommand;
        // The special types each end in a space so that they can be strung together; NORMAL stands
        // alone and has none.
        const char* text;
    } cases[] = {{0, 0, "NORMAL"},
                 {2, 0, "META "},
                 {0, 1, "USE_100_COMMAND "},
                 {2, 1, "META USE_100_COMMAND "}};
    for (const auto& c : cases) {
        OpenNapServerRecord r = NapFixture::Record("host:8888", c.type);
        r.oldUploadCommand = c.oldCommand;
        f.server->SetRecord(r);
        EXPECT_EQ(f.server->GetTypeText(), c.text);
    }
    const std::vector<uint8_t> bytes = NapFixture::Record("host:8888").Bytes();
    // ParseRecord returns the number of bytes it used. Three bytes are a cut record, for which it
    // returns 0.
    EXPECT_EQ(f.server->ParseRecord(bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(f.server->GetNetworkText(), "[Net] host:8888");
    EXPECT_EQ(f.server->ParseRecord(bytes.data(), 3), 0u);
    f.server->SetRecord(NapFixture::Record(""));
    // Without an address the space after the group goes too.
    EXPECT_EQ(f.server->GetNetworkText(), "[Net]");

    f.settings.Set(kOpenNapDefaultLogin, "anon");
    f.server->SetRecord(NapFixture::Record("host:8888", 2));
    // ResetLogin replaces the login with the default and empties the password, but must leave the
    // address and the server type alone.
    f.server->ResetLogin();
    EXPECT_EQ(f.server->Record().login, "anon");
    EXPECT_EQ(f.server->Record().password, "");
    EXPECT_EQ(f.server->Record().address, "host:8888");
    EXPECT_EQ(f.server->Record().serverType, 2);
}

TEST(OpenNapServerTexts, TheHistoryKeepsTheNewestLinesAndReplaysThem) {
    NapFixture f;
    f.server->SetRecord(NapFixture::Record("host:8888"));
    f.server->AddServerMessage("first");
    f.server->AddServerMessage(std::string(2049, 'x'));  // neither shown nor kept
    EXPECT_EQ(f.Take(), Log{"line|[Net] host:8888|first"});
    for (int i = 0; i < 30; ++i) f.server->AddServerMessage(std::string(99, 'a' + i % 26));
    // Each line is also shown when it is added; these are thrown away so that the replay is
    // counted alone.
    f.Take();
    f.server->ReplayServerMessages();
    const Log replay = f.Take();
    ASSERT_EQ(replay.size(), 20u);  // 20 lines of 100 bytes with their ends
    EXPECT_EQ(replay.front(), "line|[Net] host:8888|" + std::string(99, 'a' + 10));
    EXPECT_EQ(replay.back(), "line|[Net] host:8888|" + std::string(99, 'a' + 29 % 26));
}

TEST(OpenNapServerMeta, AMetaServersAnswerLeadsToTheLogin) {
    NapFixture f;
    // Two scripted servers take part: f.nap plays the meta server and hands out the address of
    // this one, where the login has to arrive.
    ScriptedNapServer real;
    real.Open();
    // The space and line end behind the address must not become part of it.
    f.nap.metaReply = real.Address() + " \r\n";
    f.Start(OpenNapServerRecord::kMetaServer);
    ASSERT_TRUE(f.RunUntil([&] { return f.Session().IsReady(); }));
    ASSERT_NE(real.Last(), nullptr);
    EXPECT_EQ(real.Last()->Count(2), 1u);
    // Compares the state digit, the meta server's address, the 5 characters of " --> " and the
    // real address; the status text behind them is left out.
    EXPECT_EQ(
        f.server->GetStatusLine().substr(0, 1 + f.nap.Address().size() + 5 + real.Address().size()),
        "2" + f.nap.Address() + " --> " + real.Address());
    EXPECT_EQ(f.server->FailureCount(), 0);
    // The meta server's close was a hand-over, no end.
    EXPECT_EQ(f.Session().LoginCount(), 1u);
    EXPECT_EQ(f.Session().EndCount(), 0u);
}

// A reply that is refused still shows in the server's line, without its control bytes.
TEST(OpenNapServerMeta, ARefusedReplyShowsWithoutControlBytes) {
    NapFixture f;
    // The escape \x1b ends before the h because h is no hex digit; a host name starting with a to
    // f would be drawn into it.
    f.nap.metaReply = "bad\x01\x1bhost:1\r\n";
    f.Start(OpenNapServerRecord::kMetaServer);
    ASSERT_TRUE(f.RunUntil([&] { return f.server->FailureCount() == 1; }));
    EXPECT_EQ(f.server->GetStatusLine(),
              "0" + f.nap.Address() + " --> badhost:1   Redirect Error (264)");
    // Unlike a hand-over, a refused reply does count as an end of the connection, and no login
    // takes place.
    EXPECT_EQ(f.Session().EndCount(), 1u);
    EXPECT_EQ(f.Session().LoginCount(), 0u);
}

}  // namespace
