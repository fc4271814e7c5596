#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/Launch.h"
#include "support/RecordingPrograms.h"
#include "support/TempDir.h"

using testsupport::RecordingPrograms;
using testsupport::TempDir;
using Words = std::vector<std::string>;

namespace {

TEST(Launch, SplitsATemplateLikeAShellWithoutOne) {
    struct Case {
        const char* text;
        std::optional<Words> words;
    };
    const Case cases[] = {
        {"player --add %path%", Words{"player", "--add", "%path%"}},
        {"  a \t b  ", Words{"a", "b"}},
        {"", Words{}},
        {"\"/opt/My Player/run\" \"%path%\"", Words{"/opt/My Player/run", "%path%"}},
        {"'a \"b' c\\ d", Words{"a \"b", "c d"}},
        {"x\"y z\"w '' \"\"", Words{"xy zw", "", ""}},
        {"\"a\\\"b\" 'c\\d'", Words{"a\"b", "c\\d"}},
        {"$(id) ; `id` | > out & *", Words{"$(id)", ";", "`id`", "|", ">", "out", "&", "*"}},
        {"\"%path%", std::nullopt},
        {"a 'b", std::nullopt},
        {"a\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string reason;
        const auto words = platform::SplitCommandTemplate(c.text, &reason);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(reason.empty(), c.words.has_value()) << reason;
    }
}

TEST(Launch, ReplacesThePathInsideSingleWords) {
    struct Case {
        Words words;
        const char* path;
        Words replaced;
    };
    const Case cases[] = {
        {{"%path%", "x", "%path%%path%"},
         "/m/a b.mp3",
         {"/m/a b.mp3", "x", "/m/a b.mp3/m/a b.mp3"}},
        {{"--file=%path%;", "%PATH%", "%path"}, "/a", {"--file=/a;", "%PATH%", "%path"}},
        {{"<%path%>"}, "/x/%path%/y", {"</x/%path%/y>"}},
        {{"%pa%path%th%"}, "P", {"%paPth%"}},
    };
    for (const Case& c : cases) {
        Words words = c.words;
        platform::ReplacePathToken(words, c.path);
        EXPECT_EQ(words, c.replaced) << c.path;
    }
}

// The tool and the opener are recording stubs first on PATH; each hostile name must reach them
// as one argument and run nothing of its own.
class LaunchRun : public ::testing::Test {
  protected:
    LaunchRun() : programs(dir.File("stubs"), {"player", "xdg-open"}), work(dir.File("work")) {
        std::filesystem::create_directories(work);
    }

    std::set<std::string> Names(const std::string& folder) const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.insert(e.path().filename().string());
        return names;
    }

    TempDir dir;
    RecordingPrograms programs;
    std::string work;
};

TEST_F(LaunchRun, HostileNamesReachTheToolAsOneArgument) {
    const char* names[] = {"a;touch PWNED;$(id).mp3", "a\"; touch X; \".mp3", "-rf `id` 'q'.mp3"};
    size_t runs = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = work + "/" + name;
        TempDir::WriteFile(path, "x");
        const auto before = Names(work);
        std::string reason;
        ASSERT_TRUE(platform::RunLaunchTool("player", "--enqueue \"%path%\" --title=%path%", work,
                                            path, reason))
            << reason;
        ASSERT_TRUE(programs.WaitForRuns(++runs, 10000));
        const auto run = programs.Runs().back();
        EXPECT_EQ(run.program, "player");
        EXPECT_EQ(run.workDir, work);
        EXPECT_EQ(run.args, (Words{"--enqueue", path, "--title=" + path}));
        EXPECT_EQ(Names(work), before) << "the name ran as a command";
    }
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
    EXPECT_FALSE(std::filesystem::exists("X"));
}

TEST_F(LaunchRun, AToolThatIsTheFileOpensIt) {
    const std::string path = work + "/-x $(id).ogg";
    TempDir::WriteFile(path, "x");
    std::string reason;
    ASSERT_TRUE(platform::RunLaunchTool("%path%", "ignored", "", path, reason)) << reason;
    ASSERT_TRUE(programs.WaitForRuns(1, 10000));
    EXPECT_EQ(programs.Runs()[0].program, "xdg-open");
    EXPECT_EQ(programs.Runs()[0].args, Words{path});
    ASSERT_TRUE(platform::OpenLocalPath("-x.ogg"));
    ASSERT_TRUE(programs.WaitForRuns(2, 10000));
    EXPECT_EQ(programs.Runs()[1].args, Words{"./-x.ogg"}) << "not an option of the opener";
}

TEST_F(LaunchRun, NothingRunsWhenTheToolCannotStart) {
    struct Case {
        const char* command;
        const char* parameters;
        const char* workDir;
    };
    const std::string missing = work + "/missing";
    const Case cases[] = {
        {"player", "\"%path%", ""},
        {"'player", "%path%", ""},
        {"", "%path%", ""},
        {"no-such-program-here", "%path%", ""},
        {"player", "%path%", missing.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " | " + c.parameters + " | " + c.workDir);
        std::string reason;
        EXPECT_FALSE(
            platform::RunLaunchTool(c.command, c.parameters, c.workDir, work + "/a.mp3", reason));
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_FALSE(programs.WaitForRuns(1, 300));
}

}  // namespace
