// The cache host's answers on the manual clock, without sockets: the probe and report exchanges,
// what it refuses, its rates and its bounds under a flood, the uplink's redirect.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peernet/Redirect.h"
#include "platform/Clock.h"
#include "servers/ServerTestSupport.h"
#include "servers/cachehost/CacheHostService.h"

namespace {

using namespace servertest;

Bytes ProbeBytes(const Bytes& token, uint8_t links, uint8_t secondaries, uint16_t tcp) {
    return Cat(
        {{'5'},
         token,
         {links, secondaries, static_cast<uint8_t>(tcp), static_cast<uint8_t>(tcp >> 8), 2}});
}

class CacheHostServiceTest : public ::testing::Test {
  protected:
    void Make(bool allowLoopback = false) {
        CCacheHostService::Config config;
        config.allowLoopback = allowLoopback;
        service = std::make_unique<CCacheHostService>(sink, log, config);
    }
    void SetUp() override { Make(); }

    // The payload as a datagram from ip:port; what went out in answer, every answer checked to
    // go to that very address and port.
    std::vector<Sent> From(uint32_t ip, uint16_t port, const Bytes& payload) {
        Bytes wire(kDatagramHeadSize + payload.size());
        WrapDatagram(payload.data(), payload.size(), wire.data());
        sink.sent.clear();
        service->OnDatagram(ip, port, wire.data(), wire.size());
        for (const Sent& s : sink.sent) {
            EXPECT_EQ(s.ip, ip);
            EXPECT_EQ(s.port, port);
            EXPECT_LE(s.bytes.size(), CCacheHostService::kMaxAnswerSize);
        }
        return sink.sent;
    }

    // '5' then '3' from ip:port; the 12 tokens of the exchange, or empty.
    Bytes Begin(uint32_t ip, uint16_t port, uint16_t tcp = 7000) {
        const Bytes t1 = Token();
        const Bytes probe = ProbeBytes(t1, 2, 3, tcp);
        std::vector<Sent> two = From(ip, port, probe);
        if (two.size() != 1) return {};
        const Bytes& a = two[0].bytes;
        // Never more than a byte above the probe that asked for it.
        EXPECT_EQ(a.size(), probe.size() + 1);
        EXPECT_EQ(a[0], '2');
        EXPECT_EQ(Bytes(a.begin() + 1, a.begin() + 7), t1);
        EXPECT_TRUE(CheckDatagramToken(&a[7]));
        return Bytes(a.begin() + 1, a.end());
    }

    // The whole exchange; the '4' answer's records (its head checked on the way).
    Hosts Probe(uint32_t ip, uint16_t port, uint16_t tcp = 7000) {
        const Bytes tokens = Begin(ip, port, tcp);
        std::vector<Sent> four = From(ip, port, Cat({{'3'}, tokens}));
        if (four.size() != 1) {
            ADD_FAILURE() << "no answer to the confirmation";
            return {};
        }
        const Bytes& a = four[0].bytes;
        EXPECT_EQ(a[0], '4');
        EXPECT_EQ(Bytes(a.begin() + 1, a.begin() + 13), tokens);
        uint32_t seen;
        std::memcpy(&seen, &a[13], 4);
        EXPECT_EQ(seen, ip);
        EXPECT_EQ(U32At(a, 17), CCacheHostService::kDefaultModulus);
        EXPECT_EQ((a.size() - 21) % kHostRecordSize, 0u);
        return RecordsAt(a, 21);
    }

