/*
 * Checks how launch templates become argument lists and how programs are started with them. The
 * first tests call the splitter and the token replacement directly; the LaunchRun fixture then
 * runs whole launches against recording stubs and compares the arguments that arrived. Started
 * programs run on their own, so a test waits for a count of runs before it reads the record. What
 * goes wrong after a successful start is told by a callback on a reaper thread, and Handed carries
 * it over to the test's thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Launch.h"
#include "platform/Shell.h"
#include "support/RecordingPrograms.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using testsupport::RecordingPrograms;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using Words = std::vector<std::string>;

namespace {

TEST(Launch, SplitsATemplateLikeAShellWithoutOne) {
    struct Case {
        const char* text;
        std::optional<Words> words;
    };
    // Quoted text joins what stands beside it, so x"y z"w is the one word xy zw, and an empty pair
    // of quotes still makes a word. A backslash escapes outside quotes and before a double quote
    // inside double quotes, but is kept inside single ones. An unclosed quote or a trailing
    // backslash gives no list at all, unlike empty text, which gives an empty list and no reason.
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
    // The inserted path is not searched again: <%path%> with the path /x/%path%/y keeps the token
    // that came with the path. In %pa%path%th% the token is found at offset 3, past a percent sign
    // that begins none, which gives %paPth%.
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
    // dir is declared before programs and work, so it exists when their initialisers ask it for
    // paths.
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
        // Taken after the test's own file is written, so that a later difference comes from the
        // launch.
        const auto before = Names(work);
        std::string reason;
        // The template has to be split before the path goes in. The other way round, the double
        // quote in the second name would close the one in the template, and the unquoted
        // --title=%path% would fall apart at the spaces.
        ASSERT_TRUE(platform::RunLaunchTool("play", "player", "--enqueue \"%path%\" --title=%path%",
                                            work, path, reason))
            << reason;
        // The count is a running total, as one recorder serves all the names. The wait comes
        // before the read because the launch may return before the stub has recorded its run.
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
    ASSERT_TRUE(platform::RunLaunchTool("open", "%path%", "ignored", "", path, reason)) << reason;
    ASSERT_TRUE(programs.WaitForRuns(1, 10000));
    EXPECT_EQ(programs.Runs()[0].program, "xdg-open");
    EXPECT_EQ(programs.Runs()[0].args, Words{path});
    // A relative name that starts with a dash gets ./ in front, while the absolute path above
    // starts with a slash and is passed unchanged.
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
    // In order: an unclosed quote in the parameters, one in the command, a command without words,
    // a program that is not found, and a missing working folder. The caller learns of each from
    // the return value, not from a callback.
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
        EXPECT_FALSE(platform::RunLaunchTool("", c.command, c.parameters, c.workDir,
                                             work + "/a.mp3", reason));
        EXPECT_FALSE(reason.empty());
    }
    // A start would show up only after a moment, so its absence is checked by waiting for a run
    // that must not come.
    EXPECT_FALSE(programs.WaitForRuns(1, 300));
}

// What a reaper thread hands over, waited for by the test.
template <class T>
class Handed {
  public:
    // Notifies while the lock is held: the waiter cannot return, and so cannot destroy this
    // object, before the notification is done.
    void Set(T value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(std::move(value));
        m_changed.notify_all();
    }
    // The first value handed over, once there is one within timeoutMs.
    std::optional<T> Wait(int timeoutMs) {
        // The condition is tested before any sleep, so a value set earlier is found at once and a
        // timeout of 0 only looks.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return !m_values.empty(); }))
            return std::nullopt;
        return m_values.front();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_values;
};

// A tool whose command is the file itself runs the desktop action its Action names, of the
// file's default program: a fake program's desktop entry in a data folder of the test's own, the
// default for plain text there. What the program lacks, "open" and no action open the file as
// the desktop does.
TEST_F(LaunchRun, TheActionPicksADesktopActionOfTheFilesProgram) {
    RecordingPrograms app(dir.File("app"), {"fakeplayer"});
    ScopedEnv dataDirs("XDG_DATA_DIRS", dir.File("share"));
    ScopedEnv configDirs("XDG_CONFIG_DIRS", dir.File("etc"));
    const std::string applications = dir.Path() + "/data/applications";
    std::filesystem::create_directories(applications);
    // The second action has the id play-now but the name Play, so a match by name can be told from
    // one by id. Its Exec line also tries a quoted %f and a doubled percent sign, which has to
    // arrive as a single one.
    TempDir::WriteFile(applications + "/fake-player.desktop",
                       "[Desktop Entry]\nType=Application\nName=Fake Player\n"
                       "Exec=fakeplayer %U\nMimeType=text/plain;\nActions=Enqueue;play-now;\n\n"
                       "[Desktop Action Enqueue]\nName=Add to Playlist\n"
                       "Exec=fakeplayer --enqueue %U\n\n"
                       "[Desktop Action play-now]\nName=Play\n"
                       "Exec=fakeplayer --play \"%f\" --title=x%%\n");
    TempDir::WriteFile(applications + "/mimeapps.list",
                       "[Default Applications]\ntext/plain=fake-player.desktop\n");
    const std::string text = work + "/a b; $(id).txt";
    TempDir::WriteFile(text, "some words\n");
    const std::string picture = work + "/b.png";
    // The length is given because the bytes contain nulls, at which a plain literal would end: 8
    // bytes of PNG signature, 4 of chunk length and 4 of chunk type.
    TempDir::WriteFile(picture, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    struct Case {
        const char* action;
        const std::string* path;
        const char* program;  // the one that ran
        Words args;
    };
    // Ids match in any letter case and with the spaces around them removed; Play matches by name,
    // as no action has that id.
    const Case cases[] = {
        {"enqueue", &text, "fakeplayer", {"--enqueue", text}},
        {"ENQUEUE", &text, "fakeplayer", {"--enqueue", text}},
        {" play-now ", &text, "fakeplayer", {"--play", text, "--title=x%"}},
        {"Play", &text, "fakeplayer", {"--play", text, "--title=x%"}},
        {"open", &text, "xdg-open", {text}},
        {"", &text, "xdg-open", {text}},
        {"edit", &text, "xdg-open", {text}},
        {"enqueue", &picture, "xdg-open", {picture}},
    };
    size_t opened = 0;
    size_t played = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + *c.path);
        Handed<std::string> failed;
        std::string reason;
        ASSERT_TRUE(platform::RunLaunchTool(c.action, "%path%", "ignored", "", *c.path, reason,
                                            [&](const std::string& r) { failed.Set(r); }))
            << reason;
        const bool byOpener = std::string(c.program) == "xdg-open";
        ASSERT_TRUE(byOpener ? programs.WaitForRuns(++opened, 10000)
                             : app.WaitForRuns(++played, 10000));
        const RecordingPrograms::Run run = (byOpener ? programs : app).Runs().back();
        EXPECT_EQ(run.program, c.program);
        EXPECT_EQ(run.args, c.args);
        EXPECT_EQ(failed.Wait(0), std::nullopt);
    }
    // Equal totals show that no case started the other program as well.
    EXPECT_EQ(programs.Runs().size(), opened);
    EXPECT_EQ(app.Runs().size(), played);
}

TEST(Spawn, TheReaperTellsHowADetachedProgramEnded) {
    struct Case {
        const char* script;
        int exitStatus;
        int signal;
    };
    // In the last script $$ is the shell's own process id, so it ends by SIGTERM, number 15. An
    // end by signal leaves the exit status at 0, so that field alone does not tell a success.
    const Case cases[] = {{"exit 0", 0, 0}, {"exit 5", 5, 0}, {"kill -TERM $$", 0, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Handed<platform::ProgramEnd> ended;
        ASSERT_TRUE(platform::SpawnDetached({"sh", "-c", c.script}, {}, nullptr,
                                            [&](const platform::ProgramEnd& e) { ended.Set(e); }));
        const std::optional<platform::ProgramEnd> end = ended.Wait(10000);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->exitStatus, c.exitStatus);
        EXPECT_EQ(end->signal, c.signal);
    }
}

// The opener's failures name the opener: a start that fails at once, and a run that ends in
// failure, which the caller hears of from the reaper thread.
TEST(Opener, AMissingOpenerIsNamedNotTheFileItWasToOpen) {
    TempDir dir;
    ScopedEnv path("PATH", dir.File("no-programs-here"));
    std::string reason;
    // The folder to open exists, so "No such file or directory" can only be about the opener.
    EXPECT_FALSE(platform::OpenLocalPath(dir.Path(), &reason));
    EXPECT_EQ(reason,
              "could not start xdg-open: No such file or directory (it comes with the xdg-utils "
              "package)");
    reason.clear();
    EXPECT_FALSE(platform::OpenWebAddress("https://example.invalid/", &reason));
    EXPECT_EQ(reason.rfind("could not start xdg-open: ", 0), 0u) << reason;
    // Not a web address: the opener is not asked at all.
    EXPECT_FALSE(platform::OpenWebAddress("file:///etc/passwd", &reason));
    EXPECT_NE(reason.find("http"), std::string::npos) << reason;
}

TEST(Opener, AnOpenerThatFailsIsReportedWithItsReason) {
    struct Case {
        int exitStatus;
        const char* reason;  // empty: no report
    };
    // Statuses 1 to 4 have texts of their own; 9 has none and gets the general text with its
    // number. Status 0 is a success and must stay unreported.
    const Case cases[] = {
        {1, "xdg-open did not accept its arguments (exit status 1)"},
        {2, "xdg-open: the file or folder does not exist (exit status 2)"},
        {3, "xdg-open found no program to open it with (exit status 3)"},
        {4, "xdg-open: the program it ran failed (exit status 4)"},
        {9, "xdg-open failed (exit status 9)"},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitStatus);
        TempDir dir;
        RecordingPrograms opener(dir.File("stubs"), {"xdg-open"}, c.exitStatus);
        for (bool web : {true, false}) {
            Handed<std::string> failed;
            const auto onFailure = [&](const std::string& r) { failed.Set(r); };
            std::string reason;
            // Both calls return true whatever the status, because the opener did start; how it
            // ended comes through onFailure.
            ASSERT_TRUE(web ? platform::OpenWebAddress("http://help.invalid/a", &reason, onFailure)
                            : platform::OpenLocalPath(dir.Path(), &reason, onFailure))
                << reason;
            // One stub serves both ways of opening, the web address first, so the second pass
            // waits for a total of 2 runs.
            ASSERT_TRUE(opener.WaitForRuns(web ? 1 : 2, 10000));
            if (*c.reason) {
                EXPECT_EQ(failed.Wait(10000), std::optional<std::string>(c.reason));
            } else {
                EXPECT_EQ(failed.Wait(300), std::nullopt);
            }
        }
    }
}

}  // namespace
