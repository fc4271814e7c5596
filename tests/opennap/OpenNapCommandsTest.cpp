// The slash commands against a logged-in session on the scripted server: what each command
// word sends or asks of the main window and the user lists, its help text, the implicit
// channel, the offline and unknown-word lines, and the echo that hides a new password.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "opennap/OpenNapFixture.h"

using namespace naptest;

namespace {

// The help texts, byte for byte.
const std::map<std::string, std::string> kHelp = {
    {"/opmsg",
     ">> Send msg to all operators\r\n>>   /opmsg <message>\r\n>>  <message> must be less than "
     "1000 chars."},
    {"/global",
     ">> Send msg to all users\r\n>>   /global <message>\r\n>>  <message> must be less than 1000 "
     "chars."},
    {"/serverkick", ">> Kick user from server\r\n>>   /serverkick <user>\r\n>>  "},
    {"/nuke", ">> Nuke user\r\n>>   /nuke <user>\r\n>>  "},
    {"/unnuke", ">> Unnuke user\r\n>>   /unnuke <user>\r\n>>  "},
    {"/ignore", ">> Ignore user\r\n>>   /ignore <user>\r\n>>  "},
    {"/unignore", ">> Unignore user\r\n>>   /unignore <user>\r\n>>  "},
    {"/blockip", ">> Block IP from server\r\n>>   /blockip <ip>\r\n>>  "},
    {"/unblockip", ">> Unblock IP from server\r\n>>   /unblockip <ip>\r\n>>  "},
    {"/reloadconfig",
     ">> Reload default server config variable\r\n>>   /reloadconfig <variable>\r\n>>  "},
    {"/setconfig", ">> Change server config variable\r\n>>   /setconfig <configstring>\r\n>>  "},
    {"/join",
     ">> Join Channel Command\r\n>>   /join <channel>\r\n>>  <channel> may not contain spaces or "
     "quotes."},
    {"/part",
     ">> Part Channel Command\r\n>>   /part <channel>\r\n>>  <channel> may not contain spaces or "
     "quotes."},
    {"/clearchannel",
     ">> Clear Channel Command\r\n>>     within a channel: /clear\r\n>>   outside of channel: "
     "/clear <channel>\r\n>>  <channel> may not contain spaces or quotes."},
    {"/listbans",
     ">> List Channel Bans Command\r\n>>     within a channel: /listbans\r\n>>   outside of "
     "channel: /listbans <channel>\r\n>>  <channel> may not contain spaces or quotes."},
    {"/clearbans",
     ">> Clear Channel Bans Command\r\n>>     within a channel: /clearbans\r\n>>   outside of "
     "channel: /clearbans <channel>\r\n>>  <channel> may not contain spaces or quotes."},
    {"/muzzle",
     ">> Muzzle User\r\n>>  /muzzle <user> [<reason>]\r\n>>  <user> may not contain spaces or "
     "quotes.\r\n>>   <reason> is optional"},
    {"/unmuzzle",
     ">> Unmuzzle User\r\n>>  /unmuzzle <user> [<reason>]\r\n>>  <user> may not contain spaces or "
     "quotes.\r\n>>   <reason> is optional"},
    {"/serverban",
     ">> Ban user from server\r\n>>  /serverban <user> [<reason>]\r\n>>  <user> may not contain "
     "spaces or quotes.\r\n>>   <reason> is optional"},
    {"/serverunban",
     ">> Unban user from server\r\n>>  /serverunban <user> [<reason>]\r\n>>  <user> may not "
     "contain spaces or quotes.\r\n>>   <reason> is optional"},
    {"/raw", ">> Raw command\r\n>> /raw # params\r\n"},
    {"/msg", ">> Send private message\r\n>>  /msg <user> <msg>\r\n"},
    {"/setuserlevel", ">> Set User Level\r\n>>  /setuserlevel <user> <level>\r\n>> "},
    {"/setuserport", ">> Set User Port\r\n>>  /setuserport <user> <port#>\r\n>> "},
    {"/setuserspeed", ">> Set User Speed\r\n>>  /setuserspeed <user> <speed>\r\n>> "},
    {"/topic",
     ">> Channel Topic Command\r\n>>     within a channel: /topic <topic>\r\n>>   outside of "
     "channel: /topic <channel> <topic>\r\n>>  <channel> may not contain spaces or quotes."},
    {"/limit",
     ">> Channel User Limit Command\r\n>>     within a channel: /limit <maxusers>\r\n>>   outside "
     "of channel: /limit <channel> <maxusers>\r\n>>  <channel> may not contain spaces or quotes."},
    {"/action",
     ">> Channel Action Command (may use /me)\r\n>>     within a channel: /action <message>\r\n>>  "
     " outside of channel: /action <channel> <message>\r\n>>  <channel> may not contain spaces or "
     "quotes."},
    {"/me",
     ">> Channel Action Command (may use /me)\r\n>>     within a channel: /action <message>\r\n>>  "
     " outside of channel: /action <channel> <message>\r\n>>  <channel> may not contain spaces or "
     "quotes."},
    {"/emote",
     ">> Channel Action Command (may use /me)\r\n>>     within a channel: /action <message>\r\n>>  "
     " outside of channel: /action <channel> <message>\r\n>>  <channel> may not contain spaces or "
     "quotes."},
    {"/minlevel",
     ">> Set Channel Minimum Access Level Command\r\n>>     within a channel: /minlevel "
     "<level>\r\n>>   outside of channel: /minlevel <channel> <level>\r\n>>  <channel> may not "
     "contain spaces or quotes."},
    {"/setuserpass",
     ">> Set user password\r\n>>  /setuserpass <user> <newpassword> [<reason>]\r\n>>  <user> or "
     "<newpassword> may not contain spaces or quotes.\r\n>>   <reason> is optional"},
    {"/kickban",
     ">> Kick and Ban User From Channel Command\r\n>>     within a channel: /kickban <user> "
     "[<reason>]\r\n>>   outside of channel: /kickban <channel> <user> [<reason>]\r\n>>  <channel> "
     "or <user> may not contain spaces or quotes.\r\n>>   <reason> is optional"},
    {"/kick",
     ">> Kick User From Channel Command\r\n>>     within a channel: /kick <user> [<reason>]\r\n>>  "
     " outside of channel: /kick <channel> <user> [<reason>]\r\n>>  <channel> or <user> may not "
     "contain spaces or quotes.\r\n>>   <reason> is optional"},
    {"/ban",
     ">> Ban User From Channel Command\r\n>>     within a channel: /ban <user> [<reason>]\r\n>>   "
     "outside of channel: /ban <channel> <user> [<reason>]\r\n>>  <channel> or <user> may not "
     "contain spaces or quotes.\r\n>>   <reason> is optional"},
    {"/unban",
     ">> Unban User From Channel Command\r\n>>     within a channel: /unban <user> "
     "[<reason>]\r\n>>   outside of channel: /unban <channel> <user> [<reason>]\r\n>>  <channel> "
     "or <user> may not contain spaces or quotes.\r\n>>   <reason> is optional"},
    {"/whois", ">> Whois user\r\n>>   /whois <user>\r\n>>  "},
};

// The general help, line by line.
const char* const kGeneralHelpLines[] = {
    ">>  Tulgo chat subsystem\r\n",
    ">>  \r\n",
    ">>  Commands Help\r\n",
    ">>  \r\n",
    ">>  Note: If you are in a channel, do not include any <channel> parameters (except for the ",
    "/join and /part commands.)\r\n",
    ">>  \r\n",
    ">>  \r\n",
    ">>  General Channel Commands\r\n",
    ">>  \r\n",
    ">>  /action <channel> <message>   Outputs text in \"action\" form.\r\n",
    ">>  /me <channel> <message> (same as /action)\r\n",
    ">>  /topic <channel> <topic>   Change the channel topic.\r\n",
    ">>  \r\n",
    ">>  Advanced Channel Commands\r\n",
    ">>  \r\n",
    ">>  /listall   List all channels including hidden\r\n",
    ">>  /limit <channel> <maxusers>   Limit the max # of users\r\n",
    ">>  /minlevel <channel>   Set the minimum access level for a channel.\r\n",
    ">>  /listusers <channel>   List all users in a channel\r\n",
    ">>  /clearchannel <channel>   Kick all users from a channel\r\n",
    ">>  /kick <channel> <user> [<reason>]\r\n",
    ">>  /kickban <channel> <user> [<reason>]\r\n",
    ">>  /ban <channel> <user> [<reason>]\r\n",
    ">>  /unban <channel> <user> [<reason>]\r\n",
    ">>  /listbans <channel>\r\n",
    ">>  /clearbans <channel>\r\n",
    ">>  \r\n",
    ">>  Type /? <command> for more specific help on a command.\r\n",
};

// The pieces are joined with nothing between them, as the line ends are part of the pieces. The
// "Note:" line is split over two pieces and the first has no "\r\n", so adding a line end here
// would break that line in two.
std::string GeneralHelp() {
    std::string text;
    for (const char* line : kGeneralHelpLines) text += line;
    return text;
}
// Built once before the tests run, from the array above it, and compared as one recorded line.
// "/?", "/HELP" and a question about an unknown word all expect this same text.
const std::string kGeneralHelp = GeneralHelp();

// The packet type that marks the end of a batch. PacketsSinceMark drops packets of this type from
// its result, so no row can expect 65000 as the type a command sends.
constexpr uint16_t kMarker = 65000;

// Runs typed lines one at a time on a session that is logged in, and compares both effects of
// each: the packets at the scripted server and the calls at the recorders. What one line caused is
// drained before the next one runs, so a row never sees the effects of the row before it.
class OpenNapCommands : public ::testing::Test {
  protected:
    // The login itself sends packets and can record lines. Both are thrown away here, so the first
    // command of a test starts from nothing.
    void SetUp() override {
        // A failed login ends the set-up, and gtest then skips the test's body. The calls below
        // need the peer that a login brings.
        ASSERT_TRUE(f.LogIn());
        // The packets are drained before the log, since waiting for the marker runs the loop and
        // more lines can be recorded meanwhile.
        PacketsSinceMark();
        f.Take();
    }

