/*
 * Checks how a command line becomes a desktop autostart entry and how that entry is read back. An
 * argv is turned into an Exec value, the value goes into the entry's text, and the text is written
 * to the config folder; reading undoes the same steps and yields either the argv or nothing. The
 * tests that touch the disk create a TempDir first, since the entry's path then lies inside it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Autostart.h"
#include "support/TempDir.h"

using testsupport::TempDir;

TEST(AutostartTest, ExecValuesQuoteWhatTheDesktopWouldSplitOrExpand) {
    struct Case {
        std::vector<std::string> argv;
        const char* value;  // as written after "Exec=", or null when refused
    };
    // Two layers of escaping apply. Inside quotes a backslash goes before a quote, backtick,
    // dollar or backslash, and then the file format doubles each backslash. So $HOME is written
    // with two backslashes before the dollar, and one backslash in a path ends up as four. A
    // percent sign is doubled and needs no quotes. An empty argument is kept as "". Refused are a
    // relative program, a line break and an empty argv.
    const std::vector<Case> cases = {
        {{"/usr/bin/tulgo", "-m"}, "/usr/bin/tulgo -m"},
        {{"/home/a b/tulgo", "-m"}, "\"/home/a b/tulgo\" -m"},
        {{"/opt/100%/tulgo"}, "/opt/100%%/tulgo"},
        {{"/opt/$HOME/tulgo"}, "\"/opt/\\\\$HOME/tulgo\""},
        {{"/opt/\"q\"/tulgo"}, "\"/opt/\\\\\"q\\\\\"/tulgo\""},
        {{"/opt/back\\slash/tulgo"}, "\"/opt/back\\\\\\\\slash/tulgo\""},
        {{"/opt/tick`/tulgo"}, "\"/opt/tick\\\\`/tulgo\""},
        {{"/opt/x/tulgo", ""}, "/opt/x/tulgo \"\""},
        {{"relative/tulgo"}, nullptr},
        {{"/opt/line\nbreak"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        // An empty argv is one of the cases, so argv[0] can't be read unchecked.
        SCOPED_TRACE(c.argv.empty() ? std::string("(none)") : c.argv[0]);
        const std::optional<std::string> value = platform::DesktopExecValue(c.argv);
        if (!c.value) {
            EXPECT_FALSE(value);
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.value);
    }
}

TEST(AutostartTest, TheEntryIsWrittenFoundAndRemovedInTheConfigFolder) {
    TempDir dir;
    const std::string path = platform::AutostartEntryPath("tulgo");
    // Shows that the config folder is the one inside the TempDir, so the user's own autostart
    // entries are left alone.
    EXPECT_EQ(path, dir.Path() + "/config/autostart/tulgo.desktop");
    EXPECT_FALSE(platform::AutostartEntryExists("tulgo"));
    EXPECT_TRUE(platform::RemoveAutostartEntry("tulgo")) << "removing a missing entry leaves none";

    ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", {"/usr/lib/tulgo dir/tulgo", "-m"}));
    EXPECT_TRUE(platform::AutostartEntryExists("tulgo"));
    const std::string text = TempDir::ReadFile(path);
    // The line breaks on both sides make sure the value is a whole line of the file, with nothing
    // after it.
    EXPECT_NE(text.find("\nExec=\"/usr/lib/tulgo dir/tulgo\" -m\n"), std::string::npos) << text;

    EXPECT_TRUE(platform::RemoveAutostartEntry("tulgo"));
    EXPECT_FALSE(platform::AutostartEntryExists("tulgo"));
    // A relative program is refused, and the refusal must not leave a file behind.
    EXPECT_FALSE(platform::WriteAutostartEntry("tulgo", {"tulgo", "-m"}));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AutostartTest, TheEntryPassesTheDesktopEntryValidator) {
    // The shell looks the validator up; a non-zero status means it isn't there, and the test is
    // skipped.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    TempDir dir;
    // The second path puts a space, a dollar, a percent sign and quotes into one argument, so all
    // the escaping rules meet in one value.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"/usr/bin/tulgo", "-m"},
          std::vector<std::string>{"/opt/my $dir/100%/\"t\"", "-m"}}) {
        SCOPED_TRACE(argv[0]);
        ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", argv));
        const std::string command = "desktop-file-validate '" +
                                    platform::AutostartEntryPath("tulgo") + "' > '" + dir.Path() +
                                    "/out' 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, so the exit code counts only if the command ended
        // normally.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << TempDir::ReadFile(dir.Path() + "/out");
        // Silence is required as well, because the validator can print a remark and still exit
        // with 0.
        EXPECT_EQ(TempDir::ReadFile(dir.Path() + "/out"), "");
    }
}

// The entry is read back as the desktop reads it: what was written starts the same argv, and an
// entry the desktop would not start (switched off in its start-up settings, without a command, or
// with a broken one) counts as no entry.
TEST(AutostartTest, TheEntryIsReadBackAsTheDesktopStartsIt) {
    // A round trip through text alone, with no file involved. The last argv ends in an empty
    // argument, which would be lost if the empty quotes were dropped on either side.
    for (const std::vector<std::string>& argv : {
             std::vector<std::string>{"/usr/bin/tulgo", "-m"},
             std::vector<std::string>{"/opt/my $dir/100%/\"t\"", "-m"},
             std::vector<std::string>{"/opt/back\\slash/ tick`", ""},
         }) {
        SCOPED_TRACE(argv[0]);
        const std::optional<std::string> text = platform::AutostartEntryText("tulgo", argv);
        ASSERT_TRUE(text);
        EXPECT_EQ(platform::AutostartEntryCommand(*text), argv) << *text;
    }
    // Besides the switched-off entries, one of them with CRLF line ends, these have no Exec, an
    // unclosed quote, a backslash with nothing after it, a blank value, or a lone field code that
    // leaves no program. In the last three the command stands in another group, or in none, or the
    // text is empty.
    const char* notStarted[] = {
        "[Desktop Entry]\nType=Application\nExec=/usr/bin/tulgo -m\nHidden=true\n",
        "[Desktop Entry]\nHidden=true\r\nExec=/usr/bin/tulgo -m\r\n",
        "[Desktop Entry]\nType=Application\nName=tulgo\n",
        "[Desktop Entry]\nExec=\"/usr/bin/tulgo -m\n",
        "[Desktop Entry]\nExec=/usr/bin/tulgo\\\n",
        "[Desktop Entry]\nExec=  \n",
        "[Desktop Entry]\nExec=%U\n",
        "[Other]\nExec=/usr/bin/tulgo -m\n",
        "Exec=/usr/bin/tulgo -m\n",
        "",
    };
    for (const char* text : notStarted)
        EXPECT_EQ(platform::AutostartEntryCommand(text), std::nullopt) << text;
    // Accepted despite a leading comment and spaces around the equals sign. The %u is dropped from
    // the argv, Hidden=false changes nothing, and the Exec of the later action group is ignored.
    EXPECT_EQ(platform::AutostartEntryCommand(
                  "# mine\n[Desktop Entry]\nExec = /usr/bin/tulgo -m %u\nHidden=false\n"
                  "[Desktop Action x]\nExec=/bin/false\n"),
              (std::vector<std::string>{"/usr/bin/tulgo", "-m"}));

    // On disk: the box of the Misc page follows what the desktop will do.
    TempDir dir;
    ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", {"/usr/bin/tulgo", "-m"}));
    EXPECT_TRUE(platform::AutostartEntryExists("tulgo"));
    const std::string path = platform::AutostartEntryPath("tulgo");
    // The rest of the entry stays as written, so the added line alone makes it count as absent.
    TempDir::WriteFile(path, TempDir::ReadFile(path) + "Hidden=true\n");
    EXPECT_FALSE(platform::AutostartEntryExists("tulgo")) << "switched off on the desktop";
    std::filesystem::remove(path);
    // mkfifo fails on an existing path, hence the removal just before. With no writer on the FIFO,
    // a blocking open in AutostartEntryExists would hang here.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(platform::AutostartEntryExists("tulgo")) << "a FIFO is read without waiting";
    std::filesystem::remove(path);
}
