// The host cache on the manual clock: buckets and expiry, the recent list and its ageing,
// exports and imports, the one record writer and the flood histories.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "peernet/HostCache.h"
#include "peernet/HostCacheFixture.h"

namespace {

using testsupport::NthAddress;
using testsupport::Record;

// Drives the cache on a clock that moves only when a test advances it, so time limits can be
// checked to the millisecond. Hosts go in through Find, EnterRecord or ImportRecords, ticks age
// and sweep them, and results are read from the recent list, from exported bytes or from the
// recording owner. Being known to the cache and being on the recent list are separate states: a
// host can leave the list and still be found. Ageing needs a tick after the clock has moved, while
// a lookup drops expired hosts by itself.
class HostCacheTest : public ::testing::Test, public testsupport::HostCacheFixture {};

TEST_F(HostCacheTest, AddressesSharingABucketAreBothFoundAndLookupOnlyMakesNothing) {
    // (high ^ low) & 0xFFFF is 3 for both.
    const uint32_t a = 0x00010002, b = 0x00020001;
    EXPECT_EQ(cache.Find(a, true), nullptr);
    EXPECT_EQ(cache.HostCount(), 0u);
    Host* ha = cache.Find(a, false);
    Host* hb = cache.Find(b, false);
    ASSERT_TRUE(ha && hb);
    EXPECT_NE(ha, hb);
    // Adding the second host to the bucket must neither move nor replace the first: pointers to
    // hosts stay good while others come in.
    EXPECT_EQ(cache.Find(a, true), ha);
    EXPECT_EQ(cache.Find(b, true), hb);
    EXPECT_EQ(ha->ip, a);
    EXPECT_EQ(ha->udpPort, 0);
    EXPECT_EQ(ha->tcpPort, 6699);
    EXPECT_FALSE(ha->OnRecentList());
    EXPECT_EQ(cache.HostCount(), 2u);
}

TEST_F(HostCacheTest, HostsExpireAfterTwelveSilentMinutesUnlessAHistoryKeepsThemAlive) {
    const uint32_t quiet = 0x00010002, talking = 0x00020001;  // one bucket
    cache.Find(quiet, false);
    Host* t = cache.Find(talking, false);
    clock.Advance(600000);
    // The admitted request is stored in the host's history with the time 600000, and from then on
    // that keeps the host alive.
    EXPECT_TRUE(cache.AdmitRoutedRequest(t, 1, 'X'));
    clock.Advance(120000);
    // At exactly 720000 ms the host still counts as live; only more than that expires it.
    EXPECT_NE(cache.Find(quiet, true), nullptr) << "720000 ms is not yet past";
    clock.Advance(1);
    EXPECT_EQ(cache.Find(quiet, true), nullptr);
    // The lookup of the quiet host went through this same bucket and must have dropped that one
    // host alone.
    EXPECT_EQ(cache.Find(talking, true), t) << "its request was seen 120001 ms ago";
    EXPECT_EQ(cache.HostCount(), 1u);
}

TEST_F(HostCacheTest, TheTickSweepsEveryBucketWithin256Seconds) {
    // The stride of 977 spreads the addresses over many buckets instead of one run of neighbours.
    for (uint32_t i = 0; i < 1000; ++i) cache.Find(NthAddress(i * 977), false);
    // 0x0000 ^ 0xFFFF is 65535, the highest bucket number, which the sweep reaches last.
    cache.Find(0x0000FFFF, false);  // the last bucket
    clock.Advance(CHostCache::kExpiryMs + 1);
    TickFor(255);
    // After 255 ticks the last part of the table has not been swept yet. With 65536 buckets and
    // 256 ticks, an even sweep takes 256 buckets a tick.
    EXPECT_GT(cache.HostCount(), 0u);
    TickFor(1);
    EXPECT_EQ(cache.HostCount(), 0u);
}

TEST_F(HostCacheTest, AgeingLowersCapacitiesUntilTheHostLeavesTheList) {
    // The secondary capacity is 0 so that the link capacity alone decides how long the host stays
    // listed.
    Host* h = cache.EnterRecord(Record(NthAddress(1), 9, 0));
    Host* empty = cache.EnterRecord(Record(NthAddress(2), 0, 0));
    ASSERT_TRUE(h && empty);
    EXPECT_EQ(h->linkCapacity, 4) << "clamped on entering the list";
    EXPECT_EQ(h->secondaryCapacity, 0);
    std::vector<int> seen;
    for (int s = 0; s < 120 && h->OnRecentList(); ++s) {
        TickFor(1);
        // Only changes are noted, so the result does not depend on how many ticks lie between two
        // passes. The value is read after the tick, so the final 0 is seen even if the host leaves
        // in that same tick.
        if (seen.empty() || seen.back() != h->linkCapacity) seen.push_back(h->linkCapacity);
        // s counts from 0, so this is the state after 25 ticks.
        if (s == 24) {
            EXPECT_FALSE(empty->OnRecentList()) << "both capacities 0: out at once";
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_FALSE(h->OnRecentList());
    EXPECT_EQ(cache.RecentCount(), 0u);
    // The loop lasts at most 120 s, well inside the twelve minutes, so only ageing can have taken
    // the host off the list.
    EXPECT_EQ(cache.Find(NthAddress(1), true), h) << "leaving the list keeps it in the cache";
}

TEST_F(HostCacheTest, AHostOnTheListKeepsItsPlaceUnlessAWriterReportsItAgain) {
    Host* first = cache.EnterRecord(Record(NthAddress(1), 1, 1));
    cache.EnterRecord(Record(NthAddress(2)));
    cache.AddToRecent(first);  // already listed: nothing moves
    EXPECT_EQ(RecentIps(), (std::vector<uint32_t>{NthAddress(2), NthAddress(1)}));
    clock.Advance(3000);
    // Entering a known address updates the same host object, moves it to the front and restarts
    // its age, which stood at 3 s. The list must not grow.
    Host* again = cache.EnterRecord(Record(NthAddress(1), 3, 2, 1111, 2222));
    EXPECT_EQ(again, first);
    EXPECT_EQ(RecentIps(), (std::vector<uint32_t>{NthAddress(1), NthAddress(2)}));
    EXPECT_EQ(cache.RecordOf(*first).ageSeconds, 0);
    EXPECT_EQ(first->udpPort, 1111);
    EXPECT_EQ(first->tcpPort, 2222);
    EXPECT_EQ(first->linkCapacity, 3);
    EXPECT_EQ(cache.RecentCount(), 2u);
}

TEST_F(HostCacheTest, OneAgeingPassCutsALongListBackToTheNewest2048) {
    // 4096 is the longest list left alone, and 5000 is over it.
    for (int n : {4096, 5000}) {
        SCOPED_TRACE(n);
        cache.BuildBootstrapList();
        for (int i = 0; i < n; ++i) cache.EnterRecord(Record(NthAddress(i)));
        // The second round enters again the addresses of the first. A repeated address only moves
        // to the front, so the count is n whether or not hosts were left over.
        ASSERT_EQ(cache.RecentCount(), static_cast<size_t>(n));
        clock.Advance(CHostCache::kAgeingPeriodMs);
        cache.Tick();
        // A list that is too long is cut to 2048, not to the 4096 that triggers the cut.
        size_t expect = n > 4096 ? 2048 : 4096;
        EXPECT_EQ(cache.RecentCount(), expect);
        std::vector<uint32_t> ips = RecentIps();
        ASSERT_EQ(ips.size(), expect);
        EXPECT_EQ(ips.front(), NthAddress(n - 1));
        // The front is the newest, so the cut falls on the oldest: of 5000 hosts, 4999 down to
        // 2952 stay. With 4096 nothing is cut and the back is address 0.
        EXPECT_EQ(ips.back(), NthAddress(n - static_cast<int>(expect)));
        // Hosts cut from the list stay known to the cache.
        EXPECT_EQ(cache.HostCount(), static_cast<size_t>(n));
        EXPECT_EQ(cache.Find(NthAddress(0), true)->OnRecentList(), n <= 4096);
    }
}

TEST_F(HostCacheTest, ExportWalksFromTheFrontWithinTheLengthAndFilters) {
    cache.EnterRecord(Record(NthAddress(1), 0, 0));
    cache.EnterRecord(Record(NthAddress(2), 2, 0));
    // The first two hosts become 7.5 s old, which the exported record gives in whole seconds as 7.
    clock.Advance(7500);
    cache.EnterRecord(Record(NthAddress(3), 0, 0));
    uint8_t out[120];
    // The last argument filters: 2 wants hosts with secondary capacity, 1 those with link
    // capacity, and 0 takes them all.
    EXPECT_EQ(cache.ExportRecords(out, sizeof out, 2), 0u) << "nobody takes secondaries";
    ASSERT_EQ(cache.ExportRecords(out, sizeof out, 1), 12u);
    HostRecord r = DecodeHostRecord(out);
    EXPECT_EQ(r.ip, NthAddress(2));
    EXPECT_EQ(r.linkCapacity, 2);
    EXPECT_EQ(r.ageSeconds, 7);
    // A third record would need 36 bytes, so 35 leave room for two.
    ASSERT_EQ(cache.ExportRecords(out, 35, 0), 24u) << "only whole records below the length";
    EXPECT_EQ(DecodeHostRecord(out).ip, NthAddress(3));
    EXPECT_EQ(DecodeHostRecord(out + 12).ip, NthAddress(2));
    EXPECT_EQ(cache.ExportRecords(out, 11, 0), 0u);
    // This call takes and returns a number of records, not bytes. The buffer's 120 bytes hold
    // exactly the ten asked for.
    EXPECT_EQ(cache.WriteRecentRecords(out, 10, 0), 3u);
    EXPECT_EQ(cache.RecentCount(), 3u) << "exporting takes nobody off the list";
}

TEST_F(HostCacheTest, RecordsNamingTargetsNeverDialledEnterNothing) {
    struct Case {
        const char* ip;
        uint16_t udp, tcp;
    } refused[] = {
        {"198.18.0.1", 0, 6699},   {"198.18.0.1", 7940, 0},   {"0.0.0.7", 7940, 6699},
        {"127.0.0.1", 7940, 6699}, {"224.0.0.5", 7940, 6699}, {"255.255.255.255", 7940, 6699},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.ip);
        HostRecord r = Record(inet_addr(c.ip), 4, 4, c.udp, c.tcp);
        EXPECT_EQ(cache.EnterRecord(r), nullptr);
        uint8_t wire[12];
        EncodeHostRecord(r, wire);
        // The import pause has to be over each time, or the import would be refused for coming too
        // soon and the record check would go untested.
        clock.Advance(CHostCache::kImportPauseMs);
        cache.ImportRecords(wire, sizeof wire);
        EXPECT_EQ(cache.HostCount(), 0u);
    }
    EXPECT_EQ(cache.RecentCount(), 0u);
    // The first two refused cases used this same address, so its entry here shows that they failed
    // on their zero ports.
    Host* ok = cache.EnterRecord(Record(inet_addr("198.18.0.1")));
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->cacheHost);
}

TEST_F(HostCacheTest, APeerRecordWithASmallAddressIsAnOrdinaryHost) {
    // 5.0.0.0 is the number 5 in memory, which once stood for a bootstrap entry.
    Host* h = cache.EnterRecord(Record(inet_addr("5.0.0.0")));
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->cacheHost);
    EXPECT_FALSE(h->NamedCacheHost());
    EXPECT_EQ(h->bootstrapIndex, Host::kNoBootstrapIndex);
    uint8_t out[12];
    // A small number is still a real address, so the record is handed on like that of any other
    // host.
    EXPECT_EQ(cache.ExportRecords(out, sizeof out, 0), 12u);
}

