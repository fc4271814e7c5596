// The slash commands typed in a channel window or a server's messages window: one table of
// command words, each turned into OpenNap messages on this server's session or into a window
// or user-list request; help and error lines go to the server's messages.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/UserListsService.h"
#include "core/CommandArgs.h"
#include "core/Services.h"
#include "core/Util.h"
#include "net/MasterDelivery.h"
#include "opennap/Messages.h"
#include "opennap/OpenNapServer.h"

namespace {

// RunCommand picks the step to take by this value, in one switch for commands without a help text
// and a second for the rest. Both switches end in a default that queues one message of the
// command's type, so a new action without its own case would be sent to the server as if it were
// Send.
enum class Action {
    Send,         // one message
    SendStats,    // a server stats request and a confirmation line
    ChannelList,  // the channel list window
    Ignore,
    Unignore,
    Whois,
    Join,
    Part,
    Raw,
    Msg,
    KickBan,  // a channel ban, then a kick with the same payload
};

// One row of the command table. The rows are filled by position and leave out trailing members, so
// the order of the members here is part of the table's format: a member inserted in the middle
// shifts the values of the rows that reach it, while one added at the end keeps its default.
struct Command {
    // Lower case with the leading slash, because FindCommand compares it exactly with the lowered
    // word.
    std::string_view word;
    Action action;
    // Read for Send, SendStats and Msg. Raw takes its number from the first argument and KickBan
    // names its two message types itself, so their rows hold 0 here.
    uint16_t type = 0;
    // Commands without a help text take no arguments and act in help mode too.
    const char* help = nullptr;
    // The channel window's name is put before the typed arguments. Typed outside a channel, the
    // same command needs the channel as its first argument; typed inside with a channel as well,
    // that channel would count as the next argument, which for /kick is the user.
    bool channelFirst = false;
    // Decides what happens to surplus words. With 1 the whole text is one argument, blanks
    // included, as /opmsg needs; with 2 the second argument holds the rest, as in a topic. With 0
    // each word counts, so "/join a b" gives 2, exceeds maxArgs and shows the help.
    int maximum = 0;  // of SplitCommandArgs; 0: none
    // Both bounds are checked after the channel has been put in front: "/kick bob" in a channel
    // counts 2 and meets the minimum, outside a channel it counts 1 and shows the help.
    size_t minArgs = 0;
    size_t maxArgs = 0;
    // The payload's fields: missing optional ones are empty; the last one, when given, quoted.
    size_t fields = 0;
    // Applies to the field at position fields - 1, not to the last argument present: "/muzzle bob"
    // leaves bob without quotes, since the reason is the quoted field.
    bool quoteLast = false;
};

constexpr const char* kWhoisHelp = ">> Whois user\r\n>>   /whois <user>\r\n>>  ";
// Shared by /action, /me and /emote, so a change of wording shows up in the help of all three.
constexpr const char* kActionHelp =
    ">> Channel Action Command (may use /me)\r\n"
    ">>     within a channel: /action <message>\r\n"
    ">>   outside of channel: /action <channel> <message>\r\n"
    ">>  <channel> may not contain spaces or quotes.";

// clang-format off
const Command kCommands[] = {
    {"/stats", Action::SendStats, napmsg::kServerStats},
    {"/version", Action::Send, napmsg::kServerVersion},
    {"/motd", Action::Send, napmsg::kMotd},
    {"/cloak", Action::Send, napmsg::kCloak},
    {"/globaluserlist", Action::Send, napmsg::kGlobalUserList},
    {"/listserverbans", Action::Send, napmsg::kListBans},
    {"/listblockedip", Action::Send, napmsg::kListBlockedIps},
    {"/listall", Action::Send, napmsg::kListAllChannels},
    {"/list", Action::ChannelList},
    {"/opmsg", Action::Send, napmsg::kOperatorMessage,
     ">> Send msg to all operators\r\n>>   /opmsg <message>\r\n"
     ">>  <message> must be less than 1000 chars.",
     false, 1, 1, 1},
    {"/global", Action::Send, napmsg::kGlobalMessage,
     ">> Send msg to all users\r\n>>   /global <message>\r\n"
     ">>  <message> must be less than 1000 chars.",
     false, 1, 1, 1},
    {"/serverkick", Action::Send, napmsg::kKickUser,
     ">> Kick user from server\r\n>>   /serverkick <user>\r\n>>  ", false, 1, 1, 1},
    {"/nuke", Action::Send, napmsg::kNukeUser, ">> Nuke user\r\n>>   /nuke <user>\r\n>>  ",
     false, 1, 1, 1},
    {"/unnuke", Action::Send, napmsg::kUnnukeUser,
     ">> Unnuke user\r\n>>   /unnuke <user>\r\n>>  ", false, 1, 1, 1},
    {"/ignore", Action::Ignore, 0, ">> Ignore user\r\n>>   /ignore <user>\r\n>>  ",
     false, 1, 1, 1},
    {"/unignore", Action::Unignore, 0, ">> Unignore user\r\n>>   /unignore <user>\r\n>>  ",
     false, 1, 1, 1},
    {"/whois", Action::Whois, 0, kWhoisHelp, false, 1, 1, 1},
    {"/blockip", Action::Send, napmsg::kBlockIp,
     ">> Block IP from server\r\n>>   /blockip <ip>\r\n>>  ", false, 1, 1, 1},
    {"/unblockip", Action::Send, napmsg::kUnblockIp,
     ">> Unblock IP from server\r\n>>   /unblockip <ip>\r\n>>  ", false, 1, 1, 1},
    {"/reloadconfig", Action::Send, napmsg::kReloadConfig,
     ">> Reload default server config variable\r\n>>   /reloadconfig <variable>\r\n>>  ",
     false, 1, 1, 1},
    {"/setconfig", Action::Send, napmsg::kSetConfig,
     ">> Change server config variable\r\n>>   /setconfig <configstring>\r\n>>  ",
     false, 1, 1, 1},
    {"/join", Action::Join, 0,
     ">> Join Channel Command\r\n>>   /join <channel>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     false, 0, 1, 1},
    {"/part", Action::Part, napmsg::kPartChannel,
     ">> Part Channel Command\r\n>>   /part <channel>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     false, 0, 0, 1},
    {"/clearchannel", Action::Send, napmsg::kClearChannel,
     ">> Clear Channel Command\r\n>>     within a channel: /clear\r\n"
     ">>   outside of channel: /clear <channel>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     true, 0, 1, 1},
    {"/listbans", Action::Send, napmsg::kChannelBanList,
     ">> List Channel Bans Command\r\n>>     within a channel: /listbans\r\n"
     ">>   outside of channel: /listbans <channel>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     true, 0, 1, 1},
    {"/clearbans", Action::Send, napmsg::kChannelClearBans,
     ">> Clear Channel Bans Command\r\n>>     within a channel: /clearbans\r\n"
     ">>   outside of channel: /clearbans <channel>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     true, 0, 1, 1},
    {"/muzzle", Action::Send, napmsg::kMuzzle,
     ">> Muzzle User\r\n>>  /muzzle <user> [<reason>]\r\n"
     ">>  <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     false, 2, 1, 2, 2, true},
    {"/unmuzzle", Action::Send, napmsg::kUnmuzzle,
     ">> Unmuzzle User\r\n>>  /unmuzzle <user> [<reason>]\r\n"
     ">>  <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     false, 2, 1, 2, 2, true},
    {"/serverban", Action::Send, napmsg::kBanUser,
     ">> Ban user from server\r\n>>  /serverban <user> [<reason>]\r\n"
     ">>  <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     false, 2, 1, 2, 2, true},
    {"/serverunban", Action::Send, napmsg::kUnbanUser,
     ">> Unban user from server\r\n>>  /serverunban <user> [<reason>]\r\n"
     ">>  <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     false, 2, 1, 2, 2, true},
    {"/raw", Action::Raw, 0, ">> Raw command\r\n>> /raw # params\r\n", false, 2, 1, 2},
    {"/msg", Action::Msg, napmsg::kPrivateMessage,
     ">> Send private message\r\n>>  /msg <user> <msg>\r\n", false, 2, 1, 2},
    {"/setuserlevel", Action::Send, napmsg::kSetUserLevel,
     ">> Set User Level\r\n>>  /setuserlevel <user> <level>\r\n>> ", false, 2, 2, 2},
    {"/setuserport", Action::Send, napmsg::kSetUserPort,
     ">> Set User Port\r\n>>  /setuserport <user> <port#>\r\n>> ", false, 2, 2, 2},
    {"/setuserspeed", Action::Send, napmsg::kSetUserSpeed,
     ">> Set User Speed\r\n>>  /setuserspeed <user> <speed>\r\n>> ", false, 2, 2, 2},
    {"/topic", Action::Send, napmsg::kChannelTopic,
     ">> Channel Topic Command\r\n>>     within a channel: /topic <topic>\r\n"
     ">>   outside of channel: /topic <channel> <topic>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     true, 2, 2, 2},
    {"/limit", Action::Send, napmsg::kChannelUserLimit,
     ">> Channel User Limit Command\r\n>>     within a channel: /limit <maxusers>\r\n"
     ">>   outside of channel: /limit <channel> <maxusers>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     true, 2, 2, 2},
    {"/action", Action::Send, napmsg::kChannelAction, kActionHelp, true, 2, 2, 2, 2, true},
    {"/me", Action::Send, napmsg::kChannelAction, kActionHelp, true, 2, 2, 2, 2, true},
    {"/emote", Action::Send, napmsg::kChannelAction, kActionHelp, true, 2, 2, 2, 2, true},
    {"/minlevel", Action::Send, napmsg::kChannelLevel,
     ">> Set Channel Minimum Access Level Command\r\n"
     ">>     within a channel: /minlevel <level>\r\n"
     ">>   outside of channel: /minlevel <channel> <level>\r\n"
     ">>  <channel> may not contain spaces or quotes.",
     true, 2, 2, 2},
    {"/setuserpass", Action::Send, napmsg::kSetUserPassword,
     ">> Set user password\r\n>>  /setuserpass <user> <newpassword> [<reason>]\r\n"
     ">>  <user> or <newpassword> may not contain spaces or quotes.\r\n"
     ">>   <reason> is optional",
     false, 3, 2, 3, 3, true},
    {"/kickban", Action::KickBan, 0,
     ">> Kick and Ban User From Channel Command\r\n"
     ">>     within a channel: /kickban <user> [<reason>]\r\n"
     ">>   outside of channel: /kickban <channel> <user> [<reason>]\r\n"
     ">>  <channel> or <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     true, 3, 2, 3, 3, true},
    {"/kick", Action::Send, napmsg::kChannelKick,
     ">> Kick User From Channel Command\r\n"
     ">>     within a channel: /kick <user> [<reason>]\r\n"
     ">>   outside of channel: /kick <channel> <user> [<reason>]\r\n"
     ">>  <channel> or <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     true, 3, 2, 3, 3, true},
    {"/ban", Action::Send, napmsg::kChannelBan,
     ">> Ban User From Channel Command\r\n"
     ">>     within a channel: /ban <user> [<reason>]\r\n"
     ">>   outside of channel: /ban <channel> <user> [<reason>]\r\n"
     ">>  <channel> or <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     true, 3, 2, 3, 3, true},
    {"/unban", Action::Send, napmsg::kChannelUnban,
     ">> Unban User From Channel Command\r\n"
     ">>     within a channel: /unban <user> [<reason>]\r\n"
     ">>   outside of channel: /unban <channel> <user> [<reason>]\r\n"
     ">>  <channel> or <user> may not contain spaces or quotes.\r\n>>   <reason> is optional",
     true, 3, 2, 3, 3, true},
};
// clang-format on

constexpr const char* kGeneralHelp =
    ">>  Tulgo chat subsystem\r\n"
    ">>  \r\n"
    ">>  Commands Help\r\n"
    ">>  \r\n"
    ">>  Note: If you are in a channel, do not include any <channel> parameters (except for the "
    "/join and /part commands.)\r\n"
    ">>  \r\n"
    ">>  \r\n"
    ">>  General Channel Commands\r\n"
    ">>  \r\n"
    ">>  /action <channel> <message>   Outputs text in \"action\" form.\r\n"
    ">>  /me <channel> <message> (same as /action)\r\n"
    ">>  /topic <channel> <topic>   Change the channel topic.\r\n"
    ">>  \r\n"
    ">>  Advanced Channel Commands\r\n"
    ">>  \r\n"
    ">>  /listall   List all channels including hidden\r\n"
    ">>  /limit <channel> <maxusers>   Limit the max # of users\r\n"
    ">>  /minlevel <channel>   Set the minimum access level for a channel.\r\n"
    ">>  /listusers <channel>   List all users in a channel\r\n"
    ">>  /clearchannel <channel>   Kick all users from a channel\r\n"
    ">>  /kick <channel> <user> [<reason>]\r\n"
    ">>  /kickban <channel> <user> [<reason>]\r\n"
    ">>  /ban <channel> <user> [<reason>]\r\n"
    ">>  /unban <channel> <user> [<reason>]\r\n"
    ">>  /listbans <channel>\r\n"
    ">>  /clearbans <channel>\r\n"
    ">>  \r\n"
    ">>  Type /? <command> for more specific help on a command.\r\n";

// The same length for each password, so the echo does not tell how long the typed one was.
constexpr std::string_view kMaskedPassword = "*****";

// Exact, case-sensitive search from the top of the table. The result points into the constant
// table and stays valid; nullptr means an unknown word, which RunCommand answers with the general
// help in help mode and with an error line otherwise.
const Command* FindCommand(std::string_view word) {
    for (const Command& command : kCommands) {
        if (command.word == word) return &command;
    }
    return nullptr;
}

// A typed line taken apart: the command word (in help mode the word asked about) and what
// follows it, a tail of the line as typed.
struct TypedCommand {
    // An owned copy, since it may be lowered or given a leading slash.
    std::string word;
    bool helpMode = false;
    // Views the line handed to ParseTypedCommand, which has to outlive this value. It reaches to
    // the end of that line, or is empty; EchoText counts on this to find where the password
    // starts.
    std::string_view rest;
};

// The last argument of a split at `maximum` is the rest of the text as it stands: its tail.
std::string_view Tail(std::string_view text, const std::string& lastArgument) {
    // `lastArgument` must be the unchanged end of `text`: only its length is used. The result
    // views `text`, so it stays valid after the vector of split arguments is gone. For "bob secret
    // why" and "secret why" it is the last 10 characters.
    return text.substr(text.size() - lastArgument.size());
}

// "/Kick bob spam" gives the word "/kick" and the rest "bob spam". "/? kick bob" gives help mode,
// the word "/kick" and the rest "bob".
TypedCommand ParseTypedCommand(std::string_view line) {
    TypedCommand typed;
    const size_t blank = line.find(' ');
    // Without a blank, find returns npos and substr takes the whole line as the word; rest then
    // stays empty.
    typed.word = LowerAscii(line.substr(0, blank));
    if (blank != std::string_view::npos) typed.rest = line.substr(blank + 1);
    if (typed.word == "/?" || typed.word == "/help") {
        typed.helpMode = true;
        std::vector<std::string> args;
        // Split in two, so that whatever follows the word asked about stays in one piece for Tail.
        SplitCommandArgs(args, typed.rest, 2);
        // A bare "/?" keeps itself as the word. The table has no such command, so RunCommand's
        // lookup fails and the general help is shown.
        if (!args.empty()) {
            // The word asked about is looked up as typed.
            typed.word = args[0].starts_with('/') ? args[0] : "/" + args[0];
            // In help mode no command reads this rest as arguments; it is kept so that EchoText
            // can still mask a password typed after "/? /setuserpass".
            typed.rest = args.size() > 1 ? Tail(typed.rest, args[1]) : std::string_view();
        }
    }
    return typed;
}

// The line as the echo shows and the history keeps it: a new password typed with
// /setuserpass (or asked about in help mode) is shown as "*****".
std::string EchoText(std::string_view line, const TypedCommand& typed) {
    // Lowered again because a word asked about in help mode keeps its case: "/? /SetUserPass bob
    // secret" has to be masked too, although the table lookup does not match it.
    if (LowerAscii(typed.word) != "/setuserpass") return std::string(line);
    std::vector<std::string> userAndRest;
    // The first argument is the user, so a password needs at least two.
    if (SplitCommandArgs(userAndRest, typed.rest, 2) < 2) return std::string(line);
    // Starts at the password and runs to the end of the line, with the reason if there is one.
    const std::string_view afterUser = Tail(typed.rest, userAndRest[1]);
    std::vector<std::string> passwordAndReason;
    SplitCommandArgs(passwordAndReason, afterUser, 2);
    // afterUser is a tail of the whole line, so subtracting its length leaves everything before
    // the password as typed. "/setuserpass bob secret why" keeps "/setuserpass bob ", then gets
    // "*****" and " why".
    std::string echo(line.substr(0, line.size() - afterUser.size()));
    echo += kMaskedPassword;
    if (passwordAndReason.size() > 1) {
        echo += ' ';
        echo += passwordAndReason[1];
    }
    return echo;
}

// A text sent in double quotes: typed in quotes itself, it loses them; a quote inside would
// end the server's field early and becomes an apostrophe.
std::string QuotedField(std::string_view text) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one; it goes on to the loop and becomes an apostrophe.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    std::string field = "\"";
    // With the outer pair already gone, "say "hi" now" is sent as "say 'hi' now" between one pair
    // of quotes.
    for (char c : text) field += c == '"' ? '\'' : c;
    field += '"';
    return field;
}

// Joins the arguments with single blanks. For /kick with its three fields, "#x", "bob" and "too
// loud" become #x bob "too loud"; without a reason the payload is "#x bob " with the blank before
// the empty field kept.
std::string BuildPayload(const Command& command, const std::vector<std::string>& args) {
    // Rows that leave `fields` at 0 send just the arguments given; the others are padded up to
    // their number of fields.
    const size_t fields = std::max(command.fields, args.size());
    std::string payload;
    for (size_t i = 0; i < fields; ++i) {
        if (i > 0) payload += ' ';
        // The blank has been added already, so a missing field is empty but still has its
        // separator.
        if (i >= args.size()) continue;
        if (command.quoteLast && i + 1 == fields) {
            payload += QuotedField(args[i]);
        } else {
            payload += args[i];
        }
    }
    return payload;
}

// A message number of /raw: decimal digits, 0 to 65535.
bool ParseMessageType(std::string_view text, uint16_t& type) {
    // Five digits at most keep the value at 99999 or less, so the sum below cannot overflow; 65536
    // to 99999 are refused after the loop. `type` is written only on success.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 0xFFFF) return false;
    type = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

// Runs one typed line; `channel` is empty when it came from the server's messages window. The line
// is echoed first, then checked for a ready session and a leading slash, then looked up, split and
// checked against its table row. A line that fails a check ends in a message to the user, and
// nothing is queued for it.
void COpenNapServer::RunCommand(std::optional<std::string_view> channel, std::string_view line) {
    const TypedCommand typed = ParseTypedCommand(line);
    // The echo uses the masked text; showing `line` itself would put a new password on the screen.
    const std::string echo = EchoText(line, typed);
    if (channel) {
        // The channel's name came from the server.
        std::string shownChannel(*channel);
        // Only the copy for display is stripped. The payload and the session get the name as it
        // came, since the server knows the channel by that name.
        StripControlChars(false, shownChannel);
        AddServerMessage(">{" + shownChannel + "} " + echo);
    } else {
        AddServerMessage(">" + echo);
    }
    // Comes before the lookup, so help and commands that send nothing themselves, such as /ignore,
    // are also answered with the offline line.
    if (!m_session.IsReady()) {
        AddServerMessage(">>Server offline");
        return;
    }
    if (!line.starts_with('/')) {
        AddServerMessage(">>Invalid Command. For help type /? ");
        return;
    }
    // What the server answers may concern the channel it was typed in.
    if (channel) m_session.NoteChannelRequest(*channel);

    const Command* command = FindCommand(typed.word);
    if (command == nullptr) {
        if (typed.helpMode) {
            AddServerMessage(kGeneralHelp);
        } else {
            AddServerMessage(">>Command \"" + typed.word + "\" not recognized.  For help type /?");
        }
        return;
    }

    const std::string network = GetNetworkText();
    IMasterDelivery* delivery = services().masterDelivery;
    // These commands act without looking at the rest of the line: "/motd abc" sends the same empty
    // body as "/motd", and so does "/? motd".
    if (command->help == nullptr) {
        switch (command->action) {
            case Action::SendStats:
                m_session.QueueText(command->type, "");
                AddServerMessage(">>Sent statistics update request.");
                break;
            case Action::ChannelList:
                if (delivery != nullptr) delivery->ShowChannelListWnd({.network = network});
                break;
            default:
                m_session.QueueText(command->type, "");
                break;
        }
        return;
    }

    std::string rest(typed.rest);
    // "/me waves hello" typed in #x becomes "#x waves hello"; split at 2 this gives "#x" and
    // "waves hello", the same arguments as "/me #x waves hello" typed outside a channel.
    if (command->channelFirst && channel) rest = std::string(*channel) + " " + rest;
    std::vector<std::string> args;
    const size_t count = SplitCommandArgs(args, rest, command->maximum);
    uint16_t rawType = 0;
    // The order matters: the count is checked before args[0] is read, and /raw has a minimum of 1,
    // so the argument exists. The last condition lets /part go without an argument only in a
    // channel window. In help mode the result is false, which leads to the help text below.
    const bool usable = !typed.helpMode && count >= command->minArgs && count <= command->maxArgs &&
                        (command->action != Action::Raw || ParseMessageType(args[0], rawType)) &&
                        (command->action != Action::Part || count == 1 || channel.has_value());
    if (!usable) {
        AddServerMessage(command->help);
        return;
    }

    IUserLists* userLists = services().userLists;
    // The argument counts hold from here on, so args[0] exists for each action below except Part.
    // A service that is not there makes its command do nothing, without a message.
    switch (command->action) {
        case Action::Ignore:
            if (userLists != nullptr) userLists->AddToIgnore(network, args[0]);
            break;
        case Action::Unignore:
            if (userLists != nullptr) userLists->RemoveFromIgnore(network, args[0]);
            break;
        case Action::Whois:
            if (delivery != nullptr)
                delivery->ShowWhoisWnd({.network = network, .user = args[0]}, 0);
            break;
        case Action::Join:
            if (delivery != nullptr)
                delivery->JoinChannel({.network = network, .channel = args[0]});
            break;
        case Action::Part:
            // With no argument, `channel` has a value: the check above refused the other case, so
            // the dereference is valid.
            PartChannel(count == 1 ? std::string_view(args[0]) : *channel);
            break;
        case Action::Raw:
            // "/raw 617" sends type 617 with an empty body; text after the number goes out as
            // typed, without quoting or padding.
            m_session.QueueText(rawType, count > 1 ? std::string_view(args[1]) : "");
            break;
        case Action::Msg:
            // A user without a text opens the message window for that user instead of sending an
            // empty message.
            if (count > 1) {
                m_session.QueueText(command->type,
                                    napmsg::PrivateMessage{args[0], args[1]}.Encode());
            } else if (delivery != nullptr) {
                delivery->ShowSendMessageWnd({.network = network, .user = args[0]});
            }
            break;
        case Action::KickBan: {
            const std::string payload = BuildPayload(*command, args);
            // The ban is queued before the kick; the other way round, the user could rejoin
            // between the two.
            m_session.QueueText(napmsg::kChannelBan, payload);
            m_session.QueueText(napmsg::kChannelKick, payload);
            break;
        }
        default:
            // Reached by Send alone, as the other actions that get this far have their own case.
            m_session.QueueText(command->type, BuildPayload(*command, args));
            break;
    }
}
