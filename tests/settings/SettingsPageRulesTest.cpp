// What the Settings window's pages compute without a window: the proxy type of the radios and
// the fields it uses, the DNS server's address check, the transfer page's defaults, the bandwidth
// minimums and list items, and the search page's menus, marks, commands and labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ConnectionPages.h"
#include "settings/SearchPage.h"
#include "settings/StoreFixture.h"
#include "settings/TransferPages.h"

namespace pagerules {

using PageRulesTest = settingstest::StoreFixture;

// Checks the pages' rules as plain functions: values go in by argument or through the fixture's
// settings store, and results come back as return values or in the same store. The search menus
// are checked from both sides: two tests store a choice and look at which entries are marked,
// another sends an entry's command and looks at what is stored. For the marks, MarkedPath() gives
// the chain from the top down and MarkCount() the number in all popups, and a test may compare the
// two.
TEST(ConnectionPageRules, TheProxyRadiosAndTheNamesBoxMakeTheProxyType) {
    struct Case {
        int32_t stored;
        ProxyRadio radio;
        bool pushNames;
        int32_t back;  // what the page stores for what it shows
    };
    const Case cases[] = {
        {0, ProxyRadio::Direct, false, 0}, {1, ProxyRadio::Socks4, false, 1},
        {2, ProxyRadio::Socks5, false, 2}, {3, ProxyRadio::Socks5, true, 3},
        {4, ProxyRadio::Direct, false, 0}, {-1, ProxyRadio::Direct, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Types 2 and 3 differ only in the names box. Types outside 0 to 3 show as Direct and go
        // back as 0, so storing the page again turns a 4 into 0.
        const ProxyChoice shown = ProxyChoiceOf(c.stored);
        EXPECT_EQ(shown.radio, c.radio);
        EXPECT_EQ(shown.pushNames, c.pushNames);
        EXPECT_EQ(ProxyTypeOf(shown), c.back);
    }
    // The names box means something with SOCKS5 alone.
    EXPECT_EQ(ProxyTypeOf({ProxyRadio::Socks4, true}), 1);
    EXPECT_EQ(ProxyTypeOf({ProxyRadio::Direct, true}), 0);

    const ProxyFields socks4 = ProxyFieldsFor(ProxyRadio::Socks4);
    EXPECT_TRUE(socks4.address && socks4.login);
    EXPECT_FALSE(socks4.password || socks4.pushNames);
    const ProxyFields socks5 = ProxyFieldsFor(ProxyRadio::Socks5);
    EXPECT_TRUE(socks5.address && socks5.login && socks5.password && socks5.pushNames);
    const ProxyFields direct = ProxyFieldsFor(ProxyRadio::Direct);
    EXPECT_FALSE(direct.address || direct.login || direct.password || direct.pushNames);
}

TEST_F(PageRulesTest, ADnsServerAddressIsStoredOnlyWhenItIsOne) {
    struct Case {
        const char* typed;
        const char* stored;  // in force before
        const char* store;   // nullptr: nothing stored
        const char* says;    // a part of the message
    };
    const Case cases[] = {
        {"10.0.0.1", "", "10.0.0.1", ""},
        {"  192.168.0.254 ", "", "192.168.0.254", ""},
        {"010.000.000.001", "", "10.0.0.1", ""},
        {"dns.example", "", nullptr, "\"dns.example\" is not an IPv4 address"},
        {"10.0.0", "", nullptr, "the operating system resolves"},
        {"300.1.1.1", "10.0.0.1", nullptr, "still resolved by the DNS server at 10.0.0.1."},
        {"10.0.0.1:53", "", nullptr, "\"10.0.0.1:53\""},
        {"", "", nullptr, "Enter the DNS server's address"},
        {"   ", "10.0.0.1", nullptr, "at 10.0.0.1."},
        {"255.255.255.255", "", "255.255.255.255", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        const DnsAddressCheck check = CheckDnsServerAddress(c.typed, c.stored);
        // Just one outcome is filled: an address without a message, or a message with nothing to
        // store. For a refused address the message also tells who resolves names meanwhile, the
        // stored server or the operating system.
        if (c.store) {
            ASSERT_TRUE(check.store.has_value());
            EXPECT_EQ(*check.store, c.store);
            EXPECT_EQ(check.message, "");
        } else {
            EXPECT_FALSE(check.store.has_value());
            EXPECT_NE(check.message.find(c.says), std::string::npos) << check.message;
        }
    }
}

TEST_F(PageRulesTest, ResetDefaultsRestoresEveryTransferSettingOfThePage) {
    // Every value is first set to something other than its default, so that a setting the reset
    // leaves out is noticed. The page's own tables supply the keys here, while the list below
    // spells out keys and numbers, so a changed default in a table shows up as well.
    for (const TimedCleanup& c : kTransferCleanups) {
        settings.Set(c.seconds, 9);
        settings.Set(c.enabled, !c.enabled.def);
    }
    for (const IntSetting& t : kTransferTimeouts) settings.Set(t, 299);
    settings.SetInt("SearchWnd_SwitchToTransWndOnDL", 0);
    settings.SetInt("BrowseWnd_SwitchToTransWndOnDL", 0);
    settings.SetInt("TransferDownload_DefaultExpanded", 1);
    settings.SetInt("PermSurpressVirusWarning", 1);
    settings.SetString("!SurpressVirusWarning", "12345");

    ResetTransferDefaults(settings);
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"Transfer_AutoPurgeInactiveUserSeconds", 60},
        {"Transfer_AutoClearDownloadIncompleteSeconds", 600},
        {"Transfer_AutoClearDownloadCompleteSeconds", 300},
        {"Transfer_AutoClearUploadIncompleteSeconds", 300},
        {"Transfer_AutoClearUploadCompleteSeconds", 300},
        {"Transfer_AutoPurgeInactiveUserEnabled", 1},
        {"Transfer_AutoClearDownloadIncompleteEnabled", 0},
        {"Transfer_AutoClearDownloadCompleteEnabled", 1},
        {"Transfer_AutoClearUploadIncompleteEnabled", 1},
        {"Transfer_AutoClearUploadCompleteEnabled", 1},
        {"Transfer_PendingDownloadTimeout", 45},
        {"Transfer_RunningDownloadTimeout", 45},
        {"Transfer_PendingUploadTimeout", 45},
        {"Transfer_RunningUploadTimeout", 45},
        {"SearchWnd_SwitchToTransWndOnDL", 1},
        {"BrowseWnd_SwitchToTransWndOnDL", 1},
        {"TransferDownload_DefaultExpanded", 0},
        {"PermSurpressVirusWarning", 0},
    };
    // The fallback -1 matches no expected value, so a missing key fails too.
    for (const auto& [key, value] : expected) EXPECT_EQ(settings.GetInt(key, -1), value) << key;
    EXPECT_EQ(settings.GetString("!SurpressVirusWarning", nullptr), nullptr)
        << "the warning is no longer off for now";
}

TEST(TransferPageRules, TheReportedSpeedListShowsTheLowSixteenBits) {
    // 65541 is 65536 + 5, so item 5 remains. The low half of -1 is 65535, which like 11 is cut to
    // the last item, 10.
    const std::pair<int32_t, int> cases[] = {{0, 0},   {1, 1},     {10, 10},    {11, 10},
                                             {-1, 10}, {65536, 0}, {65546, 10}, {65541, 5}};
    for (const auto& [stored, item] : cases) EXPECT_EQ(KickdownSpecItem(stored), item) << stored;
}

TEST(TransferPageRules, BandwidthMinimumsFollowThePeerNetworksShareAsAPrimary) {
    struct Case {
        bool primary;
        uint32_t r;
        ThrottleMinimums shown;
        ThrottleMinimums typed;
    };
    // As a primary the shown minimums are 1.5 * r + 3000 and r + 2000, and the typed outgoing one
    // is 1000 lower, until the maximum of 100000000 applies. With r = 15001 the half is rounded
    // down: 15001 + 7500 + 3000 = 25501. For the largest r a 32-bit sum would wrap to a small
    // number and escape that maximum.
    const Case cases[] = {
        {false, 7000, {2000, 2000}, {2000, 1000}},
        {true, 7000, {13500, 9000}, {13500, 8000}},
        {true, 0, {3000, 2000}, {3000, 1000}},
        {true, 15001, {25501, 17001}, {25501, 16001}},
        // The throttle's own rule: no sum wraps, the largest share is the field's maximum.
        {true, 4294967295u, {100000000, 100000000}, {100000000, 100000000}},
        // A share beyond what the field takes is the field's maximum.
        {true, 200000000, {100000000, 100000000}, {100000000, 100000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.primary) + " " + std::to_string(c.r));
        const ThrottleMinimums shown = ThrottleShownMinimums(c.primary, c.r);
        EXPECT_EQ(shown.incoming, c.shown.incoming);
        EXPECT_EQ(shown.outgoing, c.shown.outgoing);
        const ThrottleMinimums typed = ThrottleTypedMinimums(c.primary, c.r);
        EXPECT_EQ(typed.incoming, c.typed.incoming);
        EXPECT_EQ(typed.outgoing, c.typed.outgoing);
    }
    // A stored limit is shown at least at the minimum and at most at the typed maximum.
    EXPECT_EQ(ShownThrottleLimit(500, 2000), 2000);
    EXPECT_EQ(ShownThrottleLimit(15000, 2000), 15000);
    EXPECT_EQ(ShownThrottleLimit(200000000, 2000), 100000000);
    // As unsigned, -5 becomes 4294967291, which is above the maximum; a signed comparison would
    // have given the minimum, 2000.
    EXPECT_EQ(ShownThrottleLimit(-5, 2000), 100000000) << "read as unsigned";
}

TEST(TransferPageRules, TheIntervalAndAveragingListsMapToTheirSettings) {
    // Stored 1 to 20 map to item stored - 1 and 0 shows the first item, but other values fall back
    // to item 3, the entry for 4.
    const std::pair<int32_t, int> intervals[] = {{0, 0},   {1, 0},  {2, 1},  {4, 3},
                                                 {20, 19}, {21, 3}, {25, 3}, {-4, 3}};
    for (const auto& [stored, item] : intervals)
        EXPECT_EQ(ThrottleIntervalItem(stored), item) << stored;
    EXPECT_EQ(CounterLimitOfItem(0), 1);
    EXPECT_EQ(CounterLimitOfItem(19), 20) << "\"1 second\"";
    // The list begins at 2 seconds, so item = stored - 2 for 2 to 15: 15 gives 13. Values outside
    // show item 2, which is 4 seconds.
    const std::pair<int32_t, int> averages[] = {{2, 0}, {4, 2}, {15, 13}, {16, 2}, {1, 2}, {0, 2}};
    for (const auto& [stored, item] : averages) EXPECT_EQ(AveragingItem(stored), item) << stored;
    EXPECT_EQ(AveragingSecondsOfItem(8), 10) << "\"10 seconds\"";
    EXPECT_EQ(AveragingSecondsOfItem(13), 15);
}

// The ids of the marked entries from the top down (a marked popup by its text).
std::vector<std::string> MarkedPath(const CMenuModel& menu) {
    for (size_t i = 0; i < menu.Count(); ++i) {
        const CMenuModel::Entry& e = menu.At(i);
        // Only the first marked entry on a level is followed, and a mark inside an unmarked popup
        // is missed; MarkCount() finds both kinds.
        if (!(e.flags & CMenuModel::kChecked)) continue;
        std::vector<std::string> path = {e.popup ? e.text : std::to_string(e.id)};
        if (e.popup) {
            std::vector<std::string> inner = MarkedPath(*e.popup);
            path.insert(path.end(), inner.begin(), inner.end());
        }
        return path;
    }
    return {};
}

// Counts marks on every level, whether or not the popup above is itself marked. When the number
// equals the length of MarkedPath(), no entry outside that chain is marked.
size_t MarkCount(const CMenuModel& menu) {
    size_t n = 0;
    for (size_t i = 0; i < menu.Count(); ++i) {
        if (menu.At(i).flags & CMenuModel::kChecked) ++n;
        if (menu.At(i).popup) n += MarkCount(*menu.At(i).popup);
    }
    return n;
}

TEST_F(PageRulesTest, TheFileTypeMenuMarksTheStoredChoiceAndWhatLeadsToIt) {
    struct Case {
        FileTypeTarget target;
        int32_t stored;  // none: the default
        std::vector<std::string> path;
    };
    // Command ids are 3000 + filter. The default is stored as filter + 1, so 22 marks 3021, and 0
    // is left for the remember entry, 1450; the quick buttons store the filter itself, so there 21
    // marks 3021. As the default, 500 and -3 both end at filter 143; a quick button's 144 ends
    // there too, but its -5 marks nothing.
    const std::vector<Case> cases = {
        {FileTypeTarget::Default, 22, {"MP3 Audio", "Bitrate at least", "3021"}},
        {FileTypeTarget::Default, 3, {"MP3 Audio", "3002"}},
        {FileTypeTarget::Default, 0, {"1450"}},
        {FileTypeTarget::Default, 4, {"3003"}},
        {FileTypeTarget::Default, 500, {"OGG Audio", "Bitrate at best", "3143"}},
        {FileTypeTarget::Default, -3, {"OGG Audio", "Bitrate at best", "3143"}},
        {FileTypeTarget::Default, 8, {}},  // filter 7 is no entry
        {FileTypeTarget::QuickA, 21, {"MP3 Audio", "Bitrate at least", "3021"}},
        {FileTypeTarget::QuickB, 58, {"3058"}},
        {FileTypeTarget::QuickC, 144, {"OGG Audio", "Bitrate at best", "3143"}},
        {FileTypeTarget::QuickC, -5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.target)) + ": " + std::to_string(c.stored));
        // The key's last letter comes from the enumerator's number, which works only while QuickA,
        // QuickB and QuickC are 1, 2 and 3.
        if (c.target == FileTypeTarget::Default)
            settings.SetInt("SearchWnd_DefaultFileTypeB", c.stored);
        else
            settings.SetInt(std::string("SearchWnd_FileTypeButton") +
                                char('A' + static_cast<int>(c.target) - 1),
                            c.stored);
        std::unique_ptr<CMenuModel> menu = SearchPageFileTypeMenu(c.target, settings);
        EXPECT_EQ(MarkedPath(*menu), c.path);
        EXPECT_EQ(MarkCount(*menu), c.path.size());
        // "Remember Last Selection" and its separator stand above the formats for the default.
        const bool remember = c.target == FileTypeTarget::Default;
        EXPECT_EQ(menu->IdAt(0), remember ? kCmdRememberFileType : 0u);
        // The default has two more entries on top, 13 + 2 = 15, so the first popup moves from
        // place 0 to 2. A quick button's menu begins with that popup, for which IdAt() gives 0.
        EXPECT_EQ(menu->Count(), remember ? 15u : 13u);
        EXPECT_TRUE(menu->PopupAt(remember ? 2 : 0));
    }
}