TEST_F(HostCacheTest, ImportsComeAtMostEvery40SecondsAndLeaveListedHostsAlone) {
    Host* listed = cache.EnterRecord(Record(NthAddress(0), 1, 1, 1000, 1001));
    // 257 bytes: 21 whole records and 5 stray bytes, so both the byte limit and a broken tail are
    // tried.
    std::vector<uint8_t> wire(21 * 12 + 5);
    for (int i = 0; i < 22; ++i) {
        // Stops before i = 21, whose record would end at byte 264, past the buffer.
        if (static_cast<size_t>(i * 12 + 12) > wire.size()) break;
        EncodeHostRecord(Record(NthAddress(i), 3, 3), wire.data() + i * 12);
    }
    cache.ImportRecords(wire.data(), wire.size());
    EXPECT_EQ(cache.HostCount(), 1u) << "within 40 s of the cache's start";
    clock.Advance(CHostCache::kImportPauseMs);
    cache.ImportRecords(wire.data(), wire.size());
    // 240 bytes are 20 records, for addresses 0 to 19. Address 0 was known already, so 19 hosts
    // are new and the total is 20.
    EXPECT_EQ(cache.HostCount(), 20u) << "240 bytes at most";
    EXPECT_EQ(cache.RecentCount(), 20u);
    EXPECT_EQ(listed->udpPort, 1000) << "already listed: unchanged";
    EXPECT_EQ(listed->linkCapacity, 1);
    // An import leaves a listed host where it is, so the first host ends up behind all the new
    // ones. EnterRecord would have moved it to the front.
    EXPECT_EQ(RecentIps().back(), NthAddress(0));

    std::vector<uint8_t> more(12);
    EncodeHostRecord(Record(NthAddress(100)), more.data());
    clock.Advance(CHostCache::kImportPauseMs - 1);
    cache.ImportRecords(more.data(), more.size());
    EXPECT_EQ(cache.Find(NthAddress(100), true), nullptr);
    clock.Advance(CHostCache::kImportPauseMs);
    cache.ImportRecords(more.data(), 11);  // no whole record; it still counts as one
    // One millisecond after the 11-byte import, a good record is still refused: even an import
    // that yields nothing starts the pause.
    clock.Advance(1);
    cache.ImportRecords(more.data(), more.size());
    EXPECT_EQ(cache.Find(NthAddress(100), true), nullptr);
    clock.Advance(CHostCache::kImportPauseMs);
    cache.ImportRecords(more.data(), more.size());
    EXPECT_NE(cache.Find(NthAddress(100), true), nullptr);
}

