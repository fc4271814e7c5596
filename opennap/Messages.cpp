/*
 * Splits message bodies into fields, fills typed records from them and writes records back as
 * text. Most Decode methods build a Fields, check the field count and the text lengths, and only
 * then assign, so a refused body leaves the record as it was, apart from WhoisReply's longForm.
 * Fields beyond those a record needs are ignored when the split is not limited; a limited split
 * puts the whole remainder into its last field, which is how free text keeps its blanks.
 */
#include "opennap/Messages.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

// Looks for the name as a whole word between blanks, with case counting. A word is compared as it
// stands and again without the punctuation around it, so "(bob)" matches both the name "(bob)" and
// the name "bob". A name that holds a blank is never found.
bool NamesWord(std::string_view notice, std::string_view name) {
    if (name.empty()) return false;
    constexpr std::string_view kAround = "\"'.,:;!?()<>";
    size_t at = 0;
    while (at < notice.size()) {
        // After the last word find gives npos; min turns it into the text's size, so at ends up
        // past the end and the loop stops.
        const size_t end = std::min(notice.find(' ', at), notice.size());
        std::string_view word = notice.substr(at, end - at);
        if (word == name) return true;
        while (!word.empty() && kAround.find(word.front()) != std::string_view::npos)
            word.remove_prefix(1);
        while (!word.empty() && kAround.find(word.back()) != std::string_view::npos)
            word.remove_suffix(1);
        if (word == name) return true;
        at = end + 1;
    }
    return false;
}

