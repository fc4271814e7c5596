// The result-host ping over a fake ICMP socket on the manual clock, and the echo messages as
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "search/EchoMessage.h"
#include "search/ResultPinger.h"

namespace {

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Network byte order, as the results carry it.
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

std::vector<uint8_t> IpHeader(uint8_t versionAndLength, size_t total) {
    std::vector<uint8_t> h(total, 0);
    h[0] = versionAndLength;
    return h;
}

// An echo message as a host sends it back: the request's bytes with the type changed.
std::vector<uint8_t> ReplyBytes(uint16_t id, uint16_t seq, uint8_t type = echo::kTypeEchoReply) {
    auto req = echo::BuildRequest(id, seq);
    std::vector<uint8_t> out(req.begin(), req.end());
    out[0] = type;
    return out;
}

TEST(EchoMessage, RequestBytes) {
    const auto req = echo::BuildRequest(0x1234, 10);
    std::vector<uint8_t> expected(50, 0);
    const uint8_t head[] = {0x08, 0x00, 0xE5, 0xC1, 0x12, 0x34, 0x00, 0x0A};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(std::vector<uint8_t>(req.begin(), req.end()), expected);
    // Any request sums to zero with its checksum in place.
    for (uint16_t id : {0, 1, 0xFFFF, 0x8001})
        for (uint16_t seq : {10, 65000, 0xF7FF})
            EXPECT_EQ(echo::InternetChecksum(echo::BuildRequest(id, seq)), 0) << id << " " << seq;
}

TEST(EchoMessage, ChecksumFoldsCarriesTwice) {
    // 0xFFFF + 0xFFFF + 0x0002 = 0x20000: one fold gives 0x0002, no carry left.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02};
    EXPECT_EQ(echo::InternetChecksum(bytes), static_cast<uint16_t>(~0x0002));
    // 0xFFFF + 0x0001 = 0x10000 -> 0x0001; an odd last byte counts as the high half.
    const uint8_t odd[] = {0xFF, 0xFF, 0x00, 0x01, 0x80};
    EXPECT_EQ(echo::InternetChecksum(odd), static_cast<uint16_t>(~0x8001));
}

TEST(EchoMessage, ReplyParsing) {
    const auto icmp = ReplyBytes(0x4242, 77);
    auto withHeader = [&](uint8_t first, size_t headerBytes, size_t keep) {
        std::vector<uint8_t> d = IpHeader(first, headerBytes);
        d.insert(d.end(), icmp.begin(), icmp.end());
        d.resize(keep);
        return d;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        bool ipHeader;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"raw, 20-byte header", withHeader(0x45, 20, 70), true, true},
        {"raw, header with options", withHeader(0x47, 28, 78), true, true},
        {"raw, only the ICMP header after it", withHeader(0x45, 20, 28), true, true},
        {"raw, one byte short of the ICMP header", withHeader(0x45, 20, 27), true, false},
        {"header length below 5 words", withHeader(0x44, 20, 70), true, false},
        {"header length 0", withHeader(0x40, 20, 70), true, false},
        {"header length past the bytes received", withHeader(0x4F, 20, 40), true, false},
        {"under 8 bytes", withHeader(0x45, 20, 7), true, false},
        {"datagram socket, no header", icmp, false, true},
        {"datagram socket, 8 bytes", std::vector<uint8_t>(icmp.begin(), icmp.begin() + 8), false,
         true},
        {"datagram socket, 7 bytes", std::vector<uint8_t>(icmp.begin(), icmp.begin() + 7), false,
         false},
        {"an echo request", ReplyBytes(0x4242, 77, echo::kTypeEchoRequest), false, false},
        {"destination unreachable", ReplyBytes(0x4242, 77, 3), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        // Exactly the bytes, so the sanitizer sees any read past them.
        std::vector<uint8_t> copy = c.datagram;
        const auto r = echo::ParseReply(copy, c.ipHeader);
        EXPECT_EQ(r.has_value(), c.accepted) << c.what;
        if (r && c.accepted) {
            EXPECT_EQ(r->identifier, 0x4242) << c.what;
            EXPECT_EQ(r->sequence, 77) << c.what;
        }
    }
}

class FakePingSocket : public IPingSocket {
  public:
    struct Sent {
        uint32_t address;
        uint16_t sequence;
    };
    struct Datagram {
        uint32_t from;
        std::vector<uint8_t> bytes;
    };

