#include <gtest/gtest.h>

#include <random>
#include <set>

#include "LinearResults.h"
#include "search/SearchResultModel.h"

namespace {

ContentHash HashOf(uint8_t tag) {
    ContentHash h{};
    if (tag) {
        h.bytes[0] = tag;
        h.bytes[15] = 0x5a;
    }
    return h;
}

std::unique_ptr<SearchResult> Result(uint8_t hashTag, uint32_t size, uint32_t address,
                                     std::string user = "u", std::string network = "Tulgo 1",
                                     std::string availability = "9001",
                                     uint16_t connectionClass = 8) {
    auto r = std::make_unique<SearchResult>();
    r->path = "C:\\music\\file.mp3";
    r->contentHash = HashOf(hashTag);
    r->size = size;
    r->availableSize = size;
    r->address = address;
    r->user = std::move(user);
    r->network = std::move(network);
    r->availabilityText = std::move(availability);
    r->connectionClass = connectionClass;
    r->bitrate = 128;
    return r;
}

// Random results with many ties, shared hashes, repeated addresses and every kind of
// availability text, so that every rule of every order gets exercised.
std::unique_ptr<SearchResult> RandomResult(std::mt19937& rng, int serial) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    static const std::string kNames[] = {
        "alpha.mp3", "Beta.MP3",
        "beta.mp3",  "gamma.ogg",
        "x.txt",     MakeIncompleteName("Delta.mp3", HashOf(9), 5000, 10, 128, 44100, 60),
        "Zeta.avi"};
    static const char* kUsers[] = {"ann", "Bob", "bob", "carl", "dora", "Eve"};
    static const char* kTexts[] = {"",    "9000", "9001", "8999", "9003 free", "8000 queued",
                                   "abc", "9",    "9001", "90",   "9002"};
    auto r = std::make_unique<SearchResult>();
    r->path = std::string(pick(2) ? "C:\\share" : "D:\\other") + std::to_string(serial) + "\\" +
              kNames[pick(7)];
    const int hashTag = pick(3) == 0 ? 0 : 1 + pick(40);
    r->contentHash = HashOf(static_cast<uint8_t>(hashTag));
    r->size = 1000 + static_cast<uint32_t>(pick(3));
    r->availableSize = r->size - static_cast<uint32_t>(pick(3));
    r->bitrate = static_cast<uint16_t>(96 + 32 * pick(4));
    r->frequency = pick(2) ? 44100 : 22050;
    r->duration = static_cast<uint32_t>(100 + pick(5));
    r->user = kUsers[pick(6)];
    r->connectionClass = static_cast<uint16_t>(pick(11));
    r->address = 0x0100007f + (static_cast<uint32_t>(pick(6)) << 24);
    r->network = pick(3) ? "Tulgo 7f0000011f90" : "[srv] OpenNap";
    r->availabilityText = kTexts[pick(11)];
    return r;
}

// The model's list as (hash tag, size, source paths) per group, and the reference's alike.
struct Snapshot {
    std::vector<std::string> lines;
    bool operator==(const Snapshot&) const = default;
};

std::string GroupLine(const ContentHash& h, uint32_t size, uint32_t cls,
                      const std::array<uint32_t, 6>& counters, const std::array<uint32_t, 4>& q) {
    std::string line = h.WordsText('.') + " " + std::to_string(size) + " c" + std::to_string(cls);
    for (auto c : counters) line += " " + std::to_string(c);
    for (auto v : q) line += " q" + std::to_string(v);
    return line;
}

Snapshot Take(const CSearchResultModel& m) {
    Snapshot s;
    for (const SearchResultGroup* g : m.Groups()) {
        s.lines.push_back(
            GroupLine(g->hash, g->size, g->availabilityClass, g->counters, g->bestQueues));
        for (const auto& src : g->sources)
            s.lines.push_back("  " + src->path + " " + std::to_string(src->ping) + " " +
                              std::to_string(src->availabilityValue));
    }
    return s;
}