    // "type|payload" of every packet the server got since the last call.
    std::vector<std::string> PacketsSinceMark() {
        // The marker is queued behind whatever the command queued. The helper relies on packets
        // arriving in the order they were queued: once the marker is there, so is everything
        // before it, and a command that sends nothing needs no waiting time of its own.
        f.Session().QueueText(kMarker, "");
        // WaitFor counts the markers since the connection began, not since the last call. The
        // third call must therefore wait for 3 of them; waiting for 1 would be satisfied at once
        // by the first call's marker.
        const size_t marks = ++m_marks;
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. After a timeout the packets that did arrive are still returned.
        EXPECT_TRUE(f.WaitFor(kMarker, marks));
        std::vector<std::string> out;
        const std::vector<Packet>& packets = f.Peer().packets;
        // m_seen keeps its place between calls, as the peer's list holds the whole connection and
        // is not cut. It moves past the markers as well, so they are not looked at again.
        for (; m_seen < packets.size(); ++m_seen) {
            if (packets[m_seen].type == kMarker) continue;
            // An empty payload leaves the bar at the end: "/motd" gives "621|" and "/kick bob" in
            // "#x" gives "829|#x bob ", with the space kept.
            out.push_back(std::to_string(packets[m_seen].type) + "|" + packets[m_seen].payload);
        }
        return out;
    }