TEST_F(PageRulesTest, TheOtherMenusMarkTheirStoredChoice) {
    struct Case {
        const char* key;
        int32_t stored;
        std::unique_ptr<CMenuModel> (*make)(const CSettingsStore&);
        std::vector<std::string> path;
    };
    // What is stored is the entry's value plus one, not its place, and 0 means the remember entry:
    // auto FS 16 marks the 15 minute entry, 1902. A value that no entry has, such as auto FS 12,
    // marks nothing; the connection menu instead falls back to 2500 for 12.
    const std::vector<Case> cases = {
        {"SearchWnd_DefaultConnTypeB", 0, SearchPageConnectionMenu, {"1451"}},
        {"SearchWnd_DefaultConnTypeB", 1, SearchPageConnectionMenu, {"2500"}},
        {"SearchWnd_DefaultConnTypeB", 10, SearchPageConnectionMenu, {"2509"}},
        {"SearchWnd_DefaultConnTypeB", 11, SearchPageConnectionMenu, {"2510"}},
        {"SearchWnd_DefaultConnTypeB", 12, SearchPageConnectionMenu, {"2500"}},
        {"SearchWnd_DefaultAutoFS", 0, SearchPageAutoFSMenu, {"1452"}},
        {"SearchWnd_DefaultAutoFS", 1, SearchPageAutoFSMenu, {"1900"}},
        {"SearchWnd_DefaultAutoFS", 16, SearchPageAutoFSMenu, {"1902"}},
        {"SearchWnd_DefaultAutoFS", 61, SearchPageAutoFSMenu, {"1908"}},
        {"SearchWnd_DefaultAutoFS", 12, SearchPageAutoFSMenu, {}},
        {"SearchWnd_DefaultAutoEQ", 0, SearchPageAutoEQMenu, {"1453"}},
        {"SearchWnd_DefaultAutoEQ", 1, SearchPageAutoEQMenu, {"1950"}},
        {"SearchWnd_DefaultAutoEQ", 11, SearchPageAutoEQMenu, {"1960"}},
        {"SearchWnd_DefaultAutoEQ", 101, SearchPageAutoEQMenu, {"1973"}},
        {"SearchWnd_DefaultAutoEQ", 13, SearchPageAutoEQMenu, {}},
        {"SearchWnd_DefaultAutoEQ", -7, SearchPageAutoEQMenu, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.stored));
        settings.SetInt(c.key, c.stored);
        std::unique_ptr<CMenuModel> menu = c.make(settings);
        EXPECT_EQ(MarkedPath(*menu), c.path);
        EXPECT_TRUE(menu->IsSeparatorAt(1));
    }
    std::unique_ptr<CMenuModel> fs = SearchPageAutoFSMenu(settings);
    EXPECT_EQ(fs->At(fs->IndexOf(1902)).text, "Every 15 min");
    EXPECT_EQ(fs->At(fs->IndexOf(1900)).text, "Never");
    std::unique_ptr<CMenuModel> conn = SearchPageConnectionMenu(settings);
    EXPECT_EQ(conn->At(conn->IndexOf(2509)).text, "T1 or faster");
}

