// The install steps and the progress page without the rest of the wizard: failures shown as
// FAILED with their reason while the later steps still run, writes that keep the old file, the
// default folders and the check of a folder before anything is written.
#include <QLabel>

#include "installer/RunningClient.h"
#include "installer/UninstallRecord.h"
#include "installer/windows/InstallSteps.h"
#include "installer/windows/ProgressDlg.h"
#include "support/ChildProcess.h"
#include "support/ReadOnlyFolder.h"
#include "tests/installer/InstallerFixture.h"

namespace installertest {
namespace {

using installer::CInstallSteps;
using installer::CProgressDlg;

using InstallStepsTest = InstallerFixture;

// A user's install into programFolder.
installer::InstallTargets UsersTargets(const std::string& programFolder, const std::string& home) {
    installer::InstallTargets targets;
    // The menu and record folders are looked up in the environment when this is called, so the
    // fixture's home must already be in force.
    targets.programFolder = programFolder;
    targets.menuFolder = installer::MenuFolder();
    targets.desktopFolder = home + "/Desktop";
    targets.recordFolder = installer::RecordFolder();
    targets.displayName = "Tulgo test";
    return targets;
}

TEST_F(InstallStepsTest, StepsThatFailSayFailedWithTheReasonAndTheRestStillRun) {
    // A plain file stands where a parent folder is needed, so creating plain/Tulgo fails with
    // ENOTDIR even for the superuser, whom permissions would not stop.
    TempDir::WriteFile(dir.File("plain"), "in the way\n");
    const installer::InstallTargets targets = UsersTargets(dir.File("plain/Tulgo"), home);
    CProgressDlg page(std::make_unique<CInstallSteps>(targets, installer::EmbeddedPayloads()));
    // The spies are attached before the page is shown, so a signal sent as soon as the steps run
    // is still counted.
    QSignalSpy done(&page, &CProgressDlg::StepsDone);
    QSignalSpy finished(&page, &QDialog::finished);
    page.show();
    // Closing the page while the steps run is refused.
    page.reject();
    EXPECT_TRUE(page.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_FALSE(page.Complete());

    const std::string notFolder = std::strerror(ENOTDIR);
    const std::pair<const char*, std::string> expected[] = {
        {"Creating program directory... FAILED: ", notFolder},
        {"Copying program files... FAILED: ", notFolder},
        {"Creating menu entry... FAILED: ", targets.programFolder + "/tulgo is missing"},
        {"Creating desktop launcher... FAILED: ", targets.programFolder + "/tulgo is missing"},
        {"Writing uninstall record... FAILED: ", targets.programFolder + "/uninstall.ini"},
        {"Launching Tulgo... FAILED: ", targets.programFolder + "/tulgo is missing"},
    };
    ASSERT_EQ(page.LineCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < page.LineCount(); ++i) {
        const std::string line = page.Line(i)->text().toStdString();
        // rfind with position 0 can match only at the very start, so the line must begin with the
        // step's name and FAILED; the reason may stand anywhere in it.
        EXPECT_EQ(line.rfind(expected[i].first, 0), 0u) << line;
        EXPECT_NE(line.find(expected[i].second), std::string::npos) << line;
    }
    EXPECT_FALSE(page.Result().launch->ok);
    // The record step still wrote the record it could, listing nothing that is not there.
    const auto record = installer::UninstallRecord::FromText(
        Read(targets.recordFolder + "/" + installer::kRecordName));
    // The record goes to two places. The copy meant for the program folder fails along with that
    // folder, which is the FAILED line above, while the one in the record folder can still be
    // read.
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->files.empty());
    EXPECT_TRUE(record->shortcuts.empty());

    EXPECT_TRUE(page.Outcome()->isVisible());
    EXPECT_TRUE(page.Outcome()->text().startsWith("The installation is incomplete"));
    EXPECT_EQ(finished.count(), 0) << "the page waits for Next";
    QPushButton* next = page.findChild<QPushButton*>(QStringLiteral("next"));
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(next->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    // Next accepts the page even after failed steps; Complete() and Result() are what tell the
    // difference.
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

// While this user's Tulgo runs (of another install here), a start would only hand over to it:
// the launch step says so instead of DONE.
TEST_F(InstallStepsTest, TheLaunchStepSaysWhenAStartWouldOnlyHandOverToARunningClient) {
    testsupport::ChildProcess other({TULGO_STANDIN_CLIENT, "--hold"}, dir.File("other.log"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home + "/client-held"); }, 20000));
    const installer::InstallTargets targets = UsersTargets(dir.File("apps/Tulgo"), home);
    CProgressDlg page(std::make_unique<CInstallSteps>(targets, installer::EmbeddedPayloads()));
    QSignalSpy done(&page, &CProgressDlg::StepsDone);
    page.show();
    ASSERT_TRUE(WaitUntil([&] { return done.count() > 0; }, 60000));
    ASSERT_EQ(page.LineCount(), 6);
    EXPECT_EQ(page.Line(5)->text().toStdString(),
              "Launching Tulgo... FAILED: Tulgo is running from " +
                  std::string(TULGO_STANDIN_CLIENT) + " (process " + std::to_string(other.Pid()) +
                  "): a new start would only hand over to it. Close it, then start Tulgo from "
                  "the menu.");
    EXPECT_FALSE(page.Result().launch->ok);
    EXPECT_TRUE(other.Running()) << "it is not closed unasked";
    // A client started by the launch step leaves client-started in the home, so the missing file
    // shows that none was launched.
    EXPECT_FALSE(fs::exists(home + "/client-started")) << "nothing was started";
}

TEST_F(InstallStepsTest, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
    const std::string old = "old bytes\n";
    const std::string fresh = "new bytes\n";
    TempDir::WriteFile(dir.File("fresh"), fresh);
    const std::string digest = Sha256Sum(dir.File("fresh"));
    // Sha256Sum gives an empty string when the tool cannot tell, so the 64 hex digits are asserted
    // before the cases rely on the digest.
    ASSERT_EQ(digest.size(), 64u);
    fs::remove(dir.File("fresh"));
    struct Case {
        const char* name;
        std::string path;
        const char* sha256;
        bool ok;
        const char* reason;
    } cases[] = {
        {"with the digest", dir.File("target"), digest.c_str(), true, ""},
        {"without a digest", dir.File("target"), nullptr, true, ""},
        {"damaged", dir.File("target"),
         "0000000000000000000000000000000000000000000000000000000000000000", false, "damaged"},
        {"no folder", dir.File("missing/target"), digest.c_str(), false, std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        // A successful case leaves the new bytes behind, so the old file is put back before every
        // case.
        TempDir::WriteFile(dir.File("target"), old);
        // The mode 0751 is neither the usual 0644 nor 0755, so the check further down shows that
        // the mode asked for is really applied.
        const installer::StepResult result =
            installer::WriteFileReplacing(c.path, fresh.data(), fresh.size(), 0751, c.sha256);
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.reason;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos)
            << c.name << ": " << result.reason;
        // In the case with no folder this looks at the neighbouring dir/target, which must still
        // hold the old bytes.
        EXPECT_EQ(Read(dir.File("target")), c.ok ? fresh : old) << c.name;
        if (c.ok) {
            struct stat st {};
            ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0751u) << c.name;
        }
        // A temporary file would carry a name beginning with ".target."; none may be left, whether
        // the write succeeded or failed.
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            EXPECT_NE(entry.path().filename().string().rfind(".target.", 0), 0u) << c.name;
    }
}

TEST_F(InstallStepsTest, DefaultFoldersFollowTheUsersEnvironment) {
    EXPECT_EQ(installer::DefaultProgramFolder(false), home + "/.local/opt/Tulgo");
    EXPECT_EQ(installer::DefaultProgramFolder(true), "/opt/Tulgo");
    EXPECT_EQ(installer::DefaultPlaces(false).programFolder, home + "/.local/opt/Tulgo");
    EXPECT_EQ(installer::DefaultPlaces(true).recordFolder, installer::RecordFolder());
    EXPECT_EQ(installer::MenuFolder(), dir.File("data/applications"));
    EXPECT_EQ(installer::RecordFolder(), dir.File("data/tulgo-setup"));
    EXPECT_EQ(installer::AutostartEntry(), dir.File("config/autostart/tulgo.desktop"));
    // A relative XDG folder is passed over, as the XDG rules say.
    testsupport::ScopedEnv data("XDG_DATA_HOME", "relative/data");
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", "");
    // The same functions now give other folders than a few lines above, so they must read the
    // environment on every call and not remember the first answer.
    EXPECT_EQ(installer::MenuFolder(), home + "/.local/share/applications");
    EXPECT_EQ(installer::AutostartEntry(), home + "/.config/autostart/tulgo.desktop");
}

TEST_F(InstallStepsTest, AFolderIsCheckedBeforeAnythingIsWritten) {
    TempDir::WriteFile(dir.File("plain"), "a file\n");
    const std::string locked = dir.File("locked");
    fs::create_directories(locked);
    testsupport::ReadOnlyFolder readOnly(locked);
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("new/deeper/Tulgo"), ""},
        {dir.Path(), ""},
        {dir.File("plain/Tulgo"), dir.File("plain") + " is not a folder."},
        {"relative/Tulgo", "\"relative/Tulgo\" is not a full folder path."},
        {"", "\"\" is not a full folder path."},
        {locked + "/Tulgo", readOnly.Locked() ? locked + " cannot be written (" : ""},
    };
    for (const auto& [folder, why] : cases) {
        // An empty reason means that the folder can be used. That is also what the locked folder
        // must give when it could not be made read-only, which Locked() tells.
        const std::string reason = installer::UnwritableReason(folder);
        if (why.empty()) {
            EXPECT_EQ(reason, "") << folder;
        } else {
            // Only the beginning is compared, since a reason can go on after the expected part, as
            // it does after the open bracket.
            EXPECT_EQ(reason.rfind(why, 0), 0u) << folder << ": " << reason;
        }
    }
    // new/deeper/Tulgo passed the check although not even "new" exists, so the check has to judge
    // by the nearest folder that does exist and create nothing on the way.
    EXPECT_FALSE(fs::exists(dir.File("new")));
}

}  // namespace
}  // namespace installertest