    // What a line did: the packets sent and the calls recorded after its echo, with "@" for
    // the network text. The echo is checked against `echo` (default: the line as typed).
    struct Outcome {
        // In the order they arrived, which the comparison checks too: "/kickban bob bye" must give
        // 422 before 829.
        std::vector<std::string> packets;
        std::vector<std::string> calls;
    };
    // Types one line, as in a channel's window when a channel is given and as in the server's
    // messages window otherwise. It checks the echo itself and hands the rest back for the caller
    // to compare.
    Outcome Run(std::optional<std::string> channel, const std::string& line,
                std::optional<std::string> echo = std::nullopt) {
        // Only the first way carries a channel's name, and that name is what makes "/kick bob"
        // complete. Without it the same line is answered with the help text.
        if (channel) {
            f.server->SendChannelText(*channel, line);
        } else {
            f.server->RunCommand(std::nullopt, line);
        }
        Outcome outcome;
        // Fetched before the log is taken, because this runs the loop. Calls recorded during the
        // wait then still belong to this line and do not turn up in the next one.
        outcome.packets = PacketsSinceMark();
        Log log = f.Take();
        const std::string shown = echo.value_or(line);
        // With the channel "#x" the line "/kick bob" is shown as ">{#x} /kick bob", without a
        // channel as ">/kick bob". A masked password changes only the part after this prefix.
        const std::string expectedEcho = channel ? ">{" + *channel + "} " + shown : ">" + shown;
        EXPECT_FALSE(log.empty()) << line;
        // The expectation above reports the failure but does not stop the function, and front() on
        // an empty log would be undefined.
        if (log.empty()) return outcome;
        // The echo has to be the first call of all, before anything the command does. It is
        // compared with the real network text, as the "@" is put in only for the calls after it.
        EXPECT_EQ(log.front(), Line("line", {f.Network(), expectedEcho})) << line;
        // Starts at 1 because the echo was checked above. The rows list only what follows it.
        for (size_t i = 1; i < log.size(); ++i) outcome.calls.push_back(Generic(log[i]));
        return outcome;
    }
    // Swaps each occurrence of the network text for "@", so that the rows can be written without
    // knowing it: "join", the network and "#Chat" become "join|@|#Chat". The search starts again
    // from the front after each swap, so it ends only if the network text is not empty and does
    // not contain "@" itself.
    std::string Generic(std::string call) {
        const std::string& network = f.Network();
        for (size_t at = call.find(network); at != std::string::npos; at = call.find(network))
            call.replace(at, network.size(), "@");
        return call;
    }
    // The expected form of a line shown in the server's messages window, already with the "@" that
    // Generic() puts into the recorded one.
    static std::string Shown(std::string_view text) { return "line|@|" + std::string(text); }

