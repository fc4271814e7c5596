#pragma once
// The OpenNap messages: their type numbers, the text limits the client holds a server to, and
// a value for each message of more than one field that the client reads or writes. A body is
// fields separated by blanks, a field in double quotes may hold blanks. Decoded values view the
// body they came from; a body with a missing field or a field over its limit is refused whole
// (Decode returns false), numbers saturate as the C library's conversions do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Splits an OpenNap payload into at most `maximum` fields (0: 50): fields are separated by
// single blanks, a field that begins with '"' runs to the next '"' (quotes not part of it), the
// field at maximum - 1 takes the rest; with unquoteLast that rest loses an opening quote and a
// closing one at the payload's end. `fields` has room for 50. Returns the number found.
size_t SplitPayload(std::string_view payload, size_t maximum, std::string_view* fields,
                    bool unquoteLast);
// A server's notice names the user or channel as one of its blank-separated words, as it
// stands or without the quotes and punctuation around it ("#x:", "'bob'").
bool NamesWord(std::string_view notice, std::string_view name);

namespace napmsg {

// Message types. Several travel both ways with the same number.
constexpr uint16_t kLoginError = 0;
constexpr uint16_t kLogin = 2;
constexpr uint16_t kLoginAck = 3;
constexpr uint16_t kShareFile = 100;
constexpr uint16_t kUnshareFile = 102;
constexpr uint16_t kSearch = 200;
constexpr uint16_t kSearchResult = 201;
constexpr uint16_t kSearchEnd = 202;
constexpr uint16_t kDownloadRequest = 203;
constexpr uint16_t kDownloadAck = 204;
constexpr uint16_t kPrivateMessage = 205;
constexpr uint16_t kDownloadError = 206;
constexpr uint16_t kHotlistAdd = 207;
constexpr uint16_t kUserSignOn = 209;
constexpr uint16_t kUserSignOff = 210;
constexpr uint16_t kBrowse = 211;
constexpr uint16_t kBrowseEntry = 212;
constexpr uint16_t kBrowseEnd = 213;
constexpr uint16_t kServerStats = 214;
constexpr uint16_t kDownloadStarted = 218;
constexpr uint16_t kDownloadEnded = 219;
constexpr uint16_t kUploadStarted = 220;
constexpr uint16_t kUploadEnded = 221;
constexpr uint16_t kHotlistRemove = 303;
constexpr uint16_t kServerNotice = 404;  // an error or notice text of the server
constexpr uint16_t kIgnoreAdd = 322;
constexpr uint16_t kIgnoreRemove = 323;
constexpr uint16_t kListBlockedIps = 330;
constexpr uint16_t kBlockIp = 332;
constexpr uint16_t kUnblockIp = 333;
constexpr uint16_t kJoinChannel = 400;
constexpr uint16_t kServerError = 404;
constexpr uint16_t kPartChannel = 401;
constexpr uint16_t kChannelSend = 402;
constexpr uint16_t kChannelMessage = 403;
constexpr uint16_t kJoinAck = 405;
constexpr uint16_t kChannelUserJoined = 406;
constexpr uint16_t kChannelUserParted = 407;
constexpr uint16_t kChannelUserListEntry = 408;
constexpr uint16_t kChannelUserListEnd = 409;
constexpr uint16_t kChannelTopic = 410;
constexpr uint16_t kChannelBanList = 420;
constexpr uint16_t kChannelBan = 422;
constexpr uint16_t kChannelUnban = 423;
constexpr uint16_t kChannelClearBans = 424;
constexpr uint16_t kPushRequest = 500;  // we ask an uploader to connect to us
constexpr uint16_t kPushNotice = 501;   // a downloader asks us to connect to it
constexpr uint16_t kWhois = 603;
constexpr uint16_t kWhoisReply = 604;
constexpr uint16_t kWhowasReply = 605;
constexpr uint16_t kSetUserLevel = 606;
constexpr uint16_t kUploadRequest = 607;
constexpr uint16_t kUploadAccept = 608;
constexpr uint16_t kUploadCancelled = 609;
constexpr uint16_t kKickUser = 610;
constexpr uint16_t kNukeUser = 611;
constexpr uint16_t kBanUser = 612;
constexpr uint16_t kSetUserPort = 613;
constexpr uint16_t kUnbanUser = 614;
constexpr uint16_t kListBans = 615;
// Asked with an empty body; answered by entries and an empty one of the same number.
constexpr uint16_t kChannelList = 617;
constexpr uint16_t kChannelListEntry = 618;
constexpr uint16_t kQueueAnswer = 619;
constexpr uint16_t kQueueLimit = 620;
constexpr uint16_t kMotd = 621;
constexpr uint16_t kMuzzle = 622;
constexpr uint16_t kUnmuzzle = 623;
constexpr uint16_t kUnnukeUser = 624;
constexpr uint16_t kSetUserSpeed = 625;
constexpr uint16_t kOperatorMessage = 627;
constexpr uint16_t kGlobalMessage = 628;
constexpr uint16_t kCloak = 652;
constexpr uint16_t kLinkSpeed = 700;
constexpr uint16_t kChangeDataPort = 703;
constexpr uint16_t kPing = 751;
constexpr uint16_t kPong = 752;
constexpr uint16_t kSetUserPassword = 753;
constexpr uint16_t kReloadConfig = 800;
constexpr uint16_t kServerVersion = 801;
constexpr uint16_t kSetConfig = 810;
constexpr uint16_t kClearChannel = 820;
constexpr uint16_t kChannelLevel = 823;
constexpr uint16_t kChannelAction = 824;
constexpr uint16_t kChannelUserLimit = 826;
constexpr uint16_t kListAllChannels = 827;
constexpr uint16_t kChannelKick = 829;
constexpr uint16_t kGlobalUserList = 831;
constexpr uint16_t kShareFolder = 870;

// Fields a body is split into at most.
constexpr size_t kMaxFields = 50;
// Text limits in bytes.
constexpr size_t kUserText = 61;
constexpr size_t kFileText = 900;
constexpr size_t kChannelText = 61;
constexpr size_t kChatText = 470;
constexpr size_t kTopicText = 250;
constexpr size_t kMessageText = 900;
constexpr size_t kWhoisChannelsText = 512;
constexpr size_t kEmailText = 254;

// The private message that asks an uploader for a queue place.
inline constexpr std::string_view kWantQueue = "//WantQueue";

// 2: nick password port "version" linkType.
struct Login {
    std::string_view nick;
    std::string_view password;
    uint16_t dataPort = 0;
    std::string_view clientVersion;
    int linkType = 0;

