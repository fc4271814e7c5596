#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/IncompleteName.h"
#include "core/Util.h"
#include "search/BrowseEntryList.h"

namespace {

// The plain reference: every insertion a walk from the head that stops at the first entry the
// mode's rule names, equal keys never stopping it.
class LinearBrowse {
  public:
    uint32_t mode = 0;
    bool fullPaths = false;
    std::list<const BrowseEntry*> list;
    uint64_t totalKb = 0;

    void Add(const BrowseEntry* e) {
        totalKb += e->available / 1024;
        auto it = list.begin();
        while (it != list.end() && !Stops(**it, *e)) ++it;
        list.insert(it, e);
    }
    void Resort() {
        std::list<const BrowseEntry*> old;
        old.swap(list);
        totalKb = 0;
        for (const BrowseEntry* e : old) Add(e);
    }

  private:
    // The cleaned name or path, worked out once per entry and switch.
    const std::string& Key(const BrowseEntry& e) const {
        auto& keys = m_keys[fullPaths ? 1 : 0];
        auto it = keys.find(&e);
        if (it == keys.end())
            it = keys.emplace(&e,
                              CleanIncompleteName(fullPaths ? std::string_view(e.path) : e.Name()))
                     .first;
        return it->second;
    }
    mutable std::map<const BrowseEntry*, std::string> m_keys[2];