    bool Open() override {
        ++opens;
        if (!available) return false;
        handle = 0x5150;
        return true;
    }
    void SetEventHandler(std::function<void(uint32_t)> h) override { handler = std::move(h); }
    uint64_t Handle() const override { return handle; }
    bool HasIpHeader() const override { return true; }
    uint16_t Identifier() const override { return OwnPingIdentifier(); }
    void Send(uint32_t ipNet, std::span<const uint8_t> request) override {
        ASSERT_EQ(request.size(), echo::kRequestSize);
        EXPECT_EQ(echo::InternetChecksum(request), 0);
        sent.push_back({ipNet, static_cast<uint16_t>(request[6] << 8 | request[7])});
    }
    // An event as the socket raises it; none while it is not open.
    void Raise(uint32_t eventWord) {
        if (handle != 0 && handler) handler(eventWord);
    }
    long Receive(std::span<uint8_t> buffer, uint32_t& from) override {
        if (inbox.empty()) return -1;
        Datagram d = std::move(inbox.front());
        inbox.pop_front();
        from = d.from;
        const size_t n = std::min(d.bytes.size(), buffer.size());
        std::copy_n(d.bytes.begin(), n, buffer.begin());
        return static_cast<long>(n);
    }

    bool available = true;
    int opens = 0;
    uint64_t handle = 0;
    std::function<void(uint32_t)> handler;
    std::vector<Sent> sent;
    std::deque<Datagram> inbox;
};

struct Source {
    uint32_t address;
    uint16_t ping = 0;
};

class FakeSources : public IPingSources {
  public:
    void ForEachSource(const std::function<bool(uint32_t, uint16_t&)>& visit) override {
        for (Source& s : sources)
            if (!visit(s.address, s.ping)) return;
    }
    void SetPings(std::span<const HostPing> pings) override {
        ++setCalls;
        for (Source& s : sources)
            for (const HostPing& p : pings)
                if (s.address == p.address) s.ping = p.ping;
        if (work) work();
    }
    void OnPingsChanged() override {
        ++changes;
        if (work) work();
    }

    std::vector<Source> sources;
    int changes = 0;
    int setCalls = 0;
    // What the list does with new pings, a re-sort or a repaint, as it takes time.
    std::function<void()> work;
};

class ResultPingerTest : public ::testing::Test {
  protected:
    ResultPingerTest() {
        auto socket = std::make_unique<FakePingSocket>();
        fake = socket.get();
        pinger = std::make_unique<CResultPinger>(results, std::move(socket));
    }
    void AddHosts(std::initializer_list<uint32_t> addresses) {
        for (uint32_t a : addresses) results.sources.push_back({a});
    }
    // A reply from `from` to the request of that sequence number, read on a read event.
    void Reply(uint32_t from, uint16_t sequence, uint16_t id = OwnPingIdentifier(),
               uint8_t first = 0x45) {
        std::vector<uint8_t> d = IpHeader(first, 20);
        const auto icmp = ReplyBytes(id, sequence);
        d.insert(d.end(), icmp.begin(), icmp.end());
        fake->inbox.push_back({from, d});
        fake->Raise(platform::kFdRead);
    }
    // The reply queued on the socket without its event.
    void Arrive(uint32_t from, uint16_t sequence) {
        std::vector<uint8_t> d = IpHeader(0x45, 20);
        const auto icmp = ReplyBytes(OwnPingIdentifier(), sequence);
        d.insert(d.end(), icmp.begin(), icmp.end());
        fake->inbox.push_back({from, d});
    }
    // Read events while datagrams wait, as the socket raises them, at most `most`.
    int ReadEvents(int most = 10) {
        int events = 0;
        while (!fake->inbox.empty() && events < most) {
            fake->Raise(platform::kFdRead);
            ++events;
        }
        return events;
    }
    uint16_t PingOf(size_t i) const { return results.sources[i].ping; }

    platform::ManualClock clock;
    FakeSources results;
    FakePingSocket* fake = nullptr;
    std::unique_ptr<CResultPinger> pinger;
};

TEST_F(ResultPingerTest, FiveHostsThreeAtOnceEachAnswerSendsTheNext) {
    const uint32_t h[] = {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3), Ip(10, 0, 0, 4),
                          Ip(10, 0, 0, 5)};
    AddHosts({h[0], h[1], h[2], h[3], h[4]});
    pinger->PingAll();
    ASSERT_EQ(fake->sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fake->sent[i].address, h[i]);
        EXPECT_EQ(fake->sent[i].sequence, 10 + i);
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(PingOf(i), kPingWaiting);
    const int changesBefore = results.changes;