    // One typed line with all that it may cause. An empty list is a check as well: {} for the
    // packets means that none may be sent, {} for the calls that nothing may follow the echo.
    struct Row {
        const char* channel;  // null: the server's messages window
        const char* line;
        std::vector<std::string> packets;
        std::vector<std::string> calls;
        const char* echo = nullptr;  // null: the line as typed
    };
    // The rows run one after another on the same login, so anything a row changes in the session
    // is still there for the later ones. A row that fails does not stop the rest, and its line is
    // printed with the failure.
    void CheckRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            // The null pointer has to become an empty optional here, since a std::string must not
            // be made from null.
            const auto channel =
                row.channel ? std::optional<std::string>(row.channel) : std::nullopt;
            // An empty optional lets Run() expect the line as typed. Only rows with a masked
            // password give an echo of their own.
            const auto echo = row.echo ? std::optional<std::string>(row.echo) : std::nullopt;
            const Outcome outcome = Run(channel, row.line, echo);
            EXPECT_EQ(outcome.packets, row.packets) << row.line;
            EXPECT_EQ(outcome.calls, row.calls) << row.line;
        }
    }

    // gtest makes a new object of this class for each test, so each one has its own server, log
    // and login, and the two counters below start at 0 with it.
    NapFixture f;

  private:
    // The markers sent so far on this connection.
    size_t m_marks = 0;
    // The index of the first packet in the peer's list that was not handed out yet.
    size_t m_seen = 0;
};

