// The frames between a channel member and its host as values: each writes the bytes the other
// side reads and reads them back, old members get the old forms, the size limits hold at both
// sides of each boundary, and frames that do not add up are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/ChannelFrames.h"
#include "net/Network.h"
#include "support/FrameTable.h"
#include "support/Payload.h"

namespace channelframestest {

using namespace chanframe;
using frametable::Bytes;
using testsupport::Payload;

using frametable::Case;
using frametable::Row;

// The address is held as its network-order bytes read as a little-endian number: C0 A8 01 04 in
// memory is 192.168.1.4. U32 writes it low byte first, so the octets go out in their usual order.
constexpr uint32_t kIp = 0x0401A8C0;  // 192.168.1.4
constexpr uint32_t kReal = 0x0501A8C0;

// Appends the run that the user frames share: id, ip, port, connection type, file count. Flags and
// a real ip are left to the caller to chain on. Taking auto&& lets a temporary Payload in, so the
// returned reference must be used up within the same full expression.
Payload& UserFields(auto&& p, std::string_view id) {
    return p.Text(id).U32(kIp).U16(6699).U16(8).U32(42);
}

TEST(ChannelFrames, EachFrameWritesAndReadsItsBytes) {
    // Shared by several rows below, which take its userId. Here the address comes before the
    // connection type, while Join's info and OwnInfo put the connection type first. Positional
    // initializers must follow the right order, as most of these fields are plain numbers.
    const UserJoined joined{.userId = "ann_7",
                            .ip = kIp,
                            .port = 6699,
                            .connectionType = 8,
                            .files = 42,
                            .flags = kOperator};
    // Type numbers are written out instead of using the constants, so a changed constant fails
    // here. Rows with true as their last argument carry a user's ip and port; rows with false have
    // just text, a fixed byte or nothing. Type 201 appears twice because the flag byte is written
    // when flagged is set and left out otherwise.
    const Row rows[] = {
        // Member to host.
        Case("join", 100, Join{.channel = "room_0100007F1A2B", .info = {8, kIp, 6699, 42, "ann_7"}},
             Payload().Text("room_0100007F1A2B").U16(8).U32(kIp).U16(6699).U32(42).Text("ann_7"),
             true),
        Case("new join", 5100, NewJoin{.channel = "r_0100007F1A2B", .info = {1, kIp, 2, 0, "b_1"}},
             Payload().Text("r_0100007F1A2B").U16(1).U32(kIp).U16(2).U32(0).Text("b_1"), true),
        Case("new frames", 5101, NewFrames{}, Payload().Raw("1"), false),
        Case("redirect join", 5102, RedirectJoin{.text = "old_0100007F1A2B"},
             Payload().Raw("old_0100007F1A2B"), false),
        Case("own info", 101,
             OwnInfo{.connectionType = 7, .ip = kIp, .port = 6699, .files = 3, .userId = "ann_7"},
             Payload().U16(7).U32(kIp).U16(6699).U32(3).Text("ann_7"), true),
        Case("line", 5200, Line{.text = "/me waves"}, Payload().Raw("/me waves"), false),
        Case("old line", 200, OldLine{.text = "hi all"}, Payload().Text("hi all"), false),
        Case("old action", 202, OldAction{.text = "waves"}, Payload().Text("waves"), false),
        Case("keep-alive", 65000, KeepAlive{}, Payload(), false),
        // Host to member.
        Case("joined", 102, Joined{}, Payload().U8(0), false),
        Case("joined new", 103, JoinedNew{}, Payload().U8(0), false),
        Case("takes lines", 104, TakesLines{}, Payload().Raw("1"), false),
        Case("user joined", 113, joined, UserFields(Payload(), "ann_7").U8(1), true),
        Case("user joined with ip", 117,
             UserJoinedIp{.userId = "ann_7",
                          .ip = kIp,
                          .port = 6699,
                          .connectionType = 8,
                          .files = 42,
                          .flags = kVoiced,
                          .realIp = kReal},
             UserFields(Payload(), "ann_7").U8(2).U32(kReal), true),
        Case("user entry", 114, UserEntry{joined.userId, kIp, 6699, 8, 42, 0},
             UserFields(Payload(), "ann_7").U8(0), true),
        Case("old user joined", 110, OldUserJoined{joined.userId, kIp, 6699, 8, 42},
             UserFields(Payload(), "ann_7"), true),
        Case("old user entry", 111, OldUserEntry{joined.userId, kIp, 6699, 8, 42},
             UserFields(Payload(), "ann_7"), true),
        Case("user changed", 116,
             UserChanged{.oldUserId = "ann_7",
                         .oldIp = kReal,
                         .oldPort = 1,
                         .now = {"anna_7", kIp, 6699, 8, 42, 3}},
             UserFields(Payload().Text("ann_7").U32(kReal).U16(1), "anna_7").U8(3), true),
        Case("old user changed", 112,
             OldUserChanged{.oldUserId = "ann_7",
                            .oldIp = kReal,
                            .oldPort = 1,
                            .now = {"anna_7", kIp, 6699, 8, 42}},
             UserFields(Payload().Text("ann_7").U32(kReal).U16(1), "anna_7"), true),
        Case("user left", 115, UserLeft{.userId = "ann_7", .ip = kIp, .port = 6699},
             Payload().Text("ann_7").U32(kIp).U16(6699), true),
        Case("motd", 120, Motd{.text = "welcome\r\nbe nice"}, Payload().Text("welcome\r\nbe nice"),
             false),
        Case("chat line", 201, ChatLine{.user = "ann_7", .message = "hello"},
             Payload().Text("ann_7").Text("hello"), false),
        Case("flagged chat line", 201, ChatLine{.user = "op_1", .message = "hi", .flagged = true},
             Payload().Text("op_1").Text("hi").U8(1), false),
        Case("action line", 203, ActionLine{.user = "ann_7", .text = "waves"},
             Payload().Text("ann_7").Text("waves"), false),
        Case("notice", 210, Notice{.text = "\x03\x04red"}, Payload().Raw("\x03\x04red"), false),
        Case("command echo", 211, CommandEcho{.text = "/topic x"}, Payload().Raw("/topic x"),
             false),
        Case("topic", 300, Topic{.text = "all welcome"}, Payload().Raw("all welcome"), false),
        Case("renamed", 301, Renamed{.name = "lounge"}, Payload().Raw("lounge"), false),
        Case("redirect", 400, Redirect{.name = "b_0401A8C01A2B"}, Payload().Raw("b_0401A8C01A2B"),
             false),
    };
    frametable::ExpectRows(rows);
}

// A last text without its NUL reads as the text; a NUL inside a tail ends it.
TEST(ChannelFrames, LastTextMayLackItsTerminator) {
    // Text ends the user name with a NUL, Raw leaves the message without one, so the message has
    // to end where the payload does.
    const Bytes wire = Payload().Text("ann_7").Raw("hello");
    ByteReader r(wire.data(), wire.size());
    ChatLine line;
    ASSERT_TRUE(line.Decode(r));
    EXPECT_EQ(line.user, "ann_7");
    EXPECT_EQ(line.message, "hello");
    // No byte follows the message, and a missing flag byte reads as not flagged.
    EXPECT_FALSE(line.flagged);

    Bytes out;
    ByteWriter w(out);
    // The explicit length 5 keeps the inner NUL in the view; a plain literal would stop at "ab"
    // before the encoder saw it. The tail is written without a terminator, so two bytes come out.
    Topic{.text = std::string_view("ab\0cd", 5)}.Encode(w);
    EXPECT_EQ(out, Payload().Raw("ab").Bytes());
}

TEST(ChannelFrames, FullNameSuffixPrintsAddressLowByteFirstAndPort) {
    // inet_addr gives 7F 00 00 01 in memory, which is 0x0100007F on a little-endian machine and
    // prints as 0100007F. Port 6699 is 0x1A2B. Both parts are zero-padded to 8 and 4 digits, as
    // port 0 shows on the next line.
    EXPECT_EQ(FormatChannelHost(inet_addr("127.0.0.1"), 6699), "_0100007F1A2B");
    EXPECT_EQ(FormatChannelHost(inet_addr("192.168.1.4"), 0), "_0401A8C00000");
}

// Builds the expected frame by hand: header, then payload. The length field counts the payload
// without the header, and the cast to 16 bits means payloads here must stay under 65536 bytes.
Bytes Framed(uint16_t type, const Bytes& payload) {
    Bytes out;
    ByteWriter w(out);
    Header{type, static_cast<uint16_t>(payload.size())}.Encode(w);
    w.Bytes(payload);
    return out;
}

// The whole frame as a host sends it to a member that is old or not.
using Sender = std::function<Bytes(bool oldMember)>;
// Wraps a frame of whatever type so that one table can hold them all. The frame is captured by
// value because the callers pass temporaries that are gone when the lambda runs.
Sender Send(const auto& m) {
    return [m](bool oldMember) {
        Bytes out;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // lambda that returns Bytes.
        EXPECT_TRUE(AppendHostFrame(out, m, oldMember));
        return out;
    };
}

TEST(ChannelFrames, OldMembersGetTheOldForms) {
    // What is left of types 113, 114 and 117 for an old member: the shared fields with no flags
    // byte and no real ip.
    const Bytes user = UserFields(Payload(), "ann_7");
    const Bytes change = UserFields(Payload().Text("a_7").U32(kReal).U16(1), "ann_7");
    // Both expectations are whole frames, so a wrong type number or a length that was not
    // recomputed after the conversion fails as well.
    struct Conversion {
        const char* what;
        Sender send;
        Bytes toNew;
        Bytes toOld;
    };
    // For an old member, the raw tail of 210 and 211 becomes the second of two NUL-terminated
    // texts. The U8(0) in the 210 row is an empty user name, nothing but its terminator. The 201
    // row shows that a type without an old form passes through as it is.
    const Conversion conversions[] = {
        {"113 as 110", Send(UserJoined{"ann_7", kIp, 6699, 8, 42, kOperator}),
         Framed(113, UserFields(Payload(), "ann_7").U8(1)), Framed(110, user)},
        {"117 as 110 without flags and real ip",
         Send(UserJoinedIp{"ann_7", kIp, 6699, 8, 42, kOperator, kReal}),
         Framed(117, UserFields(Payload(), "ann_7").U8(1).U32(kReal)), Framed(110, user)},
        {"114 as 111", Send(UserEntry{"ann_7", kIp, 6699, 8, 42, kVoiced}),
         Framed(114, UserFields(Payload(), "ann_7").U8(2)), Framed(111, user)},
        {"116 as 112", Send(UserChanged{"a_7", kReal, 1, {"ann_7", kIp, 6699, 8, 42, kVoiced}}),
         Framed(116, UserFields(Payload().Text("a_7").U32(kReal).U16(1), "ann_7").U8(2)),
         Framed(112, change)},
        {"210 as 203 without a user", Send(Notice{.text = "hi"}), Framed(210, Payload().Raw("hi")),
         Framed(203, Payload().U8(0).Text("hi"))},
        {"211 as 203 from \">\"", Send(CommandEcho{.text = "/x"}), Framed(211, Payload().Raw("/x")),
         Framed(203, Payload().Text(">").Text("/x"))},
        {"201 unchanged", Send(ChatLine{.user = "a", .message = "b"}),
         Framed(201, Payload().Text("a").Text("b")), Framed(201, Payload().Text("a").Text("b"))},
    };
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(false), c.toNew);
        EXPECT_EQ(c.send(true), c.toOld);
    }
}