    std::string Encode() const;
};

// 100: "C:\<share name>" hash-size size bitrate sampleRate duration, the hash as four words of
// hex.
struct ShareFile {
    std::string_view shareName;
    uint32_t hash[4] = {};
    uint64_t size = 0;
    uint32_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;

    std::string Encode() const;
};

// user "file": 203 asks for a download, 500 for a push, 608 accepts an upload; 206 (the file
// cannot be had) and 609 (the downloader gave up) come in the same form.
struct UserFile {
    std::string_view user;
    std::string_view file;

    bool Decode(std::string_view body);
    std::string Encode() const;
};

// 205, both ways: user text.
struct PrivateMessage {
    std::string_view user;
    std::string_view text;
    std::string_view line = {};  // the body as it came; not sent

    bool Decode(std::string_view body);
    std::string Encode() const;
};

// 201: "file" hash size bitrate frequency duration user address linkType.
struct SearchHit {
    std::string_view file;
    uint32_t size = 0;
    uint16_t bitrate = 0;
    uint32_t frequency = 0;
    uint32_t duration = 0;
    std::string_view user;
    uint32_t address = 0;  // network byte order
    uint16_t linkType = 0;

    bool Decode(std::string_view body);
};

// 204 (the uploader waits for us) and 501 (a downloader waits for us): user address port "file".
struct TransferPeer {
    std::string_view user;
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;
    std::string_view file;

