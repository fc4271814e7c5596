// The cache hosts as the peer-network page edits them: lines to the stored form and back, the
// problem of a bad line, and a commit that stores a changed list and has it read at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "mainwnd/MainFakes.h"
#include "settings/CacheHostLines.h"
#include "support/ServicesFixture.h"

namespace {

// Runs typed text through the check, the back conversion and the commit, comparing exact strings,
// so a changed word in a default message fails here. The check gets nothing but the text; the
// loopback switch that one test sets on the settings store reaches it through the services scope.
// The commit takes the store and the peer network as arguments, and its test depends on call
// order, because each step compares against the list and the log that the steps before it left
// behind.
struct CacheHostLinesTest : ::testing::Test {
    CacheHostLinesTest() { language.LoadDefaults(); }
    CLanguageTable language;
    CSettingsStore settings;
    // Declared last because it takes the addresses of settings and language: both exist before it
    // is built and outlive it on destruction.
    ServicesFixture scope{{.settings = &settings, .language = &language}};
};

TEST_F(CacheHostLinesTest, GoodLinesBecomeTheStoredFormAndBadOnesAreNamed) {
    struct Case {
        std::string lines;
        std::string stored;   // when good
        std::string problem;  // when bad
    };
    const Case cases[] = {
        {"", "", ""},
        {"cache.test:7940:7950", "cache.test:7940:7950", ""},
        {"  a.test:1:2  \n\n\tb.test:3:4\r\n", "a.test:1:2 b.test:3:4", ""},
        {"a.test:1:2\nb.test:0:4", "",
         "Line 2, \"b.test:0:4\": the UDP port must be a number from 1 to 65535"},
        {"a.test:1:70000", "",
         "Line 1, \"a.test:1:70000\": the TCP port must be a number from 1 "
         "to 65535"},
        {"\n\n198.18.0.9:7940", "",
         "Line 3, \"198.18.0.9:7940\": write it as host:UDP port:TCP port"},
        {"a.test 1:2:3", "", "Line 1, \"a.test 1:2:3\": a cache host holds no blanks"},
        // Read back, a carriage return inside would split the entry in two.
        {"a\rb.test:1:2", "", "Line 1, \"a\rb.test:1:2\": a cache host holds no blanks"},
        {":1:2", "", "Line 1, \":1:2\": the host name is missing"},
        {"a:b:1:2", "",
         "Line 1, \"a:b:1:2\": it has more than three fields; write it as "
         "host:UDP port:TCP port"},
        {std::string(1100, 'h') + ":1:2", "",
         "Line 1, \"" + std::string(40, 'h') + "...\": it is longer than 1024 characters"},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters so that the 1100-character host does not flood a failure message.
        SCOPED_TRACE(c.lines.substr(0, 60));
        const CacheHostCheck check = CheckCacheHostLines(c.lines);
        if (c.problem.empty()) {
            // Empty text is a good list: stored then holds an empty string, which differs from
            // holding no value. The assert stops the test before the dereference below.
            ASSERT_TRUE(check.stored);
            EXPECT_EQ(*check.stored, c.stored);
        } else {
            EXPECT_FALSE(check.stored);
            EXPECT_EQ(check.problem, c.problem);
        }
    }
    std::string many;
    // 1025 lines, one over the limit, each well formed on its own, so the problem concerns the
    // whole list and names no line.
    for (int i = 0; i < 1025; ++i) many += "h" + std::to_string(i) + ".test:1:2\n";
    EXPECT_EQ(CheckCacheHostLines(many).problem, "The list holds more than 1024 cache hosts.");
    // Runs of blanks and tabs, also at the ends, act as one separator and yield no empty lines.
    EXPECT_EQ(CacheHostLines(" a.test:1:2\t b.test:3:4  "), "a.test:1:2\nb.test:3:4");
    EXPECT_EQ(CacheHostLines(""), "");
}

// The host cache never dials these; the field says so instead of storing them. Loopback passes
// where the test setting lets the host cache dial it.
TEST_F(CacheHostLinesTest, HostsThatWouldNeverBeDialledAreRefusedWithTheReason) {
    const std::string loopback =
        "loopback addresses are refused: other programs on this machine cannot be reached as "
        "network peers; use the machine's network address";
    const std::string noSingleHost =
        "it names no single host (0.x.x.x, multicast or broadcast); use the host's own address";
    struct Case {
        std::string lines;
        std::string problem;  // "" when stored
        std::string problemWithLoopbackAllowed;
    };
    const Case cases[] = {
        {"a.test:1:2\n127.0.0.1:7940:7950", "Line 2, \"127.0.0.1:7940:7950\": " + loopback, ""},
        {"localhost:1:2", "Line 1, \"localhost:1:2\": " + loopback, ""},
        {"127.1:1:2", "Line 1, \"127.1:1:2\": " + loopback, ""},
        {"0.0.0.0:1:2", "Line 1, \"0.0.0.0:1:2\": " + noSingleHost,
         "Line 1, \"0.0.0.0:1:2\": " + noSingleHost},
        {"239.255.0.1:1:2", "Line 1, \"239.255.0.1:1:2\": " + noSingleHost,
         "Line 1, \"239.255.0.1:1:2\": " + noSingleHost},
        {"255.255.255.255:1:2", "Line 1, \"255.255.255.255:1:2\": " + noSingleHost,
         "Line 1, \"255.255.255.255:1:2\": " + noSingleHost},
        {"198.18.0.9:1:2", "", ""},
    };
    for (int allow : {0, 1}) {
        settings.SetInt("!AllowLoopbackTargets", allow);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.lines + (allow ? ", loopback allowed" : ""));
            // The switch lifts the loopback refusal alone; the addresses that name no single host
            // keep the same problem in both rounds.
            const std::string& problem = allow ? c.problemWithLoopbackAllowed : c.problem;
            const CacheHostCheck check = CheckCacheHostLines(c.lines);
            EXPECT_EQ(check.problem, problem);
            // Exactly one of the two results is filled: a stored form or a problem.
            EXPECT_EQ(check.stored.has_value(), problem.empty());
        }
    }
}