    platform::ManualClock clock;
    RecordingSink sink;
    std::vector<std::string> lines;
    CServerLog log{true, [this](const std::string& line) { lines.push_back(line); }};
    std::unique_ptr<CCacheHostService> service;
};

TEST_F(CacheHostServiceTest, AConfirmedProbeGetsTheFreshestPrimariesAndMakesTheProberKnown) {
    service->AddPrimary(Host("10.0.0.1", 5001, 6001));
    const uint32_t a = Ip("10.9.0.1");
    const Bytes tokens = Begin(a, 1000);
    ASSERT_EQ(tokens.size(), 12u);
    // From another port of the address, or with other tokens: nothing.
    EXPECT_TRUE(From(a, 1001, Cat({{'3'}, tokens})).empty());
    Bytes wrong = tokens;
    wrong[11] ^= 1;
    EXPECT_TRUE(From(a, 1000, Cat({{'3'}, wrong})).empty());
    std::vector<Sent> four = From(a, 1000, Cat({{'3'}, tokens}));
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(RecordsAt(four[0].bytes, 21), (Hosts{Host("10.0.0.1", 5001, 6001)}));
    // Used up: the same confirmation again gets nothing.
    EXPECT_TRUE(From(a, 1000, Cat({{'3'}, tokens})).empty());
    // The prober is known with what its probe said, first in line; the asker is left out.
    HostRecord prober = Host("10.9.0.1", 1000, 7000);
    prober.linkCapacity = 2;
    prober.secondaryCapacity = 3;
    EXPECT_EQ(Probe(Ip("10.9.0.2"), 1000, 7001), (Hosts{prober, Host("10.0.0.1", 5001, 6001)}));
    EXPECT_EQ(service->GetCounters().answers, 2u);
    EXPECT_EQ(service->GetCounters().refused, 3u);
}

TEST_F(CacheHostServiceTest, DatagramsThatAreNoRequestGetNothingAndBeginNothing) {
    const Bytes t = Token();
    const Bytes probe = ProbeBytes(t, 4, 4, 1);
    Bytes bad = t;
    do ++bad[0];
    while (CheckDatagramToken(bad.data()));
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"a probe a byte short", Bytes(probe.begin(), probe.end() - 1)},
        {"a probe a byte long", Cat({probe, {0}})},
        {"a probe with a bad token", ProbeBytes(bad, 4, 4, 1)},
        {"a confirmation a byte short", Cat({{'3'}, t, Bytes(t.begin(), t.end() - 1)})},
        {"a confirmation a byte long", Cat({{'3'}, t, t, {0}})},
        {"a report asked with a bad token", Cat({{'Q'}, bad})},
        {"a report asked a byte long", Cat({{'Q'}, t, {0}})},
        {"a report without its tokens", Cat({{'T'}, t})},
        {"a kind of no request", Cat({{'A'}, t, {4, 4, 1, 0}})},
        {"one byte", {'5'}},
        {"no payload", {}},
        {"a report longer than any primary sends",
         Cat({{'T'}, t, t, Bytes((CCacheHostService::kMaxReportRecords + 1) * kHostRecordSize)})},
    };
    uint64_t refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(From(Ip("10.9.0.1"), 1000, c.payload).empty());
        EXPECT_EQ(service->GetCounters().refused, ++refused);
        EXPECT_EQ(service->PendingProbes() + service->PendingReports(), 0u);
    }
    // A datagram cut to its random head or past what any request needs is not even unscrambled.
    uint8_t wire[CCacheHostService::kMaxRequestWire + 1] = {};
    service->OnDatagram(Ip("10.9.0.1"), 1000, wire, sizeof wire);
    service->OnDatagram(Ip("10.9.0.1"), 1000, wire, kDatagramHeadSize + 6);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(lines.back(), "dropped 10.9.0.1:1000 length=10");
}

