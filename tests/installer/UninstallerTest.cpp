// The uninstaller on installs laid out by hand: it removes what the record lists and nothing
// else, leaves what has come to belong to another install, and does nothing a second time.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <functional>

#include "installer/Folders.h"
#include "installer/KeyFile.h"
#include "installer/UninstallRecord.h"
#include "installer/Uninstaller.h"
#include "platform/Autostart.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The text of a desktop entry that starts program. The path goes through ExecCommand and then
// EscapeValue, so the Exec line follows the same encoding as the installer's own helpers;
// ExecCommand must yield a value for program, since it is dereferenced right here.
std::string EntryStarting(const std::string& program) {
    return "[Desktop Entry]\nType=Application\nName=Tulgo\nExec=" +
           EscapeValue(*ExecCommand({program})) + "\n";
}

// True when a line of the report begins with start. rfind from position 0 can match only at the
// front, so a test may leave off the tail: "kept /a" matches "kept /a: it still holds other
// files", and it would match "kept /ab" as well.
bool Said(const UninstallReport& report, const std::string& start) {
    for (const std::string& line : report.lines) {
        if (line.rfind(start, 0) == 0) return true;
    }
    return false;
}

// The whole report as one text, streamed into failure messages so that a failed check shows what
// the uninstaller did.
std::string Lines(const UninstallReport& report) {
    std::string all;
    for (const std::string& line : report.lines) all += line + "\n";
    return all;
}

// Gives each test a temporary directory with HOME pointing inside it, so that whatever is derived
// from HOME lands there. Lay builds an install and returns the record it wrote, which the tests
// then use as the list of paths to check.
class UninstallerTest : public testing::Test {
  protected:
    UninstallerTest() : homeEnv("HOME", dir.File("home")) {}

    // An install in folder as the setup program leaves it: two files, two shortcuts, the
    // record in both places.
    UninstallRecord Lay(const std::string& folder) {
        fs::create_directories(folder);
        fs::create_directories(MenuFolder());
        fs::create_directories(RecordFolder());
        UninstallRecord record;
        record.displayName = "Tulgo v1";
        record.installFolder = folder;
        record.files = {folder + "/tulgo", folder + "/license.txt"};
        // The content is only a placeholder; the one test that needs a program that runs replaces
        // the file itself.
        for (const std::string& file : record.files) TempDir::WriteFile(file, "bytes");
        // Neither shortcut lies in the install folder, and their paths do not depend on folder. A
        // second Lay for another folder therefore overwrites them, and both records list the same
        // two paths.
        record.shortcuts = {MenuFolder() + "/Tulgo.desktop", dir.File("Tulgo.desktop")};
        // The Exec line names the program in this folder, which is what ties a shortcut to one
        // install when two have been laid.
        for (const std::string& shortcut : record.shortcuts)
            TempDir::WriteFile(shortcut, EntryStarting(folder + "/tulgo"));
        // The order matters to the tests: records[0] is the copy in the record folder, records[1]
        // the one inside the install folder.
        record.records = {RecordFolder() + "/" + kRecordName, folder + "/" + kFolderRecordName};
        // Written last, when each list is filled, so both copies hold the same text and also list
        // their own paths.
        for (const std::string& copy : record.records) TempDir::WriteFile(copy, record.ToText());
        return record;
    }

    // Must stay above homeEnv: members are initialised in the order of declaration, and the
    // constructor builds the value of HOME from dir.
    TempDir dir;
    testsupport::ScopedEnv homeEnv;
};