Snapshot Take(const LinearResults& l) {
    Snapshot s;
    for (const LinearGroup& g : l.groups) {
        s.lines.push_back(GroupLine(g.hash, g.size, g.cls, g.counters, g.queues));
        for (const auto& src : g.sources)
            s.lines.push_back("  " + src.path + " " + std::to_string(src.ping) + " " +
                              std::to_string(src.value));
    }
    return s;
}

void ExpectSame(const CSearchResultModel& m, const LinearResults& l, const std::string& what) {
    const Snapshot a = Take(m), b = Take(l);
    ASSERT_EQ(a.lines.size(), b.lines.size()) << what;
    for (size_t i = 0; i < a.lines.size(); ++i)
        ASSERT_EQ(a.lines[i], b.lines[i]) << what << " line " << i;
}

// Gives both the same pings, by source path.
void SetPings(CSearchResultModel& m, LinearResults& l, std::mt19937& rng) {
    static const uint16_t kPings[] = {0, 1, 50, 101, 301, 1999, 2000, 2500, 0x8000, 0xffff};
    std::map<std::string, uint16_t> pings;
    m.ForEachSource([&](SearchResultGroup&, SearchResultSource& s) {
        s.ping = kPings[rng() % 10];
        pings[s.path] = s.ping;
    });
    for (auto& g : l.groups)
        for (auto& s : g.sources) s.ping = pings.at(s.path);
}

}  // namespace

TEST(SearchResultModel, EveryOrderMatchesTheLinearReference) {
    const uint32_t modes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8, 100,
                              101, 102, 103, 104, 105, 106, 107, 108, 12};
    for (uint32_t mode : modes) {
        for (int variant = 0; variant < 6; ++variant) {
            const bool onTop = variant & 1, statusSort = variant & 2, fullPaths = variant & 4;
            if ((statusSort && mode % 100 != 8) || (fullPaths && mode % 100 != 0)) continue;
            const std::string what =
                "mode " + std::to_string(mode) + " onTop " + std::to_string(onTop) + " status " +
                std::to_string(statusSort) + " paths " + std::to_string(fullPaths);
            std::mt19937 rng(mode * 10 + static_cast<uint32_t>(variant));
            CSearchResultModel model;
            LinearResults ref;
            model.BeginSearch(0, 0, variant % 3 != 0);
            ref.collapsed = variant % 3 != 0;
            model.SetSortMode(mode);
            model.SetAvailableOnTop(onTop);
            model.SetStatusSort(statusSort);
            model.SetShowFullPaths(fullPaths);
            ref.mode = mode;
            ref.onTop = onTop;
            ref.statusSort = statusSort;
            ref.fullPaths = fullPaths;
            for (int i = 0; i < 700; ++i) {
                auto r = RandomResult(rng, i);
                const bool refTook = ref.Add(*r);
                EXPECT_EQ(model.AddResult(std::move(r)), refTook) << what << " result " << i;
            }
            ExpectSame(model, ref, what + " arrival");
            EXPECT_EQ(model.ResultCount(), Take(ref).lines.size() - ref.groups.size()) << what;

            // Pings, then a re-sort in this and in a neighbouring order.
            SetPings(model, ref, rng);
            model.Resort();
            ref.Resort();
            ExpectSame(model, ref, what + " resorted");
            const uint32_t other = mode == 12 ? 7 : (mode + 100) % 200;
            model.SetSortMode(other);
            ref.mode = other;
            model.Resort();
            ref.Resort();
            ExpectSame(model, ref, what + " resorted to " + std::to_string(other));

            // Ping mode: new sources wait, or copy the first ping at their address.
            model.SetPingMode(true);
            ref.pingMode = true;
            for (int i = 700; i < 900; ++i) {
                auto r = RandomResult(rng, i);
                const bool refTook = ref.Add(*r);
                EXPECT_EQ(model.AddResult(std::move(r)), refTook) << what << " result " << i;
            }
            ExpectSame(model, ref, what + " ping mode");
        }
    }
}

