// The launching page's edits of the launch table: titles listed, an entry saved in place or
// after the last one, deleted by title, and the settings rewritten from the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SettingsStore.h"
#include "settings/LaunchTable.h"

namespace {

using Texts = std::vector<std::string>;

LaunchTool Tool(std::string title, std::string command) {
    return {std::move(title), "mp3", "open", std::move(command), "%path%", "/tmp"};
}

TEST(LaunchTable, SavedEntriesReplaceTheirTitleOrFollowTheLastCompleteOne) {
    Texts texts;
    ASSERT_TRUE(SaveLaunchEntry(texts, Tool("Play", "player")));
    EXPECT_EQ(texts, (Texts{"Play", "mp3", "open", "player", "%path%", "/tmp"}));
    ASSERT_TRUE(SaveLaunchEntry(texts, Tool("View", "viewer")));
    ASSERT_TRUE(SaveLaunchEntry(texts, Tool("Play", "other")));
    EXPECT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[3], "other") << "in its place";
    EXPECT_EQ(LaunchTitles(texts), (Texts{"Play", "View"}));
    EXPECT_EQ(FindLaunchEntry(texts, "View"), 1u);
    EXPECT_EQ(FindLaunchEntry(texts, "view"), std::nullopt) << "titles are case-sensitive";
    EXPECT_FALSE(SaveLaunchEntry(texts, Tool("", "x")));

    // Texts of an incomplete entry at the end are overwritten by the next new one.
    texts.insert(texts.end(), {"Half", "ogg"});
    EXPECT_EQ(LaunchTitles(texts).size(), 2u);
    ASSERT_TRUE(SaveLaunchEntry(texts, Tool("Edit", "editor")));
    EXPECT_EQ(texts.size(), 18u);
    EXPECT_EQ(LaunchTitles(texts), (Texts{"Play", "View", "Edit"}));
}

TEST(LaunchTable, SixteenEntriesFillTheKeptTextsAndASeventeenthIsRefused) {
    Texts texts;
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(SaveLaunchEntry(texts, Tool("T" + std::to_string(i), "x")));
    EXPECT_EQ(texts.size(), 96u);
    EXPECT_FALSE(SaveLaunchEntry(texts, Tool("T16", "x")));
    EXPECT_EQ(texts.size(), 96u);
    EXPECT_TRUE(SaveLaunchEntry(texts, Tool("T15", "y"))) << "an existing one still saves";
}

TEST(LaunchTable, DeleteRemovesEveryEntryOfTheTitle) {
    Texts texts;
    for (const char* title : {"A", "B", "A", "C"}) SaveLaunchEntry(texts, Tool(title, "x"));
    // Two entries of one title: the second one is made by hand, as the settings may hold it.
    texts.insert(texts.begin() + 12, {"A", "avi", "open", "second", "", ""});
    EXPECT_EQ(LaunchTitles(texts), (Texts{"A", "B", "A", "C"}));
    EXPECT_EQ(texts[FindLaunchEntry(texts, "A").value() * 6 + 3], "x") << "the first shows";
    EXPECT_TRUE(DeleteLaunchEntries(texts, "A"));
    EXPECT_EQ(LaunchTitles(texts), (Texts{"B", "C"}));
    EXPECT_FALSE(DeleteLaunchEntries(texts, "A"));
}

TEST(LaunchTable, TheRewriteCoversKeys0To99AndRemovesTheSurplus) {
    CSettingsStore settings;
    for (int n = 0; n < 100; ++n)
        settings.SetString("LaunchSetting_" + std::to_string(n), "old " + std::to_string(n));
    settings.SetString("LaunchSetting_100", "beyond the table");
    Texts texts;
    SaveLaunchEntry(texts, Tool("Play", "player"));
    SaveLaunchEntry(texts, Tool("View", "viewer"));
    WriteLaunchSettings(texts, settings);
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(settings.GetString("LaunchSetting_" + std::to_string(n), ""), texts[n]) << n;
    for (int n = 12; n < 100; ++n)
        EXPECT_EQ(settings.GetString("LaunchSetting_" + std::to_string(n), nullptr), nullptr) << n;
    EXPECT_STREQ(settings.GetString("LaunchSetting_100", nullptr), "beyond the table")
        << "start-up never reads past key 99";
}

}  // namespace