TEST_F(HostCacheTest, PickTakesAListedHostOffAndAnEmptyListGivesNull) {
    EXPECT_EQ(cache.PickRecent(), nullptr);
    for (int i = 0; i < 5; ++i) cache.EnterRecord(Record(NthAddress(i)));
    std::set<uint32_t> picked;
    for (int i = 0; i < 5; ++i) {
        Host* h = cache.PickRecent();
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(h->OnRecentList());
        // Each pick takes its host off the list, so five picks must give five different addresses,
        // in whatever order they come.
        picked.insert(h->ip);
    }
    EXPECT_EQ(picked.size(), 5u);
    EXPECT_EQ(cache.RecentCount(), 0u);
    EXPECT_EQ(cache.PickRecent(), nullptr);
}

TEST_F(HostCacheTest, RoutedRequestHistoryRefusesDuplicatesAndFloods) {
    Host* h = cache.Find(NthAddress(1), false);
    // A duplicate id within 12 minutes is refused and refreshes its record.
    EXPECT_TRUE(cache.AdmitRoutedRequest(h, 7, 'A'));
    clock.Advance(700000);
    EXPECT_FALSE(cache.AdmitRoutedRequest(h, 7, 'A'));
    clock.Advance(700000);
    // The first request is 1400 s old by now. The refusal can only come from the refused duplicate
    // having renewed the record 700 s ago.
    EXPECT_FALSE(cache.AdmitRoutedRequest(h, 7, 'A')) << "refreshed 700 s ago";
    clock.Advance(CHostCache::kExpiryMs + 1);
    EXPECT_TRUE(cache.AdmitRoutedRequest(h, 7, 'A')) << "forgotten after 12 minutes";

    struct Case {
        uint32_t classValue;
        int admitted;  // of a burst within one minute
    } cases[] = {{'B', 3}, {'N', 5}};
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classValue);
        // Jumping past the expiry empties the history, so each class starts its burst from
        // nothing.
        clock.Advance(CHostCache::kExpiryMs + 1);
        int admitted = 0;
        // Each id is new, so duplicates play no part and only the limit for the class can refuse.
        for (int i = 0; i < 8; ++i) admitted += cache.AdmitRoutedRequest(h, ++id, c.classValue);
        EXPECT_EQ(admitted, c.admitted);
        clock.Advance(60001);
        EXPECT_TRUE(cache.AdmitRoutedRequest(h, ++id, c.classValue)) << "a minute later";
    }

    // More than 30 records within a minute, of any classes: refused.
    clock.Advance(CHostCache::kExpiryMs + 1);
    int admitted = 0;
    // Each request has its own id and its own class, so neither of the other rules applies. The
    // 31st finds 30 earlier records, which is not more than 30, and is admitted; the 32nd is not.
    for (uint32_t i = 0; i < 40; ++i) admitted += cache.AdmitRoutedRequest(h, 1000 + i, 200 + i);
    EXPECT_EQ(admitted, 31);
}

