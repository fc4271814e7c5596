// What the network settings pages compute: the OpenNap login texts as stored, the search
// thread's and the bandwidth's list items, and the throttle limits the bandwidth choice raises.
#include <gtest/gtest.h>

#include <string>

#include "core/SettingsStore.h"
#include "settings/MiscPageValues.h"
#include "settings/NetworkPageValues.h"
#include "settings/TransferPages.h"

namespace {

// Checks the pages' calculations by tables: a row gives a stored or typed value and what must come
// of it, including values that no list item or radio stands for. The login and throttle functions
// work on a settings store made fresh for the test or the row, so nothing carries over from
// another one. Showing and storing are checked apart because they are not exact inverses: a stored
// close action of 102 shows radio 1, which stores 100.
std::string Repeated(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(OpenNapLogins, LoginAndPasswordAreStoredSafeForTheLoginLine) {
    struct Case {
        std::string typed;
        std::string login;
        std::string password;
    };
    const std::string e = "\xc3\xa9";  // two bytes, one character
    // Spaces become underscores and double quotes single ones. Control characters are dropped from
    // the login but stay in the password. The accented row has 20 + 13 = 33 characters and keeps
    // 20 + 12 = 32, which are 44 bytes. The literals with \x01 are split because a following c
    // would be read as one more hex digit.
    const Case cases[] = {
        {"two words", "two_words", "two_words"},
        {"say \"hi\"", "say_'hi'", "say_'hi'"},
        {std::string(40, 'x'), std::string(32, 'x'), std::string(32, 'x')},
        // Cut after the 32nd character, not the 32nd byte.
        {std::string(20, 'a') + Repeated(e, 13), std::string(20, 'a') + Repeated(e, 12),
         std::string(20, 'a') + Repeated(e, 12)},
        {"ab\x01"
         "c\x1f",
         "abc",
         "ab\x01"
         "c\x1f"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanOpenNapLogin(c.typed), c.login) << c.typed;
        EXPECT_EQ(CleanOpenNapPassword(c.typed), c.password) << c.typed;
    }
}

TEST(OpenNapLogins, AnEmptiedPasswordIsStoredSoThatLoginsUseARandomOne) {
    CSettingsStore settings;
    StoreOpenNapLogins("ann", "old secret", settings);
    EXPECT_STREQ(settings.GetString("OpenNap_DefaultLogin", nullptr), "ann");
    EXPECT_STREQ(settings.GetString("OpenNap_DefaultPassword", nullptr), "old_secret");
    // An emptied login keeps the stored one; an emptied password is "random" again.
    StoreOpenNapLogins("", "", settings);
    EXPECT_STREQ(settings.GetString("OpenNap_DefaultLogin", nullptr), "ann");
    EXPECT_STREQ(settings.GetString("OpenNap_DefaultPassword", nullptr), "");
    // Two control characters clean to nothing, so this login counts as emptied: what matters is
    // the text after the cleaning.
    StoreOpenNapLogins("\x01\x02", "x", settings);
    EXPECT_STREQ(settings.GetString("OpenNap_DefaultLogin", nullptr), "ann");
}

TEST(PeerNetItems, StoredValuesSelectItemsAndItemsStoreValues) {
    // A stored value takes the first item whose value it reaches: 55 is under 60 but not under 50,
    // so item 4. Item -1 stores 40 like the last one.
    const std::pair<int32_t, int> duty[] = {{100, 0}, {90, 0}, {89, 1}, {80, 1}, {79, 2},
                                            {60, 3},  {55, 4}, {50, 4}, {49, 5}, {-7, 5}};
    for (const auto& [stored, item] : duty) EXPECT_EQ(DutyCycleItem(stored), item) << stored;
    const std::pair<int, int32_t> dutyOf[] = {{0, 90}, {3, 60}, {4, 50}, {5, 40}, {-1, 40}};
    for (const auto& [item, value] : dutyOf) EXPECT_EQ(DutyCycleOfItem(item), value) << item;

    // Out of range, the two directions differ: a stored 4 shows item 0, while item 9 stores 3.
    const std::pair<int32_t, int> priority[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto& [stored, item] : priority)
        EXPECT_EQ(SearchPriorityItem(stored), item) << stored;
    const std::pair<int, int32_t> priorityOf[] = {{0, 0}, {2, 2}, {3, 3}, {-1, 3}, {9, 3}};
    for (const auto& [item, value] : priorityOf)
        EXPECT_EQ(SearchPriorityOfItem(item), value) << item;

    // Items lie 1000 apart from 7000 to 15000, and a limit may exceed its item by 500: 7501 goes
    // to item 1, 15501 to none.
    const std::pair<uint32_t, std::optional<int>> bandwidth[] = {{0, 0},
                                                                 {7168, 0},
                                                                 {7500, 0},
                                                                 {7501, 1},
                                                                 {10000, 3},
                                                                 {15500, 8},
                                                                 {15501, std::nullopt},
                                                                 {100000, std::nullopt}};
    for (const auto& [limit, item] : bandwidth) EXPECT_EQ(BandwidthItem(limit), item) << limit;
    EXPECT_EQ(BandwidthOfItem(0), 7000u);
    EXPECT_EQ(BandwidthOfItem(8), 15000u);
}

TEST(PeerNetItems, TheBandwidthChoiceRaisesTheStoredThrottleLimits) {
    struct Case {
        const char* name;
        std::optional<int32_t> in, out;  // stored before; none: missing
        bool primary;
        uint32_t limit;
        int32_t wantIn, wantOut;
    };
    // For a primary the minimums are 1.5 * limit + 3000 in and limit + 2000 out: 10000 gives 18000
    // and 12000, so the stored 15000 is raised only for incoming.
    const Case cases[] = {
        {"a primary at 10000", 15000, 15000, true, 10000, 18000, 15000},
        {"defaults", std::nullopt, std::nullopt, true, 7000, 15000, 15000},
        {"low limits raised", 100, 100, true, 15000, 25500, 17000},
        {"a secondary", 100, 100, false, 15000, 2000, 2000},
        {"capped first, a negative one read as 0", 2'000'000'000, -1, false, 7000, 100'000'000,
         2000},
    };
    for (const Case& c : cases) {
        CSettingsStore settings;
        if (c.in) settings.SetInt("BandwidthThrottle_IncomingLimit", *c.in);
        if (c.out) settings.SetInt("BandwidthThrottle_OutgoingLimit", *c.out);
        RaiseStoredThrottleLimits(settings, c.primary, c.limit);
        // No row expects 0, so a key the function did not write fails here; in the row "defaults"
        // both are written though neither was stored.
        EXPECT_EQ(settings.GetInt("BandwidthThrottle_IncomingLimit", 0), c.wantIn) << c.name;
        EXPECT_EQ(settings.GetInt("BandwidthThrottle_OutgoingLimit", 0), c.wantOut) << c.name;
    }
}

TEST(MiscItems, CloseActionRadios) {
    const std::pair<int32_t, int> shown[] = {{0, 0},   {1, 0},   {99, 0}, {100, 1},
                                             {101, 2}, {102, 1}, {-5, 0}};
    for (const auto& [stored, radio] : shown) EXPECT_EQ(CloseActionRadio(stored), radio) << stored;
    // Radio -1, none chosen, stores the same as radio 2.
    EXPECT_EQ(CloseActionOfRadio(0), 0);
    EXPECT_EQ(CloseActionOfRadio(1), 100);
    EXPECT_EQ(CloseActionOfRadio(2), 101);
    EXPECT_EQ(CloseActionOfRadio(-1), 101);
}

}  // namespace
