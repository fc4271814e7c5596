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
        EXPECT_EQ(line.find('\n'), line.size() - 1) << value;
        EXPECT_EQ(UnescapeValue(*FindKey("[G]\n" + line, "G", "Key")), value) << value;
    }
    std::vector<std::string> list(awkward.begin(), awkward.end() - 1);
    const std::string text = "[G]\nList=" + JoinList(list) + "\n";
    EXPECT_EQ(SplitList(*FindKey(text, "G", "List")), list);
    EXPECT_TRUE(SplitList("").empty());
    EXPECT_EQ(SplitList("a;b"), (std::vector<std::string>{"a", "b"}));
}

TEST(KeyFile, KeysAreReadInTheirOwnGroupOnly) {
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
    EXPECT_EQ(FindKey(text, "Desktop", "Exec"), std::nullopt);
}

TEST(KeyFile, ExecCommandsSplitBackIntoTheirArguments) {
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
        EXPECT_EQ(SplitExecCommand(UnescapeValue(*FindKey(text, "Desktop Entry", "Exec"))), argv)
            << *exec;
    }
    EXPECT_FALSE(ExecCommand({"relative/tulgo"}));
    EXPECT_FALSE(ExecCommand({"/bad\nname"}));
    EXPECT_EQ(SplitExecCommand("/a/tulgo %U --x"), (std::vector<std::string>{"/a/tulgo", "--x"}));
    EXPECT_FALSE(SplitExecCommand("\"/open/quote"));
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
    EXPECT_FALSE(UninstallRecord::FromText("[Uninstall]\nDisplayName=x\n"));
    EXPECT_FALSE(UninstallRecord::FromText("[Desktop Entry]\nInstallLocation=/x\n"));
}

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