TEST_F(UninstallerTest, RemovesExactlyWhatTheRecordListsThenDoesNothing) {
    const std::string folder = dir.File("opt/Tulgo");
    const UninstallRecord record = Lay(folder);
    // In the install folder but not in the record, so it has to survive and keeps the folder from
    // being removed.
    TempDir::WriteFile(folder + "/notes.txt", "the user's");
    fs::create_directories(DataHome() + "/Tulgo");
    TempDir::WriteFile(DataHome() + "/Tulgo/settings.dat", "data");
    // The entry is in none of the record's lists, yet it starts the program of this install, so
    // the uninstaller is expected to take it too.
    ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", {folder + "/tulgo", "-m"}));

    const UninstallReport report = Uninstall(RecordPlaces(folder));
    EXPECT_TRUE(report.found);
    EXPECT_TRUE(report.complete) << Lines(report);
    for (const auto& list : {record.files, record.shortcuts, record.records}) {
        for (const std::string& path : list) {
            EXPECT_FALSE(fs::exists(path)) << path;
            EXPECT_TRUE(Said(report, "removed " + path)) << Lines(report);
        }
    }
    EXPECT_FALSE(fs::exists(AutostartEntry()));
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    EXPECT_TRUE(fs::exists(DataHome() + "/Tulgo/settings.dat"));
    // A folder kept because of the user's file does not make the run incomplete: complete was
    // checked as true above.
    EXPECT_TRUE(Said(report, "kept " + folder + ": it still holds other files")) << Lines(report);
    EXPECT_FALSE(fs::exists(RecordFolder())) << "the record folder, empty, goes too";

    // The first run removed both copies of the record, so this one finds none and must not touch
    // what is left in the folder.
    const UninstallReport again = Uninstall(RecordPlaces(folder));
    EXPECT_FALSE(again.found);
    // Stops the test unless there is exactly one line, as the next check indexes it.
    ASSERT_EQ(again.lines.size(), 1u);
    EXPECT_EQ(again.lines[0].rfind("Nothing to remove: Tulgo is not installed", 0), 0u);
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));

    // Without the user's file the folder is empty at the end, and goes.
    fs::remove(folder + "/notes.txt");
    Lay(folder);
    EXPECT_TRUE(Uninstall(RecordPlaces(folder)).complete);
    EXPECT_FALSE(fs::exists(folder));
    // Only the install folder itself goes; its parent stays, although Lay had created that as
    // well.
    EXPECT_TRUE(fs::exists(dir.File("opt")));
}

TEST_F(UninstallerTest, LeavesWhatNowBelongsToAnotherInstall) {
    const std::string first = dir.File("first/Tulgo");
    const std::string second = dir.File("second/Tulgo");
    // The order of the two Lay calls is the point: the second overwrites the shortcuts and the
    // kept record, so that only the files and the folder's own record still belong to the first.
    const UninstallRecord old = Lay(first);
    // A later install elsewhere rewrote the shortcuts, the kept record and the autostart entry.
    const UninstallRecord now = Lay(second);
    ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", {second + "/tulgo", "-m"}));

    // The kept record now names the second folder; only the copy inside the first folder still
    // describes the install to be removed.
    const UninstallReport report = Uninstall(RecordPlaces(first));
    // Leaving another install's things in place counts as a complete run.
    EXPECT_TRUE(report.complete) << Lines(report);
    for (const std::string& file : old.files) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(first + "/" + kFolderRecordName));
    for (const std::string& shortcut : now.shortcuts) {
        EXPECT_TRUE(fs::exists(shortcut)) << shortcut;
        EXPECT_TRUE(Said(report, "kept " + shortcut)) << Lines(report);
    }
    EXPECT_TRUE(fs::exists(AutostartEntry()));
    const std::string kept = RecordFolder() + "/" + kRecordName;
    // The kept record must not merely exist but still be the second install's, or the uninstall
    // below would lack it.
    EXPECT_EQ(UninstallRecord::FromText(TempDir::ReadFile(kept))->installFolder, second);
    EXPECT_FALSE(fs::exists(first));

    // The other install still uninstalls in full from its own record.
    const UninstallReport other = Uninstall(RecordPlaces(second));
    EXPECT_TRUE(other.complete) << Lines(other);
    for (const std::string& shortcut : now.shortcuts) EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(fs::exists(AutostartEntry()));
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(UninstallerTest, AListedFolderIsNotRemovedAndTheRunSaysSo) {
    const std::string folder = dir.File("opt/Tulgo");
    UninstallRecord record = Lay(folder);
    fs::remove(record.files[0]);
    // The listed path becomes a folder with something in it. It must neither be deleted with its
    // content nor be passed over in silence.
    fs::create_directories(record.files[0] + "/inside");
    for (const std::string& copy : record.records) TempDir::WriteFile(copy, record.ToText());
    const UninstallReport report = Uninstall(RecordPlaces(folder));
    EXPECT_TRUE(report.found);
    EXPECT_FALSE(report.complete);
    EXPECT_TRUE(Said(report, "could not remove " + record.files[0] + ": it is a folder"))
        << Lines(report);
    EXPECT_TRUE(fs::exists(record.files[0] + "/inside"));
    // The last line sums up the run, so it has to admit that the install was removed only in part.
    EXPECT_NE(report.lines.back().find("in part"), std::string::npos);
}