TEST_F(HostCacheTest, AnswerHistoryCountsPerQueryAndPort) {
    Host* h = cache.Find(NthAddress(1), false);
    // The last two arguments of AdmitAnswer are the limits: 3 for the query over all ports and 1
    // for a single port. Refused answers count as well: the first answer on port 2 finds a total
    // of 3 although only two were admitted.
    struct Step {
        uint16_t port;
        uint32_t id;
        bool admit;
    } steps[] = {
        {1, 9, true},   // new record
        {1, 9, true},   // counted once before: 1 is not above 1
        {1, 9, false},  // 2 on this port
        {2, 9, true},   // total 3, not above 3
        {3, 9, false},  // total 4
        {3, 10, true},  // another query
    };
    for (const Step& s : steps)
        EXPECT_EQ(cache.AdmitAnswer(h, s.port, s.id, 3, 1), s.admit) << s.port << " " << s.id;
    // The counts reach back two minutes, and this goes one millisecond past that.
    clock.Advance(120001);
    EXPECT_TRUE(cache.AdmitAnswer(h, 1, 9, 3, 1)) << "older records forgotten";
}

TEST_F(HostCacheTest, APrimaryAnnouncesTwentyHostsAfterAPauseAndASecondaryNever) {
    for (bool primary : {false, true}) {
        SCOPED_TRACE(primary);
        owner.primary = primary;
        cache.BuildBootstrapList();
        owner.announcements.clear();
        // A primary announces by chance after its pause, so it gets a long run and the loop ends
        // at the first announcement. The secondary runs for its full 3000 s and must stay silent.
        int seconds = primary ? 40000 : 3000;
        for (int s = 0; s < seconds && owner.announcements.empty(); ++s) {
            // Ageing wears the list down, so it is refilled every 20 s to have enough hosts
            // whenever the announcement comes.
            if (s % 20 == 0)
                for (int i = 0; i < 400; ++i) cache.EnterRecord(Record(NthAddress(i)));
            TickFor(1);
            // The first 54 ticks belong to the pause and must send nothing.
            if (s < 54) {
                ASSERT_TRUE(owner.announcements.empty()) << s;
            }
        }
        if (!primary) {
            EXPECT_TRUE(owner.announcements.empty());
            continue;
        }
        ASSERT_EQ(owner.announcements.size(), 1u);
        EXPECT_EQ(owner.announcements[0].size(), CHostCache::kAnnouncementBytes);
        // The pause starts over after an announcement, so another 54 s must bring no second one.
        TickFor(54);
        EXPECT_EQ(owner.announcements.size(), 1u);
    }
}