TEST_F(PageRulesTest, AChosenCommandStoresItsValuePlusOneAndRememberStoresZero) {
    struct Case {
        FileTypeTarget target;
        uint32_t command;
        const char* key;  // nullptr: nothing stored
        int32_t value;
    };
    // For the default, 3021 stores 21 + 1 = 22, but quick button A stores the plain 21. A stored 0
    // therefore has two meanings: filter 0 for QuickC, remember for the default. Quick buttons
    // have no remember entry, so 1450 is refused there, as are the ids just past 1908 and 1973.
    const Case cases[] = {
        {FileTypeTarget::Default, 3021, "SearchWnd_DefaultFileTypeB", 22},
        {FileTypeTarget::QuickA, 3021, "SearchWnd_FileTypeButtonA", 21},
        {FileTypeTarget::QuickC, 3000, "SearchWnd_FileTypeButtonC", 0},
        {FileTypeTarget::Default, 1450, "SearchWnd_DefaultFileTypeB", 0},
        {FileTypeTarget::QuickB, 1450, nullptr, 0},
        {FileTypeTarget::Default, 2509, "SearchWnd_DefaultConnTypeB", 10},
        {FileTypeTarget::Default, 1451, "SearchWnd_DefaultConnTypeB", 0},
        {FileTypeTarget::Default, 1902, "SearchWnd_DefaultAutoFS", 16},
        {FileTypeTarget::Default, 1900, "SearchWnd_DefaultAutoFS", 1},
        {FileTypeTarget::Default, 1909, nullptr, 0},
        {FileTypeTarget::Default, 1452, "SearchWnd_DefaultAutoFS", 0},
        {FileTypeTarget::Default, 1950, "SearchWnd_DefaultAutoEQ", 1},
        {FileTypeTarget::Default, 1973, "SearchWnd_DefaultAutoEQ", 101},
        {FileTypeTarget::Default, 1974, nullptr, 0},
        {FileTypeTarget::Default, 1453, "SearchWnd_DefaultAutoEQ", 0},
        {FileTypeTarget::Default, 4000, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The rows share one store; cleared first, it holds just what this command wrote.
        settings.Clear();
        EXPECT_EQ(ApplySearchPageCommand(c.target, c.command, settings), c.key != nullptr);
        if (!c.key) {
            size_t stored = 0;
            settings.ForEach([&](const std::string&, const std::string*, int32_t) { ++stored; });
            EXPECT_EQ(stored, 0u);
            continue;
        }
        // Some rows expect 0, so the fallback must be a value no row has: a key that was not
        // written then fails.
        EXPECT_EQ(settings.GetInt(c.key, -99), c.value);
    }
}

TEST_F(PageRulesTest, TheLabelsWithoutStoredKeysAndWithThem) {
    // With no key the file type and the connection show a real choice, while the two auto labels
    // read as if 0, remember, were stored.
    SearchPageLabels none = ReadSearchPageLabels(settings);
    EXPECT_EQ(none.fileType, "MP3 Audio - Any Bitrate");  // filter 2
    EXPECT_EQ(none.connection, "Any Connection");
    EXPECT_EQ(none.autoFS, "Remember Previous Auto FS Selection");
    EXPECT_EQ(none.autoEQ, "Remember Previous Auto EQ Selection");
    EXPECT_EQ(none.quickFilters[0], "MP3 Audio - Any Bitrate");
    EXPECT_EQ(none.quickFilters[1], "Video (.avi .asf .mpg .mpeg)");
    EXPECT_EQ(none.quickFilters[2], "Pictures (.jpg .png .jpeg .gif)");
    EXPECT_EQ(none.quickCaptions[0], "Audio");
    EXPECT_EQ(none.quickCaptions[1], "Video");
    EXPECT_EQ(none.quickCaptions[2], "Pictures");

    settings.SetInt("SearchWnd_DefaultFileTypeB", 0);
    settings.SetInt("SearchWnd_DefaultConnTypeB", 0);
    settings.SetInt("SearchWnd_DefaultAutoFS", 16);
    settings.SetInt("SearchWnd_DefaultAutoEQ", 1);
    // A stored empty text is kept apart from a missing one, which gave the caption "Video" above.
    settings.SetString("SearchWnd_FileTypeButtonBText", "");
    SearchPageLabels some = ReadSearchPageLabels(settings);
    EXPECT_EQ(some.fileType, "Remember Previous File Type Selection");
    EXPECT_EQ(some.connection, "Remember Previous Conn Type Selection");
    EXPECT_EQ(some.autoFS, "Auto Find Sources - 15m");
    EXPECT_EQ(some.autoEQ, "Auto Enter Queue - N");
    EXPECT_EQ(some.quickCaptions[1], "") << "an emptied caption stays empty";
}

}  // namespace pagerules