namespace {

using napmsg::kMaxFields;

bool IsBlankChar(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtoul of a 32-bit C library: leading white space and a sign, decimal digits, saturating.
uint32_t Unsigned(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlankChar(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        // Checked after each digit, so v is small enough before the next multiplication for 64
        // bits to hold the result. A number too large gives UINT32_MAX even after a minus sign.
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    // A minus sign wraps the value: "-1" gives 4294967295.
    return negative ? static_cast<uint32_t>(0u - v) : static_cast<uint32_t>(v);
}

// atoi, with a number out of range held at the nearest bound.
int Atoi(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlankChar(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // One more than INT_MAX is let through so that "-2147483648" comes out exactly; anything
        // larger stops here and is clamped below.
        if (v > static_cast<int64_t>(INT_MAX) + 1) break;
    }
    if (negative) v = -v;
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The address fields carry the network-order bytes read as one little-endian number.
uint32_t AddressField(std::string_view s) {
    const uint32_t n = Unsigned(s);
    // Taking the bytes out by shifts gives the same address on any machine: 16777343 is
    // 0x0100007F, so the bytes are 7F 00 00 01, which is 127.0.0.1.
    const uint8_t bytes[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    uint32_t ipNet;
    std::memcpy(&ipNet, bytes, sizeof ipNet);
    return ipNet;
}

// A body split at `maximum` (0: the most), the last field unquoted.
struct Fields {
    Fields(std::string_view body, size_t maximum) : n(SplitPayload(body, maximum, f, true)) {}
    // Must stay declared before n: members are initialised in this order, and constructing the
    // views after the split would wipe its result.
    std::string_view f[kMaxFields];
    size_t n;
};

std::string Joined(std::string_view a, std::string_view b) {
    std::string text;
    text.reserve(a.size() + 1 + b.size());
    text += a;
    text += ' ';
    text += b;
    return text;
}

}  // namespace

// Splits at single blanks; a field that starts with a double quote runs to the next one and may
// hold blanks. With maximum 0, bob "a b.mp3" 5 gives bob, a b.mp3 and 5. The fields are views into
// the payload, which must outlive them, and the array needs room for as many as the limit allows.
// Two blanks in a row, or one at the end, give an empty field.
size_t SplitPayload(std::string_view payload, size_t maximum, std::string_view* fields,
                    bool unquoteLast) {
    const size_t most = maximum == 0 ? kMaxFields : std::min(maximum, kMaxFields);
    if (payload.empty()) return 0;
    size_t count = 0;
    size_t at = 0;
    while (count < most) {
        std::string_view rest = payload.substr(at);
        if (count == most - 1) {
            // The size test keeps a lone quote as it is and makes sure that a character is left
            // for back() once the opening quote is gone.
            if (unquoteLast && rest.size() > 1 && rest.front() == '"') {
                rest.remove_prefix(1);
                if (rest.back() == '"') rest.remove_suffix(1);
            }
            fields[count++] = rest;
            break;
        }
        if (!rest.empty() && rest.front() == '"') {
            const size_t close = rest.find('"', 1);
            // Without a closing quote the rest of the payload becomes the last field, blanks
            // included.
            if (close == std::string_view::npos) {
                fields[count++] = rest.substr(1);
                break;
            }
            fields[count++] = rest.substr(1, close - 1);
            at += close + 1;
            // The blank after the closing quote separates; at the end nothing follows.
            if (at < payload.size() && payload[at] == ' ')
                ++at;
            else if (at >= payload.size())
                break;
            // Without a blank after the closing quote the next field starts right there: "a"b
            // gives a and b.
            continue;
        }
        const size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) {
            fields[count++] = rest;
            break;
        }
        fields[count++] = rest.substr(0, blank);
        at += blank + 1;
    }
    return count;
}

namespace napmsg {

// Only the client version is quoted. The nick and password go out bare, so a blank in either would
// shift the fields after it.
std::string Login::Encode() const {
    std::string text(nick);
    text += ' ';
    text += password;
    text += ' ';
    text += std::to_string(dataPort);
    text += " \"";
    text += clientVersion;
    text += "\" ";
    text += std::to_string(linkType);
    return text;
}

std::string ShareFile::Encode() const {
    // Only numbers go through the buffer, at most 109 characters with 64-bit sizes; the name is
    // appended to the string directly and so is never cut. The size is written twice, once joined
    // to the hash and once as a field of its own.
    char tail[160];
    std::snprintf(tail, sizeof tail, "\" %.8x%.8x%.8x%.8x-%" PRIu64 " %" PRIu64 " %u %u %u",
                  hash[0], hash[1], hash[2], hash[3], size, size, bitrate, sampleRate, duration);
    std::string text = "\"C:\\";
    text += shareName;
    text += tail;
    return text;
}

bool UserFile::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 2 || s.f[0].size() > kUserText || s.f[1].size() > kFileText) return false;
    user = s.f[0];
    file = s.f[1];
    return true;
}

std::string UserFile::Encode() const {
    std::string text(user);
    text += " \"";
    text += file;
    text += '"';
    return text;
}

bool PrivateMessage::Decode(std::string_view body) {
    // A limit of two keeps the text whole: bob hi there gives bob and "hi there". A name alone is
    // refused, but a name and a blank pass with an empty text.
    const Fields s(body, 2);
    if (s.n != 2 || s.f[0].size() > kUserText || s.f[1].size() > kMessageText) return false;
    user = s.f[0];
    text = s.f[1];
    line = body;
    return true;
}

std::string PrivateMessage::Encode() const {
    return Joined(user, text);
}

bool SearchHit::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 9 || s.f[0].size() > kFileText || s.f[6].size() > kUserText) return false;
    file = s.f[0];
    size = Unsigned(s.f[2]);
    // The cast keeps the low 16 bits, so 65537 becomes 1. Field 1 is not read.
    bitrate = static_cast<uint16_t>(Unsigned(s.f[3]));
    frequency = Unsigned(s.f[4]);
    duration = Unsigned(s.f[5]);
    user = s.f[6];
    address = AddressField(s.f[7]);
    linkType = static_cast<uint16_t>(Unsigned(s.f[8]));
    return true;
}

bool TransferPeer::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 4 || s.f[0].size() > kUserText || s.f[3].size() > kFileText) return false;
    user = s.f[0];
    address = AddressField(s.f[1]);
    port = static_cast<uint16_t>(Unsigned(s.f[2]));
    file = s.f[3];
    return true;
}

bool UserName::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 1 || s.f[0].size() > kUserText) return false;
    user = s.f[0];
    return true;
}

bool BrowseFile::Decode(std::string_view body) {
    const Fields s(body, 0);
    // Seven fields are required although field 2 is not read, since the numbers are taken by
    // position.
    if (s.n < 7 || s.f[0].size() > kUserText || s.f[1].size() > kFileText) return false;
    user = s.f[0];
    file = s.f[1];
    size = Unsigned(s.f[3]);
    bitrate = static_cast<uint16_t>(Unsigned(s.f[4]));
    sampleRate = Unsigned(s.f[5]);
    duration = Unsigned(s.f[6]);
    return true;
}

bool ServerStats::Decode(std::string_view body) {
    const Fields s(body, 0);
    // Only the count is checked; a field without leading digits reads as 0.
    if (s.n < 3) return false;
    users = static_cast<uint32_t>(Atoi(s.f[0]));
    files = static_cast<uint32_t>(Atoi(s.f[1]));
    gigabytes = static_cast<uint32_t>(Atoi(s.f[2]));
    return true;
}

