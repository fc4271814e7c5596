// The values decoded from server bodies: every field where it belongs, numbers converted as the
// C library converts them, and a body with a field missing or over its limit refused whole.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "opennap/Messages.h"

namespace {

using namespace napmsg;

// The decoded fields joined by '|'.
template <class... T>
std::string Join(const T&... parts) {
    std::ostringstream out;
    // The separator is empty for the first field and "|" from then on, because the comma fold runs
    // left to right: Join("a", 5) gives "a|5". An empty field still keeps its place between two
    // bars.
    const char* separator = "";
    ((out << separator << parts, separator = "|"), ...);
    return out.str();
}

// Show runs only after Decode has accepted the body, so a half-filled value is never turned into
// text. M is given explicitly and Show is deduced from the lambda.
template <class M, class Show>
std::optional<std::string> As(std::string_view body, Show show) {
    // A new value for each body, so no field can carry over from an earlier case.
    M m;
    if (!m.Decode(body)) return std::nullopt;
    return show(m);
}

// The body decoded as the value its type is read into, shown as its fields; nullopt: refused.
std::optional<std::string> Decode(uint16_t type, std::string_view body) {
    // Message types with the same layout share a case, and so one value type. A field added to a
    // value must be added to its Join here before the table can check it.
    switch (type) {
        // The second field of the body is read past and not shown. Fields are split at single
        // spaces: in "a 0 12abc x  7 bob 1 8" the double space makes an empty field, so frequency
        // is 0 and 7 is the duration. Bitrate and link type keep 16 bits: 70000 - 65536 = 4464,
        // and 65537 becomes 1.
        case kSearchResult:
            return As<SearchHit>(body, [](const SearchHit& m) {
                return Join(m.file, m.size, m.bitrate, m.frequency, m.duration, m.user, m.address,
                            m.linkType);
            });
        case kDownloadAck:
        // The port is cut to 16 bits like the bitrate above, so 70000 is shown as 4464 and the
        // body is still accepted.
        case kPushNotice:
            return As<TransferPeer>(body, [](const TransferPeer& m) {
                return Join(m.user, m.address, m.port, m.file);
            });
        // The line is the body as received, while the text loses its outer quotes: bob "hi" gives
        // the text hi and a line that still has the quotes.
        case kPrivateMessage:
            return As<PrivateMessage>(
                body, [](const PrivateMessage& m) { return Join(m.user, m.text, m.line); });
        case kDownloadError:
        // Words after the quoted file name are ignored, so a trailing "extra" does not cause a
        // refusal.
        case kUploadCancelled:
            return As<UserFile>(body, [](const UserFile& m) { return Join(m.user, m.file); });
        // Only the first word is taken: "bob 8" gives bob. An empty body has no name and is
        // refused.
        case kUserSignOn:
        case kUserSignOff:
        case kBrowseEnd:
            return As<UserName>(body, [](const UserName& m) { return Join(m.user); });
        // The field after the file name is skipped, as in a search hit, but it counts: seven
        // fields must be present for the six shown.
        case kBrowseEntry:
            return As<BrowseFile>(body, [](const BrowseFile& m) {
                return Join(m.user, m.file, m.size, m.bitrate, m.sampleRate, m.duration);
            });
        // The clamp is to the signed range, so 99999999999 gives 2147483647. Then -5 taken as
        // unsigned is 4294967296 - 5 = 4294967291, and a word with no digits gives 0.
        case kServerStats:
            return As<ServerStats>(
                body, [](const ServerStats& m) { return Join(m.users, m.files, m.gigabytes); });
        // Spaces do not end the name, with or without quotes: "#a b" stays one channel.
        case kPartChannel:
        case kJoinAck:
            return As<ChannelName>(body, [](const ChannelName& m) { return Join(m.channel); });
        // The text is the rest of the body without its outer quotes. It may hold 470 bytes, fewer
        // than the 900 of a private message.
        case kChannelMessage:
        case kChannelAction:
            return As<napmsg::ChannelMessage>(body, [](const napmsg::ChannelMessage& m) {
                return Join(m.channel, m.user, m.text);
            });
        // All four fields must be there, the link type included: "#x bob 12" is refused, while "8
        // extra" in last place still reads as 8.
        case kChannelUserJoined:
        case kChannelUserParted:
        case kChannelUserListEntry:
            return As<ChannelMember>(body, [](const ChannelMember& m) {
                return Join(m.channel, m.user, m.files, m.linkType);
            });
        case kChannelTopic:
            return As<napmsg::ChannelTopic>(
                body, [](const napmsg::ChannelTopic& m) { return Join(m.channel, m.topic); });
        // The user count saturates at the unsigned limit, 4294967295, unlike the server
        // statistics, which stop at 2147483647.
        case kChannelListEntry:
            return As<ChannelListEntry>(
                body, [](const ChannelListEntry& m) { return Join(m.channel, m.users, m.topic); });
        // The online time saturates at 4294967295 but the link type at 2147483647, so the two
        // numbers are converted differently.
        case kWhoisReply:
            return As<WhoisReply>(body, [](const WhoisReply& m) {
                std::string shown =
                    Join(m.user, m.level, m.onlineSeconds, m.channels, m.status, m.shared,
                         m.downloads, m.uploads, m.linkType, m.clientVersion);
                // The extra fields are shown only in the long form, behind a "long" marker that
                // makes the form itself part of the comparison. A body of fifteen fields decodes
                // as the short form, and its last five are dropped.
                if (m.longForm)
                    shown += "|long|" + Join(m.totalDownloads, m.totalUploads, m.ip, m.serverPort,
                                             m.dataPort, m.email);
                return shown;
            });
        // All three fields are needed; a reply that stops after the level is refused.
        case kWhowasReply:
            return As<WhowasReply>(
                body, [](const WhowasReply& m) { return Join(m.user, m.level, m.lastSeen); });
        // The link type is optional here: without it the body is accepted and 0 is shown. When
        // present it is cut to 16 bits, so 70000 gives 4464.
        case kUploadRequest:
            return As<UploadRequest>(body, [](const UploadRequest& m) {
                return Join(m.user, m.file, m.linkType, m.line);
            });
        // The third field is skipped. The limit is signed, so -2 stays -2, and numbers out of
        // range stop at 2147483647 or -2147483648.
        case kQueueLimit:
            return As<QueueLimit>(
                body, [](const QueueLimit& m) { return Join(m.user, m.file, m.limit); });
        // The pinger ends at the first space and the line keeps the whole body. A leading space
        // therefore leaves the pinger empty, and the body is refused.
        case kPing:
            return As<Ping>(body, [](const Ping& m) { return Join(m.pinger, m.line); });
        // Unlike a ping, the whole body is the user: "bob extra" is one name with a space in it.
        case kPong:
            return As<Pong>(body, [](const Pong& m) { return Join(m.user); });
        default:
            // A type with no case fails the test here. Returning nullopt alone would look like a
            // refusal and let a row that expects one pass.
            ADD_FAILURE() << "no value for " << type;
            return std::nullopt;
    }
}

// Filler of an exact length. It has no spaces or quotes by default, so it counts as one field and
// only its length can get it refused.
std::string Text(size_t bytes, char c = 'x') {
    return std::string(bytes, c);
}

// Each row gives a type, a body and the expected fields, so a new rule needs only a new row.
TEST(OpenNapMessages, DecodeGoodAndHostileBodies) {
    struct Case {
        uint16_t type;
        std::string body;
        // An optional keeps a refusal apart from an accepted body whose fields are all empty.
        std::optional<std::string> fields;  // nullopt: refused
    };
    // 61 bytes is the longest user name accepted and 62 the shortest refused. The rows use the
    // pair to catch a limit that is off by one.
    const std::string u61 = Text(61, 'u');
    const std::string u62 = Text(62, 'u');
    // Other limits are tested the same way, at the limit and one byte past it: 900 and 901 for
    // file names and private texts, 470 and 471 for channel texts, 250 and 251 for topics, 254 and
    // 255 for the last whois field.
    const Case cases[] = {
        {kSearchResult, "\"C:\\a b.mp3\" 0123 4096 128 44100 300 bob 16777343 8",
         "C:\\a b.mp3|4096|128|44100|300|bob|16777343|8"},
        {kSearchResult, "\"a.mp3\" 0 1 2 3 4 bob 16777343", std::nullopt},
        {kSearchResult, "\"a.mp3\" 0 1 2 3 4 " + u61 + " 1 8", "a.mp3|1|2|3|4|" + u61 + "|1|8"},
        {kSearchResult, "\"a.mp3\" 0 1 2 3 4 " + u62 + " 1 8", std::nullopt},
        {kSearchResult, "\"" + Text(900) + "\" 0 1 2 3 4 bob 1 8", Text(900) + "|1|2|3|4|bob|1|8"},
        {kSearchResult, "\"" + Text(901) + "\" 0 1 2 3 4 bob 1 8", std::nullopt},
        // Numbers saturate as strtoul does, a negative one wraps, a narrow one is cut.
        {kSearchResult, "a 0 99999999999 70000 -1 +7 bob 4294967296 65537",
         "a|4294967295|4464|4294967295|7|bob|4294967295|1"},
        {kSearchResult, "a 0 12abc x  7 bob 1 8", "a|12|0|0|7|bob|1|8"},

        {kDownloadAck, "bob 16777343 6699 \"C:\\a.mp3\"", "bob|16777343|6699|C:\\a.mp3"},
        {kPushNotice, "bob 16777343 70000 \"C:\\a.mp3\"", "bob|16777343|4464|C:\\a.mp3"},
        {kDownloadAck, "bob 16777343 6699", std::nullopt},
        {kPushNotice, u62 + " 1 2 a", std::nullopt},
        {kDownloadAck, "bob 1 2 \"" + Text(901) + "\"", std::nullopt},

        // A private message's text is the rest of the body, unquoted at both ends.
        {kPrivateMessage, "bob hello there", "bob|hello there|bob hello there"},
        {kPrivateMessage, "bob \"hi\"", "bob|hi|bob \"hi\""},
        {kPrivateMessage, "bob", std::nullopt},
        {kPrivateMessage, "bob " + Text(900), "bob|" + Text(900) + "|bob " + Text(900)},
        {kPrivateMessage, "bob " + Text(901), std::nullopt},
        {kPrivateMessage, u62 + " hi", std::nullopt},

        {kDownloadError, "bob \"C:\\a b.mp3\"", "bob|C:\\a b.mp3"},
        {kUploadCancelled, "bob \"C:\\a.mp3\" extra", "bob|C:\\a.mp3"},
        {kDownloadError, "bob", std::nullopt},
        {kUploadCancelled, u62 + " a", std::nullopt},

        {kUserSignOn, "bob 8", "bob"},
        {kUserSignOff, "", std::nullopt},
        {kBrowseEnd, u61, u61},
        {kBrowseEnd, u62, std::nullopt},

        {kBrowseEntry, "bob \"C:\\d\\x.mp3\" 0 100 128 44100 60",
         "bob|C:\\d\\x.mp3|100|128|44100|60"},
        {kBrowseEntry, "bob \"C:\\d\\x.mp3\" 0 100 128 44100", std::nullopt},
        {kBrowseEntry, "bob \"" + Text(901) + "\" 0 1 2 3 4", std::nullopt},

        // Statistics convert as atoi, held to the int range, then taken as unsigned.
        {kServerStats, "12 345 6", "12|345|6"},
        {kServerStats, "99999999999 -5 x", "2147483647|4294967291|0"},
        {kServerStats, "12 345", std::nullopt},

        // A channel name is the whole body.
        {kPartChannel, "#x", "#x"},
        {kJoinAck, "\"#a b\"", "#a b"},
        {kJoinAck, "#a b", "#a b"},
        {kPartChannel, "", std::nullopt},
        {kJoinAck, Text(62, 'c'), std::nullopt},

        {kChannelMessage, "#x bob \"hi there\"", "#x|bob|hi there"},
        {kChannelAction, "#x bob waves at all", "#x|bob|waves at all"},
        {kChannelMessage, "#x bob", std::nullopt},
        {kChannelMessage, "#x bob " + Text(470, 't'), "#x|bob|" + Text(470, 't')},
        {kChannelMessage, "#x bob " + Text(471, 't'), std::nullopt},
        {kChannelAction, "#x " + u62 + " hi", std::nullopt},
        {kChannelAction, Text(62, 'c') + " bob hi", std::nullopt},

        // The last member field takes the rest; its number ends at the first non-digit.
        {kChannelUserJoined, "#x bob 12 8 extra", "#x|bob|12|8"},
        {kChannelUserListEntry, "#x ann 3 10", "#x|ann|3|10"},
        {kChannelUserParted, "#x bob 12", std::nullopt},
        {kChannelUserJoined, "#x " + u62 + " 1 2", std::nullopt},

        {kChannelTopic, "#x \"a new topic\"", "#x|a new topic"},
        {kChannelTopic, "#x " + Text(250, 't'), "#x|" + Text(250, 't')},
        {kChannelTopic, "#x " + Text(251, 't'), std::nullopt},
        {kChannelTopic, "#x", std::nullopt},

        {kChannelListEntry, "#x 5 \"the topic\"", "#x|5|the topic"},
        {kChannelListEntry, "#x 99999999999 t", "#x|4294967295|t"},
        {kChannelListEntry, Text(62, 'c') + " 5 topic", std::nullopt},
        {kChannelListEntry, "#x 5 " + Text(251, 't'), std::nullopt},
        {kChannelListEntry, "#x 5", std::nullopt},

        // Whois: ten fields, the long form from sixteen.
        {kWhoisReply, "bob User 3661 \"#a #b\" Active 10 1 2 8 \"client 1.0\"",
         "bob|User|3661|#a #b|Active|10|1|2|8|client 1.0"},
        {kWhoisReply, "bob User 3661 #a Active 10 1 2 8 c 5 6 16777343 8888 6699",
         "bob|User|3661|#a|Active|10|1|2|8|c"},
        {kWhoisReply, "bob User 1 #a Active 10 1 2 8 c 5 6 16777343 8888 6699 me@x.org",
         "bob|User|1|#a|Active|10|1|2|8|c|long|5|6|16777343|8888|6699|me@x.org"},
        {kWhoisReply, "bob User 1 #a Active 10 1 2 8 c 5 6 1 2 3 " + Text(254, 'e'),
         "bob|User|1|#a|Active|10|1|2|8|c|long|5|6|1|2|3|" + Text(254, 'e')},
        {kWhoisReply, "bob User 1 #a Active 10 1 2 8 c 5 6 1 2 3 " + Text(255, 'e'), std::nullopt},
        {kWhoisReply, "bob User 3661 #a Active 10 1 2 8", std::nullopt},
        {kWhoisReply, "bob User 1 \"" + Text(513, 'c') + "\" Active 10 1 2 8 c", std::nullopt},
        {kWhoisReply, "bob User 1 #a " + Text(62, 's') + " 10 1 2 8 c", std::nullopt},
        {kWhoisReply, "bob User 1 #a Active 10 1 2 8 " + Text(62, 'v'), std::nullopt},
        {kWhoisReply, u62 + " User 1 #a Active 10 1 2 8 c", std::nullopt},
        {kWhoisReply, "bob User 99999999999 #a Active 10 1 2 99999999999 c",
         "bob|User|4294967295|#a|Active|10|1|2|2147483647|c"},

        {kWhowasReply, "bob Elite 1000000000", "bob|Elite|1000000000"},
        {kWhowasReply, "bob Elite", std::nullopt},
        {kWhowasReply, u62 + " Elite 0", std::nullopt},

        // An upload request keeps its body: a repeat is known by it.
        {kUploadRequest, "bob \"C:\\Music\\a.mp3\" 8",
         "bob|C:\\Music\\a.mp3|8|bob \"C:\\Music\\a.mp3\" 8"},
        {kUploadRequest, "bob \"C:\\b.mp3\"", "bob|C:\\b.mp3|0|bob \"C:\\b.mp3\""},
        {kUploadRequest, "bob a 70000", "bob|a|4464|bob a 70000"},
        {kUploadRequest, "bob", std::nullopt},
        {kUploadRequest, "bob \"" + Text(901) + "\" 8", std::nullopt},

        {kQueueLimit, "bob \"C:\\a.mp3\" 100 10003", "bob|C:\\a.mp3|10003"},
        {kQueueLimit, "bob \"C:\\a.mp3\" 100 -2", "bob|C:\\a.mp3|-2"},
        {kQueueLimit, "bob a 100 99999999999", "bob|a|2147483647"},
        {kQueueLimit, "bob a 100 -99999999999", "bob|a|-2147483648"},
        {kQueueLimit, "bob \"C:\\a.mp3\" 100", std::nullopt},
        {kQueueLimit, u62 + " a 1 0", std::nullopt},

        // A ping names the pinger first; a pong is one user.
        {kPing, "bob", "bob|bob"},
        {kPing, "ann 1234", "ann|ann 1234"},
        {kPing, "", std::nullopt},
        {kPing, " bob", std::nullopt},
        {kPing, u62, std::nullopt},
        {kPong, "bob", "bob"},
        {kPong, "bob extra", "bob extra"},
        {kPong, "", std::nullopt},
        {kPong, u62, std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch. The message names the type and the
    // first 80 bytes of the body, since some bodies are over 900 bytes long.
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.type, c.body), c.fields) << c.type << " " << c.body.substr(0, 80);
}

}  // namespace