TEST(HostCacheBootstrap, GroupsKeepTheirPositionsAndShuffleWithin) {
    std::vector<std::string> base;
    for (int i = 0; i < 12; ++i) base.push_back(std::to_string(i));
    std::map<std::vector<std::string>, int> orders;
    for (int run = 0; run < 400; ++run) {
        std::vector<std::string> v = base;
        ShuffleBootstrapGroups(v);
        // Position 3 is a group of its own and so cannot move.
        EXPECT_EQ(v[3], "3");
        // The other groups are positions 0 to 2, 4 to 8 and 9 to 11. Sorting each one removes the
        // shuffle, so the comparison shows that no entry crossed into another group.
        std::vector<std::string> head(v.begin(), v.begin() + 3), mid(v.begin() + 4, v.begin() + 9),
            tail(v.begin() + 9, v.end());
        std::sort(head.begin(), head.end());
        std::sort(mid.begin(), mid.end());
        std::sort(tail.begin(), tail.end());
        EXPECT_EQ(head, (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(mid, (std::vector<std::string>{"4", "5", "6", "7", "8"}));
        // These are strings, so "10" and "11" sort before "9".
        EXPECT_EQ(tail, (std::vector<std::string>{"10", "11", "9"}));
        ++orders[std::vector<std::string>(v.begin(), v.begin() + 3)];
    }
    // Three entries have 3! = 6 orders. With an even shuffle, the chance that one is missing after
    // 400 runs is below 6 * (5/6)^400, which is practically nothing.
    EXPECT_EQ(orders.size(), 6u) << "every order of the first three comes up";
}

}  // namespace