    clock.Advance(150);
    Reply(h[1], 11);
    EXPECT_EQ(PingOf(1), 151);
    EXPECT_EQ(results.changes, changesBefore + 1);
    ASSERT_EQ(fake->sent.size(), 4u);
    EXPECT_EQ(fake->sent[3].address, h[3]);
    EXPECT_EQ(fake->sent[3].sequence, 13);

    // The second slot was freed and is taken by the next waiting host; the others expire.
    clock.Advance(1850);  // h[0], h[2] sent 2000 ms ago: not yet more than 2000
    pinger->ExpirePings();
    EXPECT_EQ(fake->sent.size(), 4u);
    clock.Advance(1);
    pinger->ExpirePings();
    EXPECT_EQ(PingOf(0), kPingLost);
    EXPECT_EQ(PingOf(2), kPingLost);
    EXPECT_EQ(PingOf(3), kPingWaiting);
    ASSERT_EQ(fake->sent.size(), 5u);
    EXPECT_EQ(fake->sent[4].address, h[4]);

    // A late reply finds no slot: the lost host stays lost.
    Reply(h[0], 10);
    EXPECT_EQ(PingOf(0), kPingLost);
}

// Replies that wait together are read and timed together, before the list takes its time over
// the new values: its work never counts in a ping.
TEST_F(ResultPingerTest, WaitingRepliesAreAllTimedAtTheirRead) {
    AddHosts({Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3), Ip(10, 0, 0, 4)});
    pinger->PingAll();
    ASSERT_EQ(fake->sent.size(), 3u);
    const int changes = results.changes;
    results.work = [&] { clock.Advance(40); };
    clock.Advance(20);
    for (size_t i = 0; i < 3; ++i) Arrive(fake->sent[i].address, fake->sent[i].sequence);
    EXPECT_EQ(ReadEvents(), 1);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(PingOf(i), 21) << i;
    // The values went over in one go, and the list heard of them once.
    EXPECT_EQ(results.setCalls, 1);
    EXPECT_EQ(results.changes, changes + 1);
    ASSERT_EQ(fake->sent.size(), 4u);
    EXPECT_EQ(fake->sent[3].address, Ip(10, 0, 0, 4));
}

TEST_F(ResultPingerTest, TwoSourcesAtOneAddressGetOneRequestAndOneValue) {
    const uint32_t a = Ip(192, 0, 2, 7), b = Ip(192, 0, 2, 8);
    AddHosts({a, a, b, a});
    pinger->PingAll();
    ASSERT_EQ(fake->sent.size(), 2u);
    EXPECT_EQ(fake->sent[0].address, a);
    EXPECT_EQ(fake->sent[1].address, b);
    clock.Advance(42);
    Reply(a, fake->sent[0].sequence);
    EXPECT_EQ(PingOf(0), 43);
    EXPECT_EQ(PingOf(1), 43);
    EXPECT_EQ(PingOf(3), 43);
    EXPECT_EQ(PingOf(2), kPingWaiting);
    // Nothing was waiting any more to be sent.
    EXPECT_EQ(fake->sent.size(), 2u);
}

TEST_F(ResultPingerTest, RepliesThatAreNotOursAreIgnoredWithoutResort) {
    const uint32_t a = Ip(192, 0, 2, 1);
    AddHosts({a});
    pinger->PingAll();
    const int changes = results.changes;
    const uint16_t otherId = static_cast<uint16_t>(OwnPingIdentifier() ^ 0x0101);
    Reply(a, 10, otherId);
    Reply(a, 10, OwnPingIdentifier(), 0x43);  // header length 12 bytes
    // An event other than read, and a read once the program is closing: nothing is read.
    fake->inbox.push_back({a, {}});
    fake->Raise(platform::kFdWrite);
    g_appClosing = true;
    fake->Raise(platform::kFdRead);
    g_appClosing = false;
    EXPECT_EQ(fake->inbox.size(), 1u);
    fake->inbox.clear();
    // Too short to be anything, and nothing waiting at all.
    fake->inbox.push_back({a, {0x45, 0, 0}});
    fake->Raise(platform::kFdRead);
    fake->Raise(platform::kFdRead);
    EXPECT_EQ(results.changes, changes);
    EXPECT_EQ(PingOf(0), kPingWaiting);
    // Our identifier from another host, or with another sequence number: no slot matches, but the
    // list is refreshed and the sending goes on.
    Reply(Ip(192, 0, 2, 9), 10);
    Reply(a, 11);
    EXPECT_EQ(results.changes, changes + 2);
    EXPECT_EQ(PingOf(0), kPingWaiting);
    Reply(a, 10);
    EXPECT_EQ(PingOf(0), 1);
}