using Strings = std::vector<std::string>;

// Covers how the words are matched and how their arguments reach the wire. Words match in any
// case, and the text after them keeps its spelling and inner spaces: "/msg bob hi  there" sends
// "bob hi  there" with both spaces. An unknown word is reported in lower case, so "/ListUsers" is
// answered with "/listusers". A missing reason still leaves the space behind the user, as in
// "622|bob ".
TEST_F(OpenNapCommands, EveryWordSendsOrActs) {
    CheckRows({
        // No arguments: they act in help mode too, whatever follows them.
        {nullptr, "/stats", {"214|"}, {Shown(">>Sent statistics update request.")}},
        {nullptr, "/? stats", {"214|"}, {Shown(">>Sent statistics update request.")}},
        {nullptr, "/STATS now", {"214|"}, {Shown(">>Sent statistics update request.")}},
        {nullptr, "/version", {"801|"}, {}},
        {nullptr, "/motd", {"621|"}, {}},
        {"#x", "/Motd", {"621|"}, {}},
        {nullptr, "/cloak", {"652|"}, {}},
        {nullptr, "/globaluserlist", {"831|"}, {}},
        {nullptr, "/listserverbans", {"615|"}, {}},
        {nullptr, "/listblockedip", {"330|"}, {}},
        {nullptr, "/listall", {"827|"}, {}},
        {nullptr, "/list", {}, {"window-list|@"}},
        {nullptr, "/help list", {}, {"window-list|@"}},
        // One argument that takes the rest of the line.
        {nullptr, "/opmsg hello  \"all\" ops", {"627|hello  \"all\" ops"}, {}},
        {nullptr, "/global Hi there", {"628|Hi there"}, {}},
        {nullptr, "/serverkick bob", {"610|bob"}, {}},
        {nullptr, "/nuke bob", {"611|bob"}, {}},
        {nullptr, "/unnuke bob", {"624|bob"}, {}},
        {nullptr, "/ignore Bob", {}, {"ignore|@|Bob"}},
        {nullptr, "/unignore Bob", {}, {"unignore|@|Bob"}},
        {nullptr, "/whois Bob", {}, {"window-whois|Bob|@|0"}},
        {"#x", "/WHOIS bob", {}, {"window-whois|bob|@|0"}},
        {nullptr, "/blockip 10.1.2.3", {"332|10.1.2.3"}, {}},
        {nullptr, "/unblockip 10.1.2.3", {"333|10.1.2.3"}, {}},
        {nullptr, "/reloadconfig max_user", {"800|max_user"}, {}},
        {nullptr, "/setconfig max_user 5", {"810|max_user 5"}, {}},
        // Channels: /join and /part name theirs; the others take the current one.
        {nullptr, "/JOIN #Chat", {}, {"join|@|#Chat"}},
        {"#x", "/join #Other", {}, {"join|@|#Other"}},
        {nullptr, "/join #a #b", {}, {Shown(kHelp.at("/join"))}},
        {"#x", "/part", {"401|#x"}, {}},
        {"#x", "/part #y", {"401|#y"}, {}},
        {nullptr, "/part #y", {"401|#y"}, {}},
        {"#x", "/part #a #b", {}, {Shown(kHelp.at("/part"))}},
        {"#x", "/clearchannel", {"820|#x"}, {}},
        {nullptr, "/clearchannel #y", {"820|#y"}, {}},
        {"#x", "/clearchannel #y", {}, {Shown(kHelp.at("/clearchannel"))}},
        {"#x", "/listbans", {"420|#x"}, {}},
        {"#x", "/clearbans", {"424|#x"}, {}},
        // A user and an optional reason, quoted when given.
        {nullptr, "/muzzle bob", {"622|bob "}, {}},
        {nullptr, "/muzzle bob too loud", {"622|bob \"too loud\""}, {}},
        {nullptr, "/unmuzzle bob ok now", {"623|bob \"ok now\""}, {}},
        {nullptr, "/serverban bob", {"612|bob "}, {}},
        {nullptr, "/serverunban bob sorry", {"614|bob \"sorry\""}, {}},
        {nullptr, "/raw 10203 two words", {"10203|two words"}, {}},
        {nullptr, "/raw 42", {"42|"}, {}},
        {nullptr, "/msg bob hi  there", {"205|bob hi  there"}, {}},
        {nullptr, "/msg Bob", {}, {"window-message|Bob|@"}},
        {nullptr, "/setuserlevel bob elite", {"606|bob elite"}, {}},
        {nullptr, "/setuserport bob 6699", {"613|bob 6699"}, {}},
        {nullptr, "/setuserspeed bob 10", {"625|bob 10"}, {}},
        {nullptr, "/setuserlevel bob", {}, {Shown(kHelp.at("/setuserlevel"))}},
        // Channel first: inside a channel it is implicit, outside it is the first word.
        {"#x", "/topic New Topic", {"410|#x New Topic"}, {}},
        {nullptr, "/topic #y New Topic", {"410|#y New Topic"}, {}},
        {nullptr, "/topic #y", {}, {Shown(kHelp.at("/topic"))}},
        {"#x", "/limit 50", {"826|#x 50"}, {}},
        {"#x", "/action waves", {"824|#x \"waves\""}, {}},
        {"#x", "/me waves at all", {"824|#x \"waves at all\""}, {}},
        {nullptr, "/emote #y waves", {"824|#y \"waves\""}, {}},
        {"#x", "/me", {}, {Shown(kHelp.at("/me"))}},
        {"#x", "/minlevel 2", {"823|#x 2"}, {}},
        {"#x", "/kickban bob bye", {"422|#x bob \"bye\"", "829|#x bob \"bye\""}, {}},
        {"#x", "/kick bob too noisy", {"829|#x bob \"too noisy\""}, {}},
        {"#x", "/kick bob", {"829|#x bob "}, {}},
        {nullptr, "/kick #y bob", {"829|#y bob "}, {}},
        {nullptr, "/kick bob", {}, {Shown(kHelp.at("/kick"))}},
        {"#x", "/ban bob", {"422|#x bob "}, {}},
        {"#x", "/unban bob", {"423|#x bob "}, {}},
        {"#Mixed", "/Kick Bob", {"829|#Mixed Bob "}, {}},
        // Words that are no commands, and lines that are none.
        {nullptr, "/clear", {}, {Shown(">>Command \"/clear\" not recognized.  For help type /?")}},
        {"#x",
         "/ListUsers",
         {},
         {Shown(">>Command \"/listusers\" not recognized.  For help type /?")}},
        {nullptr, "hello", {}, {Shown(">>Invalid Command. For help type /? ")}},
        {nullptr, "/?", {}, {Shown(kGeneralHelp)}},
        {nullptr, "/HELP", {}, {Shown(kGeneralHelp)}},
        {nullptr, "/? nosuch", {}, {Shown(kGeneralHelp)}},
        {nullptr, "/? raw 42", {}, {Shown(kHelp.at("/raw"))}},
        {nullptr, "/? /kick bob", {}, {Shown(kHelp.at("/kick"))}},
        // The word asked about is looked up as typed.
        {nullptr, "/? KICK", {}, {Shown(kGeneralHelp)}},
    });
}

