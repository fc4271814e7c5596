#pragma once
// The frames between a channel member and the channel's host, one struct per frame with its
// fields named and listed once in wire order (Fields). A frame is a header (type, payload length,
// both u16) and the payload. Texts end in a NUL, except the tails (a last text that runs to the
// end of the payload); a last text may also lack its NUL, as the reader of a payload behind
// which the connection puts one would see it. Texts are views into the payload that was read, or
// into the caller's data for one being written.
//
// Decode is false when a fixed field runs past the payload or the payload does not add up; the
// frame is then ignored. Over-long ids and texts are the connection's to judge (it closes with its
// own reason number): Overlong() tells.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ByteReader.h"
#include "core/ByteWriter.h"

namespace chanframe {

// Member to host.
constexpr uint16_t kJoin = 100;  // from a member that did not send kNewFrames first: old
constexpr uint16_t kOwnInfo = 101;
constexpr uint16_t kOldLine = 200;
constexpr uint16_t kOldAction = 202;
constexpr uint16_t kNewJoin = 5100;
constexpr uint16_t kNewFrames = 5101;
constexpr uint16_t kRedirectJoin = 5102;
constexpr uint16_t kLine = 5200;
// Host to member.
constexpr uint16_t kJoined = 102;
constexpr uint16_t kJoinedNew = 103;
constexpr uint16_t kTakesLines = 104;
constexpr uint16_t kOldUserJoined = 110;
constexpr uint16_t kOldUserEntry = 111;
constexpr uint16_t kOldUserChanged = 112;
constexpr uint16_t kUserJoined = 113;
constexpr uint16_t kUserEntry = 114;
constexpr uint16_t kUserLeft = 115;
constexpr uint16_t kUserChanged = 116;
constexpr uint16_t kUserJoinedIp = 117;
constexpr uint16_t kMotd = 120;
constexpr uint16_t kChatLine = 201;
constexpr uint16_t kActionLine = 203;
constexpr uint16_t kNotice = 210;
constexpr uint16_t kCommandEcho = 211;
constexpr uint16_t kTopic = 300;
constexpr uint16_t kRenamed = 301;
constexpr uint16_t kRedirect = 400;
// Both ways.
constexpr uint16_t kKeepAlive = 65000;

constexpr size_t kHeaderSize = 4;
constexpr size_t kMemberReadLimit = 3999;  // a larger announced payload closes the member
constexpr size_t kHostReadLimit = 511;     // a larger announced payload closes the host's side
constexpr size_t kMemberSendLimit = 4000;  // a member never queues a larger payload
constexpr size_t kMemberQueuedFrames = 16384;
constexpr size_t kHostSendLimit = 800;     // a host never sends a larger payload
constexpr size_t kHostQueuedFrames = 600;  // more queued for a member closes it
// Text limits the connections close on.
constexpr size_t kIdText = 61;          // user ids and channel full names
constexpr size_t kChatText = 900;       // chat and action texts a member reads
constexpr size_t kTypedLineText = 450;  // typed lines and own-information frames the host reads

struct Header {
    uint16_t type = 0;
    uint16_t length = 0;

    void Encode(ByteWriter& w) const {
        w.U16Le(type);
        w.U16Le(length);
    }
    bool Decode(ByteReader& r) {
        type = r.U16Le();
        length = r.U16Le();
        return r.Ok();
    }
};
inline bool MemberReads(const Header& h) {
    return h.length <= kMemberReadLimit;
}
inline bool HostReads(const Header& h) {
    return h.length <= kHostReadLimit;
}

class FieldWriter {
  public:
    explicit FieldWriter(ByteWriter& w) : m_w(w) {}
    FieldWriter& Text(std::string_view text) {
        m_w.CText(text);
        return *this;
    }
    // The text to the end of the payload, without a NUL (a NUL inside would end it early for
    // the reader, so it ends it here).
    FieldWriter& Tail(std::string_view text) {
        m_w.Text(text.substr(0, text.find('\0')));
        return *this;
    }
    FieldWriter& U8(uint8_t v) {
        m_w.U8(v);
        return *this;
    }
    FieldWriter& U16(uint16_t v) {
        m_w.U16Le(v);
        return *this;
    }
    FieldWriter& U32(uint32_t v) {
        m_w.U32Le(v);
        return *this;
    }