TEST(ChannelFrames, ReadLimitsCloseAtTheBoundary) {
    // The header alone decides, and both limits are exclusive: a member takes lengths below 4000,
    // a host lengths below 512.
    EXPECT_TRUE(MemberReads({kChatLine, 3999}));
    EXPECT_FALSE(MemberReads({kChatLine, 4000}));
    EXPECT_TRUE(HostReads({kLine, 511}));
    EXPECT_FALSE(HostReads({kLine, 512}));

    // Both fields are low byte first: 0x50 0x14 is 0x1450 = 5200, and 0xFF 0x01 is 0x01FF = 511.
    const Bytes header = {0x50, 0x14, 0xFF, 0x01};  // 5200, 511 bytes
    ByteReader r(header.data(), header.size());
    Header h;
    ASSERT_TRUE(h.Decode(r));
    EXPECT_EQ(h.type, kLine);
    EXPECT_EQ(h.length, 511);
    // One byte short of a full header must fail instead of giving a partial one.
    ByteReader cut(header.data(), 3);
    EXPECT_FALSE(h.Decode(cut));
}

TEST(ChannelFrames, MemberDropsPayloadsOverItsSendLimit) {
    const std::string text(4001, 'x');
    Bytes out;
    EXPECT_TRUE(AppendMemberFrame(out, Line{.text = std::string_view(text).substr(0, 4000)}));
    EXPECT_EQ(out.size(), kHeaderSize + 4000);
    // One byte over the limit is refused whole, not cut as a host's text would be. The buffer
    // already holds the first frame, and the unchanged size shows that a refused frame leaves no
    // stray header behind it.
    EXPECT_FALSE(AppendMemberFrame(out, Line{.text = text}));
    EXPECT_EQ(out.size(), kHeaderSize + 4000);
}