TEST_F(CacheHostLinesTest, ACommitStoresAChangedListAndThePeerNetworkReadsIt) {
    maintest::Log log;
    maintest::FakePeerNetwork peer(log);
    std::string problem;
    // No list has been stored yet, and committing an empty one counts as no change, so the peer
    // network is not told.
    EXPECT_TRUE(CommitCacheHostLines("", settings, &peer, problem));
    EXPECT_TRUE(log.empty()) << "nothing changed";
    EXPECT_TRUE(CommitCacheHostLines("a.test:1:2\nb.test:3:4\n", settings, &peer, problem));
    EXPECT_STREQ(settings.GetString("ZOLP_CacheHosts", nullptr), "a.test:1:2 b.test:3:4");
    EXPECT_EQ(log, maintest::Log{"peer cache hosts"});
    // The text differs by a trailing blank and a missing last newline, but both reduce to the
    // stored form already held, so there is no second notice.
    EXPECT_TRUE(CommitCacheHostLines("a.test:1:2 \nb.test:3:4", settings, &peer, problem));
    EXPECT_EQ(log.size(), 1u) << "the same list";

    // A refused commit returns false and leaves both the stored list and the log as they were.
    EXPECT_FALSE(CommitCacheHostLines("c.test:1", settings, &peer, problem));
    EXPECT_EQ(problem, "Line 1, \"c.test:1\": write it as host:UDP port:TCP port");
    EXPECT_STREQ(settings.GetString("ZOLP_CacheHosts", nullptr), "a.test:1:2 b.test:3:4");
    EXPECT_EQ(log.size(), 1u);
    // A null peer network is accepted and the list is still stored. The success also clears the
    // problem text left by the refused commit above.
    EXPECT_TRUE(CommitCacheHostLines("", settings, nullptr, problem));
    EXPECT_TRUE(problem.empty());
    EXPECT_STREQ(settings.GetString("ZOLP_CacheHosts", nullptr), "");
}

}  // namespace