TEST_F(ResultPingerTest, SequenceRunsFromTenToSixtyFiveThousandAndAgain) {
    const uint32_t a = Ip(192, 0, 2, 1);
    AddHosts({a});
    std::vector<uint16_t> seen;
    for (int i = 0; i < 65000; ++i) {
        pinger->PingAll();
        seen.push_back(fake->sent.back().sequence);
        fake->sent.clear();
    }
    EXPECT_EQ(seen[0], 10);
    EXPECT_EQ(seen[1], 11);
    EXPECT_EQ(seen[64990], 65000);
    EXPECT_EQ(seen[64991], 10);
    EXPECT_EQ(pinger->NextSequence(), 19);
}

TEST_F(ResultPingerTest, WithoutASocketNothingLeavesAndEachSendTriesAgain) {
    fake->available = false;
    AddHosts({Ip(192, 0, 2, 1), Ip(192, 0, 2, 2)});
    pinger->PingAll();
    EXPECT_FALSE(pinger->HasSocket());
    EXPECT_TRUE(fake->sent.empty());
    for (const auto& s : pinger->Slots()) EXPECT_EQ(s.address, 0u);
    clock.Advance(5000);
    pinger->ExpirePings();
    EXPECT_EQ(PingOf(0), kPingWaiting);
    const int opens = fake->opens;
    fake->available = true;
    pinger->SendPings();
    EXPECT_EQ(fake->opens, opens + 1);
    EXPECT_EQ(fake->sent.size(), 2u);
}

TEST_F(ResultPingerTest, PingOnScreenPingsOnlyTheMarkedSources) {
    AddHosts({Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3), Ip(10, 0, 0, 4), 0});
    results.sources[2].ping = 200;
    pinger->PingAll();
    fake->sent.clear();
    // Rows 3 and 4 are on screen; the one without an address can never be pinged.
    pinger->PingOnScreen([&] {
        results.sources[3].ping = kPingWaiting;
        results.sources[4].ping = kPingWaiting;
    });
    EXPECT_EQ(PingOf(0), kPingNotPinged);
    EXPECT_EQ(PingOf(1), kPingNotPinged);
    EXPECT_EQ(PingOf(2), kPingNotPinged);  // PingAll had marked it; not on screen
    ASSERT_EQ(fake->sent.size(), 1u);
    EXPECT_EQ(fake->sent[0].address, Ip(10, 0, 0, 4));
}

}  // namespace

namespace {

TEST(ModelPingSources, TheModelsSourcesInListOrderGetTheirHostsPing) {
    platform::ManualClock clock;
    CSearchResultModel model;
    model.BeginSearch(0, 0, true);
    const uint32_t a = Ip(198, 51, 100, 1), b = Ip(198, 51, 100, 2);
    for (uint32_t address : {a, b, a}) {
        auto r = std::make_unique<SearchResult>();
        r->path = "C:\\music\\song " + std::to_string(model.ResultCount()) + ".mp3";
        r->size = 1000 + model.ResultCount();
        r->user = "user" + std::to_string(model.ResultCount());
        r->network = "Tulgo 0000000a0001";
        r->address = address;
        ASSERT_TRUE(model.AddResult(std::move(r)));
    }
    int changes = 0;
    CModelPingSources sources(model, [&] { ++changes; });
    auto socket = std::make_unique<FakePingSocket>();
    FakePingSocket* fake = socket.get();
    CResultPinger pinger(sources, std::move(socket));
    pinger.PingAll();
    ASSERT_EQ(fake->sent.size(), 2u);
    EXPECT_EQ(changes, 1);
    clock.Advance(9);
    std::vector<uint8_t> d = IpHeader(0x45, 20);
    const auto icmp =
        ReplyBytes(OwnPingIdentifier(), fake->sent[fake->sent[0].address == a ? 0 : 1].sequence);
    d.insert(d.end(), icmp.begin(), icmp.end());
    fake->inbox.push_back({a, d});
    fake->Raise(platform::kFdRead);
    EXPECT_EQ(changes, 2);
    std::vector<uint16_t> pings;
    model.ForEachSource([&](SearchResultGroup&, SearchResultSource& s) {
        EXPECT_EQ(s.ping, s.address == a ? 10 : kPingWaiting);
        pings.push_back(s.ping);
    });
    EXPECT_EQ(pings.size(), 3u);
}

}  // namespace

