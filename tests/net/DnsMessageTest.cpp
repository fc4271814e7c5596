/*
 * Checks the DNS message code on plain byte arrays, with no socket involved. Query builds a real
 * query, Reply turns a copy of it into a response by patching the header and appending records,
 * and Parse hands the response and the query to ParseReply. The outcome is kAddress, kNotFound
 * when the reply belongs to the query but yields no usable address, or kIgnore when it does not
 * belong to it. The literal offsets rest on the 12-byte header: the question name begins at byte
 * 12, so a compression pointer of 0xC0, 12 means the name asked.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/DnsMessage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dns::ReplyResult;

// The expectation is not fatal, so a refused name marks the test failed but still returns whatever
// is in q.
Bytes Query(uint16_t id, const char* name) {
    Bytes q;
    EXPECT_TRUE(dns::BuildQuery(id, name, q));
    return q;
}

// A reply builder for the tests: header, the query's question, then raw answer bytes.
struct Reply {
    Bytes bytes;
    // Starts from the query so that the id and question match without further work. Byte 2 gets
    // the response and recursion-desired bits, byte 3 recursion-available plus the rcode in its
    // low bits, and bytes 6 and 7 the answer count, high byte first. The count is what the caller
    // claims; adding records does not change it, which lets a test announce more records than it
    // supplies.
    explicit Reply(const Bytes& query, uint16_t answers, uint8_t rcode = 0) {
        bytes = query;
        bytes[2] = 0x81;
        bytes[3] = static_cast<uint8_t>(0x80 | rcode);
        bytes[6] = static_cast<uint8_t>(answers >> 8);
        bytes[7] = static_cast<uint8_t>(answers);
    }
    // Returns the object itself for chaining. Callers that chain on a temporary copy bytes out
    // within the same statement, before the temporary is gone.
    Reply& Raw(Bytes b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // An answer whose owner is a pointer to the question name.
    Reply& Record(uint16_t type, Bytes data, uint16_t cls = 1) {
        // After the owner pointer come type, class, a lifetime of 0x0E10 (3600 seconds) and the
        // data length, each high byte first. The length is taken from data, so it is always
        // truthful here; a wrong one has to be made by cutting the bytes afterwards.
        return Raw({0xC0, 12, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
                    static_cast<uint8_t>(cls >> 8), static_cast<uint8_t>(cls), 0, 0, 0x0E, 0x10,
                    static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())})
            .Raw(data);
    }
};

ReplyResult Parse(const Bytes& reply, const Bytes& query) {
    return dns::ParseReply(reply.data(), reply.size(), query);
}

TEST(DnsMessage, QueryLayout) {
    Bytes q = Query(0x1234, "abc.defghij.com");
    // Id, flags with only recursion desired, one question and three zero counts; then each label
    // behind its length, the closing zero, type 1 (A) and class 1 (IN).
    Bytes expect{0x12, 0x34, 0x01, 0x00, 0,   1,   0,   0, 0,   0,   0,   0, 3, 'a', 'b', 'c', 7,
                 'd',  'e',  'f',  'g',  'h', 'i', 'j', 3, 'c', 'o', 'm', 0, 0, 1,   0,   1};
    EXPECT_EQ(q, expect);
    // Blanks are removed; one trailing dot names the same host.
    EXPECT_EQ(Query(0x1234, "abc.defg hij.com"), expect);
    EXPECT_EQ(Query(0x1234, "abc.defghij.com."), expect);
}

TEST(DnsMessage, NamesThatCannotBeAskedAreRefused) {
    Bytes q;
    EXPECT_FALSE(dns::BuildQuery(1, "", q));
    EXPECT_FALSE(dns::BuildQuery(1, ".", q));
    EXPECT_FALSE(dns::BuildQuery(1, "a..b", q));
    EXPECT_FALSE(dns::BuildQuery(1, ".a", q));
    // A label may hold 63 bytes at most, since the two top bits of its length byte are reserved
    // for pointers.
    EXPECT_FALSE(dns::BuildQuery(1, std::string(64, 'a') + ".com", q));
    EXPECT_TRUE(dns::BuildQuery(1, std::string(63, 'a') + ".com", q));
    // Builds the longest name allowed. The loop stops at 256 characters and the cut to 253 leaves
    // 31 labels of seven letters plus "abcde". On the wire that takes 255 bytes, the limit, so one
    // more letter must be refused.
    std::string name;
    while (name.size() < 253) name += "abcdefg.";
    name.resize(253);
    if (name.back() == '.') name.back() = 'x';
    EXPECT_TRUE(dns::BuildQuery(1, name, q));
    EXPECT_FALSE(dns::BuildQuery(1, name + "x", q));
}

TEST(DnsMessage, AddressOfTheFirstARecord) {
    Bytes q = Query(777, "www.example.net");
    // Both records are owned by the question name, so the A record counts directly and the parser
    // only has to step over the CNAME to reach it.
    Reply r(q, 2);
    // A CNAME (pointing into itself by a pointer) and then the A record.
    r.Record(5, {3, 'w', 'e', 'b', 0xC0, 16}).Record(1, {10, 0, 0, 7});
    ReplyResult got = Parse(r.bytes, q);
    ASSERT_EQ(got.kind, ReplyResult::kAddress);
    // inet_addr yields network byte order, so the parsed address must be in that order too.
    EXPECT_EQ(got.address, inet_addr("10.0.0.7"));
}

// Records for other names are the server's to volunteer, never the answer: only the name asked
// and the aliases a CNAME of this answer leads to count, whatever their order.
TEST(DnsMessage, OnlyTheNameAskedOrItsAliasGivesTheAddress) {
    Bytes q = Query(5, "www.example.net");  // the name's labels start at 12, "example" at 16
    // Builds a record with an owner of the caller's choice, which Record cannot do. The owner must
    // be a complete encoded name, ending in a pointer or a zero byte.
    auto named = [](Bytes owner, uint16_t type, Bytes data) {
        Bytes b = owner;
        Bytes rest{0, static_cast<uint8_t>(type),       0, 1, 0, 0, 0, 60,
                   0, static_cast<uint8_t>(data.size())};
        b.insert(b.end(), rest.begin(), rest.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    const Bytes evil{4, 'e', 'v', 'i', 'l', 0xC0, 16};  // evil.example.net
    const Bytes web{3, 'w', 'e', 'b', 0xC0, 16};        // web.example.net
    struct Case {
        const char* name;
        Bytes bytes;
        ReplyResult::Kind kind;
        const char* address;
    };
    std::vector<Case> cases;
    cases.push_back({"an A of another name only",
                     Reply(q, 1).Raw(named(evil, 1, {6, 6, 6, 6})).bytes, ReplyResult::kNotFound,
                     ""});
    cases.push_back({"another name's A before the right one",
                     Reply(q, 2).Raw(named(evil, 1, {6, 6, 6, 6})).Record(1, {10, 0, 0, 1}).bytes,
                     ReplyResult::kAddress, "10.0.0.1"});
    cases.push_back({"an alias, then its A",
                     Reply(q, 2).Record(5, web).Raw(named(web, 1, {10, 0, 0, 2})).bytes,
                     ReplyResult::kAddress, "10.0.0.2"});
    cases.push_back({"an alias and an A of a name it does not lead to",
                     Reply(q, 2).Record(5, web).Raw(named(evil, 1, {6, 6, 6, 6})).bytes,
                     ReplyResult::kNotFound, ""});
    // www leads to web and web back to www through the pointer to 12, so following aliases has to
    // end without an address instead of going round.
    cases.push_back({"aliases pointing at each other",
                     Reply(q, 2).Record(5, web).Raw(named(web, 5, {0xC0, 12})).bytes,
                     ReplyResult::kNotFound, ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyResult got = Parse(c.bytes, q);
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == ReplyResult::kAddress) {
            EXPECT_EQ(got.address, inet_addr(c.address));
        }
    }
}

TEST(DnsMessage, RepliesThatDoNotAnswerThisQueryAreIgnored) {
    Bytes q = Query(777, "www.example.net");
    Reply good(q, 1);
    // This reply is acceptable as it stands. Each copy below departs from it in one respect, so a
    // wrong result points to the check concerned.
    good.Record(1, {1, 2, 3, 4});

    Bytes notReply = good.bytes;
    notReply[2] &= 0x7F;
    Bytes otherId = good.bytes;
    otherId[1] ^= 1;
    Bytes otherName = good.bytes;
    otherName[13] = 'x';
    Bytes otherType = good.bytes;
    // The encoded name takes 17 bytes from offset 12, so the question type lies at 29 and 30;
    // setting the low byte to 28 makes it AAAA.
    otherType[12 + 17 + 1] = 28;
    Bytes twoQuestions = good.bytes;
    twoQuestions[5] = 2;
    // A bare header with rcode 0 is ignored, whereas the next test expects one that carries an
    // error code to count as an answer.
    Bytes noQuestion(good.bytes.begin(), good.bytes.begin() + 12);
    noQuestion[5] = 0;
    Bytes upperCase = good.bytes;
    upperCase[13] = 'W';

    for (const Bytes* b : {&notReply, &otherId, &otherName, &otherType, &twoQuestions, &noQuestion})
        EXPECT_EQ(Parse(*b, q).kind, ReplyResult::kIgnore);
    // Host names compare without regard to case, so a server that changes the letters still
    // answers the query.
    EXPECT_EQ(Parse(upperCase, q).kind, ReplyResult::kAddress);
    EXPECT_EQ(Parse(Bytes(good.bytes.begin(), good.bytes.begin() + 11), q).kind,
              ReplyResult::kIgnore);
}

TEST(DnsMessage, AnswersWithoutAUsableAddressAreNotFound) {
    Bytes q = Query(9, "host.test");
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"name error", Reply(q, 0, 3).bytes});
    Bytes refusedBare = Reply(q, 0, 5).bytes;
    refusedBare.resize(12);
    refusedBare[5] = 0;
    cases.push_back({"refusal without the question", refusedBare});
    cases.push_back({"no answers", Reply(q, 0).bytes});
    // The error code outweighs the perfectly good A record that follows it.
    cases.push_back({"rcode with answer", Reply(q, 1, 2).Record(1, {1, 2, 3, 4}).bytes});
    cases.push_back({"only a cname", Reply(q, 1).Record(5, {0xC0, 12}).bytes});
    cases.push_back({"six-byte A", Reply(q, 1).Record(1, {1, 2, 3, 4, 5, 6}).bytes});
    cases.push_back({"A of class CH", Reply(q, 1).Record(1, {1, 2, 3, 4}, 3).bytes});
    // The length field still says 4 while only two bytes of data remain.
    Bytes cut = Reply(q, 1).Record(1, {1, 2, 3, 4}).bytes;
    cut.resize(cut.size() - 2);
    cases.push_back({"truncated data", cut});
    // The single record has three bytes of data, so it cannot supply an address, and the search
    // for the second record runs off the end.
    cases.push_back({"count beyond the datagram", Reply(q, 3).Record(1, {1, 2, 3}).bytes});
    // The query is 27 bytes and the record 16, so offset 200 lies outside the 43-byte message.
    cases.push_back({"pointer forwards",
                     Reply(q, 1).Raw({0xC0, 200, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4}).bytes});
    // The record begins right after the query, so q.size() is the pointer's own offset and
    // following it would never finish.
    cases.push_back({"pointer to itself", Reply(q, 1)
                                              .Raw({0xC0, static_cast<uint8_t>(q.size()), 0, 1, 0,
                                                    1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4})
                                              .bytes});
    // 0x41 has top bits 01, which is neither a plain label (00) nor a pointer (11).
    cases.push_back({"extended label",
                     Reply(q, 1).Raw({0x41, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4}).bytes});
    cases.push_back({"label past the end", Reply(q, 1).Raw({30, 'a'}).bytes});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.bytes, q).kind, ReplyResult::kNotFound);
    }
}

TEST(DnsMessage, ReadsTheId) {
    uint16_t id = 0;
    Bytes q = Query(0xBEEF, "a.b");
    EXPECT_TRUE(dns::ReadId(q.data(), q.size(), id));
    EXPECT_EQ(id, 0xBEEF);
    // Eleven bytes are one short of a header, so the id is refused although its two bytes are
    // present.
    EXPECT_FALSE(dns::ReadId(q.data(), 11, id));
}

}  // namespace
