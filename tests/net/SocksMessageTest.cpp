#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/SocksMessage.h"
#include "support/NetFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using socks::ReplyCheck;
using testsupport::Ip;

TEST(SocksMessage, RequestsAreByteExact) {
    EXPECT_EQ(socks::Socks4Request(Ip("10.1.2.3"), 6699, "bob"),
              (Bytes{0x04, 0x01, 0x1A, 0x2B, 10, 1, 2, 3, 'b', 'o', 'b', 0}));
    EXPECT_EQ(socks::Socks4Request(Ip("10.1.2.3"), 80, ""), (Bytes{4, 1, 0, 80, 10, 1, 2, 3, 0}));
    EXPECT_EQ(socks::Socks5Greeting(false), (Bytes{5, 1, 0}));
    EXPECT_EQ(socks::Socks5Greeting(true), (Bytes{5, 1, 2}));
    EXPECT_EQ(socks::Socks5Login("ab", "xyz"), (Bytes{1, 2, 'a', 'b', 3, 'x', 'y', 'z'}));
    EXPECT_EQ(socks::Socks5ConnectByAddress(Ip("192.168.0.9"), 1080),
              (Bytes{5, 1, 0, 1, 192, 168, 0, 9, 0x04, 0x38}));
    EXPECT_EQ(socks::Socks5ConnectByName("ex.org", 8888),
              (Bytes{5, 1, 0, 3, 6, 'e', 'x', '.', 'o', 'r', 'g', 0x22, 0xB8}));
}

TEST(SocksMessage, OverlongFieldsAreRefusedNotTruncated) {
    std::string max(255, 'a'), over(256, 'a');
    EXPECT_EQ(socks::Socks5Login(max, "p").size(), 2u + 255 + 1 + 1);
    EXPECT_TRUE(socks::Socks5Login(over, "p").empty());
    EXPECT_TRUE(socks::Socks5Login("u", over).empty());
    EXPECT_EQ(socks::Socks5ConnectByName(max, 1).size(), 7u + 255);
    EXPECT_TRUE(socks::Socks5ConnectByName(over, 1).empty());
    EXPECT_TRUE(socks::Socks5ConnectByName("", 1).empty());
}

struct ReplyCase {
    const char* name;
    Bytes bytes;
    ReplyCheck::Kind kind;
    size_t length;  // kNeedMore / kDone
    int slot;       // kFailed
};

void Expect(const ReplyCase& c, ReplyCheck got) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == ReplyCheck::kFailed)
        EXPECT_EQ(got.slot, c.slot);
    else
        EXPECT_EQ(got.length, c.length);
}

TEST(SocksMessage, Socks4Replies) {
    const ReplyCase cases[] = {
        {"nothing yet", {}, ReplyCheck::kNeedMore, 8, 0},
        {"granted, partial", {0, 0x5A, 0, 0}, ReplyCheck::kNeedMore, 8, 0},
        {"granted", {0, 0x5A, 0, 0, 0, 0, 0, 0}, ReplyCheck::kDone, 8, 0},
        {"granted, tunnel bytes behind", {0, 0x5A, 0, 0, 0, 0, 0, 0, 'x'}, ReplyCheck::kDone, 8, 0},
        {"bad version", {4}, ReplyCheck::kFailed, 0, 11061},
        {"failed", {0, 0x5B}, ReplyCheck::kFailed, 0, 11062},
        {"identd", {0, 0x5C, 0, 0, 0, 0, 0, 0}, ReplyCheck::kFailed, 0, 11063},
        {"identd mismatch", {0, 0x5D}, ReplyCheck::kFailed, 0, 11064},
        {"unknown code", {0, 0x10}, ReplyCheck::kFailed, 0, 11065},
    };
    for (const auto& c : cases) Expect(c, socks::CheckSocks4Reply(c.bytes.data(), c.bytes.size()));
}