TEST(SearchResultModel, JoiningAndDropping) {
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    // Three users behind one address: the third is dropped.
    EXPECT_TRUE(m.AddResult(Result(1, 500, 11, "a")));
    EXPECT_TRUE(m.AddResult(Result(1, 500, 11, "b")));
    EXPECT_FALSE(m.AddResult(Result(1, 500, 11, "c")));
    // From three addresses all three join.
    for (uint32_t a : {21u, 22u, 23u}) EXPECT_TRUE(m.AddResult(Result(2, 500, a)));
    // Zero hashes never join, even with one size.
    EXPECT_TRUE(m.AddResult(Result(0, 500, 31)));
    EXPECT_TRUE(m.AddResult(Result(0, 500, 32)));
    // Same hash, another size: another group.
    EXPECT_TRUE(m.AddResult(Result(2, 501, 24)));
    EXPECT_FALSE(m.AddResult(nullptr));

    std::map<std::pair<uint8_t, uint32_t>, size_t> sizes;
    size_t zeroGroups = 0;
    for (const SearchResultGroup* g : m.Groups()) {
        if (IsNullHash(g->hash)) ++zeroGroups;
        sizes[{g->hash.bytes[0], g->size}] = g->sources.size();
    }
    EXPECT_EQ(zeroGroups, 2u);
    EXPECT_EQ((sizes[{1, 500}]), 2u);
    EXPECT_EQ((sizes[{2, 500}]), 3u);
    EXPECT_EQ((sizes[{2, 501}]), 1u);
    EXPECT_EQ(m.ResultCount(), 8u);
    EXPECT_TRUE(m.Dirty());

    // A hash search keeps only its size; the used file-type filter its extensions.
    CSearchResultModel h;
    h.BeginSearch(1000, 0, true);
    EXPECT_FALSE(h.AddResult(Result(1, 1001, 1)));
    EXPECT_TRUE(h.AddResult(Result(1, 1000, 1)));
    h.BeginSearch(0, 6, true);
    EXPECT_FALSE(h.AddResult(Result(1, 1000, 2)));  // .mp3
    auto text = Result(3, 1000, 2);
    text->path = "notes.TXT";
    EXPECT_TRUE(h.AddResult(std::move(text)));
    EXPECT_EQ(h.ResultCount(), 2u);
}

TEST(SearchResultModel, CountersClassesAndQueues) {
    struct Case {
        const char* network;
        const char* text;
        uint16_t connectionClass;
        uint32_t value;
        SourceCounter counter;
    };
    const Case cases[] = {
        {"Tulgo 1", "9000", 3, 9000, kNoSlotSlow},    // queue 0
        {"Tulgo 1", "9001", 3, 9002, kFreeSlotSlow},  // one free slot
        {"Tulgo 1", "9005", 7, 9006, kFreeSlotFast}, {"Tulgo 1", "8990", 9, 8990, kNoSlotFast},
        {"Tulgo 1", "", 9, 9001, kOtherFast},  // no text: not a peer source
        {"[srv] x", "9003", 2, 9001, kOtherSlow},    {"[srv] x", "[srv] x", 10, 9001, kOtherFast},
    };
    for (const Case& c : cases) {
        CSearchResultModel m;
        m.BeginSearch(0, 0, true);
        ASSERT_TRUE(m.AddResult(Result(1, 9, 1, "u", c.network, c.text, c.connectionClass)));
        const SearchResultGroup& g = *m.Groups()[0];
        EXPECT_EQ(g.sources[0]->availabilityValue, c.value) << c.network << c.text;
        EXPECT_EQ(g.counters[c.counter], 1u) << c.network << c.text;
        EXPECT_EQ(g.Total(), 1u);
        const bool freeSlot = c.counter == kFreeSlotSlow || c.counter == kFreeSlotFast;
        EXPECT_EQ(g.availabilityClass, freeSlot ? 2u : 0u) << c.network << c.text;
    }

    // OpenNap sources alone never reach class 2 or 3; a peer source with a free slot lifts the
    // group, and with available-on-top on it moves above the others.
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    m.SetAvailableOnTop(true);
    m.SetSortMode(1);
    ASSERT_TRUE(m.AddResult(Result(1, 100, 1, "a", "[s] n", "[s] n")));
    ASSERT_TRUE(m.AddResult(Result(1, 100, 2, "b", "[s] n", "[s] n")));
    ASSERT_TRUE(m.AddResult(Result(2, 900, 3, "c", "[s] n", "[s] n")));
    ASSERT_TRUE(m.AddResult(Result(2, 900, 4, "d", "[s] n", "[s] n")));
    EXPECT_EQ(m.Groups()[0]->size, 900u);
    EXPECT_EQ(m.Groups()[0]->availabilityClass, 1u);
    ASSERT_TRUE(m.AddResult(Result(1, 100, 5, "e", "Tulgo 2", "9002")));
    EXPECT_EQ(m.Groups()[0]->size, 100u);
    EXPECT_EQ(m.Groups()[0]->availabilityClass, 3u);

    // Best queues: the four smallest queues of sources without a slot, ascending.
    CSearchResultModel q;
    q.BeginSearch(0, 0, true);
    for (uint32_t i = 0; i < 6; ++i) {
        const char* texts[] = {"8995", "8999", "9004", "8990", "8998", "8997"};
        ASSERT_TRUE(q.AddResult(Result(1, 5, 10 + i, "u", "Tulgo 1", texts[i])));
    }
    const std::array<uint32_t, 4> expected{1, 2, 3, 5};
    EXPECT_EQ(q.Groups()[0]->bestQueues, expected);
}