// A host frame over 800 bytes has its text cut to fit on a character boundary; one without a
// text to cut is not sent.
TEST(ChannelFrames, HostCutsTextsToItsSendLimit) {
    const std::string m(900, 'm');
    // 798 ASCII bytes, then a two-byte character that ends at byte 800.
    const std::string wide = std::string(798, 'n') + "\xC3\xA9" + "tail";
    const std::string n798(798, 'n');
    // oldMember is part of the case because the limit applies to the form that is sent, and the
    // old form of a notice has less room for text.
    struct Cap {
        const char* what;
        Sender send;
        bool oldMember;
        Bytes frame;
    };
    // The 800 bytes include terminators and other fields. A motd keeps 799 plus its NUL; a notice
    // keeps 800, or 798 in the old form with an empty user and two NULs. The flagged line keeps
    // 792: 6 for "ann_7" and its NUL, 1 for the message's NUL, 1 for the flag. With the wide text,
    // 799 bytes would end inside the two-byte character, so the motd drops it and keeps 798.
    const Cap caps[] = {
        {"motd that fits", Send(Motd{.text = std::string_view(m).substr(0, 799)}), false,
         Framed(120, Payload().Text(m.substr(0, 799)))},
        {"long motd", Send(Motd{.text = m}), false, Framed(120, Payload().Text(m.substr(0, 799)))},
        {"notice", Send(Notice{.text = m}), false, Framed(210, Payload().Raw(m.substr(0, 800)))},
        {"notice to an old member", Send(Notice{.text = m}), true,
         Framed(203, Payload().U8(0).Text(m.substr(0, 798)))},
        {"character that fits", Send(Notice{.text = wide}), false,
         Framed(210, Payload().Raw(n798 + "\xC3\xA9"))},
        {"character not split", Send(Motd{.text = wide}), false, Framed(120, Payload().Text(n798))},
        {"flagged chat line", Send(ChatLine{.user = "ann_7", .message = m, .flagged = true}), false,
         Framed(201, Payload().Text("ann_7").Text(m.substr(0, 792)).U8(1))},
    };
    for (const Cap& c : caps) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.send(c.oldMember), c.frame);
    }

    // UserLeft comes to 801 + 4 + 2 = 807 bytes and the redirect to 813. A shortened id would name
    // a different user, and a shortened redirect would lose its host suffix, so neither is cut and
    // the buffer stays empty.
    const std::string longId(800, 'u');
    Bytes out;
    EXPECT_FALSE(AppendHostFrame(out, UserLeft{.userId = longId}, false));
    EXPECT_FALSE(AppendHostFrame(out, Redirect{.name = longId + "_0100007F1A2B"}, false));
    EXPECT_TRUE(out.empty());
}