namespace {

// A search window's results as the pinger walks them: many sources.
void AddResults(CSearchResultModel& model, size_t count, const std::vector<uint32_t>& addresses) {
    for (size_t i = 0; i < count; ++i) {
        auto r = std::make_unique<SearchResult>();
        r->path = "C:\\music\\song " + std::to_string(i) + ".mp3";
        r->size = static_cast<uint32_t>(1000 + i);
        r->user = "user" + std::to_string(i);
        r->network = "Tulgo 0000000a0001";
        r->address = addresses[i % addresses.size()];
        ASSERT_TRUE(model.AddResult(std::move(r)));
    }
}

// With many results and a list that takes its time over each change (a re-sort by ping), the
// replies waiting together still get the times of their reads.
TEST(ModelPingSources, WithManyResultsTheTimesAreTakenAtTheRead) {
    platform::ManualClock clock;
    CSearchResultModel model;
    model.BeginSearch(0, 0, true);
    const std::vector<uint32_t> hosts = {Ip(198, 51, 100, 1), Ip(198, 51, 100, 2),
                                         Ip(198, 51, 100, 3), Ip(198, 51, 100, 4)};
    AddResults(model, 20000, hosts);
    CModelPingSources sources(model, [&] { clock.Advance(40); });
    auto socket = std::make_unique<FakePingSocket>();
    FakePingSocket* fake = socket.get();
    CResultPinger pinger(sources, std::move(socket));
    pinger.PingAll();
    ASSERT_EQ(fake->sent.size(), 3u);
    const uint64_t sent = platform::NowMs();
    clock.Advance(20);
    for (const FakePingSocket::Sent& request : fake->sent) {
        std::vector<uint8_t> d = IpHeader(0x45, 20);
        const auto icmp = ReplyBytes(OwnPingIdentifier(), request.sequence);
        d.insert(d.end(), icmp.begin(), icmp.end());
        fake->inbox.push_back({request.address, d});
    }
    for (int events = 0; !fake->inbox.empty() && events < 10; ++events)
        fake->Raise(platform::kFdRead);
    EXPECT_GT(platform::NowMs() - sent, 40u);  // the list did take its time
    // Per host, its sources' pings and how many have each.
    std::vector<std::map<uint16_t, size_t>> pings(hosts.size());
    model.ForEachSource([&](SearchResultGroup&, SearchResultSource& s) {
        const auto host = std::find(hosts.begin(), hosts.end(), s.address) - hosts.begin();
        ++pings[static_cast<size_t>(host)][s.ping];
    });
    using Pings = std::map<uint16_t, size_t>;
    EXPECT_EQ(pings, (std::vector<Pings>{
                         {{21, 5000}}, {{21, 5000}}, {{21, 5000}}, {{kPingWaiting, 5000}}}));
}

// A walk its visitor ends costs no more than what it visited: ended at once, it takes a tiny
// part of the time a whole walk over many sources takes.
TEST(ModelPingSources, AWalkEndsWhenItsVisitorSaysSo) {
    CSearchResultModel model;
    model.BeginSearch(0, 0, true);
    AddResults(model, 50000, {Ip(198, 51, 100, 1)});
    CModelPingSources sources(model, {});
    size_t visited = 0;
    const auto timed = [&](size_t stopAfter) {
        auto best = std::chrono::steady_clock::duration::max();
        for (int run = 0; run < 5; ++run) {
            visited = 0;
            const auto start = std::chrono::steady_clock::now();
            sources.ForEachSource([&](uint32_t, uint16_t&) { return ++visited < stopAfter; });
            best = std::min(best, std::chrono::steady_clock::now() - start);
        }
        return best;
    };
    const auto whole = timed(SIZE_MAX);
    EXPECT_EQ(visited, 50000u);
    const auto ended = timed(3);
    EXPECT_EQ(visited, 3u);
    EXPECT_LT(ended * 50, whole);

    visited = 0;
    model.ForEachSourceWhile(
        [&](SearchResultGroup&, SearchResultSource&) { return ++visited < 7; });
    EXPECT_EQ(visited, 7u);
}

}  // namespace