TEST(SearchResultModel, GroupPing) {
    struct Case {
        std::vector<uint16_t> pings;
        uint16_t expected;
    };
    const Case cases[] = {
        {{100, 300, kPingLost}, 200},
        {{kPingLost}, 2000},
        {{2500, 0}, 2000},
        {{0, kPingWaiting}, 0},
        {{}, 0},
        {{1999, 1}, 1000},
    };
    for (const Case& c : cases) {
        SearchResultGroup g;
        for (uint16_t p : c.pings) {
            g.sources.push_back(std::make_unique<SearchResultSource>());
            g.sources.back()->ping = p;
        }
        EXPECT_EQ(GetGroupPing(g), c.expected) << c.pings.size();
    }

    // In mode 7 that group sorts between a 150 ms and a 250 ms group; lost alone sorts last
    // but before the unpinged.
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    m.SetSortMode(7);
    for (uint8_t tag = 1; tag <= 4; ++tag)
        for (uint32_t a = 0; a < 3; ++a) ASSERT_TRUE(m.AddResult(Result(tag, 1, 10 * tag + a)));
    ASSERT_TRUE(m.AddResult(Result(5, 1, 99)));
    const std::map<uint8_t, std::vector<uint16_t>> pings = {{1, {101, 301, kPingLost}},
                                                            {2, {251, 251, 251}},
                                                            {3, {kPingLost, kPingLost}},
                                                            {4, {151, 151, 151}},
                                                            {5, {0}}};
    for (SearchResultGroup* g : m.Groups())
        for (size_t i = 0; i < g->sources.size(); ++i)
            g->sources[i]->ping = pings.at(g->hash.bytes[0])[i % pings.at(g->hash.bytes[0]).size()];
    m.Resort();
    std::vector<int> order;
    for (const SearchResultGroup* g : m.Groups()) order.push_back(g->hash.bytes[0]);
    EXPECT_EQ(order, (std::vector<int>{4, 1, 2, 3, 5}));
}

TEST(SearchResultModel, NewestFirstOutsideTheTable) {
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    m.SetSortMode(12);
    m.SetAvailableOnTop(true);
    ASSERT_TRUE(m.AddResult(Result(1, 1, 1, "first", "Tulgo 1", "9002")));
    ASSERT_TRUE(m.AddResult(Result(2, 1, 2, "second", "[s]", "[s]")));
    ASSERT_TRUE(m.AddResult(Result(1, 1, 3, "third")));
    const auto groups = m.Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->sources[0]->user, "third");
    EXPECT_EQ(groups[0]->sources[1]->user, "first");
    EXPECT_EQ(groups[1]->sources[0]->user, "second");
}