TEST_F(CacheHostServiceTest, AReportIsAskedForOnceInAWhileAndItsDialableRecordsAreKept) {
    const uint32_t r = Ip("10.9.0.7");
    auto ask =
        [&](char expected) {
            const Bytes ours = Token();
            std::vector<Sent> s = From(r, 2000, Cat({{'Q'}, ours}));
            if (s.size() != 1) return Bytes{};
            const Bytes& a = s[0].bytes;
            EXPECT_EQ(a.size(), 17u)
                << "ten bytes above the seven that asked, as every client reads it";
            EXPECT_EQ(a[0], expected);
            EXPECT_EQ(Bytes(a.begin() + 1, a.begin() + 7), ours);
            EXPECT_TRUE(CheckDatagramToken(&a[7]));
            EXPECT_EQ(U32At(a, 13), CCacheHostService::kDefaultModulus);
            return Bytes(a.begin() + 1, a.begin() + 13);
        };
    const Bytes tokens = ask('S');
    const Hosts reported = {Host("10.1.2.3", 9001, 9002), Host("127.0.0.9", 1, 2),
                            Host("10.1.2.4", 0, 9002), Host("224.0.0.1", 1, 2),
                            Host("10.9.0.7", 1, 2)};
    EXPECT_TRUE(From(r, 2000, Cat({{'T'}, tokens, RecordBytes(reported)})).empty());
    EXPECT_EQ(lines.back(), "report 10.9.0.7:2000 records=1");
    EXPECT_EQ(Probe(Ip("10.9.0.8"), 1), (Hosts{Host("10.1.2.3", 9001, 9002)}));
    // The same report again is no exchange any more.
    EXPECT_TRUE(From(r, 2000, Cat({{'T'}, tokens, RecordBytes(reported)})).empty());
    EXPECT_EQ(lines.back(), "unmatched 10.9.0.7:2000");
    // An address that reported a moment ago is told that no records are wanted.
    const Bytes declined = ask('R');
    EXPECT_TRUE(From(r, 2000, Cat({{'T'}, declined, RecordBytes(reported)})).empty());
    EXPECT_EQ(service->GetCounters().reports, 1u);
    clock.Advance(CCacheHostService::kReportPauseMs);
    ask('S');

    // Where every peer runs on loopback, its records are kept too.
    Make(true);
    const Bytes again = ask('S');
    From(r, 2000, Cat({{'T'}, again, RecordBytes(reported)}));
    EXPECT_EQ(lines.back(), "report 10.9.0.7:2000 records=2");
}

TEST_F(CacheHostServiceTest, AnExchangeNotCompletedInThirtySecondsIsForgotten) {
    const uint32_t a = Ip("10.9.0.1");
    const Bytes tokens = Begin(a, 1000);
    clock.Advance(CCacheHostService::kPendingMs);
    EXPECT_TRUE(From(a, 1000, Cat({{'3'}, tokens})).empty());
    EXPECT_EQ(service->PendingProbes(), 1u);
    service->Expire();
    EXPECT_EQ(service->PendingProbes(), 0u);
    // A new probe of the same address and port replaces an exchange begun before.
    const Bytes first = Begin(a, 1000);
    const Bytes second = Begin(a, 1000);
    EXPECT_EQ(service->PendingProbes(), 1u);
    EXPECT_TRUE(From(a, 1000, Cat({{'3'}, first})).empty());
    EXPECT_EQ(From(a, 1000, Cat({{'3'}, second})).size(), 1u);
}

TEST_F(CacheHostServiceTest, EachAddressGetsABurstOfDatagramsHandledThenTenASecond) {
    const uint32_t a = Ip("10.9.0.1");
    const Bytes probe = ProbeBytes(Token(), 4, 4, 1);
    size_t answered = 0;
    for (uint32_t i = 0; i < CCacheHostService::kDatagramBurst + 5; ++i)
        answered += From(a, 1000, probe).size();
    EXPECT_EQ(answered, CCacheHostService::kDatagramBurst);
    EXPECT_EQ(service->GetCounters().limited, 5u);
    EXPECT_EQ(lines.back(), "limited 10.9.0.1");
    EXPECT_EQ(From(Ip("10.9.0.2"), 1000, probe).size(), 1u) << "another address";
    clock.Advance(CCacheHostService::kMsPerDatagram);
    EXPECT_EQ(From(a, 1000, probe).size(), 1u);
    EXPECT_TRUE(From(a, 1000, probe).empty());
}