TEST(SocksMessage, Socks5MethodAndLoginReplies) {
    EXPECT_EQ(socks::CheckSocks5MethodReply(Bytes{5}.data(), 1, false).kind, ReplyCheck::kNeedMore);
    auto noAuth = socks::CheckSocks5MethodReply(Bytes{5, 0}.data(), 2, true);
    EXPECT_EQ(noAuth.kind, ReplyCheck::kDone);
    EXPECT_FALSE(noAuth.sendLogin);  // a login is configured but the proxy needs none
    auto login = socks::CheckSocks5MethodReply(Bytes{5, 2}.data(), 2, true);
    EXPECT_EQ(login.kind, ReplyCheck::kDone);
    EXPECT_TRUE(login.sendLogin);
    // The version byte is not looked at.
    EXPECT_EQ(socks::CheckSocks5MethodReply(Bytes{1, 0}.data(), 2, false).kind, ReplyCheck::kDone);
    EXPECT_EQ(socks::CheckSocks5MethodReply(Bytes{5, 2}.data(), 2, false).slot, 11068);
    EXPECT_EQ(socks::CheckSocks5MethodReply(Bytes{5, 1}.data(), 2, true).slot, 11066);
    EXPECT_EQ(socks::CheckSocks5MethodReply(Bytes{5, 0xFF}.data(), 2, true).slot, 11067);

    EXPECT_EQ(socks::CheckSocks5LoginReply(Bytes{1}.data(), 1).kind, ReplyCheck::kNeedMore);
    EXPECT_EQ(socks::CheckSocks5LoginReply(Bytes{1, 0}.data(), 2).kind, ReplyCheck::kDone);
    EXPECT_EQ(socks::CheckSocks5LoginReply(Bytes{1, 1}.data(), 2).slot, 11070);
}

TEST(SocksMessage, Socks5ConnectRepliesAreReadByAddressType) {
    Bytes v4{5, 0, 0, 1, 1, 2, 3, 4, 0, 80};
    Bytes v6(22, 0);
    v6[0] = 5;
    v6[3] = 4;
    Bytes name{5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 80};
    const ReplyCase cases[] = {
        {"empty", {}, ReplyCheck::kNeedMore, 4, 0},
        {"four bytes", {5, 0, 0, 1}, ReplyCheck::kNeedMore, 10, 0},
        {"ipv4", v4, ReplyCheck::kDone, 10, 0},
        {"ipv6", v6, ReplyCheck::kDone, 22, 0},
        {"name, length unknown", {5, 0, 0, 3}, ReplyCheck::kNeedMore, 5, 0},
        {"name", name, ReplyCheck::kDone, 10, 0},
        {"bad version", {4, 0}, ReplyCheck::kFailed, 0, 11044},
        {"bad address type", {5, 0, 0, 9}, ReplyCheck::kFailed, 0, 11043},
        {"general", {5, 1}, ReplyCheck::kFailed, 0, 11045},
        {"ruleset", {5, 2, 0, 1}, ReplyCheck::kFailed, 0, 11046},
        {"network", {5, 3}, ReplyCheck::kFailed, 0, 11047},
        {"host", {5, 4}, ReplyCheck::kFailed, 0, 11048},
        {"refused", {5, 5}, ReplyCheck::kFailed, 0, 11049},
        {"ttl", {5, 6}, ReplyCheck::kFailed, 0, 11050},
        {"command", {5, 7}, ReplyCheck::kFailed, 0, 11051},
        {"address type", {5, 8}, ReplyCheck::kFailed, 0, 11052},
        {"other", {5, 9}, ReplyCheck::kFailed, 0, 11053},
    };
    for (const auto& c : cases)
        Expect(c, socks::CheckSocks5ConnectReply(c.bytes.data(), c.bytes.size()));

    // Bytes behind the reply are not part of it.
    Bytes withData = v4;
    withData.insert(withData.end(), {'h', 'i'});
    EXPECT_EQ(socks::CheckSocks5ConnectReply(withData.data(), withData.size()).length, 10u);
}

}  // namespace
