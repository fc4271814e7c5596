/*
 * Checks the shell in two ways: the field and line functions and CNodeShell are called directly,
 * and the built tulgo_node program is run with commands piped to its input. For the program,
 * RunNode writes the commands to a file, runs the node on a home folder inside the test's own
 * folder and returns the output lines. Channel events are taken out of those lines first, since
 * the checks go by position. The last test covers how a hash becomes search text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "node/NodeShell.h"
#include "node/SearchCommands.h"
#include "support/TempDir.h"

namespace {

using node::CNodeShell;
using node::SplitFields;

// The two separators differ on purpose: a run of blanks counts as one, while each tab ends a
// field, so "a\t\tc" has an empty field in the middle. A limit of 0 splits to the end of the line.
TEST(NodeFields, SplitAtTabsOrBlanksWithTheLastTakingTheRest) {
    struct Case {
        const char* line;
        size_t maxFields;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"peer status", 0, {"peer", "status"}},
        {"node   wait  pm 500", 0, {"node", "wait", "pm", "500"}},
        {"lib add /music/my song.mp3", 3, {"lib", "add", "/music/my song.mp3"}},
        {"lib add  two  blanks", 3, {"lib", "add", "two  blanks"}},
        // A tab anywhere: blanks are part of the fields.
        {"lib\tadd\tmy song.mp3", 0, {"lib", "add", "my song.mp3"}},
        {"a\tb\tc\td", 3, {"a", "b", "c\td"}},
        {"a\t\tc", 0, {"a", "", "c"}},
        {"a\tb\t", 0, {"a", "b", ""}},
        {"", 0, {}},
        {"   ", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitFields(c.line, c.maxFields), c.fields);
    }
}

TEST(NodeFields, ControlBytesAreEscaped) {
    // The length 10 is the text's exact byte count, with the closing backslash as the tenth. That
    // backslash comes out single: only bytes below 0x20 are rewritten, so escaped text cannot
    // always be told from text that held "\x09" literally.
    EXPECT_EQ(node::Escape(std::string("a\tb\nc\x01\x1f d\\", 10)), "a\\x09b\\x0ac\\x01\\x1f d\\");
    EXPECT_EQ(node::JoinFields({"pm", "x\ty", "hi there"}), "pm\tx\\x09y\thi there");
}

TEST(NodeShell, EveryCommandEndsWithOkOrErr) {
    std::vector<std::string> out;
    // Collects answers and closing lines in one list, so the test also fixes their order: what a
    // handler prints comes before its ok.
    CNodeShell shell([&](const std::string& line) { out.push_back(line); });
    shell.Add("peer", "say", 1, [&](const std::vector<std::string>& args) {
        shell.Print({"said", args[0]});
        return std::string();
    });
    // A non-empty return value becomes the reason on the err line.
    shell.Add("peer", "fail", 0, [](const auto&) { return std::string("no engine"); });
    shell.Add("node", "pair", 2, [&](const std::vector<std::string>& args) {
        shell.Print({"pair", args[0], args[1]});
        return std::string();
    });

    // The single argument is the last field, so both blanks between the words survive.
    shell.Execute("peer say hello  world");
    shell.Execute("peer fail");
    shell.Execute("peer fail now");  // no arguments taken
    shell.Execute("peer nothing");
    shell.Execute("peer");
    shell.Execute("node pair one");  // too few
    // Tabs let the first argument hold a blank, which "node pair a b c d" could not do; the
    // carriage return is stripped before splitting.
    shell.Execute("node\tpair\ta b\tc d\r");
    shell.Execute("");
    // Nine lines from eight calls: say and the complete pair give two each, the empty line none,
    // and the others one each. The refused "node pair one" prints no pair line because its handler
    // is not reached.
    EXPECT_EQ(out,
              (std::vector<std::string>{"said\thello  world", "ok", "err\tno engine", "err\tusage",
                                        "err\tunknown command", "err\tno command", "err\tusage",
                                        "pair\ta b\tc d", "ok"}));
    EXPECT_TRUE(shell.TakeSeenKind("said"));
    EXPECT_FALSE(shell.TakeSeenKind("said"));  // taken once
    // Still there because pair was printed after said. Asked for in the other order, taking pair
    // would have dropped said with it.
    EXPECT_TRUE(shell.TakeSeenKind("pair"));
}

// Runs with the same dir share the home folder, so a later run sees what an earlier one saved,
// while in.txt and out.txt are written anew each time.
std::vector<std::string> RunNode(const std::string& options, const std::string& commands,
                                 const std::string& dir) {
    const std::string in = dir + "/in.txt", out = dir + "/out.txt";
    // The temporary stream closes at the end of this statement, so the commands are on disk before
    // cat reads them.
    std::ofstream(in) << commands;
    const std::string command = "cat " + in + " | " TULGO_BIN_DIR "/tulgo_node --home " + dir +
                                "/home " + options + " > " + out;
    // A pipeline's status is that of its last command, so this checks how tulgo_node ended, not
    // cat.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream result(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(result, line);) lines.push_back(line);
    return lines;
}

// The channel events, taken out of the lines.
std::vector<std::string> TakeChannelLines(std::vector<std::string>& lines) {
    // The removed lines are returned in their original order, and the rest close up in place.
    std::vector<std::string> calls;
    std::erase_if(lines, [&](const std::string& line) {
        if (line.rfind("channel\t", 0) != 0) return false;
        calls.push_back(line);
        return true;
    });
    return calls;
}

// Ten commands go in and nine are answered, the last after quit being left unread. With the ready
// line and the two node status lines and one peer status line, that makes 13.
TEST(NodeProgram, AnswersFamiliesAndQuits) {
    testsupport::TempDir dir;
    std::vector<std::string> lines =
        RunNode("--tcp 0 --udp 0 --manual-clock --set ZOLProtocol_ScreenName=walter123",
                "node status\nnode advance 1500\nnode status\npeer start\npeer status\n"
                "peer hosts\nbogus thing\npeer stop\nnode quit\npeer status\n",
                dir.Path());
    // A channel event between two answers would shift every index below.
    TakeChannelLines(lines);
    // Stops the test before lines[11] could be read out of range; the exact count is checked at
    // the end.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "ready\t0\t0");
    EXPECT_EQ(lines[1].rfind("node\tclock=1000000\trss_kb=", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "ok");
    EXPECT_EQ(lines[3], "ok");
    // The manual clock moves only when told to: 1000000 plus the 1500 advanced.
    EXPECT_EQ(lines[4].rfind("node\tclock=1001500\t", 0), 0u) << lines[4];
    EXPECT_EQ(lines[6], "ok");  // peer start
    // Without ports the engine cannot be a primary: a secondary without an uplink.
    EXPECT_EQ(lines[7].rfind("peer\tstate=1\tmode=secondary\tip=0.0.0.0\tudp=0\ttcp=0\tuser="
                             "walter123_",
                             0),
              0u)
        << lines[7];
    // Nor does it know a cache host to find one with, and its status strip says so.
    EXPECT_NE(
        lines[7].find("\tnetwork=Tulgo 000000000000\tpanel=No cache host configured\tdropped=0"),
        std::string::npos)
        << lines[7];
    EXPECT_EQ(lines[8], "ok");
    EXPECT_EQ(lines[9], "ok");  // no hosts
    EXPECT_EQ(lines[10], "err\tunknown command");
    EXPECT_EQ(lines[11], "ok");
    EXPECT_EQ(lines.back(), "ok");  // quit; nothing runs after it
    EXPECT_EQ(lines.size(), 13u);

    // The "--set" value lived for that run only; what the engine saved of its own stays.
    lines = RunNode("--tcp 0 --udp 0", "peer status\n", dir.Path());
    TakeChannelLines(lines);
    // The ready line, the status and its ok; the end of the input adds no line of its own.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("\tuser=User"), std::string::npos) << lines[1];
}

// The ready line is printed before any command is read, yet the later wait for it ends with ok: an
// event already seen counts, and the failed wait for pm does not use it up.
TEST(NodeProgram, WaitEndsWithTimeoutOrTheEvent) {
    testsupport::TempDir dir;
    std::vector<std::string> lines = RunNode(
        "--tcp 0 --udp 0", "node wait pm 50\nnode advance soon\nnode wait ready 50\n", dir.Path());
    TakeChannelLines(lines);
    // The end of the input quits like "node quit".
    EXPECT_EQ(lines,
              (std::vector<std::string>{"ready\t0\t0", "err\ttimeout", "err\tbad time", "ok"}));
}

// A hash is taken as 32 hex digits, either unbroken or with commas after digits 8, 16 and 24. The
// digits keep their order and come out in lower case behind "HASH>"; anything else gives no text.
TEST(NodeSearch, HashTextIsTheFourWordsAsTheSearchWantsThem) {
    // The same digits as the comma form with the commas dropped, so a change of byte order within
    // a word would fail the first case.
    const std::string words = "03020100070605040b0a09080f0e0d0c";
    const struct {
        std::string hash;
        std::optional<std::string> text;
    } cases[] = {
        {"03020100,07060504,0b0a0908,0f0e0d0c", "HASH>" + words},
        {words, "HASH>" + words},
        {"03020100,07060504,0B0A0908,0F0E0D0C", "HASH>" + words},
        {"0302010,007060504,0b0a0908,0f0e0d0c", std::nullopt},  // a comma out of place
        {"03020100,07060504,0b0a0908,0f0e0d0", std::nullopt},   // 31 digits
        {words + "0", std::nullopt},
        {"03020100070605040b0a09080f0e0d0g", std::nullopt},
        {"03020100 07060504 0b0a0908 0f0e0d0c", std::nullopt},
        {"none", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(node::HashSearchText(c.hash), c.text) << c.hash;
}

}  // namespace