bool ChannelName::Decode(std::string_view body) {
    // With a limit of one the whole body is the name, blanks included, without its surrounding
    // quotes.
    const Fields s(body, 1);
    if (s.n != 1 || s.f[0].size() > kChannelText) return false;
    channel = s.f[0];
    return true;
}

std::string ChannelText::Encode() const {
    return Joined(channel, text);
}

bool ChannelMessage::Decode(std::string_view body) {
    const Fields s(body, 3);
    if (s.n != 3 || s.f[0].size() > kChannelText || s.f[1].size() > kUserText ||
        s.f[2].size() > kChatText)
        return false;
    channel = s.f[0];
    user = s.f[1];
    text = s.f[2];
    return true;
}

bool ChannelMember::Decode(std::string_view body) {
    // The last field takes whatever remains, but its number ends at the first character that is
    // not a digit.
    const Fields s(body, 4);
    if (s.n != 4 || s.f[0].size() > kChannelText || s.f[1].size() > kUserText) return false;
    channel = s.f[0];
    user = s.f[1];
    files = Unsigned(s.f[2]);
    linkType = static_cast<uint16_t>(Unsigned(s.f[3]));
    return true;
}

bool ChannelTopic::Decode(std::string_view body) {
    const Fields s(body, 2);
    if (s.n != 2 || s.f[0].size() > kChannelText || s.f[1].size() > kTopicText) return false;
    channel = s.f[0];
    topic = s.f[1];
    return true;
}

bool ChannelListEntry::Decode(std::string_view body) {
    const Fields s(body, 3);
    if (s.n != 3 || s.f[0].size() > kChannelText || s.f[2].size() > kTopicText) return false;
    channel = s.f[0];
    users = Unsigned(s.f[1]);
    topic = s.f[2];
    return true;
}

bool WhoisReply::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 10) return false;
    // Ten to fifteen fields are read as the short form. The flag is set before the lengths are
    // checked, so it can change even when the body is refused.
    longForm = s.n >= 16;
    if (s.f[0].size() > kUserText || s.f[3].size() > kWhoisChannelsText ||
        s.f[4].size() > kUserText || s.f[9].size() > kUserText ||
        (longForm && s.f[15].size() > kEmailText))
        return false;
    user = s.f[0];
    level = s.f[1];
    onlineSeconds = Unsigned(s.f[2]);
    channels = s.f[3];
    status = s.f[4];
    shared = s.f[5];
    downloads = s.f[6];
    uploads = s.f[7];
    linkType = Atoi(s.f[8]);
    clientVersion = s.f[9];
    // In the short form these members keep what they held before, so they tell something about
    // this reply only while longForm is true.
    if (longForm) {
        totalDownloads = s.f[10];
        totalUploads = s.f[11];
        ip = s.f[12];
        serverPort = s.f[13];
        dataPort = s.f[14];
        email = s.f[15];
    }
    return true;
}

bool WhowasReply::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 3 || s.f[0].size() > kUserText) return false;
    user = s.f[0];
    level = s.f[1];
    lastSeen = Unsigned(s.f[2]);
    return true;
}

bool UploadRequest::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 2 || s.f[0].size() > kUserText || s.f[1].size() > kFileText) return false;
    user = s.f[0];
    file = s.f[1];
    // The link type is optional; setting 0 keeps a reused record from showing an earlier one.
    linkType = s.n >= 3 ? static_cast<uint16_t>(Atoi(s.f[2])) : 0;
    line = body;
    return true;
}

std::string QueueAnswer::Encode() const {
    // The place follows the quoted file name, as in bob "a.mp3" 3.
    return Joined(UserFile{user, file}.Encode(), std::to_string(place));
}

bool QueueLimit::Decode(std::string_view body) {
    const Fields s(body, 0);
    if (s.n < 4 || s.f[0].size() > kUserText || s.f[1].size() > kFileText) return false;
    user = s.f[0];
    file = s.f[1];
    limit = Atoi(s.f[3]);
    return true;
}

bool Ping::Decode(std::string_view body) {
    const Fields s(body, 2);
    // A body that starts with a blank gives an empty first field and is refused. Whatever follows
    // the name is optional and stays available in line.
    if (s.n < 1 || s.f[0].empty() || s.f[0].size() > kUserText) return false;
    pinger = s.f[0];
    line = body;
    return true;
}

bool Pong::Decode(std::string_view body) {
    // The body is taken whole as the name, neither split nor unquoted.
    if (body.empty() || body.size() > kUserText) return false;
    user = body;
    return true;
}

}  // namespace napmsg