TEST(SearchResultModel, RowsAreCappedAndFollowExpansion) {
    CSearchResultModel m;
    m.BeginSearch(0, 0, false);  // new groups open expanded
    for (uint32_t i = 0; i < 16380; ++i) ASSERT_TRUE(m.AddResult(Result(0, i, i)));
    for (uint32_t a = 0; a < 3; ++a) ASSERT_TRUE(m.AddResult(Result(7, 1, 100 + a)));
    m.SetSortMode(1);  // largest first: the joined group (size 1) sits near the end
    m.Resort();
    EXPECT_EQ(m.Rows().size(), CSearchResultModel::kMaxRows);
    EXPECT_FALSE(m.Dirty());
    // The group of three has size 1: last but the size-0 group, so only its first row fits.
    const SearchResultRow& last = m.Rows().back();
    EXPECT_EQ(last.kind, SearchRowKind::kFirst);
    EXPECT_EQ(last.group->sources.size(), 3u);

    CSearchResultModel small;
    small.BeginSearch(0, 0, false);
    for (uint32_t a = 0; a < 3; ++a) ASSERT_TRUE(small.AddResult(Result(7, 1, 100 + a)));
    ASSERT_TRUE(small.AddResult(Result(0, 1, 1)));
    small.SetSortMode(12);
    small.Resort();  // newest first: the single group, then the expanded one
    std::vector<SearchRowKind> kinds;
    for (const auto& r : small.Rows()) kinds.push_back(r.kind);
    EXPECT_EQ(kinds, (std::vector<SearchRowKind>{SearchRowKind::kSingle, SearchRowKind::kFirst,
                                                 SearchRowKind::kMiddle, SearchRowKind::kLast}));
    small.Groups()[1]->flags &= ~SearchResultGroup::kExpanded;
    small.RebuildRows();
    kinds.clear();
    for (const auto& r : small.Rows()) kinds.push_back(r.kind);
    EXPECT_EQ(kinds,
              (std::vector<SearchRowKind>{SearchRowKind::kSingle, SearchRowKind::kCollapsed}));
}

