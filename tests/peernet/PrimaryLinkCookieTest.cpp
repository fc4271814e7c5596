// The cookie datagrams: '~' asks for a cookie bound to the sender's address, '^' carries
// requests under it. The cookie blocks rotate once a minute; the three newest are honoured.
#include "chat/ChannelManager.h"
#include "peernet/LinkFixture.h"

namespace {

using namespace linktest;

const uint32_t kSender = inet_addr("30.0.0.1");
constexpr uint16_t kSenderPort = 7300;

class ListingChannels : public IChannelManager {
  public:
    std::vector<std::string> calls;
    void Reset() override {}
    void Tick() override {}
    void AcceptMember(platform::SocketHandle) override {}
    void ResendOwnInfo() override {}
    void SendListingEntry(uint32_t ip, uint16_t port, uint32_t queryId) override {
        calls.push_back(std::to_string(ip) + " " + std::to_string(port) + " " +
                        std::to_string(queryId));
    }
};

class LinkCookieTest : public LinkTest {
  protected:
    LinkCookieTest() { f.serviceScope->channelManager = &channels; }
    ~LinkCookieTest() override { f.serviceScope->channelManager = nullptr; }

    static Bytes Le32(uint32_t v) {
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    }
    // A '^' with the cookie of the block `age` rotations old and the sub-records.
    Bytes Caret(size_t age, std::initializer_list<Bytes> records) const {
        Bytes d{'^'};
        const Bytes cookie = Le32(links.CookieFor(age, kSender));
        d.insert(d.end(), cookie.begin(), cookie.end());
        for (const Bytes& r : records) {
            d.push_back(static_cast<uint8_t>(r.size()));
            d.insert(d.end(), r.begin(), r.end());
        }
        return d;
    }
    // A request sub-record: kind, routed id, body.
    static Bytes Request(uint8_t kind, uint32_t id, const Bytes& body) {
        Bytes r{kind};
        const Bytes le = Le32(id);
        r.insert(r.end(), le.begin(), le.end());
        r.insert(r.end(), body.begin(), body.end());
        return r;
    }
    bool Deliver(const Bytes& d, uint32_t ip = kSender) {
        return links.OnDatagram(ip, kSenderPort, d.data(), d.size());
    }
    uint32_t SearchesRun() {
        origin.search.RunPendingForTest();
        return origin.search.Stats().matched;
    }