// Frames whose fields do not add up are refused, over-long texts are flagged for the
// connection to close on.
TEST(ChannelFrames, RefusesFramesThatDoNotAddUp) {
    // Takes the frame by value because Decode fills it in; just the verdict is returned.
    auto decodes = [](auto m, const Bytes& wire) {
        ByteReader r(wire.data(), wire.size());
        return m.Decode(r);
    };
    const Bytes join =
        Payload().Text("room_0100007F1A2B").U16(8).U32(kIp).U16(6699).U32(42).Text("ann_7");
    // A single spare byte, even a NUL, is enough to refuse the join: the fields must use up the
    // payload exactly.
    Bytes longer = join;
    longer.push_back(0);
    EXPECT_TRUE(decodes(Join{}, join));
    EXPECT_FALSE(decodes(Join{}, longer));
    EXPECT_FALSE(decodes(NewJoin{}, Payload().Text("room").U16(8).U32(kIp).U16(1).U32(0).Raw("a")));
    EXPECT_FALSE(decodes(Join{}, Payload().Raw("room_0100007F1A2B")));

    const Bytes info = Payload().U16(7).U32(kIp).U16(1).U32(3).Text("ann_7");
    Bytes infoLonger = info;
    infoLonger.push_back('x');
    EXPECT_TRUE(decodes(OwnInfo{}, info));
    EXPECT_FALSE(decodes(OwnInfo{}, infoLonger));
    // The 13 are 2 + 4 + 2 + 4 for the numbers and 1 for the id's NUL. A payload of 450 bytes
    // still decodes, and one more character in the id makes 451 and fails.
    const std::string id437(437, 'i');  // 13 + 437 = 450 bytes
    EXPECT_TRUE(decodes(OwnInfo{}, Payload().U16(7).U32(kIp).U16(1).U32(3).Text(id437)));
    EXPECT_FALSE(decodes(OwnInfo{}, Payload().U16(7).U32(kIp).U16(1).U32(3).Text(id437 + "i")));

    EXPECT_FALSE(decodes(UserJoined{}, Payload().Raw("ann_7")));
    EXPECT_FALSE(decodes(UserChanged{}, Payload().Text("a").U32(1).U16(2).Raw("b")));

    // Ids and channel names may have 61 characters; the 62nd makes them overlong. Overlong looks
    // at the values and is asked separately from Decode.
    const std::string id61(61, 'i');
    EXPECT_FALSE((UserLeft{.userId = id61}.Overlong()));
    EXPECT_TRUE((UserLeft{.userId = id61 + "i"}.Overlong()));
    // The extra parentheses are needed because the macro would split its argument at the comma
    // between the braces.
    EXPECT_TRUE((Join{.channel = id61 + "c", .info = {.userId = "a"}}.Overlong()));
    EXPECT_FALSE((ChatLine{.user = "a", .message = std::string(900, 'x')}.Overlong()));
    EXPECT_TRUE((ChatLine{.user = "a", .message = std::string(901, 'x')}.Overlong()));
    EXPECT_FALSE((Line{.text = std::string(450, 'x')}.Overlong()));
    EXPECT_TRUE((Line{.text = std::string(451, 'x')}.Overlong()));
}

