// The channel window's member list: the order of every sort mode, the shown prefixes, the cap on
// departed members and the lookups of clicked names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/ChannelUserList.h"

namespace {

constexpr const char* kPeer = "Tulgo Peer Network";
constexpr const char* kNap = "[Net] h:1";

ChannelMember Member(std::string name, uint32_t files = 0, uint16_t cls = 0, bool op = false,
                     bool voice = false) {
    ChannelMember m;
    m.name = std::move(name);
    m.sharedFiles = files;
    m.connectionClass = cls;
    m.op = op;
    m.voice = voice;
    return m;
}

std::vector<std::string> Shown(const CChannelUserList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.Count(); ++i)
        out.push_back(CChannelUserList::ShownName(list.Row(i)));
    return out;
}

TEST(ChannelUserListTest, SortModesKeepOperatorsThenVoicedFirst) {
    struct Case {
        int mode;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {0, {"@zed", "+Yan", "alice", "Bob", "carl", "dave"}},
        {1, {"@zed", "+Yan", "carl", "Bob", "alice", "dave"}},
        {2, {"@zed", "+Yan", "dave", "Bob", "alice", "carl"}},
        {100, {"@zed", "+Yan", "dave", "carl", "Bob", "alice"}},
        {101, {"@zed", "+Yan", "dave", "Bob", "alice", "carl"}},
        {102, {"@zed", "+Yan", "carl", "alice", "Bob", "dave"}},
    };
    for (const Case& c : cases) {
        CChannelUserList list;
        list.SetSortMode(c.mode);
        list.Add(Member("carl", 30, 1));
        list.Add(Member("Bob", 20, 5));
        list.Add(Member("Yan", 99, 9, false, true));
        list.Add(Member("alice", 20, 3));
        list.Add(Member("zed", 0, 0, true, true));
        list.Add(Member("dave", 10, 8));
        EXPECT_EQ(Shown(list), c.order) << "mode " << c.mode;
    }
}

TEST(ChannelUserListTest, EqualKeysKeepTheirOrderAndColumnClicksTurnTheDirection) {
    CChannelUserList list;
    list.SetSortMode(1);
    list.Add(Member("b", 5));
    list.Add(Member("a", 5));
    list.Add(Member("c", 5));
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"b", "a", "c"}));

    list.ClickColumn(0);
    EXPECT_EQ(list.SortMode(), 0);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"a", "b", "c"}));
    list.ClickColumn(0);
    EXPECT_EQ(list.SortMode(), 100);
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"c", "b", "a"}));
    list.ClickColumn(2);
    EXPECT_EQ(list.SortMode(), 2);
    list.SetSortMode(7);
    EXPECT_EQ(list.SortMode(), 0);
}

TEST(ChannelUserListTest, PrefixesMarkRanksAndEscapeNamesThatLookLikeThem) {
    EXPECT_EQ(CChannelUserList::ShownName(Member("@boss")), "_@boss");
    EXPECT_EQ(CChannelUserList::ShownName(Member("+loud")), "_+loud");
    EXPECT_EQ(CChannelUserList::ShownName(Member("boss", 0, 0, true)), "@boss");
    EXPECT_EQ(CChannelUserList::ShownName(Member("both", 0, 0, true, true)), "@both");
    EXPECT_EQ(CChannelUserList::ShownName(Member("loud", 0, 0, false, true)), "+loud");
    EXPECT_EQ(CChannelUserList::ShownName(Member("plain")), "plain");
}

TEST(ChannelUserListTest, DepartedListHoldsAtMost251AndFreesTheOldest) {
    CChannelUserList list;
    for (int i = 0; i < 300; ++i) list.Add(Member("u" + std::to_string(i)));
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(list.Remove("u" + std::to_string(i), 0, 0));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.DepartedCount(), CChannelUserList::kDepartedKept + 1);
    EXPECT_EQ(list.Departed(0).name, "u299");
    EXPECT_EQ(list.Departed(250).name, "u49");
    EXPECT_EQ(list.FindClicked(kNap, "u48"), nullptr);
    EXPECT_NE(list.FindClicked(kNap, "u49"), nullptr);
}

TEST(ChannelUserListTest, AddsUpTo1001RowsAndRemovesTheFirstExactMatch) {
    CChannelUserList list;
    for (size_t i = 0; i <= CChannelUserList::kListLimit; ++i) EXPECT_TRUE(list.Add(Member("x")));
    EXPECT_FALSE(list.Add(Member("x")));
    EXPECT_EQ(list.Count(), CChannelUserList::kListLimit + 1);

    CChannelUserList twice;
    ChannelMember a = Member("same", 1);
    a.address = 0x0100007F;
    a.port = 10;
    ChannelMember b = a;
    b.sharedFiles = 2;
    twice.Add(a);
    twice.Add(b);
    EXPECT_EQ(twice.Count(), 2u);
    EXPECT_FALSE(twice.Remove("same", 0x0100007F, 11));
    EXPECT_TRUE(twice.Remove("same", 0x0100007F, 10));
    ASSERT_EQ(twice.Count(), 1u);
    EXPECT_EQ(twice.Row(0).sharedFiles, 2u);
}

TEST(ChannelUserListTest, ClickedNamesFindMembersWithTheirSuffixAndRecentlyDeparted) {
    CChannelUserList list;
    list.Add(Member("anna_12345", 1));
    list.Add(Member("leaver_00000", 2));
    list.Remove("leaver_00000", 0, 0);
    // Shown without the five-digit suffix.
    const ChannelMember* anna = list.FindClicked(kPeer, "anna");
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->name, "anna_12345");
    const ChannelMember* leaver = list.FindClicked(kPeer, "leaver");
    ASSERT_NE(leaver, nullptr);
    EXPECT_EQ(leaver->sharedFiles, 2u);
    EXPECT_EQ(list.FindClicked(kPeer, "stranger"), nullptr);

    // OpenNap names compare exactly.
    CChannelUserList nap;
    nap.Add(Member("Nick"));
    EXPECT_NE(nap.FindClicked(kNap, "Nick"), nullptr);
    EXPECT_EQ(nap.FindClicked(kNap, "nick"), nullptr);
    EXPECT_TRUE(nap.HasUser(kNap, "[Net] other:2", "Nick"));
    EXPECT_FALSE(nap.HasUser(kNap, "[Other] h:1", "Nick"));
}

TEST(ChannelUserListTest, NetworkTextOfAMemberFollowsTheWindowsNetwork) {
    ChannelMember m = Member("p");
    m.address = 0x0100007F;
    m.port = 0x1234;
    EXPECT_EQ(CChannelUserList::NetworkText(m, kPeer), "Tulgo 0100007f1234");
    EXPECT_EQ(CChannelUserList::NetworkText(m, kNap), kNap);
}

}  // namespace
