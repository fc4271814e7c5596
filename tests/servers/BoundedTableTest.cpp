// The table every per-address record of the servers lives in: its bound, its order, its ageing.
#include <gtest/gtest.h>

#include <vector>

#include "servers/common/BoundedTable.h"

namespace {

std::vector<uint64_t> Keys(const CBoundedTable<int>& t) {
    std::vector<uint64_t> out;
    for (const auto& [key, value] : t) out.push_back(key);
    return out;
}

TEST(BoundedTable, AFullTableDropsItsOldestAndUseOrPutMakesAnEntryTheNewest) {
    CBoundedTable<int> t(3);
    t.Put(1, 10);
    t.Put(2, 20);
    t.Put(3, 30);
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{3, 2, 1}));
    ASSERT_NE(t.Use(1), nullptr);  // 1 is the newest now, 2 the oldest
    t.Put(4, 40);
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{4, 1, 3}));
    EXPECT_EQ(t.Find(2), nullptr);
    EXPECT_EQ(t.Dropped(), 1u);
    t.Put(3, 33);  // replaced in place of a new entry, and the newest
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{3, 4, 1}));
    EXPECT_EQ(*t.Find(3), 33);
    EXPECT_EQ(t.Size(), 3u);
    // Find changes no order.
    t.Find(1);
    t.Put(5, 50);
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{5, 3, 4}));
}

TEST(BoundedTable, ManyMoreKeysThanItHoldsKeepItAtItsBound) {
    CBoundedTable<int> t(1000);
    for (uint64_t k = 0; k < 100000; ++k) t.Put(AddressKey(static_cast<uint32_t>(k), 7), 1);
    EXPECT_EQ(t.Size(), 1000u);
    EXPECT_EQ(t.Dropped(), 99000u);
    // The newest are the ones kept.
    EXPECT_NE(t.Find(AddressKey(99999, 7)), nullptr);
    EXPECT_EQ(t.Find(AddressKey(98999, 7)), nullptr);
}

TEST(BoundedTable, DroppingFromTheOldestEndStopsAtTheFirstEntryToKeep) {
    CBoundedTable<int> t(10);
    for (int v : {5, 1, 2, 9, 3}) t.Put(static_cast<uint64_t>(v), v);
    // Oldest first: 5, 1, 2, 9, 3. Below 6 goes while it holds: 5, 1 and 2, not 3 behind 9.
    EXPECT_EQ(t.DropOldestWhile([](int v) { return v < 6; }), 3u);
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{3, 9}));
    t.Erase(9);
    t.Erase(42);
    EXPECT_EQ(Keys(t), (std::vector<uint64_t>{3}));
    EXPECT_EQ(AddressKey(0x01020304, 0x0506), 0x010203040506u);
}

}  // namespace
