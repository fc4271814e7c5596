/*
 * Builds the two search filter menus as trees of command ids and translated captions. The tables
 * fix both the order of the entries and the ids they send, so a chosen id carries the filter
 * number on top of its menu's base. Nothing is kept between calls: each one returns a new menu
 * that its caller owns.
 */
#include "search/FilterMenus.h"

#include <string>

#include "core/LanguageTable.h"
#include "search/SearchFilters.h"

namespace {

std::string Lang(int slot) {
    return LangText(slot);
}

struct Format {
    int caption;
    uint32_t any;    // "Any Bitrate"
    uint32_t least;  // "at least 32 kbps"; "equal to" and "at best" follow 14 and 28 later
};
// Each least id opens 42 consecutive ids, three relations of 14 bitrates: 3060 runs to 3101, right
// before the next row's 3102.
constexpr Format kFormats[] = {{1973, 3002, 3013}, {1974, 3057, 3060}, {1975, 3059, 3102}};
constexpr int kTextAnyBitrate = 1989;
constexpr int kTextAtLeast = 1970;  // 1971 equal to, 1972 at best

// Listed in the order shown, which is not id order.
constexpr std::pair<uint32_t, int> kOtherTypes[] = {
    {3003, 1976}, {3004, 1977}, {3006, 1978}, {3005, 1979}, {3058, 1980},
    {3055, 1981}, {3056, 1982}, {3012, 1983}, {3001, 1984}, {3000, 1985}};

constexpr const char* kConnectionClasses[] = {"14.4K",     "28.8K", "33.6K", "56K", "64K ISDN",
                                              "128K ISDN", "Cable", "DSL",   "T1",  "T3"};
constexpr int kTextAnyConnection = 1986;
constexpr int kTextBefore = 1988;
constexpr int kTextOrFaster = 1987;

}  // namespace

std::unique_ptr<CMenuModel> MakeFileTypeMenu() {
    auto menu = std::make_unique<CMenuModel>();
    for (const Format& f : kFormats) {
        CMenuModel* format = menu->AppendPopup(Lang(f.caption));
        format->Append(f.any, Lang(kTextAnyBitrate));
        format->AppendSeparator();
        for (uint32_t relation = 0; relation < 3; ++relation) {
            CMenuModel* rates =
                format->AppendPopup(Lang(kTextAtLeast + static_cast<int>(relation)));
            // The decrement sits in the test, so the body sees 13 down to 0. For the first format,
            // "equal to" with k 13 gives 3013 + 14 + 13 = 3040.
            for (uint32_t k = 14; k-- > 0;)
                rates->Append(f.least + 14 * relation + k,
                              std::to_string(kFilterBitrates[k]) + " kbps");
        }
    }
    for (const auto& [id, slot] : kOtherTypes) menu->Append(id, Lang(slot));
    return menu;
}

std::unique_ptr<CMenuModel> MakeConnectionMenu() {
    auto menu = std::make_unique<CMenuModel>();
    menu->Append(kConnectionFilterCommand, Lang(kTextAnyConnection));
    menu->AppendSeparator();
    // Filter 0 is the "any" entry above, so class n has its name at n - 1; kMaxConnectionFilter
    // must not exceed the ten names.
    for (uint32_t n = kMaxConnectionFilter; n >= 1; --n)
        menu->Append(kConnectionFilterCommand + n,
                     Lang(kTextBefore) + kConnectionClasses[n - 1] + Lang(kTextOrFaster));
    return menu;
}