TEST(SearchResultModel, SelectionSurvivesRebuildsAndToggles) {
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    m.SetSortMode(12);
    for (uint32_t a = 0; a < 3; ++a) ASSERT_TRUE(m.AddResult(Result(7, 1, 100 + a)));
    ASSERT_TRUE(m.AddResult(Result(0, 1, 1)));
    std::vector<size_t> selected;
    // Rows: single (newest), collapsed group.
    ASSERT_TRUE(m.RefreshRows([](size_t) { return false; }, selected));
    ASSERT_EQ(m.Rows().size(), 2u);
    EXPECT_TRUE(selected.empty());
    EXPECT_FALSE(m.RefreshRows([](size_t) { return true; }, selected));  // not dirty

    // The collapsed group's row selected; a new result arrives on top and the rows move.
    auto select = [&](std::set<size_t> rows) {
        return [rows](size_t r) { return rows.count(r) > 0; };
    };
    ASSERT_TRUE(m.AddResult(Result(0, 2, 2)));
    ASSERT_TRUE(m.RefreshRows(select({1}), selected));
    EXPECT_EQ(selected, (std::vector<size_t>{2}));

    // Expanding the selected group selects all its sources.
    m.SaveSelection(select({2}));
    CSearchResultModel::ExpandGroup(*m.Rows()[2].group);
    m.RebuildRows();
    EXPECT_EQ(m.RestoreSelection(), (std::vector<size_t>{2, 3, 4}));

    // Deselecting one of them holds across the next rebuild.
    m.SaveSelection(select({2, 4}));
    m.RebuildRows();
    EXPECT_EQ(m.RestoreSelection(), (std::vector<size_t>{2, 4}));

    // Collapsing: the group row is selected because a source was; the sources' marks go.
    m.SaveSelection(select({4}));
    CSearchResultModel::CollapseGroup(*m.Rows()[2].group);
    m.RebuildRows();
    EXPECT_EQ(m.RestoreSelection(), (std::vector<size_t>{2}));
    m.SaveSelection(select({}));
    CSearchResultModel::ExpandGroup(*m.Rows()[2].group);
    m.RebuildRows();
    EXPECT_TRUE(m.RestoreSelection().empty());
    m.SaveSelection(select({}));
    CSearchResultModel::CollapseGroup(*m.Rows()[2].group);
    m.RebuildRows();

    // Resort keeps the marks on the records.
    m.SaveSelection(select({0}));
    m.SetSortMode(1);
    m.Resort();
    for (size_t row : m.RestoreSelection()) EXPECT_EQ(m.Rows()[row].group->size, 2u);
    EXPECT_EQ(m.RestoreSelection().size(), 1u);

    // A selected single group that gains a source while open: both rows show selected, and a
    // row the user then deselects stays so.
    CSearchResultModel e;
    e.BeginSearch(0, 0, false);
    ASSERT_TRUE(e.AddResult(Result(5, 1, 1)));
    ASSERT_TRUE(e.RefreshRows(select({}), selected));
    ASSERT_TRUE(e.AddResult(Result(5, 1, 2)));
    ASSERT_TRUE(e.RefreshRows(select({0}), selected));
    EXPECT_EQ(selected, (std::vector<size_t>{0, 1}));
    ASSERT_TRUE(e.AddResult(Result(6, 1, 3)));
    ASSERT_TRUE(e.RefreshRows(select({0}), selected));
    EXPECT_EQ(selected, (std::vector<size_t>{0}));

    m.Clear();
    EXPECT_TRUE(m.Rows().empty());
    EXPECT_EQ(m.ResultCount(), 0u);
    EXPECT_EQ(m.GroupCount(), 0u);
    EXPECT_FALSE(m.Dirty());
}

TEST(SearchResultModel, PingModeCopiesThePingOfTheAddress) {
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    ASSERT_TRUE(m.AddResult(Result(1, 1, 42)));
    m.SetPingMode(true);
    ASSERT_TRUE(m.AddResult(Result(2, 1, 43)));
    m.ForEachSource([](SearchResultGroup&, SearchResultSource& s) {
        if (s.address == 42) s.ping = 77;
    });
    ASSERT_TRUE(m.AddResult(Result(3, 1, 42)));
    ASSERT_TRUE(m.AddResult(Result(4, 1, 44)));
    for (SearchResultGroup* g : m.Groups())
        if (g->hash.bytes[0] == 1) g->sources[0]->ping = 88;
    // Into the group that holds address 42 already: other groups only.
    ASSERT_TRUE(m.AddResult(Result(1, 1, 42, "again")));
    std::map<uint8_t, std::vector<uint16_t>> pings;
    m.ForEachSource([&](SearchResultGroup& g, SearchResultSource& s) {
        pings[g.hash.bytes[0]].push_back(s.ping);
    });
    std::sort(pings[1].begin(), pings[1].end());
    EXPECT_EQ(pings[1], (std::vector<uint16_t>{77, 88}));
    EXPECT_EQ(pings[2], (std::vector<uint16_t>{kPingWaiting}));
    EXPECT_EQ(pings[3], (std::vector<uint16_t>{77}));
    EXPECT_EQ(pings[4], (std::vector<uint16_t>{kPingWaiting}));
    m.Clear();
    EXPECT_FALSE(m.PingMode());
}