  private:
    ByteWriter& m_w;
};

class FieldReader {
  public:
    explicit FieldReader(ByteReader& r) : m_r(r) {}
    bool Ok() const { return m_r.Ok(); }
    // Up to a NUL or the end of the payload; a tail is read the same way.
    FieldReader& Text(std::string_view& text);
    FieldReader& Tail(std::string_view& text) { return Text(text); }
    FieldReader& U8(uint8_t& v) {
        v = m_r.U8();
        return *this;
    }
    FieldReader& U16(uint16_t& v) {
        v = m_r.U16Le();
        return *this;
    }
    FieldReader& U32(uint32_t& v) {
        v = m_r.U32Le();
        return *this;
    }

  private:
    ByteReader& m_r;
};

template <class M>
void EncodeFields(const M& m, ByteWriter& w) {
    FieldWriter io(w);
    M::Fields(m, io);
}
template <class M>
bool DecodeFields(M& m, ByteReader& r) {
    FieldReader io(r);
    M::Fields(m, io);
    return io.Ok();
}

// Frames whose payload is one fixed byte (102, 103, 104, 5101); it is not read.
template <uint16_t Type, uint8_t Byte>
struct Mark {
    static constexpr uint16_t kType = Type;
    static void Fields(auto&, auto& io) {
        uint8_t b = Byte;
        io.U8(b);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader&) { return true; }
};
using NewFrames = Mark<kNewFrames, '1'>;
using Joined = Mark<kJoined, 0>;
using JoinedNew = Mark<kJoinedNew, 0>;
using TakesLines = Mark<kTakesLines, '1'>;

struct KeepAlive {
    static constexpr uint16_t kType = kKeepAlive;
    static void Fields(auto&, auto&) {}
    void Encode(ByteWriter&) const {}
    bool Decode(ByteReader&) { return true; }
};

// A text to the end of the payload (5102, 5200, 300) or one ended by a NUL (120, 200, 202).
template <uint16_t Type, bool Terminated, size_t Limit>
struct TextFrame {
    static constexpr uint16_t kType = Type;
    std::string_view text{};

    static void Fields(auto& m, auto& io) {
        if constexpr (Terminated)
            io.Text(m.text);
        else
            io.Tail(m.text);
    }
    static constexpr auto kCut = &TextFrame::text;  // what a host cuts to fit its send limit
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return text.size() > Limit; }
};
constexpr size_t kNoLimit = static_cast<size_t>(-1);
using RedirectJoin = TextFrame<kRedirectJoin, false, kNoLimit>;  // the text is not read
using Line = TextFrame<kLine, false, kTypedLineText>;
using OldLine = TextFrame<kOldLine, true, kTypedLineText>;
using OldAction = TextFrame<kOldAction, true, kTypedLineText>;
using Motd = TextFrame<kMotd, true, kNoLimit>;
using Topic = TextFrame<kTopic, false, kNoLimit>;

// A channel name to the end of the payload (301: without its host part; 400: the full name);
// never cut, as a cut name names another channel.
template <uint16_t Type>
struct NameFrame {
    static constexpr uint16_t kType = Type;
    std::string_view name{};

    static void Fields(auto& m, auto& io) { io.Tail(m.name); }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return name.size() > kIdText; }
};
using Renamed = NameFrame<kRenamed>;
using Redirect = NameFrame<kRedirect>;

// A member's own information: in its join and on its own when it changes (101).
struct OwnInfo {
    static constexpr uint16_t kType = kOwnInfo;
    uint16_t connectionType = 0;
    uint32_t ip = 0;  // by which other users reach the member
    uint16_t port = 0;
    uint32_t files = 0;
    std::string_view userId{};