// A damaged record (cut short, a line of garbage, a file listed outside the install folder) takes
// only files inside the install folder; everything else stays, and the report names the line.
TEST_F(UninstallerTest, ADamagedRecordRemovesNothingOutsideTheFolderAndNamesTheLine) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;  // the record's text, damaged
        // Compared with Said, so the start of the line is enough.
        std::string said;                                // a line of the report
    };
    const std::string outside = dir.File("notes.txt");
    const Case cases[] = {
        {"cut short", [](std::string text) { return text.substr(0, text.find("Records=") + 14); },
         "  line 7 could not be read: the file ends inside it (it was cut short)"},
        {"garbage",
         [](std::string text) {
             return text.insert(text.find("Records="), std::string("\x89PNG\r\n\x1a\n\0", 9));
         },
         "  line 8 could not be read: it holds a control character (\"\\x1A\")"},
        {"a file elsewhere",
         [&](std::string text) { return text.replace(text.find("Files=") + 6, 0, outside + ";"); },
         "  line 5: \"" + outside + "\" is not a file of the install folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File("opt/Tulgo");
        // Each round lays the install afresh, since the one before removed its files.
        const UninstallRecord record = Lay(folder);
        TempDir::WriteFile(outside, "the user's");
        ASSERT_TRUE(platform::WriteAutostartEntry("tulgo", {folder + "/tulgo", "-m"}));
        // Both copies get the same damage, so there is no whole one to fall back on.
        for (const std::string& copy : record.records)
            TempDir::WriteFile(copy, c.damage(record.ToText()));

        const UninstallReport report = Uninstall(RecordPlaces(folder));
        EXPECT_TRUE(report.found);
        EXPECT_FALSE(report.complete);
        EXPECT_TRUE(Said(report, "The uninstall record " + record.records[1] + " is damaged:"))
            << Lines(report);
        EXPECT_TRUE(Said(report, c.said)) << Lines(report);
        // The files inside the folder go even though the record is damaged, while the shortcuts,
        // the kept record and the autostart entry, all outside it, stay.
        for (const std::string& file : record.files) EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_FALSE(fs::exists(record.records[1])) << "the copy in the folder goes";
        for (const std::string& kept : {outside, record.shortcuts[0], record.shortcuts[1],
                                        record.records[0], AutostartEntry()}) {
            EXPECT_TRUE(fs::exists(kept)) << kept << "\n" << Lines(report);
        }
        EXPECT_TRUE(
            Said(report, "kept " + record.shortcuts[0] + ": the uninstall record is damaged"))
            << Lines(report);
        EXPECT_NE(report.lines.back().find("in part"), std::string::npos);
        // Clears what the round left, so that neither a leftover folder nor the surviving kept
        // record can affect the next one.
        fs::remove_all(dir.File("opt"));
        fs::remove(record.records[0]);
    }

    // With one copy damaged and the other whole, the whole one is used in full.
    const std::string folder = dir.File("opt/Tulgo");
    const UninstallRecord record = Lay(folder);
    // Only the folder's copy is cut, to its first 40 characters; records[0] is still whole.
    TempDir::WriteFile(record.records[1], record.ToText().substr(0, 40));
    const UninstallReport report = Uninstall(RecordPlaces(folder));
    EXPECT_TRUE(report.complete) << Lines(report);
    for (const auto& list : {record.files, record.shortcuts, record.records})
        for (const std::string& path : list) EXPECT_FALSE(fs::exists(path)) << path;

    // A record that names no folder takes nothing at all.
    Lay(folder);
    // The paths in record still hold, because Lay was given the same folder. Without an install
    // folder in the text there is nothing to measure the listed files against, so even files that
    // are really there must stay.
    for (const std::string& copy : record.records)
        TempDir::WriteFile(copy, "[Uninstall]\nFiles=" + JoinList(record.files) + "\n");
    const UninstallReport none = Uninstall(RecordPlaces(folder));
    EXPECT_FALSE(none.complete);
    EXPECT_TRUE(Said(none, "Nothing was removed")) << Lines(none);
    for (const std::string& file : record.files) EXPECT_TRUE(fs::exists(file)) << file;
}