namespace {

// A result of its own hash (none when serial is 0 or more than 16M) at its own address.
std::unique_ptr<SearchResult> Numbered(uint32_t serial, uint32_t hashTag, uint32_t address) {
    auto r = Result(0, 1000, address);
    r->path = "C:\\music\\" + std::to_string(serial) + ".mp3";
    if (hashTag != 0) {
        r->contentHash.bytes[0] = 0x77;
        for (int b = 0; b < 3; ++b) r->contentHash.bytes[1 + b] = (hashTag >> (8 * b)) & 0xFF;
    }
    return r;
}

std::set<std::string> Paths(const CSearchResultModel& m) {
    std::set<std::string> paths;
    m.ForEachSource([&](SearchResultGroup&, SearchResultSource& s) { paths.insert(s.path); });
    return paths;
}

// At the limit the oldest result alone in its group makes room for each new one; a group of
// several stays, and so does the single group a new result joins. The rows built before still
// read their records until they are rebuilt.
TEST(SearchResultModelLimit, TheOldestSingleResultsMakeRoom) {
    const uint32_t limit = CSearchResultModel::kMaxResults;
    CSearchResultModel m;
    m.BeginSearch(0, 0, false);
    ASSERT_TRUE(m.AddResult(Numbered(1, 7, 1)));  // the oldest, later joined
    ASSERT_TRUE(m.AddResult(Numbered(2, 8, 2)));  // a group of two
    ASSERT_TRUE(m.AddResult(Numbered(3, 8, 3)));
    for (uint32_t n = 4; m.ResultCount() < limit; ++n) ASSERT_TRUE(m.AddResult(Numbered(n, 0, n)));
    EXPECT_EQ(m.DroppedCount(), 0u);
    m.RebuildRows();
    const std::vector<SearchResultRow> before = m.Rows();

    // Joining the oldest single group: the next oldest one goes.
    ASSERT_TRUE(m.AddResult(Numbered(limit + 1, 7, limit + 1)));
    for (uint32_t n = limit + 2; n < limit + 6; ++n) ASSERT_TRUE(m.AddResult(Numbered(n, 0, n)));
    EXPECT_EQ(m.ResultCount(), limit);
    EXPECT_EQ(m.DroppedCount(), 5u);
    EXPECT_TRUE(m.Dirty());
    size_t readable = 0;
    for (const SearchResultRow& row : before) readable += !row.source->path.empty();
    EXPECT_EQ(readable, before.size());

    const std::set<std::string> paths = Paths(m);
    EXPECT_EQ(paths.size(), limit);
    for (uint32_t gone = 4; gone < 9; ++gone)
        EXPECT_EQ(paths.count("C:\\music\\" + std::to_string(gone) + ".mp3"), 0u) << gone;
    for (uint32_t kept : {1u, 2u, 3u, 9u, limit + 1, limit + 5})
        EXPECT_EQ(paths.count("C:\\music\\" + std::to_string(kept) + ".mp3"), 1u) << kept;
    m.RebuildRows();
    EXPECT_EQ(m.Rows().size(), CSearchResultModel::kMaxRows);
    // Every later result keeps the count at the limit.
    for (uint32_t n = limit + 6; n < limit + 1000; ++n) ASSERT_TRUE(m.AddResult(Numbered(n, n, n)));
    EXPECT_EQ(m.ResultCount(), limit);
    EXPECT_EQ(m.GroupCount(), limit - 2);
    m.Clear();
    EXPECT_EQ(m.DroppedCount(), 0u);
}

// With every result in a group of two, nothing makes room: the new result is dropped.
TEST(SearchResultModelLimit, WithoutASingleResultTheNewOneIsDropped) {
    const uint32_t limit = CSearchResultModel::kMaxResults;
    CSearchResultModel m;
    m.BeginSearch(0, 0, true);
    for (uint32_t n = 0; n < limit; ++n) ASSERT_TRUE(m.AddResult(Numbered(n, 1 + n / 2, n)));
    EXPECT_FALSE(m.AddResult(Numbered(limit, 0, limit)));
    EXPECT_FALSE(m.AddResult(Numbered(limit + 1, 1, limit + 1)));
    EXPECT_EQ(m.ResultCount(), limit);
    EXPECT_EQ(m.DroppedCount(), 2u);
    EXPECT_EQ(Paths(m).count("C:\\music\\" + std::to_string(limit) + ".mp3"), 0u);
}

}  // namespace
