/*
 * Checks that text written for key files, uninstall records and start-at-logon entries reads back
 * unchanged, and that damaged text is reported rather than taken as good. A value is escaped,
 * placed on a Key= line, found again by group and key, and only then unescaped or split, because
 * the lookup returns the text still escaped. Commands carry a second layer, their own quoting,
 * inside those escapes. The record tests build on the same format and add line-numbered damage and
 * the rule on which files belong to the install folder, and the last test covers path containment
 * itself.
 */
#include <gtest/gtest.h>

#include "installer/Folders.h"
#include "installer/KeyFile.h"
#include "installer/UninstallRecord.h"
#include "platform/Autostart.h"

namespace installer {
namespace {

TEST(KeyFile, ValuesAndListsComeBackAsWritten) {
    const std::vector<std::string> awkward = {
        "/plain/path",   " leading blank", "trailing blank ", "semi;colon",
        "back\\slash\\", "new\nline",      "tab\there",       "",
    };
    for (const std::string& value : awkward) {
        const std::string line = "Key=" + EscapeValue(value) + "\n";
        // The first newline must be the closing one: a raw newline inside the value would split
        // the entry over two lines.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << value;
        // The lookup drops blanks around a value, so leading and trailing ones survive only if the
        // escaping protects them.
        EXPECT_EQ(UnescapeValue(*FindKey("[G]\n" + line, "G", "Key")), value) << value;
    }
    // The empty string, last in awkward, stays out of the list. An empty text reads as no items,
    // not as one empty item.
    std::vector<std::string> list(awkward.begin(), awkward.end() - 1);
    const std::string text = "[G]\nList=" + JoinList(list) + "\n";
    EXPECT_EQ(SplitList(*FindKey(text, "G", "List")), list);
    EXPECT_TRUE(SplitList("").empty());
    EXPECT_EQ(SplitList("a;b"), (std::vector<std::string>{"a", "b"}));
}

TEST(KeyFile, KeysAreReadInTheirOwnGroupOnly) {
    // Exec also stands in an earlier group and Icon only in a later one, so a search that ignored
    // group limits would return /wrong or /action. The \r and the blanks around = must not reach
    // the value.
    const std::string text =
        "# comment\n"
        "[Other]\nExec=/wrong\n"
        "[Desktop Entry]\r\n"
        "Name = Tulgo\r\n"
        "Exec=/right -m\n"
        "[Desktop Action x]\nIcon=/action\n";
    EXPECT_EQ(FindKey(text, "Desktop Entry", "Exec"), "/right -m");
    EXPECT_EQ(FindKey(text, "Desktop Entry", "Name"), "Tulgo");
    EXPECT_EQ(FindKey(text, "Desktop Entry", "Icon"), std::nullopt);
    // A group name has to match whole; the start of "Desktop Entry" is not enough.
    EXPECT_EQ(FindKey(text, "Desktop", "Exec"), std::nullopt);
}

TEST(KeyFile, ExecCommandsSplitBackIntoTheirArguments) {
    // These arguments hold blanks, quotes, backslashes, shell characters, a percent sign and an
    // empty string, each of which a plain join with blanks would lose or change.
    const std::vector<std::vector<std::string>> commands = {
        {"/opt/Tulgo/tulgo"},
        {"/home/a b/My Programs/Tulgo/tulgo", "-m"},
        {"/odd/$HOME`x`\"q\"\\/tulgo", "50%", ""},
        {"/x/it's;here/tulgo", "#1", "a|b"},
    };
    for (const auto& argv : commands) {
        const std::optional<std::string> exec = ExecCommand(argv);
        ASSERT_TRUE(exec) << argv[0];
        // As it stands in a file: string escapes on top of the quoting.
        const std::string text = "[Desktop Entry]\nExec=" + EscapeValue(*exec) + "\n";
        // The layers come off in reverse order: string escapes first, then the quoting. Splitting
        // first would take the doubled backslashes for part of the quoting.
        EXPECT_EQ(SplitExecCommand(UnescapeValue(*FindKey(text, "Desktop Entry", "Exec"))), argv)
            << *exec;
    }
    EXPECT_FALSE(ExecCommand({"relative/tulgo"}));
    EXPECT_FALSE(ExecCommand({"/bad\nname"}));
    // An unquoted field code such as %U vanishes without leaving an empty argument, which is why a
    // literal percent, as in 50% above, has to be escaped on writing.
    EXPECT_EQ(SplitExecCommand("/a/tulgo %U --x"), (std::vector<std::string>{"/a/tulgo", "--x"}));
    EXPECT_FALSE(SplitExecCommand("\"/open/quote"));
    // The text ends in a single backslash with nothing after it to escape, so no argument list
    // comes back.
    EXPECT_FALSE(SplitExecCommand("/trailing\\"));
}

// The uninstaller reads the start-at-logon entry the client writes with its own code.
TEST(KeyFile, TheClientsAutostartEntryNamesItsProgram) {
    const std::string program = "/home/x y/.local/opt/Tul\"go/tulgo";
    const std::optional<std::string> text = platform::AutostartEntryText("tulgo", {program, "-m"});
    ASSERT_TRUE(text);
    const std::optional<std::string> exec = FindKey(*text, "Desktop Entry", "Exec");
    ASSERT_TRUE(exec);
    EXPECT_EQ(SplitExecCommand(UnescapeValue(*exec)), (std::vector<std::string>{program, "-m"}));
}

TEST(UninstallRecordText, ReadsBackWhatItWrote) {
    UninstallRecord record;
    record.displayName = "Tulgo v9";
    record.uninstallCommand = "\"/a b/uninstall\"";
    record.installFolder = "/a b";
    record.files = {"/a b/tulgo", "/a b/semi;colon.txt"};
    record.shortcuts = {"/m/Tulgo.desktop"};
    record.records = {"/r/Tulgo.ini", "/a b/uninstall.ini"};
    const std::optional<UninstallRecord> back = UninstallRecord::FromText(record.ToText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->displayName, record.displayName);
    EXPECT_EQ(back->uninstallCommand, record.uninstallCommand);
    EXPECT_EQ(back->installFolder, record.installFolder);
    EXPECT_EQ(back->files, record.files);
    EXPECT_EQ(back->shortcuts, record.shortcuts);
    EXPECT_EQ(back->records, record.records);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty damage list.
    EXPECT_FALSE(back->Damaged()) << back->damage.front();
    // Missing keys still give a record, marked damaged; without the [Uninstall] group there is no
    // record at all.
    const std::optional<UninstallRecord> partial =
        UninstallRecord::FromText("[Uninstall]\nDisplayName=x\n");
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->Damaged());
    EXPECT_FALSE(UninstallRecord::FromText("[Desktop Entry]\nInstallLocation=/x\n"));
}

TEST(KeyFile, UnreadableLinesAreNamedByTheirNumber) {
    struct Case {
        std::string text;
        std::vector<std::pair<size_t, std::string>> faults;  // line, start of the reason
    };
    // The text with \0 is given its length, 10, since a plain literal would end at the zero byte.
    // A tab is allowed, unlike other control characters, and blank and comment lines count towards
    // the numbers.
    const Case cases[] = {
        {"# c\n\n  [G]\r\nKey = v \nEmpty=\n", {}},
        {"[G]\nKey=v\nCut=/a/b", {{3, "the file ends inside it"}}},
        {"[G]\nKey\nA=b\n", {{2, "it is neither"}}},
        {"[G]\nA=b\x01c\nB=\x7f\nC=\td\n", {{2, "it holds a control"}, {3, "it holds a control"}}},
        {std::string("[G]\nA=b\0c\n", 10), {{2, "it holds a control"}}},
        {"Key=v\n[G]\n", {{1, "it stands before the first [group]"}}},
        {"[G\n[]\n[a]b]\n[G]\n=v\n",
         {{1, "it is not a [group]"},
          {2, "it is not a [group]"},
          {3, "it is not a [group]"},
          {5, "it has no key"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<KeyFileFault> faults = UnreadableLines(c.text);
        // Must stop the test on a mismatch, as the loop indexes both lists by the same i.
        ASSERT_EQ(faults.size(), c.faults.size());
        for (size_t i = 0; i < faults.size(); ++i) {
            EXPECT_EQ(faults[i].line, c.faults[i].first);
            EXPECT_EQ(faults[i].reason.rfind(c.faults[i].second, 0), 0u) << faults[i].reason;
        }
    }
    EXPECT_EQ(UnreadableLines(std::string(100, '\n') + std::string(100, 'x') + "\n", 1).size(), 1u);
    size_t line = 0;
    EXPECT_EQ(FindKey("[A]\nK=1\n\n[G]\n# K=2\nK=3\n", "G", "K", &line), "3");
    // Groups, blank lines and comments are counted from 1: K=3 is the sixth line, after [A], K=1,
    // the blank, [G] and # K=2.
    EXPECT_EQ(line, 6u);
}

// What the uninstaller reads a damaged record as: every fault with its line, and of the files
// only those the setup program could have written (straight into the install folder).
TEST(UninstallRecordText, DamageIsNamedByItsLineAndForeignFilesAreDropped) {
    UninstallRecord record;
    record.displayName = "Tulgo v9";
    record.uninstallCommand = "/opt/Tulgo/uninstall";
    record.installFolder = "/opt/Tulgo";
    // Only the first and last are direct children of the folder. The others lie outside it, climb
    // out through .., sit in a subfolder or name the folder itself.
    record.files = {"/opt/Tulgo/tulgo", "/etc/passwd", "/opt/Tulgo/../x",       "/opt/Tulgo/sub/y",
                    "/opt/Tulgo/",      "/opt/Tulgo",  "/opt/Tulgo/license.txt"};
    record.shortcuts = {"/m/Tulgo.desktop"};
    record.records = {"/r/Tulgo.ini"};
    // The literal inserted below is split after \x02 because a hex escape takes all the hex digits
    // that follow: \x02es in one piece would be \x2e, a full stop, and then s.
    std::string text = record.ToText();
    // A line of garbage after the files, and the last line cut.
    text.insert(text.find("\nShortcuts="),
                "\nFil\x02"
                "es");
    // Cuts "ni;" and the final newline, so the last line ends in Tulgo.i and counts as cut short.
    text.resize(text.size() - 4);
    const std::optional<UninstallRecord> back = UninstallRecord::FromText(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->files,
              (std::vector<std::string>{"/opt/Tulgo/tulgo", "/opt/Tulgo/license.txt"}));
    const std::vector<std::string> damage = {
        "line 6 could not be read: it holds a control character (\"Fil\\x02es\")",
        "line 8 could not be read: the file ends inside it (it was cut short) "
        "(\"Records=/r/Tulgo.i\")",
        "line 5: \"/etc/passwd\" is not a file of the install folder",
        "line 5: \"/opt/Tulgo/../x\" is not a file of the install folder",
        "line 5: \"/opt/Tulgo/sub/y\" is not a file of the install folder",
        "line 5: \"/opt/Tulgo/\" is not a file of the install folder",
        "line 5: \"/opt/Tulgo\" is not a file of the install folder",
    };
    EXPECT_EQ(back->damage, damage);

    // Without a full install path no file can be placed inside it, so the list ends up empty even
    // though opt/Tulgo/tulgo starts with the folder's text.
    const std::optional<UninstallRecord> relative = UninstallRecord::FromText(
        "[Uninstall]\nDisplayName=x\nUninstallString=u\n"
        "InstallLocation=opt/Tulgo\nFiles=opt/Tulgo/tulgo;\n"
        "Shortcuts=\nRecords=\n");
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->files.empty());
    EXPECT_EQ(relative->damage.front(), "line 4: \"opt/Tulgo\" is not a full folder path");
}

// Paths are compared by whole components once . and .. are resolved: /opt/Tulgo/../etc/passwd
// becomes /opt/etc/passwd, and /opt/Tulgo2 merely shares its first letters with the folder. The
// folder itself does not count as inside.
TEST(InstallFolders, InsideMeansBelowTheFolderAfterNormalising) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/opt/Tulgo/tulgo", "/opt/Tulgo", true},
        {"/opt/Tulgo/tulgo", "/opt/Tulgo/", true},
        {"/opt//Tulgo/./bin/tulgo", "/opt/Tulgo", true},
        {"/opt/Tulgo", "/opt/Tulgo", false},
        {"/opt/Tulgo/", "/opt/Tulgo", false},
        {"/opt/Tulgo2/tulgo", "/opt/Tulgo", false},
        {"/opt/Tulgo/../etc/passwd", "/opt/Tulgo", false},
        {"tulgo", "/opt/Tulgo", false},
        {"", "/opt/Tulgo", false},
        {"/x", "/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsInside(c.path, c.folder), c.inside) << c.path;
}

}  // namespace
}  // namespace installer