    ListingChannels channels;
};

TEST_F(LinkCookieTest, ATildeIsAnsweredOncePer20SecondsWithTheSendersCookie) {
    const Bytes tilde{'~'};
    ASSERT_TRUE(Deliver(tilde));
    std::vector<Datagram> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected{'~'};
    const Bytes cookie = Le32(links.CookieFor(0, kSender));
    expected.insert(expected.end(), cookie.begin(), cookie.end());
    EXPECT_EQ(sent[0].bytes, expected);
    EXPECT_EQ(sent[0].priority, 1);
    EXPECT_EQ(sent[0].ip, kSender);
    EXPECT_EQ(sent[0].port, kSenderPort);
    // Another sender is answered meanwhile; the first again only after 20 s.
    ASSERT_TRUE(Deliver(tilde, inet_addr("30.0.0.2")));
    EXPECT_EQ(TakeSent().size(), 1u);
    clock.Advance(19999);
    ASSERT_TRUE(Deliver(tilde));
    EXPECT_TRUE(TakeSent().empty());
    clock.Advance(1);
    ASSERT_TRUE(Deliver(tilde));
    EXPECT_EQ(TakeSent().size(), 1u);
    // Cookies differ by address and by block.
    EXPECT_NE(links.CookieFor(0, kSender), links.CookieFor(0, inet_addr("30.0.0.2")));
    EXPECT_NE(links.CookieFor(0, kSender), links.CookieFor(1, kSender));
}

TEST_F(LinkCookieTest, OnlyTheThreeNewestBlocksAreHonouredAndRotationAgesThem) {
    const uint32_t newest = links.CookieFor(0, kSender);
    for (size_t age = 0; age < 4; ++age) {
        SCOPED_TRACE(age);
        EXPECT_EQ(Deliver(Caret(age, {Request('n', 100 + static_cast<uint32_t>(age), {})})),
                  age < 3);
    }
    EXPECT_EQ(channels.calls.size(), 3u);  // the fourth-newest block's cookie is dropped
    // A minute on, the newest block is one rotation old.
    clock.Advance(CPrimaryLinkManager::kCookieRotationMs + 1);
    links.Tick();
    EXPECT_EQ(links.CookieFor(1, kSender), newest);
    EXPECT_NE(links.CookieFor(0, kSender), newest);
}

TEST_F(LinkCookieTest, SubRecordsAct) {
    // 'y': the sender offers itself as a host with its TCP port.
    ASSERT_TRUE(Deliver(Caret(0, {{'y', 0x2b, 0x1a}})));
    const Host* sender = origin.cache.Find(kSender, true);
    ASSERT_NE(sender, nullptr);
    EXPECT_TRUE(sender->OnRecentList());
    EXPECT_EQ(sender->udpPort, kSenderPort);
    EXPECT_EQ(sender->tcpPort, 6699);
    EXPECT_EQ(sender->secondaryCapacity, 1);

    // 'z': four hosts and their UDP ports; one never dialled is not made.
    Bytes z{'z'};
    for (const char* ip : {"30.1.0.1", "30.1.0.2", "224.0.0.5", "30.1.0.4"}) {
        const uint32_t v = inet_addr(ip);
        z.insert(z.end(), reinterpret_cast<const uint8_t*>(&v),
                 reinterpret_cast<const uint8_t*>(&v) + 4);
        z.insert(z.end(), {0x34, 0x12});
    }
    ASSERT_TRUE(Deliver(Caret(0, {z})));
    for (const char* ip : {"30.1.0.1", "30.1.0.2", "30.1.0.4"}) {
        const Host* h = origin.cache.Find(inet_addr(ip), true);
        ASSERT_NE(h, nullptr) << ip;
        EXPECT_EQ(h->udpPort, 0x1234);
    }
    EXPECT_EQ(origin.cache.Find(inet_addr("224.0.0.5"), true), nullptr);
    // A second host list within 15 s is refused.
    z[1] = 31;  // 31.1.0.1
    ASSERT_TRUE(Deliver(Caret(0, {z})));
    EXPECT_EQ(origin.cache.Find(inet_addr("31.1.0.1"), true), nullptr);

    // 's' and 'u' reach the search engine, 'n' the channel manager.
    const Bytes keywords{0, 0, 'a', 'b', 'c', 0, 0};
    ASSERT_TRUE(Deliver(Caret(0, {Request('s', 7001, keywords)})));
    EXPECT_EQ(SearchesRun(), 1u);
    Bytes hash(18, 0x5a);
    hash[0] = 0, hash[1] = 1;
    ASSERT_TRUE(Deliver(Caret(0, {Request('u', 7002, hash)})));
    EXPECT_EQ(SearchesRun(), 2u);
    ASSERT_TRUE(Deliver(Caret(0, {Request('n', 7003, {})})));
    EXPECT_EQ(channels.calls, (std::vector<std::string>{std::to_string(kSender) + " 7300 7003"}));
    // The same routed id again is refused by the sender's history.
    ASSERT_TRUE(Deliver(Caret(0, {Request('s', 7001, keywords)})));
    EXPECT_EQ(SearchesRun(), 2u);
}

TEST_F(LinkCookieTest, SubRecordsStayInsideTheDatagram) {
    struct Case {
        const char* what;
        Bytes datagram;
    };
    Bytes overrun = Caret(0, {Request('s', 8001, {0, 0, 'a', 'b', 0})});
    overrun[5] += 1;  // one byte longer than what follows
    Bytes hashShort = Caret(0, {Request('u', 8002, Bytes(17, 1))});
    Bytes badCookie = Caret(0, {Request('s', 8003, {0, 0, 'a', 'b', 0})});
    badCookie[2] ^= 1;
    const Case cases[] = {
        {"length byte past the end", overrun},
        {"hash search of 22 bytes", hashShort},
        {"wrong cookie", badCookie},
        {"from another address", Caret(0, {Request('n', 8004, {})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool otherAddress = std::string_view(c.what) == "from another address";
        // A bad cookie is not taken (the socket counts it); a good one with bad records is.
        const bool cookieFits = std::string_view(c.what) != "wrong cookie" && !otherAddress;
        EXPECT_EQ(Deliver(c.datagram, otherAddress ? inet_addr("30.0.0.9") : kSender), cookieFits);
    }
    EXPECT_EQ(SearchesRun(), 0u);
    EXPECT_TRUE(channels.calls.empty());
}

}  // namespace