    static int64_t Number(uint32_t column, const BrowseEntry& e) {
        switch (column) {
            case 1:
                return e.size;
            case 2:
                return e.duration;
            case 3:
                return e.bitrate;
            default:
                return e.sampleRate;
        }
    }
    int Compare(const BrowseEntry& a, const BrowseEntry& b) const {
        const uint32_t column = mode % 100;
        if (column == 0) {
            const int c = CompareAsciiNoCase(Key(a), Key(b));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        const int64_t x = Number(column, a), y = Number(column, b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Whether the walk stops at the listed entry for the new one.
    bool Stops(const BrowseEntry& listed, const BrowseEntry& added) const {
        const int c = Compare(listed, added);
        switch (mode) {
            case 0:
            case 101:
            case 102:
            case 103:
            case 104:
                return c > 0;
            case 1:
            case 2:
            case 3:
            case 4:
            case 100:
                return c < 0;
            default:
                return true;
        }
    }
};

std::unique_ptr<BrowseEntry> Entry(std::string path, uint32_t size, uint32_t duration = 600,
                                   uint16_t bitrate = 24, uint32_t rate = 16000) {
    auto e = std::make_unique<BrowseEntry>();
    e->path = std::move(path);
    e->size = e->available = size;
    e->duration = duration;
    e->bitrate = bitrate;
    e->sampleRate = rate;
    e->selected = true;
    return e;
}

// Few distinct values, so that equal keys are common; names differing in case and partial files
// under their incomplete names.
std::unique_ptr<BrowseEntry> RandomEntry(std::mt19937& random, int n) {
    static const char* kFolders[] = {"C:\\Music\\", "C:\\Music\\b\\", "D:\\", ""};
    static const char* kNames[] = {"alpha.mp3", "Alpha.mp3", "beta.ogg", "ALPHA.MP3", "gamma"};
    const std::string name = kNames[random() % 5];
    const std::string folder = kFolders[random() % 4];
    const uint32_t size = 1000 * (1 + random() % 6);
    auto e = Entry(folder + name, size, random() % 4 * 60, static_cast<uint16_t>(random() % 3 * 64),
                   random() % 2 ? 44100 : 22050);
    if (random() % 5 == 0) {
        ContentHash hash{};
        hash.bytes[0] = static_cast<uint8_t>(n);
        e->available = size / 2;
        e->path = MakeIncompleteName(e->path, hash, size, e->available, 128, 44100, 60);
    }
    return e;
}

std::vector<const BrowseEntry*> Listed(const LinearBrowse& linear) {
    return {linear.list.begin(), linear.list.end()};
}

TEST(BrowseEntryList, EveryModeOrdersAsTheWalkFromTheHead) {
    std::mt19937 random(11);
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 100u, 101u, 102u, 103u, 104u, 7u}) {
        // The paths matter only to the name orders.
        for (bool fullPaths :
             mode % 100 == 0 ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            CBrowseEntryList list;
            LinearBrowse linear;
            list.SetSortMode(mode);
            list.SetShowFullPaths(fullPaths);
            linear.mode = mode;
            linear.fullPaths = fullPaths;
            for (int n = 0; n < 200; ++n) {
                auto e = RandomEntry(random, n);
                linear.Add(e.get());
                list.Add(std::move(e));
            }
            ASSERT_EQ(list.InOrder(), Listed(linear)) << mode << " " << fullPaths;
            EXPECT_EQ(list.TotalKilobytes(), linear.totalKb);
            // A click on each column, then the full-paths switch: taken off and inserted again.
            for (int column = 0; column < 5; ++column) {
                const uint32_t next = CBrowseEntryList::ModeAfterClick(list.SortMode(), column);
                list.SetSortMode(next);
                list.Resort();
                linear.mode = next;
                linear.Resort();
                ASSERT_EQ(list.InOrder(), Listed(linear)) << mode << " then " << next;
                EXPECT_EQ(list.TotalKilobytes(), linear.totalKb);
            }
            list.SetShowFullPaths(!fullPaths);
            list.Resort();
            linear.fullPaths = !fullPaths;
            linear.Resort();
            ASSERT_EQ(list.InOrder(), Listed(linear));
        }
    }
}

TEST(BrowseEntryList, ClicksSortEqualKeysInArrivalOrderAndCapTheRowsShown) {
    // The name: after the last backslash, else after the last slash, else the whole path.
    for (auto [path, name] : {std::pair{"C:\\Music\\a.mp3", "a.mp3"},
                              {"x/y/b.ogg", "b.ogg"},
                              {"x/y\\z/w", "z/w"},
                              {"plain", "plain"},
                              {"end\\", ""}}) {
        EXPECT_EQ(Entry(path, 1)->Name(), name) << path;
    }
    CBrowseEntryList list;
    EXPECT_EQ(CBrowseEntryList::ModeAfterClick(0, 1), 1u);
    EXPECT_EQ(CBrowseEntryList::ModeAfterClick(1, 1), 101u);
    EXPECT_EQ(CBrowseEntryList::ModeAfterClick(101, 1), 1u);
    EXPECT_EQ(CBrowseEntryList::ModeAfterClick(0, 0), 100u);
    EXPECT_EQ(CBrowseEntryList::ModeAfterClick(100, 0), 0u);

    auto a = Entry("C:\\x\\same.mp3", 10);
    auto b = Entry("D:\\same.MP3", 30);
    auto c = Entry("C:\\a\\other.mp3", 20);
    const BrowseEntry *pa = a.get(), *pb = b.get(), *pc = c.get();
    list.Add(std::move(a));
    list.Add(std::move(b));
    list.Add(std::move(c));
    // Arrival clears the selection mark.
    EXPECT_FALSE(pa->selected);
    using Order = std::vector<const BrowseEntry*>;
    // By name: the two equal names in arrival order, in mode 100 as well.
    EXPECT_EQ(list.InOrder(), (Order{pc, pa, pb}));
    list.SetSortMode(100);
    list.Resort();
    EXPECT_EQ(list.InOrder(), (Order{pa, pb, pc}));
    // By full path the folders count.
    list.SetSortMode(0);
    list.SetShowFullPaths(true);
    list.Resort();
    EXPECT_EQ(list.InOrder(), (Order{pc, pa, pb}));
    list.SetShowFullPaths(false);
    // Size: largest first, then smallest first, then largest first again.
    for (auto [mode, order] : {std::pair{1u, Order{pb, pc, pa}}, std::pair{101u, Order{pa, pc, pb}},
                               std::pair{1u, Order{pb, pc, pa}}}) {
        list.SetSortMode(mode);
        list.Resort();
        EXPECT_EQ(list.InOrder(), order) << mode;
    }
    EXPECT_EQ(list.TotalKilobytes(), 0u);

    // 20,000 entries: 16,380 shown, every one kept and counted.
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    for (int n = 0; n < 20000; ++n) list.Add(Entry("f" + std::to_string(n), 2048));
    list.RebuildDisplay();
    EXPECT_EQ(list.Display().size(), CBrowseEntryList::kMaxShown);
    EXPECT_EQ(list.Count(), 20000u);
    EXPECT_EQ(list.TotalKilobytes(), 40000u);
    // The total is 64-bit: many files of nearly 4 GiB do not wrap it.
    list.Clear();
    for (int n = 0; n < 2000; ++n) list.Add(Entry("big", 0xFFFFFFFFu));
    EXPECT_EQ(list.TotalKilobytes(), 2000ull * (0xFFFFFFFFull / 1024));
}

}  // namespace

namespace {

// One user's list keeps 100,000 entries; the ones after are counted, not kept, and not in the
// total; the rows shown stay as they were. Emptying the list starts the count again.
TEST(BrowseEntryList, EntriesPastTheLimitAreCountedAndDropped) {
    CBrowseEntryList list;
    for (size_t n = 0; n < CBrowseEntryList::kMaxEntries; ++n)
        ASSERT_TRUE(list.Add(Entry("C:\\e" + std::to_string(n), 2048)));
    list.RebuildDisplay();
    const std::vector<BrowseEntry*> shown = list.Display();
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(list.Add(Entry("C:\\late" + std::to_string(n), 4096)));
    EXPECT_EQ(list.Count(), CBrowseEntryList::kMaxEntries);
    EXPECT_EQ(list.DroppedCount(), 3u);
    EXPECT_EQ(list.TotalKilobytes(), 2 * CBrowseEntryList::kMaxEntries);
    list.RebuildDisplay();
    EXPECT_EQ(list.Display(), shown);
    list.Clear();
    EXPECT_EQ(list.DroppedCount(), 0u);
    EXPECT_TRUE(list.Add(Entry("C:\\again", 1)));
}

}  // namespace