    static void Fields(auto& m, auto& io) {
        io.U16(m.connectionType).U32(m.ip).U16(m.port).U32(m.files).Text(m.userId);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    // Exactly the fields, the id ended, and the whole no longer than a typed line.
    bool Decode(ByteReader& r) {
        return r.Size() <= kTypedLineText && DecodeFields(*this, r) &&
               r.Size() == userId.size() + 13;
    }
    bool Overlong() const { return userId.size() > kIdText; }
};

// 100 and 5100.
template <uint16_t Type>
struct JoinFrame {
    static constexpr uint16_t kType = Type;
    std::string_view channel{};  // the full name
    OwnInfo info;

    static void Fields(auto& m, auto& io) {
        io.Text(m.channel);
        OwnInfo::Fields(m.info, io);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    // Exactly the fields, both texts ended.
    bool Decode(ByteReader& r) {
        return DecodeFields(*this, r) && r.Size() == channel.size() + info.userId.size() + 14;
    }
    bool Overlong() const { return channel.size() > kIdText || info.Overlong(); }
};
using Join = JoinFrame<kJoin>;
using NewJoin = JoinFrame<kNewJoin>;

// A member's entry: 113, 114, 117 and their old forms 110, 111.
template <uint16_t Type, bool HasFlags, bool HasRealIp>
struct UserFrame {
    static constexpr uint16_t kType = Type;
    std::string_view userId{};
    uint32_t ip = 0;  // the address the member announced
    uint16_t port = 0;
    uint16_t connectionType = 0;
    uint32_t files = 0;
    uint8_t flags = 0;    // kOperator, kVoiced
    uint32_t realIp = 0;  // where the host sees the member's connection from

    static void Fields(auto& m, auto& io) {
        io.Text(m.userId).U32(m.ip).U16(m.port).U16(m.connectionType).U32(m.files);
        if constexpr (HasFlags) io.U8(m.flags);
        if constexpr (HasRealIp) io.U32(m.realIp);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return userId.size() > kIdText; }
};
constexpr uint8_t kOperator = 1;
constexpr uint8_t kVoiced = 2;
using UserJoined = UserFrame<kUserJoined, true, false>;
using UserJoinedIp = UserFrame<kUserJoinedIp, true, true>;
using UserEntry = UserFrame<kUserEntry, true, false>;
using OldUserJoined = UserFrame<kOldUserJoined, false, false>;
using OldUserEntry = UserFrame<kOldUserEntry, false, false>;

// 116 and its old form 112: the member as it was known, and as it is now.
template <uint16_t Type, bool HasFlags>
struct UserChangedFrame {
    static constexpr uint16_t kType = Type;
    std::string_view oldUserId{};
    uint32_t oldIp = 0;
    uint16_t oldPort = 0;
    using User = UserFrame<Type, HasFlags, false>;
    User now;

    static void Fields(auto& m, auto& io) {
        io.Text(m.oldUserId).U32(m.oldIp).U16(m.oldPort);
        User::Fields(m.now, io);
    }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return oldUserId.size() > kIdText || now.Overlong(); }
};
using UserChanged = UserChangedFrame<kUserChanged, true>;
using OldUserChanged = UserChangedFrame<kOldUserChanged, false>;

struct UserLeft {
    static constexpr uint16_t kType = kUserLeft;
    std::string_view userId{};
    uint32_t ip = 0;
    uint16_t port = 0;

    static void Fields(auto& m, auto& io) { io.Text(m.userId).U32(m.ip).U16(m.port); }
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return userId.size() > kIdText; }
};

struct ChatLine {
    static constexpr uint16_t kType = kChatLine;
    std::string_view user{};
    std::string_view message{};
    bool flagged = false;  // the sender's level is at or above the channel's threshold

    static void Fields(auto& m, auto& io) { io.Text(m.user).Text(m.message); }
    static constexpr auto kCut = &ChatLine::message;
    void Encode(ByteWriter& w) const {
        EncodeFields(*this, w);
        if (flagged) w.U8(1);
    }
    // The flag byte is optional: a lone byte behind the texts that is not 0 flags the line.
    bool Decode(ByteReader& r) {
        if (!DecodeFields(*this, r)) return false;
        flagged = r.Remaining() == 1 && r.U8() != 0;
        return true;
    }
    bool Overlong() const { return user.size() > kIdText || message.size() > kChatText; }
};