    bool Decode(std::string_view body);
};

// 209, 210 and 213: a user first.
struct UserName {
    std::string_view user;

    bool Decode(std::string_view body);
};

// 212: user "file" hash size bitrate sampleRate duration.
struct BrowseFile {
    std::string_view user;
    std::string_view file;
    uint32_t size = 0;
    uint16_t bitrate = 0;
    uint32_t sampleRate = 0;
    uint32_t duration = 0;

    bool Decode(std::string_view body);
};

// 214: users files gigabytes.
struct ServerStats {
    uint32_t users = 0;
    uint32_t files = 0;
    uint32_t gigabytes = 0;

    bool Decode(std::string_view body);
};

// 401 and 405: the whole body is the channel.
struct ChannelName {
    std::string_view channel;

    bool Decode(std::string_view body);
};

// 402, sent: channel text.
struct ChannelText {
    std::string_view channel;
    std::string_view text;

    std::string Encode() const;
};

// 403 and 824: channel user "text".
struct ChannelMessage {
    std::string_view channel;
    std::string_view user;
    std::string_view text;

    bool Decode(std::string_view body);
};

// 406, 407 and 408: channel user files linkType.
struct ChannelMember {
    std::string_view channel;
    std::string_view user;
    uint32_t files = 0;
    uint16_t linkType = 0;

    bool Decode(std::string_view body);
};

// 410: channel "topic".
struct ChannelTopic {
    std::string_view channel;
    std::string_view topic;

    bool Decode(std::string_view body);
};

// 618: channel users "topic".
struct ChannelListEntry {
    std::string_view channel;
    uint32_t users = 0;
    std::string_view topic;

    bool Decode(std::string_view body);
};

// 604: user level seconds "channels" status shared downloads uploads linkType "client", and in
// the long form totalDownloads totalUploads ip serverPort dataPort email. The counts are shown
// as they came.
struct WhoisReply {
    std::string_view user;
    std::string_view level;
    uint32_t onlineSeconds = 0;
    std::string_view channels;
    std::string_view status;
    std::string_view shared;
    std::string_view downloads;
    std::string_view uploads;
    int linkType = 0;
    std::string_view clientVersion;
    bool longForm = false;
    std::string_view totalDownloads;
    std::string_view totalUploads;
    std::string_view ip;
    std::string_view serverPort;
    std::string_view dataPort;
    std::string_view email;

    bool Decode(std::string_view body);
};

// 605: user level lastSeen (seconds since 1970).
struct WhowasReply {
    std::string_view user;
    std::string_view level;
    uint32_t lastSeen = 0;

    bool Decode(std::string_view body);
};

// 607: user "file" [linkType].
struct UploadRequest {
    std::string_view user;
    std::string_view file;
    uint16_t linkType = 0;
    std::string_view line;  // the body as it came: a repeat is the same body

    bool Decode(std::string_view body);
};

// 619, sent: user "file" place; 0 refuses, 10000 and more are a limit, else a queue place.
struct QueueAnswer {
    std::string_view user;
    std::string_view file;
    int place = 0;

    std::string Encode() const;
};

// 620: user "file" size limit.
struct QueueLimit {
    std::string_view user;
    std::string_view file;
    int limit = 0;

    bool Decode(std::string_view body);
};

// 751: the pinger's name first; the pong carries the body back as it came.
struct Ping {
    std::string_view pinger;
    std::string_view line;

    bool Decode(std::string_view body);
};

// 752: the whole body is the user who answered.
struct Pong {
    std::string_view user;

    bool Decode(std::string_view body);
};

}  // namespace napmsg