TEST_F(CacheHostServiceTest, AFloodFromManyAddressesStaysWithinItsTablesWhileAProberIsServed) {
    const uint32_t genuine = Ip("10.200.0.1");
    const Bytes tokens = Begin(genuine, 1000);
    const CServerLog quiet(false);
    CCacheHostService flooded(sink, quiet, {});
    auto flood = [&](CCacheHostService& s, uint32_t from, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            const Bytes probe = ProbeBytes(Token(), 4, 4, 1);
            Bytes wire(kDatagramHeadSize + probe.size());
            WrapDatagram(probe.data(), probe.size(), wire.data());
            s.OnDatagram(htonl(0x0A000000 + from + i), static_cast<uint16_t>(i), wire.data(),
                         wire.size());
        }
    };
    // Thousands of exchanges begun between a probe and its confirmation keep it.
    flood(*service, 1, 5000);
    std::vector<Sent> four = From(genuine, 1000, Cat({{'3'}, tokens}));
    EXPECT_EQ(four.size(), 1u);
    // A hundred thousand addresses: the tables hold what they hold, the oldest go first.
    flood(flooded, 1, 100000);
    EXPECT_EQ(flooded.PendingProbes(), CCacheHostService::kMaxPendingProbes);
    EXPECT_EQ(flooded.LimitedAddresses(), CCacheHostService::kMaxLimitedAddresses);
    EXPECT_EQ(flooded.GetCounters().probes, 100000u);
    // So an exchange left open behind more than a table's worth of others is dropped, not kept.
    const Bytes late = Begin(genuine, 1000);
    flood(*service, 200000, CCacheHostService::kMaxPendingProbes);
    EXPECT_TRUE(From(genuine, 1000, Cat({{'3'}, late})).empty());
    // And the prober is served again at once.
    Probe(genuine, 1000);
    EXPECT_EQ(service->GetCounters().answers, 2u);
}

TEST_F(CacheHostServiceTest, AnAnswerCarriesTwentyPrimariesAtMost) {
    for (int i = 1; i <= 30; ++i)
        service->AddPrimary(Host(("10.0.1." + std::to_string(i)).c_str(), 5000, 6000));
    const Hosts records = Probe(Ip("10.9.0.1"), 1000);
    ASSERT_EQ(records.size(), CCacheHostService::kMaxAnswerRecords);
    EXPECT_EQ(records.front().ip, Ip("10.0.1.1"));
}

TEST_F(CacheHostServiceTest, AnUplinkGetsARedirectOfTheFreshestPrimariesAndAnotherKindNothing) {
    service->AddPrimary(Host("10.0.0.1", 5001, 6001));
    Probe(Ip("10.9.0.1"), 1000, 7000);
    auto redirect = [&](HandshakeKind kind, const char* asker) {
        uint8_t block[kHandshakeBlockSize];
        BuildHandshakeBlock(block, kind);
        const Bytes answer = service->AnswerUplink(Ip(asker), 4000, block);
        Hosts records;
        RedirectDecoder decoder;
        if (!answer.empty()) {
            EXPECT_TRUE(decoder.Feed(answer.data(), answer.size(), records));
        }
        EXPECT_EQ(answer.size(), answer.empty() ? 0 : kRedirectHeadSize + records.size() * 12);
        for (HostRecord& r : records) r.ageSeconds = 0;
        return records;
    };
    HostRecord prober = Host("10.9.0.1", 1000, 7000);
    prober.linkCapacity = 2;
    prober.secondaryCapacity = 3;
    EXPECT_EQ(redirect(HandshakeKind::UplinkRequest, "10.9.0.5"),
              (Hosts{prober, Host("10.0.0.1", 5001, 6001)}));
    EXPECT_EQ(redirect(HandshakeKind::UplinkRequest, "10.9.0.1"),
              (Hosts{Host("10.0.0.1", 5001, 6001)}));
    EXPECT_TRUE(redirect(HandshakeKind::LinkRequest, "10.9.0.5").empty());
    EXPECT_EQ(lines.back(), "refused 10.9.0.5:4000");
    EXPECT_EQ(service->GetCounters().redirects, 2u);
}

}  // namespace