// Asks for each help text in three ways. For "/kick" these are "/? kick", "/help /kick" and the
// bare "/kick", so the word is tried with and without its slash. The words that take no argument,
// such as "/stats", are not in the map, because they act even when they are asked about.
TEST_F(OpenNapCommands, HelpModeAndMissingArgumentsShowTheHelpText) {
    for (const auto& [word, help] : kHelp) {
        // All three elements have to be std::string for the list's type to be deduced, which holds
        // because each sum starts from one.
        for (const std::string& line : {"/? " + word.substr(1), "/help " + word, word}) {
            // No channel is given. In a channel "/part" or "/clearbans" would be complete without
            // an argument and would send a packet instead of showing its help.
            const Outcome outcome = Run(std::nullopt, line);
            // Asking about a command must not carry it out, and an incomplete one must not reach
            // the server in part.
            EXPECT_TRUE(outcome.packets.empty()) << line;
            // The help has to be the only call after the echo, as one line with its line ends
            // inside.
            EXPECT_EQ(outcome.calls, Strings{Shown(help)}) << line;
        }
    }
}

// The password may appear in the packet to the server but not in what the user sees, neither at
// once nor when the messages are shown again. It is hidden as well in a question about the
// command, where nothing is sent.
TEST_F(OpenNapCommands, TheNewPasswordIsMaskedInTheEchoAndHistory) {
    const std::string help = Shown(kHelp.at("/setuserpass"));
    // The mask is always five stars, whatever it replaces: a password in quotes with spaces in it,
    // "n3w and more", is hidden as one word. The spaces before the password stay as typed and
    // those at the end of the line are dropped. The last row has no password, so its echo is the
    // line itself.
    CheckRows({
        {nullptr,
         "/setuserpass bob n3w forgot it",
         {"753|bob n3w \"forgot it\""},
         {},
         "/setuserpass bob ***** forgot it"},
        {"#x", "/SETUSERPASS bob n3w", {"753|bob n3w "}, {}, "/SETUSERPASS bob *****"},
        {nullptr,
         "/setuserpass  \"bob\"   n3w   ",
         {"753|bob n3w "},
         {},
         "/setuserpass  \"bob\"   *****"},
        {nullptr, "/? setuserpass bob n3w", {}, {help}, "/? setuserpass bob *****"},
        {nullptr,
         "/help /SetUserPass bob \"n3w and more\" why",
         {},
         {Shown(kGeneralHelp)},
         "/help /SetUserPass bob ***** why"},
        {nullptr, "/setuserpass bob", {}, {help}},
    });
    // CheckRows() emptied the log after its last row, so the lines taken next come from the replay
    // alone. They show that the text was masked before it was kept, not just when it was first
    // displayed.
    f.server->ReplayServerMessages();
    const Log replayed = f.Take();
    size_t masked = 0;
    for (const std::string& line : replayed) {
        // The replay covers the help texts too, and the password may not appear in any of its
        // lines.
        EXPECT_EQ(line.find("n3w"), std::string::npos) << line;
        // The comparison adds 1 for a line with a mask and 0 for one without.
        masked += line.find("*****") != std::string::npos;
    }
    // Five of the six rows above held a password, one of them typed in a channel. The exact count
    // also keeps the loop from passing on an empty replay, where there would be no line to object
    // to.
    EXPECT_EQ(masked, 5u);
}

