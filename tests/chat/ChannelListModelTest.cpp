/*
 * Tests the channel list model and the free functions around it: display names, sort modes, status
 * text, typed names and favourites. The model tests follow one path: Add puts entries into the
 * sorted list, ApplyFilter builds the visible rows from it, and the order or the counts are then
 * compared. Names reads the whole list in its order, filtered or not, while Shown reads the
 * visible rows and so needs an ApplyFilter first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/ChannelListModel.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "support/ServicesFixture.h"

namespace {

std::vector<std::string> Names(const CChannelListModel& model) {
    std::vector<std::string> out;
    model.ForEach([&](const ChannelListEntry& e) { out.push_back(e.channelName); });
    return out;
}

std::vector<std::string> Shown(const CChannelListModel& model) {
    std::vector<std::string> out;
    for (size_t row = 0; row < model.VisibleCount(); ++row)
        out.push_back(model.Visible(row)->channelName);
    return out;
}

TEST(ChannelDisplayName, BlanksControlsAndStartsAtTheFirstVisibleCharacter) {
    // Leading blanks and controls are skipped and a later tab becomes a space, but a name of
    // blanks alone keeps them. The limit is 60 bytes, not characters: 59 letters and a two-byte
    // character make 61, so the result stops at 59.
    const struct {
        std::string channel;
        std::string shown;
    } cases[] = {
        {"  \tlobby\tsouth", "lobby south"},
        {"plain", "plain"},
        {"   ", "   "},
        {std::string(70, 'x'), std::string(60, 'x')},
        // 59 letters and a two-byte character: the character would straddle the limit.
        {std::string(59, 'a') + "\xC3\xA9" + "z", std::string(59, 'a')},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelDisplayName(c.channel), c.shown) << c.channel;
}

TEST(ChannelListModel, EachModeKeepsItsOrderAndPutsNewEntriesBeforeTheirEquals) {
    // Added in this order: name, users, topic.
    const struct {
        const char* name;
        uint32_t users;
        const char* topic;
    } rows[] = {{"beta", 5, "Zebra"},
                {"Alpha", 9, "apple"},
                {"gamma", 5, "mango"},
                {"alpha2", 1, "Apple pie"}};
    // Names and topics compare without regard to case. By users the largest count comes first:
    // Alpha with 9, the two with 5, then alpha2 with 1. gamma was added after beta and so goes
    // before it, in the reversed mode too: reversing turns the comparison round, not the finished
    // list.
    const struct {
        int mode;
        std::vector<std::string> order;
    } cases[] = {
        {kSortByName, {"Alpha", "alpha2", "beta", "gamma"}},
        {kSortByUsers, {"Alpha", "gamma", "beta", "alpha2"}},
        {kSortByTopic, {"Alpha", "alpha2", "gamma", "beta"}},
        {kSortReversed + kSortByName, {"gamma", "beta", "alpha2", "Alpha"}},
        {kSortReversed + kSortByUsers, {"alpha2", "gamma", "beta", "Alpha"}},
        {kSortReversed + kSortByTopic, {"beta", "gamma", "alpha2", "Alpha"}},
        {7, {"alpha2", "gamma", "Alpha", "beta"}},  // unknown: each at the head
    };
    for (const auto& c : cases) {
        CChannelListModel model(c.mode);
        for (const auto& r : rows) EXPECT_TRUE(model.Add(r.name, r.users, 0, r.topic));
        EXPECT_EQ(Names(model), c.order) << c.mode;
    }
}

TEST(ChannelListModel, ReSortingMovesEveryEntryAndColumnClicksToggleTheDirection) {
    CChannelListModel model;
    model.Add("b", 2, 0, "");
    model.Add("a", 1, 0, "");
    model.Add("c", 3, 0, "");
    model.ApplyFilter("", false);
    const ChannelListEntry* first = model.Visible(0);
    ASSERT_EQ(first->channelName, "a");

    int mode = model.SortMode();
    const int expected[] = {kSortByUsers, kSortReversed + kSortByUsers, kSortByUsers};
    // The first click on another column picks its plain order; each further click on the same
    // column flips the direction.
    for (int next : expected) {
        mode = NextChannelSortMode(mode, kSortByUsers);
        EXPECT_EQ(mode, next);
    }
    model.SetSortMode(kSortByUsers);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"c", "b", "a"}));
    model.SetSortMode(kSortReversed + kSortByUsers);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"a", "b", "c"}));
    // Re-sorting keeps the entries where they are in memory: the view's pointers stay good.
    model.ApplyFilter("", false);
    // The entry "a" was first by name and, having the fewest users, is first again in the reversed
    // order by users, so the same row must give the same address.
    EXPECT_EQ(model.Visible(0), first);
    EXPECT_EQ(NextChannelSortMode(kSortByUsers, kSortByName), kSortByName);
}

TEST(ChannelListModel, DropsDuplicateNamesAndStopsAtTheCap) {
    CChannelListModel model;
    // Names are compared exactly: a second "lobby" is refused whatever its users and topic, while
    // "Lobby" is another name. Clear must forget the names as well, or the listing after it would
    // be refused.
    EXPECT_TRUE(model.Add("lobby", 3, 10, "first"));
    EXPECT_FALSE(model.Add("lobby", 4, 0, "again"));
    EXPECT_TRUE(model.Add("Lobby", 4, 0, "another name"));
    model.Clear();
    EXPECT_EQ(model.Size(), 0u);
    EXPECT_TRUE(model.Add("lobby", 3, 10, "listed again after a clear"));

    // A server's longest texts: a name no join takes is not listed, a topic is cut on a
    // character boundary.
    EXPECT_FALSE(model.Add(std::string(CChannelListModel::kMaxName + 1, 'n'), 1, 0, ""));
    EXPECT_TRUE(model.Add(std::string(CChannelListModel::kMaxName, 'n'), 1, 0, ""));
    // Each two-byte character starts at an even offset, and a cut at kMaxTopic would keep only its
    // first byte; the kept text therefore ends one byte earlier.
    std::string topic = "tt";                          // the byte limit falls inside a character
    while (topic.size() < 60000) topic += "\xc3\xa9";  // é
    ASSERT_TRUE(model.Add("long topic", 1, 0, topic));
    std::string kept;
    model.ForEach([&](const ChannelListEntry& e) {
        if (e.channelName == "long topic") kept = e.topic;
    });
    EXPECT_EQ(kept, topic.substr(0, CChannelListModel::kMaxTopic - 1));

    model.Clear();
    for (size_t i = 0; i < CChannelListModel::kMaxEntries; ++i)
        ASSERT_TRUE(
            model.Add("channel " + std::to_string(i), static_cast<uint32_t>(i % 97), 0, "topic"));
    EXPECT_FALSE(model.Add("one more", 1, 0, ""));
    EXPECT_EQ(model.Size(), CChannelListModel::kMaxEntries);
    // The view stops at its own limit; the walk counts what it looked at.
    model.ApplyFilter("", false);
    // The empty filter matches everything, so the walk ends once the view is full and the total
    // equals the rows. With "channel 1" fewer entries match than the view holds, so the walk
    // reaches the end and counts the whole list.
    EXPECT_EQ(model.VisibleCount(), CChannelListModel::kMaxVisible);
    EXPECT_EQ(model.TotalCount(), CChannelListModel::kMaxVisible);
    model.ApplyFilter("channel 1", false);
    EXPECT_LT(model.VisibleCount(), CChannelListModel::kMaxVisible);
    EXPECT_EQ(model.TotalCount(), CChannelListModel::kMaxEntries);
}

TEST(ChannelListModel, FilterMatchesNamesAndWithTheSettingTopics) {
    CChannelListModel model;
    model.Add("Music_0100007F1F04", 3, 0, "all about jazz");
    model.Add("Jazz corner", 2, 0, "smooth");
    model.Add("chess", 1, 0, "JAZZ hands");
    // Case is ignored and a topic can match at its end: with topics on, "jazz" finds chess and the
    // music room by topic and Jazz corner by name. The host part of a name can be searched too,
    // and the rows stay in name order.
    const struct {
        const char* filter;
        bool topics;
        std::vector<std::string> shown;
    } cases[] = {
        {"", false, {"chess", "Jazz corner", "Music_0100007F1F04"}},
        {"JAZZ", false, {"Jazz corner"}},
        {"jazz", true, {"chess", "Jazz corner", "Music_0100007F1F04"}},
        {"music_0100007f", false, {"Music_0100007F1F04"}},
        {"none", true, {}},
    };
    for (const auto& c : cases) {
        model.ApplyFilter(c.filter, c.topics);
        EXPECT_EQ(Shown(model), c.shown) << c.filter << " " << c.topics;
        EXPECT_EQ(model.TotalCount(), 3u);
    }
}

TEST(ChannelListStatusText, CountsAndTheFetchingText) {
    CLanguageTable language;
    language.LoadDefaults();
    // ChannelListStatusText is passed no language table, so it has to find this one through the
    // services.
    ServicesFixture scope{{.language = &language}};
    // Equal counts print one number, others visible / total. The fetching form needs a list that
    // is incomplete and not from peers: the second row is incomplete too, yet reads as a plain
    // count.
    const struct {
        size_t visible, total;
        bool fetched, complete, peer;
        const char* text;
    } cases[] = {
        {0, 0, false, false, true, ""},
        {12, 12, true, false, true, "12 channels"},
        {3, 12, true, true, false, "3 / 12 channels"},
        {12, 12, true, false, false, "Fetching list... (12 channels so far)"},
        {2, 12, true, false, false, "Fetching list... (2 / 12 channels so far)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelListStatusText(c.visible, c.total, c.fetched, c.complete, c.peer), c.text)
            << c.text;
}

TEST(TypedChannelName, PeerNamesNeedTheHostAndMayEndInAnAddress) {
    const struct {
        const char* text;
        bool peer;
        std::optional<std::string> joined;
    } cases[] = {
        {"lobby 10.0.0.5:6699", true, "lobby_0500000A1A2B"},
        {"lobby 127.0.0.1:1", true, "lobby_0100007F0001"},
        {"two words-10.0.0.5:6699", true, "two words_0500000A1A2B"},
        {"lobby_0100007f1f04", true, "lobby_0100007F1F04"},
        {"Lobby_ABCDEF0123af", true, "Lobby_ABCDEF0123AF"},
        {"lobby 10.0.0.256:6699", true, std::nullopt},
        {"lobby 0.0.0.0:6699", true, std::nullopt},
        {"lobby 10.0.0.5:0", true, std::nullopt},
        {"lobby 10.0.0.5:65536", true, std::nullopt},
        {"lobby 10.0.0.5:", true, std::nullopt},
        {"lobby", true, std::nullopt},
        {"_0100007F1F04", true, std::nullopt},  // nothing before the host
        {"lobby_0100007G1F04", true, std::nullopt},
        {"", true, std::nullopt},
        {"lobby 10.0.0.5:6699", false, "lobby 10.0.0.5:6699"},
        {"#music", false, "#music"},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedChannelName(c.text, c.peer), c.joined) << c.text << " " << c.peer;
    EXPECT_EQ(JoinableChannelName("lobby 10.0.0.5:6699", true), std::nullopt);
    EXPECT_EQ(JoinableChannelName("x_0100007f1f04", true), "x_0100007F1F04");
}

TEST(ChannelFavorites, PackingAddingAndRemoving) {
    // The key ends in the slot number as two hex digits, so slot 31 is 1F.
    EXPECT_EQ(ChannelFavoriteKey(true, 0), "CHANNEL_FAVORITES_ZOLP_00");
    EXPECT_EQ(ChannelFavoriteKey(false, 31), "CHANNEL_FAVORITES_OPENNAP_1F");

    ChannelFavorites full;
    for (size_t i = 0; i < full.size(); ++i) full[i] = "c" + std::to_string(i);
    const auto added = FavoritesWithAdded(full, "new");
    ASSERT_TRUE(added);
    ASSERT_EQ(added->size(), kMaxChannelFavorites);
    EXPECT_EQ(added->front(), "new");
    EXPECT_EQ((*added)[1], "c0");
    EXPECT_EQ(added->back(), "c30");  // the 33rd, the last key's, drops
    EXPECT_EQ(FavoritesWithAdded(full, "c31"), std::nullopt);

    // Gaps close up; the removed name goes wherever it is.
    ChannelFavorites sparse;
    sparse[2] = "b";
    sparse[5] = "a";
    sparse[9] = "b2";
    EXPECT_EQ(FavoritesWithAdded(sparse, "z"), (std::vector<std::string>{"z", "b", "a", "b2"}));
    EXPECT_EQ(FavoritesWithout(sparse, "a"), (std::vector<std::string>{"b", "b2"}));
    EXPECT_EQ(FavoritesWithout(sparse, "x"), (std::vector<std::string>{"b", "a", "b2"}));

    CSettingsStore settings;
    // Slot 3 lies past the two names written next; the write must remove it, or a later read would
    // bring "old" back.
    settings.SetString(ChannelFavoriteKey(true, 3), "old");
    settings.SetString(ChannelFavoriteKey(false, 0), "nap");
    WriteChannelFavorites(settings, true, {"one", "two"});
    const ChannelFavorites peer = ReadChannelFavorites(settings, true);
    EXPECT_EQ(peer[0], "one");
    EXPECT_EQ(peer[1], "two");
    EXPECT_EQ(settings.GetString(ChannelFavoriteKey(true, 3), nullptr), nullptr);
    // The other family stays as it is.
    EXPECT_EQ(ReadChannelFavorites(settings, false)[0], "nap");
}

}  // namespace