// An empty user makes it a plain notice line.
struct ActionLine {
    static constexpr uint16_t kType = kActionLine;
    std::string_view user{};
    std::string_view text{};

    static void Fields(auto& m, auto& io) { io.Text(m.user).Text(m.text); }
    static constexpr auto kCut = &ActionLine::text;
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return user.size() > kIdText || text.size() > kChatText; }
};

// 210 and 211: to an old member they go as 203 under the user name given here.
template <uint16_t Type, char... OldUser>
struct HostText {
    static constexpr uint16_t kType = Type;
    static constexpr char kOldUser[] = {OldUser..., '\0'};
    std::string_view text{};

    static void Fields(auto& m, auto& io) { io.Tail(m.text); }
    static constexpr auto kCut = &HostText::text;
    void Encode(ByteWriter& w) const { EncodeFields(*this, w); }
    bool Decode(ByteReader& r) { return DecodeFields(*this, r); }
    bool Overlong() const { return text.size() > kChatText; }
};
using Notice = HostText<kNotice>;
using CommandEcho = HostText<kCommandEcho, '>'>;

// The form an old member gets of a frame: the same frame when it has no other.
template <class M>
const M& OldForm(const M& m) {
    return m;
}
OldUserJoined OldForm(const UserJoined& m);
OldUserJoined OldForm(const UserJoinedIp& m);
OldUserEntry OldForm(const UserEntry& m);
OldUserChanged OldForm(const UserChanged& m);
ActionLine OldForm(const Notice& m);
ActionLine OldForm(const CommandEcho& m);

// Appends header and payload; false (nothing appended) when the payload is over limit.
template <class M>
bool AppendFrame(std::vector<uint8_t>& out, const M& m, size_t limit) {
    std::vector<uint8_t> payload;
    ByteWriter pw(payload);
    m.Encode(pw);
    if (payload.size() > limit) return false;
    ByteWriter w(out);
    Header{M::kType, static_cast<uint16_t>(payload.size())}.Encode(w);
    w.Bytes(payload);
    return true;
}

// A member's frame: not queued when its payload is over kMemberSendLimit.
template <class M>
bool AppendMemberFrame(std::vector<uint8_t>& out, const M& m) {
    return AppendFrame(out, m, kMemberSendLimit);
}

// The text cut on a character boundary so that the frame's payload fits in limit bytes; the
// other fields stay whole. Empty when even an empty text does not fit.
std::string_view FitText(std::string_view text, size_t fixedBytes, size_t limit);

// A host's frame in the form the member gets (old or not), its text cut to fit
// kHostSendLimit; false (not sent) when a frame without such a text is over the limit.
template <class M>
bool AppendHostFrame(std::vector<uint8_t>& out, const M& frame, bool oldMember) {
    auto send = [&](auto m) {
        using Form = decltype(m);
        if constexpr (requires { Form::kCut; }) {
            std::vector<uint8_t> fixed;
            ByteWriter fw(fixed);
            Form bare = m;
            bare.*Form::kCut = {};
            bare.Encode(fw);
            m.*Form::kCut = FitText(m.*Form::kCut, fixed.size(), kHostSendLimit);
        }
        return AppendFrame(out, m, kHostSendLimit);
    };
    return oldMember ? send(OldForm(frame)) : send(frame);
}

// A typed line as a member talking to a host that only takes the old frames sends it; nullopt
// for a command such a host does not know (the member shows kUnknownOldCommand instead).
using OldHostLine = std::variant<OldLine, OldAction>;
std::optional<OldHostLine> LineForOldHost(std::string_view line);
inline constexpr std::string_view kUnknownOldCommand = "\x03\x08 Unknown /command (v2.3 host).";

}  // namespace chanframe