// Checks that typed text cannot break the quoted field it is put in. Double quotes inside become
// single ones, so says "hi" twice is sent as "says 'hi' twice", and a lone opening quote in "loud
// is treated the same way. An empty reason in quotes is sent as "", while a reason left out sends
// no quotes at all. For "/raw", 65535 is the largest number that fits the 16-bit type; 70000 would
// be cut to 4464, so it gets the help text and no packet.
TEST_F(OpenNapCommands, QuotedTextsAndRawNumbersStayWellFormed) {
    CheckRows({
        // A reason typed in quotes is not quoted twice; a quote inside cannot end the field.
        {"#x", "/kick bob \"too noisy\"", {"829|#x bob \"too noisy\""}, {}},
        {"#x", "/kick bob \"\"", {"829|#x bob \"\""}, {}},
        {"#x", "/me says \"hi\" twice", {"824|#x \"says 'hi' twice\""}, {}},
        {nullptr, "/muzzle bob \"loud", {"622|bob \"'loud\""}, {}},
        // A message number is 0 to 65535 in decimal digits.
        {nullptr, "/raw 65535 x", {"65535|x"}, {}},
        {nullptr, "/raw 70000 x", {}, {Shown(kHelp.at("/raw"))}},
        {nullptr, "/raw -1", {}, {Shown(kHelp.at("/raw"))}},
        {nullptr, "/raw abc x", {}, {Shown(kHelp.at("/raw"))}},
        // /part outside a channel needs the channel's name.
        {nullptr, "/part", {}, {Shown(kHelp.at("/part"))}},
    });
}

