// The connection test's servers as the peer-network page edits them: lines to the stored form,
// the problem of a bad line, and a commit that stores a changed list the test then reads.
#include <gtest/gtest.h>

#include <string>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "platform/EventLoop.h"
#include "settings/ConnectionTest.h"
#include "settings/TestHostLines.h"
#include "support/ServicesFixture.h"

namespace {

// The scope holds pointers to the store and the language table, so it is declared after both: it
// is set up once they exist and goes away before they do. The constructor body runs after the
// members are built and before the test body, so the built-in texts are loaded by the time a
// problem is composed.
struct TestHostLinesTest : ::testing::Test {
    TestHostLinesTest() { language.LoadDefaults(); }
    CLanguageTable language;
    CSettingsStore settings;
    ServicesFixture scope{{.settings = &settings, .language = &language}};
};

TEST_F(TestHostLinesTest, GoodLinesBecomeTheStoredFormAndBadOnesAreNamed) {
    const std::string loopback =
        "loopback addresses are refused: other programs on this machine cannot be reached as "
        "network peers; use the machine's network address";
    struct Case {
        std::string lines;
        std::string stored;   // when good
        std::string problem;  // when bad
    };
    const Case cases[] = {
        {"", "", ""},
        {"test.example.net", "test.example.net", ""},
        {" a.test \n\n\tb_c-d.test\r\n198.18.0.7\n", "a.test b_c-d.test 198.18.0.7", ""},
        {"a.test\nb.test c.test", "",
         "Line 2, \"b.test c.test\": a test server name holds no blanks"},
        {"a.test:5690", "",
         "Line 1, \"a.test:5690\": write the server's name or address alone; the test uses TCP "
         "port 5690 and UDP port 5691"},
        {"a/b.test", "",
         "Line 1, \"a/b.test\": a host name holds only letters, digits and the characters - _ ."},
        {"caf\xC3\xA9.test", "",
         "Line 1, \"caf\xC3\xA9.test\": a host name holds only letters, digits and the "
         "characters - _ ."},
        {std::string(256, 'h'), "",
         "Line 1, \"" + std::string(40, 'h') + "...\": it is longer than 255 characters"},
        {"localhost", "", "Line 1, \"localhost\": " + loopback},
        {"\n127.0.0.2", "", "Line 2, \"127.0.0.2\": " + loopback},
        {"224.1.1.1", "",
         "Line 1, \"224.1.1.1\": it names no single host (0.x.x.x, multicast or broadcast); use "
         "the host's own address"},
    };
    // CheckTestHostLines is not handed the store, so this value can reach it only through the
    // services that scope installs.
    settings.SetInt("!AllowLoopbackTargets", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.substr(0, 60));
        const EntryLinesCheck check = CheckTestHostLines(c.lines);
        if (c.problem.empty()) {
            // This one is an assertion because the next line dereferences the optional.
            ASSERT_TRUE(check.stored) << check.problem;
            EXPECT_EQ(*check.stored, c.stored);
        } else {
            EXPECT_FALSE(check.stored);
            EXPECT_EQ(check.problem, c.problem);
        }
    }
    std::string eight, nine;
    // The list is built from kMaxHosts, but the message below spells out 8, so a new limit means
    // changing both. The newline after h7 does not count as a ninth server.
    for (size_t i = 0; i < CConnectionTest::kMaxHosts; ++i) eight += "h" + std::to_string(i) + "\n";
    nine = eight + "one.more";
    EXPECT_TRUE(CheckTestHostLines(eight).stored);
    EXPECT_EQ(CheckTestHostLines(nine).problem, "The list holds more than 8 test servers.");
    EXPECT_FALSE(CheckTestHostLines(nine).stored);
    EXPECT_EQ(EntryLines(" a.test\t b.test  "), "a.test\nb.test");
}

TEST_F(TestHostLinesTest, ACommitStoresAGoodListTheNextTestReads) {
    std::string problem;
    EXPECT_TRUE(CommitTestHostLines("a.test\n\nb.test", settings, problem));
    EXPECT_STREQ(settings.GetString("ConnectionTestHosts", nullptr), "a.test b.test");
    platform::EventLoop loop;
    // The connection test is given the loop alone and has to find the list in the installed store.
    CConnectionTest test(loop);
    EXPECT_EQ(test.Hosts().size(), 2u);

    // A refused commit must leave the earlier list in place.
    EXPECT_FALSE(CommitTestHostLines("c.test:1", settings, problem));
    EXPECT_NE(problem.find("write the server's name or address alone"), std::string::npos);
    EXPECT_STREQ(settings.GetString("ConnectionTestHosts", nullptr), "a.test b.test");
    EXPECT_TRUE(CommitTestHostLines("", settings, problem));
    // The refusal above left its text in problem, so a good commit has to clear it.
    EXPECT_TRUE(problem.empty());
    EXPECT_STREQ(settings.GetString("ConnectionTestHosts", nullptr), "");
}

}  // namespace