TEST(ChannelFrames, TypedLinesForAnOldHost) {
    struct Typed {
        std::string_view line;
        uint16_t type;  // 0: not sent
        std::string_view text;
    };
    // An empty line is still sent, as an empty old line, but an action with no text is not.
    // Commands other than the three action words, such as /topic, have no old form and give no
    // frame.
    const Typed typed[] = {
        {"", kOldLine, ""},
        {"hello", kOldLine, "hello"},
        {"/me waves", kOldAction, "waves"},
        {"/me ", 0, ""},
        {"/action jumps", kOldAction, "jumps"},
        {"/action ", 0, ""},
        {"/emote x", kOldAction, "x"},
        {"/emote", 0, ""},
        {"/topic new", 0, ""},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::string(t.line));
        const std::optional<OldHostLine> sent = LineForOldHost(t.line);
        ASSERT_EQ(sent.has_value(), t.type != 0);
        // The row's expectation was met by having no frame, and visiting an empty optional would
        // be undefined.
        if (!sent) continue;
        // The frame type is an alternative of the variant, so a generic lambda reads kType and
        // text from whichever one is held.
        std::visit(
            [&](const auto& frame) {
                EXPECT_EQ(frame.kType, t.type);
                EXPECT_EQ(frame.text, t.text);
            },
            *sent);
    }
}

}  // namespace channelframestest