// With these pointers null, a command that needs them has to pass over its work quietly. The
// fixture sets them again for the next test, so nothing has to be restored here.
TEST_F(OpenNapCommands, LocalActionsWithoutTheirServicesDoNothing) {
    services().userLists = nullptr;
    services().masterDelivery = nullptr;
    // "/stats" comes last on purpose for the check below: it needs only the session, so its packet
    // shows that the six lines before it left the session working.
    for (const char* line : {"/ignore bob", "/unignore bob", "/list", "/whois bob", "/join #a",
                             "/msg bob", "/stats"}) {
        // Called directly and not through Run(), which insists on an echo in the log. The echo
        // goes through the same delivery service that was just taken away.
        f.server->RunCommand(std::nullopt, line);
    }
    // Exactly one packet, so the six local commands did not send anything in place of the action
    // they could not do.
    EXPECT_EQ(PacketsSinceMark(), Strings{"214|"});
    // The log has to be empty altogether, the echo of each line included.
    EXPECT_TRUE(f.Take().empty());
}

// Uses the plain fixture, since the one above logs in first. The server gets a record but is never
// started, so no connection is tried and the address does not matter.
TEST(OpenNapCommandsOffline, OnlyTheEchoAndTheOfflineLine) {
    NapFixture f;
    f.server->SetRecord(NapFixture::Record("127.0.0.1:1"));
    // The same answer is expected for each row, be it a known word, a question, an unknown word or
    // plain text. So "/?" shows no help and "/nosuch" is not reported as unknown while the server
    // is offline.
    const std::string offline = Line("line", {f.Network(), ">>Server offline"});
    // Unlike the rows of the class above, the echo here is the whole line as shown, with its ">"
    // and channel, and it is given in each row.
    struct Row {
        const char* channel;
        const char* line;
        const char* echo;
    };
    // In the row with control bytes four of them are dropped, \x03, \x02, \r and \n, which leaves
    // "#xyz". The last row shows that a password is masked even though the command cannot be sent.
    const Row rows[] = {
        {nullptr, "/stats", ">/stats"},
        {nullptr, "/list", ">/list"},
        {nullptr, "/?", ">/?"},
        {nullptr, "hello", ">hello"},
        {nullptr, "/nosuch", ">/nosuch"},
        {"#x", "/kick bob", ">{#x} /kick bob"},
        {"#x", "/join #y", ">{#x} /join #y"},
        // The channel's name is the server's: its control bytes do not reach the view.
        {"#x\x03\x02y\r\nz", "/kick bob", ">{#xyz} /kick bob"},
        {nullptr, "/setuserpass bob n3w", ">/setuserpass bob *****"},
    };
    for (const Row& row : rows) {
        // A null channel means the server's messages window, as in the tests above.
        if (row.channel) {
            f.server->SendChannelText(row.channel, row.line);
        } else {
            f.server->RunCommand(std::nullopt, row.line);
        }
        // The whole log is compared, so the echo must come first, the offline line second and
        // nothing after them. The log is read straight after the call without running the loop,
        // and taking it clears it for the next row.
        EXPECT_EQ(f.Take(), (Log{Line("line", {f.Network(), row.echo}), offline})) << row.line;
    }
}

}  // namespace