// While Tulgo runs from the install folder, nothing is removed: the report says who runs and
// why; the uninstaller asks on its terminal to close it, and removes everything once it has.
TEST_F(UninstallerTest, WhileTulgoRunsFromTheFolderNothingIsRemovedUntilItIsClosed) {
    const std::string folder = dir.File("opt/Tulgo");
    const UninstallRecord record = Lay(folder);
    const std::string home = dir.File("home");
    fs::create_directories(home);
    // copy_file without options fails when the target exists, so the placeholder goes first.
    fs::remove(folder + "/tulgo");
    fs::copy_file(TULGO_STANDIN_CLIENT, folder + "/tulgo");
    testsupport::ChildProcess client({folder + "/tulgo", "--hold"}, dir.File("client.log"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(home + "/client-held"); }, 20000));
    const std::string running = "Tulgo is running from " + folder + "/tulgo (process " +
                                std::to_string(client.Pid()) + ").";
    const auto allThere = [&] {
        for (const auto& list : {record.files, record.shortcuts, record.records}) {
            for (const std::string& path : list) EXPECT_TRUE(fs::exists(path)) << path;
        }
    };

    const UninstallReport report = Uninstall(RecordPlaces(folder));
    EXPECT_TRUE(report.found);
    EXPECT_FALSE(report.complete);
    // The whole report is compared, so a single extra "removed" line would fail the test.
    EXPECT_EQ(report.lines,
              (std::vector<std::string>{
                  running, "Nothing was removed: close Tulgo, then run the uninstaller again."}));
    allThere();

    // The uninstaller asks; "no" (or no answer at all) keeps everything.
    for (const std::string answer : {"n\n", ""}) {
        testsupport::ChildProcess refused({TULGO_UNINSTALLER, "--record", record.records[0]},
                                          dir.File("refused.log"), {}, true);
        if (!answer.empty()) {
            ASSERT_TRUE(refused.WriteInput(answer));
        }
        // With the empty answer this is all the uninstaller gets: the end of its input, which must
        // count as a no.
        refused.CloseInput();
        EXPECT_EQ(refused.WaitForExit(20000), 1);
        EXPECT_EQ(refused.Log().rfind(running + "\nIt must be closed before Tulgo is removed. "
                                                "Close it now (it saves its files first)? [y/N] ",
                                      0),
                  0u)
            << refused.Log();
        EXPECT_NE(refused.Log().find("\nNothing was removed: close Tulgo, then run the "
                                     "uninstaller again.\n"),
                  std::string::npos)
            << refused.Log();
        // A refusal must leave the client alone, and the next round needs it still running.
        EXPECT_TRUE(client.Running());
        allThere();
    }

    // "yes" closes it (it saves and ends) and then removes the install.
    testsupport::ChildProcess agreed({TULGO_UNINSTALLER, "--record", record.records[0]},
                                     dir.File("agreed.log"), {}, true);
    ASSERT_TRUE(agreed.WriteInput("y\n"));
    agreed.CloseInput();
    EXPECT_EQ(agreed.WaitForExit(30000), 0) << agreed.Log();
    EXPECT_EQ(client.WaitForExit(20000), 0) << "it was asked to end";
    EXPECT_NE(agreed.Log().find("Waiting for Tulgo to save its files and close...\n"),
              std::string::npos)
        << agreed.Log();
    for (const auto& list : {record.files, record.shortcuts, record.records}) {
        for (const std::string& path : list) EXPECT_FALSE(fs::exists(path)) << path << agreed.Log();
    }
}

}  // namespace
}  // namespace installer
